// Cameras: projections recovered from the scene file, views, frustum planes, the field-of-view
// transition on the testing clock, and what Apply sets on a real device.
#include "SceneGraphTestSupport.h"

#include <cmath>

namespace {

using CameraFromFile = SceneGraphTest;
using CameraView = SceneGraphTest;
using CameraApply = SceneDeviceTest;

ScenePack::Camera CameraMessage(const D3DXMATRIX& projection)
{
    ScenePack::Camera message;
    *message.mutable_object() = Properties("Camera01", {{0, Translation(0, 2, -10)}});
    SetMatrix(message.mutable_projectionmatrix(), projection);
    return message;
}

// A camera of 90 degrees, square, near 1 and far 100, placed by a world matrix.
class CSquareCamera : public Camera {
public:
    // The lens is set before the world matrix and UpdateView, so the first view and projection
    // already use aspect 1, near 1 and far 100.
    explicit CSquareCamera(const D3DXMATRIX& world) : Camera("Eye")
    {
        SetAspectRatio(1);
        SetNearPlane(1);
        SetFarPlane(100);
        GetWorldMatrix() = world;
        UpdateView();
    }
};

} // namespace

TEST_F(CameraFromFile, RecoversTheProjectionFromItsMatrix)
{
    struct CCase {
        const char* what;
        bool orthographic;
        float fovOrWidth, aspectOrHeight, nearPlane, farPlane;
    } cases[] = {
        {"the fixture's perspective", false, 0.6f, 4.0f / 3, 800, 3504.8f},
        {"a wide perspective", false, 1.2f, 16.0f / 9, 1, 10000},
        {"an orthographic view", true, 200, 100, 5, 500},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        D3DXMATRIX projection;
        if (c.orthographic)
            D3DXMatrixOrthoLH(&projection, c.fovOrWidth, c.aspectOrHeight, c.nearPlane, c.farPlane);
        else
            D3DXMatrixPerspectiveFovLH(&projection, c.fovOrWidth, c.aspectOrHeight, c.nearPlane, c.farPlane);
        // The camera sees only the matrix, so the projection kind and every lens value below must
        // be recovered from its entries.
        const Camera camera(CameraMessage(projection));

        EXPECT_EQ(camera.IsOrthographic(), c.orthographic);
        EXPECT_NEAR(camera.GetNearPlane(), c.nearPlane, c.nearPlane * 1e-3);
        // A far plane 10,000 times the near one leaves _33 with about four digits to spare.
        EXPECT_NEAR(camera.GetFarPlane(), c.farPlane, c.farPlane * 1e-4);
        if (c.orthographic) {
            EXPECT_FLOAT_EQ(camera.GetOrthoWidth(), c.fovOrWidth);
            EXPECT_FLOAT_EQ(camera.GetOrthoHeight(), c.aspectOrHeight);
            EXPECT_FLOAT_EQ(camera.GetAspectRatio(), c.fovOrWidth / c.aspectOrHeight);
        } else {
            EXPECT_FLOAT_EQ(camera.GetFov(), c.fovOrWidth);
            EXPECT_FLOAT_EQ(camera.GetAspectRatio(), c.aspectOrHeight);
        }
        // The projection rebuilt from the recovered values has to match the source matrix to 2e-4.
        ExpectMatrixNear(projection, camera.GetProjectionMatrix(), 2e-4f);
        EXPECT_EQ(camera.GetLocalMatrix(), Translation(0, 2, -10));
        EXPECT_EQ(camera.GetType(), kObjectTypeCamera);
    }
    // An empty log means none of the three matrices drew a warning.
    EXPECT_EQ(NewLog(), "");
}

TEST_F(CameraFromFile, ProjectionWithoutSixteenValuesIsReportedAndStaysFinite)
{
    ScenePack::Camera message = CameraMessage(Identity());
    message.mutable_projectionmatrix()->clear_values();
    const Camera camera(message);
    EXPECT_NE(NewLog().find("Camera \"Camera01\": the projection holds 0 values instead of 16"), std::string::npos);
    // The 16 floats are read through a pointer from _11, which relies on D3DXMATRIX storing its
    // entries contiguously.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite((&camera.GetProjectionMatrix()._11)[i])) << i;
}

