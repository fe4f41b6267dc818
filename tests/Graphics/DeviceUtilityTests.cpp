// The small device helpers: fog through the state manager, index sizes, the render target's
// description, material and light records, cube-map view matrices and the box test.
#include "Engine/Graphics/DeviceUtilities.h"
#include "Engine/Utils/ComHolder.h"
#include "GraphicsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Turns float-valued render states read from the device back into floats, undoing the bit copy
// they travel as.
float AsFloat(DWORD bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

class DeviceUtilities : public GraphicsFixture {
protected:
    // Reads straight from the real device, bypassing the cache; the prefilled value is what comes
    // back if the read writes nothing.
    DWORD DeviceState(D3DRENDERSTATETYPE state) const
    {
        DWORD value = 0xDEADBEEF;
        Real()->GetRenderState(state, &value);
        return value;
    }
};

// Each setter turns its own kind of fog on and the other off, on the device and in the cache.
TEST_F(DeviceUtilities, FogSettersChooseTableOrVertexFog)
{
    // The arguments map to fog mode, colour, start, end and density, as the device checks below
    // show.
    SetTableFog(D3DFOG_LINEAR, 0xFF102030, 2.0f, 50.0f, 0.25f);
    EXPECT_EQ(DeviceState(D3DRS_FOGENABLE), DWORD(TRUE));
    EXPECT_EQ(DeviceState(D3DRS_FOGCOLOR), 0xFF102030u);
    EXPECT_EQ(DeviceState(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_LINEAR));
    // Table fog switches vertex fog off.
    EXPECT_EQ(DeviceState(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_NONE));
    EXPECT_EQ(AsFloat(DeviceState(D3DRS_FOGSTART)), 2.0f);
    EXPECT_EQ(AsFloat(DeviceState(D3DRS_FOGEND)), 50.0f);
    EXPECT_EQ(AsFloat(DeviceState(D3DRS_FOGDENSITY)), 0.25f);

    // The final true turns on range-based fog, shown by RANGEFOGENABLE.
    SetVertexFog(D3DFOG_EXP2, 0xFF405060, 1.0f, 9.0f, 0.5f, true);
    EXPECT_EQ(DeviceState(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_EXP2));
    EXPECT_EQ(DeviceState(D3DRS_FOGTABLEMODE), DWORD(D3DFOG_NONE));
    EXPECT_EQ(DeviceState(D3DRS_RANGEFOGENABLE), DWORD(TRUE));
    EXPECT_EQ(DeviceState(D3DRS_FOGCOLOR), 0xFF405060u);
    EXPECT_EQ(AsFloat(DeviceState(D3DRS_FOGDENSITY)), 0.5f);
    // The cache must agree with the device on every fog state, so the setters go through the
    // manager.
    for (D3DRENDERSTATETYPE state : {D3DRS_FOGENABLE, D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGVERTEXMODE,
                                     D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE})
        EXPECT_EQ(m_Manager->GetRenderState(state), DeviceState(state)) << "cache and device agree on " << state;
}

TEST_F(DeviceUtilities, RenderTargetDescriptionFollowsTheTargetSet)
{
    D3DSURFACE_DESC desc = {};
    ASSERT_EQ(GetRenderTargetDesc(Real(), desc), D3D_OK);
    // The fixture's back buffer is 256x256 and is used as a render target.
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));

    CComHolder<IDirect3DSurface9> backBuffer, target;
    ASSERT_EQ(Real()->GetRenderTarget(0, backBuffer.Receive()), D3D_OK);
    ASSERT_EQ(Real()->CreateRenderTarget(64, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, target.Receive(),
                                         nullptr),
              D3D_OK);
    ASSERT_EQ(Real()->SetRenderTarget(0, target.Get()), D3D_OK);
    // After switching targets, the description follows the new 64x32 surface.
    ASSERT_EQ(GetRenderTargetDesc(Real(), desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 32u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // Restores the back buffer so later tests draw to the fixture's own target.
    Real()->SetRenderTarget(0, backBuffer.Get());
    // A null device gives E_POINTER.
    EXPECT_EQ(GetRenderTargetDesc(nullptr, desc), E_POINTER);

    EXPECT_EQ(GetIndexSize(D3DFMT_INDEX16), 2u);
    EXPECT_EQ(GetIndexSize(D3DFMT_INDEX32), 4u);
}

TEST_F(DeviceUtilities, MaterialAndLightRecordsAreWhatTheDeviceTakes)
{
    D3DMATERIAL9 material;
    // The three colour components land in both diffuse and ambient, with alpha 1 and zero specular
    // and emissive, as the checks read back.
    InitMaterial(material, 0.5f, 0.25f, 1.0f);
    ASSERT_EQ(Real()->SetMaterial(&material), D3D_OK);
    D3DMATERIAL9 onDevice = {};
    Real()->GetMaterial(&onDevice);
    EXPECT_EQ(onDevice.Diffuse.g, 0.25f);
    EXPECT_EQ(onDevice.Ambient.b, 1.0f);
    EXPECT_EQ(onDevice.Ambient.a, 1.0f);
    EXPECT_EQ(onDevice.Specular.r, 0.0f);
    EXPECT_EQ(onDevice.Emissive.g, 0.0f);

    D3DLIGHT9 sun, lamp;
    InitLight(sun, D3DLIGHT_DIRECTIONAL, 0.0f, -3.0f, 4.0f);
    InitLight(lamp, D3DLIGHT_POINT, 1.0f, 2.0f, 3.0f);
    // (0, -3, 4) has length 5, so it is scaled to (0, -0.6, 0.8).
    EXPECT_FLOAT_EQ(sun.Direction.y, -0.6f) << "a direction is normalised";
    EXPECT_FLOAT_EQ(sun.Direction.z, 0.8f);
    // A point light keeps its position as given, with white diffuse and no constant attenuation.
    EXPECT_EQ(lamp.Position.z, 3.0f);
    EXPECT_EQ(lamp.Diffuse.r, 1.0f);
    EXPECT_EQ(lamp.Attenuation0, 0.0f);
    // Each record is accepted by the device as it stands.
    EXPECT_EQ(Real()->SetLight(0, &sun), D3D_OK);
    EXPECT_EQ(Real()->SetLight(1, &lamp), D3D_OK);
}

// Each face's view looks down its own axis (camera +Z) with its own up (camera +Y): a face
// rendered with another's matrix would show the wrong part of the scene.
TEST(CubeMapViews, EachFaceLooksAlongItsAxisWithItsUp)
{
    struct CCase {
        D3DCUBEMAP_FACES face;
        D3DXVECTOR3 look, up;
    } const cases[] = {
        {D3DCUBEMAP_FACE_POSITIVE_X, {1, 0, 0}, {0, 1, 0}}, {D3DCUBEMAP_FACE_NEGATIVE_X, {-1, 0, 0}, {0, 1, 0}},
        {D3DCUBEMAP_FACE_POSITIVE_Y, {0, 1, 0}, {0, 0, -1}}, {D3DCUBEMAP_FACE_NEGATIVE_Y, {0, -1, 0}, {0, 0, 1}},
        {D3DCUBEMAP_FACE_POSITIVE_Z, {0, 0, 1}, {0, 1, 0}}, {D3DCUBEMAP_FACE_NEGATIVE_Z, {0, 0, -1}, {0, 1, 0}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(int(c.face));
        const D3DXMATRIX view = GetCubeMapViewMatrix(c.face);
        D3DXVECTOR3 look, up;
        // TransformNormal ignores translation, so only the rotation part of each view matrix is
        // tested.
        D3DXVec3TransformNormal(&look, &c.look, &view);
        D3DXVec3TransformNormal(&up, &c.up, &view);
        EXPECT_NEAR(look.z, 1.0f, 1e-6f);
        EXPECT_NEAR(up.y, 1.0f, 1e-6f);
        // Right-handed faces would mirror the picture: x must come out as the cross product.
        D3DXVECTOR3 right, cameraRight;
        // For the +X face, up (0,1,0) cross look (1,0,0) gives (0,0,-1), which must come out as
        // camera +X.
        D3DXVec3Cross(&right, &c.up, &c.look);
        D3DXVec3TransformNormal(&cameraRight, &right, &view);
        EXPECT_NEAR(cameraRight.x, 1.0f, 1e-6f);
    }
}

// The view volume of the box -1..1 in every direction, as six inward planes.
TEST(BoxVisibility, ABoxIsHiddenOnlyWhenAllCornersAreOutsideOnePlane)
{
    // Each plane (a,b,c,d) keeps points where ax + by + cz + d >= 0; e.g. {1,0,0,1} keeps x >= -1.
    const D3DXPLANE planes[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    struct CCase {
        const char* what;
        D3DXVECTOR3 min, max;
        bool visible;
    } const cases[] = {
        {"inside", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"around the whole volume", {-9, -9, -9}, {9, 9, 9}, true},
        {"across one plane", {0.5f, 0, 0}, {3, 0.5f, 0.5f}, true},
        {"one corner inside", {0.9f, 0.9f, 0.9f}, {2, 2, 2}, true},
        {"beyond one plane", {1.5f, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, false},
        {"beyond the far plane", {-0.5f, -0.5f, 1.01f}, {0.5f, 0.5f, 2}, false},
        {"touching a plane", {1, 0, 0}, {2, 1, 1}, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A box bigger than the volume stays visible: every corner lies outside some plane, but no
        // single plane has all eight corners outside.
        EXPECT_EQ(IsBoxVisible(planes, 6, c.min, c.max), c.visible);
    }
}

} // namespace
