// Lights from the scene file, moving with their objects, and the light list that sets the
// first eight enabled lights on a real device.
#include "SceneGraphTestSupport.h"

#include <cmath>
#include <memory>

namespace {

using LightFromFile = SceneGraphTest;
using SceneLights = SceneDeviceTest;

// Sets all four channels so a dropped or swapped channel shows up in the checks.
void SetColour(ScenePack::Color* colour, float r, float g, float b, float a)
{
    colour->set_r(r);
    colour->set_g(g);
    colour->set_b(b);
    colour->set_a(a);
}

// A light message with every field set, so that what a type leaves out shows.
ScenePack::Light LightMessage(const std::string& name, ScenePack::Light::Type type)
{
    // Each field gets a distinct non-zero value, so a type that drops a field shows up as zero;
    // for example, directional lights end with range 0 though 50 was sent.
    ScenePack::Light message;
    *message.mutable_object() = Properties(name, {{0, Identity()}});
    message.set_type(type);
    SetColour(message.mutable_diffuse(), 1, 0.5f, 0.25f, 1);
    SetColour(message.mutable_specular(), 0.1f, 0.2f, 0.3f, 0.4f);
    SetColour(message.mutable_ambient(), 0.05f, 0.06f, 0.07f, 1);
    message.set_range(50);
    message.set_falloff(1.5f);
    message.set_attenconst(1);
    message.set_attenlinear(0.1f);
    message.set_attenquad(0.01f);
    message.set_theta(0.3f);
    message.set_phi(0.6f);
    // The single exclusion is "Arm"; the checks also show that the name match is case-sensitive.
    message.add_excludedobject("Arm");
    return message;
}

void ExpectColour(const D3DCOLORVALUE& colour, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(colour.r, r);
    EXPECT_FLOAT_EQ(colour.g, g);
    EXPECT_FLOAT_EQ(colour.b, b);
    EXPECT_FLOAT_EQ(colour.a, a);
}

} // namespace