TEST_F(CameraView, FrustumPlanesPointInwardAndSeparateKnownPoints)
{
    CSquareCamera camera(CameraWorld({5, 5, 5}, {0, 0, 0}, {0, 0, 1}));
    // Bit 1 << i stands for plane index i, so the flags assume the planes are ordered left, right,
    // top, bottom, near, far.
    enum { kL = 1, kR = 2, kT = 4, kB = 8, kN = 16, kF = 32 };
    // Points in the camera's own frame (looking along −Z, +Y up, +X right), and the planes
    // each lies outside of. The near plane follows Direct3D's clip range (0 ≤ z): a plane from
    // OpenGL's (−w ≤ z) would lie at about half the near distance and keep the point at 0.75.
    struct CCase {
        D3DXVECTOR3 local;
        int outside;
    } cases[] = {
        {{0, 0, -50}, 0},     {{49, 49, -50}, 0}, {{0, 0, -0.5f}, kN}, {{0, 0, -0.75f}, kN}, {{0, 0, -150}, kF},
        {{60, 0, -50}, kR},   {{-60, 0, -50}, kL}, {{0, 60, -50}, kT}, {{0, -60, -50}, kB},
        {{80, 80, -70}, kR | kT},
    };
    // With a 90-degree square lens the frustum's half-width equals the depth: at z = -50, x = 49
    // is inside and 60 is outside the right plane; z = -150 lies past the far plane at 100.
    const CFrustumPlanes& planes = camera.UpdateFrustumPlanes();
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "point (" << c.local.x << ", " << c.local.y << ", " << c.local.z << ")");
        // The cases are written in camera space and taken to world space, because the planes are
        // in world coordinates.
        const D3DXVECTOR3 world = PointTransformed(c.local, camera.GetWorldMatrix());
        for (int i = 0; i < CFrustumPlanes::kCount; ++i) {
            const D3DXPLANE& p = planes.planes[i];
            // The signed distance is at least 0 inside, since every plane's normal points into the
            // frustum.
            const float side = p.a * world.x + p.b * world.y + p.c * world.z + p.d;
            if (c.outside & (1 << i)) {
                EXPECT_LT(side, 0) << "plane " << i;
            } else {
                EXPECT_GE(side, 0) << "plane " << i;
            }
        }
    }
}

TEST_F(CameraView, TargetViewMatchesTheWorldViewOfACameraLookingThere)
{
    const D3DXVECTOR3 eye(10, 4, 3), up(0, 0, 1);
    Object target("target");
    target.GetWorldMatrix() = Translation(-2, 1, 0);
    const CSquareCamera looking(CameraWorld(eye, {-2, 1, 0}, up));

    CSquareCamera camera(Translation(eye.x, eye.y, eye.z));
    // The target object is set after the point and wins, so the view looks at (-2, 1, 0) rather
    // than (5, 5, 5).
    camera.SetTargetPoint({5, 5, 5});
    camera.SetTargetObject(&target);
    camera.UpdateView();
    ExpectMatrixNear(looking.GetViewMatrix(), camera.GetViewMatrix());
    ExpectVectorNear(D3DXVECTOR3(-2, 1, 0), camera.GetTargetPosition());

    // Setting a point drops the target object, so from here on only the point steers the view.
    camera.SetTargetPoint({-2, 1, 0});
    EXPECT_EQ(camera.GetTargetObject(), nullptr);
    camera.UpdateView();
    ExpectMatrixNear(looking.GetViewMatrix(), camera.GetViewMatrix());

    // With no target the view follows the world matrix alone; a pure translation looks along -Z
    // with +Y up and +X right.
    camera.ClearTarget();
    camera.UpdateView();
    ExpectMatrixNear(CSquareCamera(Translation(eye.x, eye.y, eye.z)).GetViewMatrix(), camera.GetViewMatrix());
    ExpectVectorNear(D3DXVECTOR3(0, 0, -1), camera.GetLookDirection());
    ExpectVectorNear(D3DXVECTOR3(0, 1, 0), camera.GetUpVector());
    ExpectVectorNear(D3DXVECTOR3(1, 0, 0), camera.GetRightVector());
}

