// Projection of world points to the pixels of the device's viewport.
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/ScreenProjection.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

TEST(ScreenProjection, KnownPointsLandOnTheirPixels)
{
    CTestDevice device(320, 200);
    ASSERT_TRUE(device.IsValid());
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    manager->SetDevice(device.Device());
    D3DVIEWPORT9 viewport = {40, 30, 200, 100, 0.0f, 1.0f};
    ASSERT_EQ(device.Device()->SetViewport(&viewport), D3D_OK);

    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 2.0f, 1.0f, 100.0f);
    manager->SetTransform(D3DTS_VIEW, &view);
    manager->SetTransform(D3DTS_PROJECTION, &projection);

    struct CCase {
        D3DXVECTOR3 world;
        float x, y;
    };
    // With a 90 degree vertical field and aspect 2, at distance d the view spans 4d x 2d.
    const CCase cases[] = {
        {{0, 0, 0}, 100, 50},      // on the view axis: the centre, whatever the offsets
        {{0, 0, 30}, 100, 50},
        {{20, 0, 0}, 200, 50},     // right edge at distance 10
        {{-10, 5, 0}, 50, 25},     // a quarter in from the left, a quarter down
        {{0, -10, 0}, 100, 100},   // bottom edge
    };
    for (const CCase& c : cases) {
        D3DXVECTOR3 screen;
        ProjectToScreen(screen, c.world);
        EXPECT_NEAR(screen.x, c.x, 1e-3f) << c.world.x << "," << c.world.y << "," << c.world.z;
        EXPECT_NEAR(screen.y, c.y, 1e-3f) << c.world.x << "," << c.world.y << "," << c.world.z;
    }
    // Depth is the projected z before the division by w.
    D3DXVECTOR4 projected;
    D3DXMATRIX viewProjection = view * projection;
    const D3DXVECTOR3 point(3, 2, 5);
    D3DXVec3Transform(&projected, &point, &viewProjection);
    D3DXVECTOR3 screen;
    ProjectToScreen(screen, point);
    EXPECT_FLOAT_EQ(screen.z, projected.z);
    EXPECT_GT(projected.w, 1.0f);
}