// Point and spot take range 50 and linear attenuation 0.1. Only spot takes theta 0.3, phi 0.6 and
// falloff 1.5, and directional takes none of these. Constant attenuation is 1 whenever there is a
// range and 0 without one.
TEST_F(LightFromFile, TypeDecidesWhichFieldsAreTaken)
{
    struct CCase {
        ScenePack::Light::Type type;
        D3DLIGHTTYPE expectedType;
        float range, attenuation1, theta;
    } cases[] = {
        {ScenePack::Light::POINT, D3DLIGHT_POINT, 50, 0.1f, 0},
        {ScenePack::Light::SPOT, D3DLIGHT_SPOT, 50, 0.1f, 0.3f},
        {ScenePack::Light::DIRECTIONAL, D3DLIGHT_DIRECTIONAL, 0, 0, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(ScenePack::Light::Type_Name(c.type));
        const Light light(LightMessage("Lamp", c.type));
        const D3DLIGHT9& l = light.GetLight();
        EXPECT_EQ(l.Type, c.expectedType);
        ExpectColour(l.Diffuse, 1, 0.5f, 0.25f, 1);
        ExpectColour(l.Specular, 0.1f, 0.2f, 0.3f, 0.4f);
        ExpectColour(l.Ambient, 0.05f, 0.06f, 0.07f, 1);
        EXPECT_FLOAT_EQ(l.Range, c.range);
        // The shader range follows the device range, zero included.
        EXPECT_FLOAT_EQ(light.GetShaderRange(), c.range);
        EXPECT_FLOAT_EQ(l.Attenuation0, c.range ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(l.Attenuation1, c.attenuation1);
        EXPECT_FLOAT_EQ(l.Theta, c.theta);
        EXPECT_FLOAT_EQ(l.Phi, c.theta * 2);
        EXPECT_FLOAT_EQ(l.Falloff, c.theta ? 1.5f : 0.0f);
        EXPECT_EQ(D3DXVECTOR3(l.Position), D3DXVECTOR3(0, 0, 0));
        // Lights start disabled, which is why the position is still at the origin.
        EXPECT_FALSE(light.IsEnabled());
        EXPECT_EQ(light.GetType(), kObjectTypeLight);
        EXPECT_TRUE(light.IsExcluded("Arm"));
        EXPECT_FALSE(light.IsExcluded("arm"));
    }
    EXPECT_EQ(NewLog(), "");
}

TEST_F(LightFromFile, UnknownTypeIsAPointLightWithALogLine)
{
    // The parser keeps a type it does not know out of the field.
    ScenePack::Light message = LightMessage("Odd", ScenePack::Light::SPOT);
    // The type is cleared and bytes are appended to the serialised message afterwards. Per the
    // comment above, the parser keeps them out of the field, so the Light sees no known type and
    // falls back to a point light, keeping range 50 but dropping theta.
    message.clear_type();
    ScenePack::Light parsed;
    ASSERT_TRUE(parsed.ParsePartialFromString(message.SerializePartialAsString() + std::string("\x10\x07", 2)));
    const Light light(parsed);
    EXPECT_EQ(light.GetLight().Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light.GetLight().Range, 50);
    EXPECT_FLOAT_EQ(light.GetLight().Theta, 0);
    EXPECT_NE(NewLog().find("Light \"Odd\": unknown type, taken as a point light"), std::string::npos);
}

// The local matrix is tilt then translation, so the light sits at (1, 2, 3) in the parent and (11,
// 2, 3) in the world. Its -Z, (0, 0, -1), turned 0.4 about X in D3DX row-vector order, is (0, sin
// 0.4, -cos 0.4).
TEST_F(LightFromFile, EnabledLightShinesAlongItsObjectsMinusZ)
{
    Object parent("parent");
    Light light(LightMessage("Spot", ScenePack::Light::SPOT));
    parent.AttachChild(&light);
    parent.GetWorldMatrix() = Translation(10, 0, 0);
    D3DXMATRIX tilt;
    D3DXMatrixRotationX(&tilt, 0.4f);
    light.GetLocalMatrix() = tilt * Translation(1, 2, 3);

    parent.UpdateHierarchy();
    EXPECT_EQ(D3DXVECTOR3(light.GetLight().Position), D3DXVECTOR3(0, 0, 0)) << "a disabled light does not move";

    light.Enable();
    parent.UpdateHierarchy();
    ExpectVectorNear(D3DXVECTOR3(11, 2, 3), D3DXVECTOR3(light.GetLight().Position));
    ExpectVectorNear(D3DXVECTOR3(0, std::sin(0.4f), -std::cos(0.4f)), light.GetDirection());
}

TEST_F(SceneLights, FirstEightEnabledLightsTakeTheDeviceSlots)
{
    std::vector<std::unique_ptr<Light>> lights;
    SceneLightList list;
    // Ten enabled point lights, with light i at x = i, so the x read back from a device slot names
    // the light in it.
    for (int i = 0; i < 10; ++i) {
        lights.push_back(std::make_unique<Light>(LightMessage("Light" + std::to_string(i), ScenePack::Light::POINT)));
        lights[i]->GetLocalMatrix() = Translation(float(i), 0, 0);
        lights[i]->Enable();
        lights[i]->Update(Identity());
        list.AddLight(lights[i].get(), true);
    }
    // Returns -1 when the slot is off or the query fails; otherwise it names the slot's light by
    // its x.
    auto slotHolds = [&](DWORD slot) {
        D3DLIGHT9 onDevice = {};
        BOOL enabled = FALSE;
        if (FAILED(Device()->GetLightEnable(slot, &enabled)) || !enabled)
            return -1;
        Device()->GetLight(slot, &onDevice);
        return int(onDevice.Position.x);
    };

    list.Apply();
    EXPECT_EQ(m_Manager->GetSceneLightList(), &list);
    EXPECT_EQ(list.GetAppliedCount(), 8);
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 8);
    for (DWORD slot = 0; slot < 8; ++slot)
        EXPECT_EQ(slotHolds(slot), int(slot));
    // Light 9 is numbered 9 though only eight slots exist, so switching it off must leave the
    // device count at 8.
    EXPECT_EQ(lights[9]->GetDeviceIndex(), 9);
    lights[9]->SetDeviceLightEnabled(false); // no slot: nothing to switch
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 8);

    // Disabled lights leave their slots to the next enabled ones; unused slots end up off.
    for (int i : {0, 1, 5})
        lights[i]->Disable();
    // With lights 0, 1 and 5 off, the seven enabled lights 2, 3, 4, 6, 7, 8 and 9 fill slots 0 to
    // 6 in list order. So light 8 lands in slot 5, and slot 7 is switched off.
    list.Apply();
    const int expected[8] = {2, 3, 4, 6, 7, 8, 9, -1};
    for (DWORD slot = 0; slot < 8; ++slot)
        EXPECT_EQ(slotHolds(slot), expected[slot]) << "slot " << slot;
    EXPECT_EQ(list.GetAppliedCount(), 7);
    EXPECT_EQ(list.GetAppliedLight(0), lights[2].get());
    EXPECT_EQ(lights[8]->GetDeviceIndex(), 5);
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 7);

    // An object that excludes a light switches its slot off around its own drawing.
    lights[3]->SetDeviceLightEnabled(false);
    // Light 3 holds slot 1 after the reapply, so switching it off shows there and switching it on
    // brings it back.
    EXPECT_EQ(slotHolds(1), -1);
    lights[3]->SetDeviceLightEnabled(true);
    EXPECT_EQ(slotHolds(1), 3);

    // Renumbering counts only enabled lights: disabled light 0 gets -1, and light 9, the seventh
    // enabled, gets 6. Index 10 is past the ten lights added, so no light comes back.
    list.Renumber();
    EXPECT_EQ(lights[0]->GetDeviceIndex(), -1);
    EXPECT_EQ(lights[9]->GetDeviceIndex(), 6);
    EXPECT_EQ(list.GetLight(10), nullptr);
}