TEST_F(CameraView, ScreenPointsGiveDirectionsThroughTheView)
{
    CSquareCamera camera(Translation(3, 0, 0));
    const float half = std::sqrt(0.5f);
    struct CCase {
        float x, y;
        D3DXVECTOR3 direction;
    } cases[] = {{0.5f, 0.5f, {0, 0, -1}}, {1, 0.5f, {half, 0, -half}}, {0.5f, 0, {0, half, -half}}};
    for (const CCase& c : cases)
        ExpectVectorNear(c.direction, camera.ScreenToDirection(c.x, c.y), 1e-3f);
}

TEST_F(CameraView, FieldOfViewEasesToItsTargetOnTheClock)
{
    Camera camera("Eye");
    const float start = camera.GetFov();
    // The expected values assume the ease starts at clock 0 and, after t of its 2 seconds, covers
    // 0.5 - 0.5·cos(π·t/2) of the way: at 0.5 s it remains 0.5 + 0.5·cos(π/4) of the gap, at 1 s
    // half, and past 2 s it holds at 1.0.
    camera.AnimateFov(1.0f, 2.0f);
    struct CCase {
        double clock;
        float fov;
    } cases[] = {
        {0.5, 1.0f + (start - 1.0f) * (0.5f + 0.5f * std::sqrt(0.5f))},
        {1.0, (start + 1.0f) / 2},
        {2.5, 1.0f},
    };
    for (const CCase& c : cases) {
        SetClock(c.clock);
        camera.UpdateView();
        EXPECT_NEAR(camera.GetFov(), c.fov, 1e-5) << "clock " << c.clock;
    }
    // For a perspective projection _22 is 1/tan(fov/2), here 1/tan(0.5) for the final fov of 1.0.
    EXPECT_FLOAT_EQ(camera.GetProjectionMatrix()._22, 1 / std::tan(0.5f));
    // A duration of 0 applies the new field of view at once, without waiting for UpdateView.
    camera.AnimateFov(0.8f, 0);
    EXPECT_FLOAT_EQ(camera.GetFov(), 0.8f);
}

TEST_F(CameraView, KeepHorizontalFovHoldsTheWidthOfAFourByThreePicture)
{
    Camera camera("Eye");
    const D3DXMATRIX plain = camera.GetProjectionMatrix();
    camera.SetKeepHorizontalFov(true);
    // At the default aspect, keeping the horizontal field of view changes nothing.
    ExpectMatrixNear(plain, camera.GetProjectionMatrix(), 1e-6f);
    camera.SetAspectRatio(16.0f / 9);
    // At 16:9 the horizontal scale _11 stays put while _22 grows, so the vertical field of view
    // narrows.
    EXPECT_NEAR(camera.GetProjectionMatrix()._11, plain._11, 1e-5);
    EXPECT_LT(plain._22, camera.GetProjectionMatrix()._22) << "a wider picture keeps its width, so shows less height";
}

TEST_F(CameraView, HeightLockHoldsTheFirstCapturedHeight)
{
    Camera camera("Eye");
    camera.GetWorldMatrix() = Translation(0, 0, 5);
    camera.LockHeight();
    camera.UpdateView();
    // _43 is the world height; the locked UpdateView puts back the captured 5 in place of this 9.
    camera.GetWorldMatrix()._43 = 9;
    camera.UpdateView();
    EXPECT_EQ(camera.GetWorldMatrix()._43, 5);
    EXPECT_FLOAT_EQ(camera.GetViewMatrix()._43, 5) << "the view sees the locked height";

    camera.UnlockHeight();
    camera.GetWorldMatrix()._43 = 9;
    camera.UpdateView();
    EXPECT_EQ(camera.GetWorldMatrix()._43, 9);
    // Relocking restores 5, not the 9 in the world matrix, so the captured height outlives
    // UnlockHeight.
    camera.LockHeight();
    camera.UpdateView();
    EXPECT_EQ(camera.GetWorldMatrix()._43, 5);
}

