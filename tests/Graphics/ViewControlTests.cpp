// The arcball's rotations from mouse drags and the simple camera's matrices.
#include "Engine/Graphics/ViewControls.h"

#include <gtest/gtest.h>

namespace {

D3DXVECTOR3 Turned(const D3DXMATRIX& m, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// A 200 x 200 window with the sphere filling it: a drag from the centre to x = 150 crosses an
// arc of 30 degrees, which turns the object 60 degrees about the vertical axis.
TEST(ArcBall, DragsTurnByTwiceTheArcAndAddUp)
{
    CArcBall ball;
    ball.SetWindow(200, 200, 1.0f);
    ball.BeginDrag(100, 100);
    ball.Drag(150, 100);
    ExpectNear(Turned(ball.GetRotationMatrix(), {0, 0, 1}), {0.8660254f, 0, 0.5f});
    ExpectNear(Turned(ball.GetRotationMatrix(), {0, 1, 0}), {0, 1, 0});
    ball.EndDrag();

    // The second drag, by window messages, starts from the first rotation.
    EXPECT_FALSE(ball.HandleMessage(WM_MOUSEMOVE, 0, At(10, 10))) << "no button, no drag";
    EXPECT_TRUE(ball.HandleMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100)));
    EXPECT_TRUE(ball.HandleMessage(WM_MOUSEMOVE, MK_LBUTTON, At(150, 100)));
    EXPECT_TRUE(ball.HandleMessage(WM_LBUTTONUP, 0, At(150, 100)));
    EXPECT_FALSE(ball.IsDragging());
    ExpectNear(Turned(ball.GetRotationMatrix(), {0, 0, 1}), {0.8660254f, 0, -0.5f});

    // Upwards on the screen turns about the horizontal axis; beyond the sphere counts as its rim.
    ball.Reset();
    ball.BeginDrag(100, 100);
    ball.Drag(100, -500);
    ExpectNear(Turned(ball.GetRotationMatrix(), {0, 0, 1}), {0, 0, -1});
    ExpectNear(Turned(ball.GetRotationMatrix(), {1, 0, 0}), {1, 0, 0});
}

TEST(SimpleCamera, ViewAndLensPlaceTheTargetAheadBetweenNearAndFar)
{
    CSimpleCamera camera;
    camera.SetViewParams({3, 4, -6}, {3, 4, 4}, {0, 1, 0});
    camera.SetProjParams(D3DX_PI / 2, 2.0f, 1.0f, 21.0f);
    ExpectNear(camera.GetViewDir(), {0, 0, 1});

    D3DXVECTOR3 target;
    const D3DXVECTOR3 lookAt = camera.GetLookAtPt();
    D3DXVec3TransformCoord(&target, &lookAt, &camera.GetViewMatrix());
    ExpectNear(target, {0, 0, 10});

    // A point at the near distance projects to depth 0, one at the far distance to 1.
    for (float depth : {1.0f, 21.0f}) {
        D3DXVECTOR3 projected;
        const D3DXVECTOR3 ahead(0, 0, depth);
        D3DXVec3TransformCoord(&projected, &ahead, &camera.GetProjMatrix());
        EXPECT_NEAR(projected.z, depth == 1.0f ? 0.0f : 1.0f, 1e-5f);
    }
    // The billboard undoes the view's rotation: a quad facing -Z faces the camera again.
    camera.SetViewParams({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    D3DXMATRIX both;
    D3DXMatrixMultiply(&both, &camera.GetBillboardMatrix(), &camera.GetViewMatrix());
    ExpectNear(Turned(both, {0, 0, -1}), {0, 0, -1});
    ExpectNear(Turned(camera.GetBillboardMatrix(), {0, 0, 1}), {1, 0, 0});
}

} // namespace