// A floor seen from above through a file camera, lit by a directional light: lit while the
// light points down at it, dark once the light is turned away.
TEST_F(SceneLights, DirectionalLightLightsTheFloorItPointsAt)
{
    // Only the diffuse term can light the floor here: the white material times diffuse (1, 0.5,
    // 0.25) gives 255, 128, 64 at the centre. Turned by pi, the light points the other way and the
    // floor goes black.
    Camera camera("Eye");
    camera.GetWorldMatrix() = Translation(0, 0, 10);
    camera.SetAspectRatio(1);
    camera.SetNearPlane(1);
    camera.Apply(Device());

    ScenePack::Light message = LightMessage("Sun", ScenePack::Light::DIRECTIONAL);
    // Specular and ambient are zeroed, and the ambient render state is set to 0 below, so only
    // diffuse reaches the pixel.
    SetColour(message.mutable_specular(), 0, 0, 0, 1);
    SetColour(message.mutable_ambient(), 0, 0, 0, 1);
    Light sun(message);
    sun.Enable();
    SceneLightList list;
    list.AddLight(&sun, true);

    struct CVertex {
        float x, y, z, nx, ny, nz;
    };
    const CVertex floor[4] = {{-100, -100, 0, 0, 0, 1}, {100, -100, 0, 0, 0, 1}, {-100, 100, 0, 0, 0, 1},
                              {100, 100, 0, 0, 0, 1}};
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    const D3DXMATRIX identity = Identity();

    for (float turn : {0.0f, D3DX_PI}) {
        D3DXMatrixRotationX(&sun.GetLocalMatrix(), turn);
        sun.Update(Identity());
        list.Apply();
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0);
        ASSERT_EQ(Device()->BeginScene(), D3D_OK);
        m_Manager->SetRenderState(D3DRS_LIGHTING, TRUE);
        // With no culling the strip is drawn whatever its winding looks like from the camera.
        m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Manager->SetRenderState(D3DRS_AMBIENT, 0);
        m_Manager->SetTransform(D3DTS_WORLD, &identity);
        Device()->SetMaterial(&material);
        Device()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, floor, sizeof(CVertex));
        Device()->EndScene();
        const std::vector<uint32_t> pixels = m_TestDevice.ReadBackBuffer();
        ASSERT_FALSE(pixels.empty());
        // Takes row Height / 2 and column Width / 2 of the row-major read-back.
        const uint32_t centre = pixels[m_TestDevice.Height() / 2 * m_TestDevice.Width() + m_TestDevice.Width() / 2];
        if (turn == 0) {
            // Channels are read from bits 16, 8 and 0: 0.5 × 255 rounds to 128 and 0.25 × 255 to
            // 64, each within 2.
            EXPECT_NEAR(int(centre >> 16 & 0xFF), 255, 2);
            EXPECT_NEAR(int(centre >> 8 & 0xFF), 128, 2);
            EXPECT_NEAR(int(centre & 0xFF), 64, 2);
        } else {
            EXPECT_EQ(centre & 0xFFFFFF, 0u) << "turned away, the light leaves the floor dark";
        }
    }
}