TEST_F(CameraView, SwappedPositionsExchangeYAndZ)
{
    Object parent("parent");
    Camera camera("Eye");
    Object child("child");
    parent.AttachChild(&camera);
    camera.AttachChild(&child);
    child.GetLocalMatrix() = Translation(0, 0, 1);
    camera.SetSwapYZ(true);
    // With the swap on, SetPosition stores Y and Z exchanged in the local matrix.
    camera.SetPosition({1, 2, 3});
    EXPECT_EQ(camera.GetLocalPosition(), D3DXVECTOR3(1, 3, 2));
    camera.Update(Identity());
    ExpectVectorNear(D3DXVECTOR3(1, 2, 3), camera.GetWorldPosition());
    // The position update reaches the children.
    camera.SetPosition({1, 2, 3});
    ExpectVectorNear(D3DXVECTOR3(1, 3, 3), child.GetWorldPosition());
}

TEST_F(CameraView, EulerAnglesOfTheWorldMatrix)
{
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, -0.3f);
    D3DXMatrixRotationY(&ry, -0.5f);
    D3DXMatrixRotationZ(&rz, -0.7f);
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    struct CCase {
        const char* what;
        D3DXMATRIX world;
        float x, y, z;
        bool regular;
    } cases[] = {
        {"regular", rx * ry * rz, 0.3f, 0.5f, 0.7f, true},
        {"looking straight up", D3DXMATRIX(0, 0, 1, 0, s, c, 0, 0, -c, s, 0, 0, 0, 0, 0, 1), 0.3f, D3DX_PI / 2, 0,
         false},
        {"looking straight down", D3DXMATRIX(0, 0, -1, 0, s, c, 0, 0, c, -s, 0, 0, 0, 0, 0, 1), -0.3f, -D3DX_PI / 2, 0,
         false},
    };
    for (const CCase& test : cases) {
        Camera camera("Eye");
        camera.GetWorldMatrix() = test.world;
        float x, y, z;
        EXPECT_EQ(camera.GetEulerAngles(x, y, z), test.regular) << test.what;
        EXPECT_NEAR(x, test.x, 1e-5) << test.what;
        EXPECT_NEAR(y, test.y, 1e-5) << test.what;
        EXPECT_NEAR(z, test.z, 1e-5) << test.what;
    }
}

TEST_F(CameraView, CopyKeepsTheLensUnderANewName)
{
    Object parent("parent");
    Camera source("Camera01");
    parent.AttachChild(&source);
    source.SetFov(0.9f);
    source.SetAspectRatio(2);
    source.SetNearPlane(3);
    // The copy keeps the source's parent and its whole lens, and takes only a new name.
    Camera copy(source, "ControlledCamera");
    EXPECT_EQ(copy.GetName(), "ControlledCamera");
    EXPECT_EQ(copy.GetParent(), &parent);
    EXPECT_EQ(copy.GetFov(), 0.9f);
    EXPECT_EQ(copy.GetProjectionMatrix(), source.GetProjectionMatrix());
}

TEST_F(CameraApply, SetsTheDeviceTransformsAndPublishesItself)
{
    CSquareCamera first(CameraWorld({5, 5, 5}, {0, 0, 0}, {0, 0, 1}));
    CSquareCamera second(CameraWorld({-5, 2, 1}, {0, 0, 0}, {0, 0, 1}));
    first.Apply(Device());
    second.Apply(Device());
    // The last camera applied becomes the current one and owns the device's view and projection
    // transforms.
    EXPECT_EQ(Camera::GetCurrentCamera(), &second);
    D3DXMATRIX view, projection;
    Device()->GetTransform(D3DTS_VIEW, &view);
    Device()->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(view, second.GetViewMatrix());
    EXPECT_EQ(projection, second.GetProjectionMatrix());

    // The published planes are the applied camera's; planes computed for another camera stay
    // that camera's.
    first.UpdateFrustumPlanes();
    for (int i = 0; i < CFrustumPlanes::kCount; ++i)
        EXPECT_EQ(Camera::GetCurrentFrustumPlanes().planes[i], second.GetFrustumPlanes().planes[i]);
}
