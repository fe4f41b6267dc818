// Billboards turn toward the published scene camera after their world matrix is computed.
#include "SceneGraphTestSupport.h"

namespace {

class Billboards : public SceneGraphTest {
protected:
    // A camera at eye looking at the origin, published for billboards with the view its
    // last application left.
    void PublishCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& up)
    {
        // Setting the world matrix before UpdateView keeps the view in step with the placement, so
        // the up and position billboards read from the published camera match what the tests
        // derive from m_Camera.
        m_Camera.GetWorldMatrix() = CameraWorld(eye, D3DXVECTOR3(0, 0, 0), up);
        m_Camera.UpdateView();
        g_pSceneCamera = &m_Camera;
    }

    Camera m_Camera{"Eye"};
};

} // namespace

TEST_F(Billboards, AboutZTurnsLocalYTowardTheCameraAndKeepsTheTilt)
{
    Object tree(Properties("bb_tree"));
    tree.SetBillboard(true);
    D3DXMATRIX tilt;
    D3DXMatrixRotationX(&tilt, 0.3f);
    // D3DX multiplies row vectors, so the 0.3 rad tilt about X applies first, then the 0.5 rad
    // turn about Z, then the move to (1, 2, 0).
    tree.GetLocalMatrix() = tilt * RotationZ(0.5f) * Translation(1, 2, 0);
    const D3DXMATRIX plain = tree.GetLocalMatrix();
    PublishCamera(D3DXVECTOR3(10, 5, 3), D3DXVECTOR3(0, 0, 1));

    tree.Update(Identity());
    // Taking the eye into the billboard's own frame: x near 0 and y above 0 mean local +Y points
    // at the camera once both are seen along local Z.
    const D3DXVECTOR3 cameraSeen = PointTransformed(D3DXVECTOR3(10, 5, 3), MatrixInverse(tree.GetWorldMatrix()));
    EXPECT_NEAR(cameraSeen.x, 0, 1e-4);
    EXPECT_GT(cameraSeen.y, 0);
    // Row 2 of a world matrix is the local Z axis; its match with the plain matrix shows the turn
    // happens about that axis only, so the X tilt survives.
    ExpectVectorNear(WorldAxis(plain, 2), WorldAxis(tree.GetWorldMatrix(), 2));
    ExpectVectorNear(MatrixTranslation(plain), tree.GetWorldPosition());
}

TEST_F(Billboards, FacingReplacesTheRotationAndKeepsScaleAndPosition)
{
    Object sprite(Properties("bb2_sprite"));
    sprite.SetBillboard(true);
    sprite.ClearBillboardAboutZ();
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    sprite.GetLocalMatrix() = scale * RotationZ(0.8f) * Translation(1, 2, 3);
    const D3DXVECTOR3 eye(10, 5, 3), up(0.3f, 0, 1);
    PublishCamera(eye, up);

    sprite.Update(Identity());
    const D3DXMATRIX& world = sprite.GetWorldMatrix();
    D3DXVECTOR3 toCamera = eye - D3DXVECTOR3(1, 2, 3);
    D3DXVec3Normalize(&toCamera, &toCamera);
    const D3DXVECTOR3 cameraUp = WorldAxis(m_Camera.GetWorldMatrix(), 1);
    // The camera's up with its part along toCamera removed and renormalized; this is the up the
    // sprite's +Z must take once its +Y faces the eye.
    D3DXVECTOR3 expectedUp = cameraUp - D3DXVec3Dot(&cameraUp, &toCamera) * toCamera;
    D3DXVec3Normalize(&expectedUp, &expectedUp);
    ExpectVectorNear(toCamera, WorldAxis(world, 1));
    ExpectVectorNear(expectedUp, WorldAxis(world, 2));
    // Each of the first three rows keeps length 2 from the uniform scaling, so facing replaced
    // only the rotation.
    for (int row = 0; row < 3; ++row) {
        const D3DXVECTOR3 axis(world(row, 0), world(row, 1), world(row, 2));
        EXPECT_NEAR(D3DXVec3Length(&axis), 2, 1e-4);
    }
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), sprite.GetWorldPosition());
}

TEST_F(Billboards, CameraPlaneTurnsInTheObjectsOwnPlaneToTheCamerasUp)
{
    Object card(Properties("bb3card"));
    card.GetLocalMatrix() = RotationZ(0.3f) * Translation(0, 0, 0);
    const float roll = 0.5f;
    // The camera sits on +Z looking down at the origin, so this up, rolled 0.5 rad from +Y, lies
    // in the card's XY plane.
    const D3DXVECTOR3 up(-std::sin(roll), std::cos(roll), 0);
    PublishCamera(D3DXVECTOR3(0, 0, 10), up);

    card.Update(Identity());
    // The card's −Y runs along the camera's up; its plane stays the XY plane.
    ExpectVectorNear(-up, WorldAxis(card.GetWorldMatrix(), 1));
    ExpectVectorNear(D3DXVECTOR3(0, 0, 1), WorldAxis(card.GetWorldMatrix(), 2));
}

TEST_F(Billboards, WithoutAPublishedCameraTheWorldMatrixStaysPlain)
{
    for (const char* name : {"bb3card", "bb_tree"}) {
        Object billboard(Properties(name));
        billboard.SetBillboard(true);
        billboard.GetLocalMatrix() = RotationZ(0.3f) * Translation(4, 0, 0);
        billboard.Update(Translation(0, 1, 0));
        // No camera is published in this test, so each name gives the plain product:
        // RotationZ(0.3) then Translation(4, 0, 0) then the parent's Translation(0, 1, 0), which
        // folds into Translation(4, 1, 0).
        ExpectMatrixNear(RotationZ(0.3f) * Translation(4, 1, 0), billboard.GetWorldMatrix());
    }
}
