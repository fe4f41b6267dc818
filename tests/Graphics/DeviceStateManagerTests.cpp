// The state cache on the real device: seeding, redundant sets, nested scopes, limits,
// transforms with depth bias, clip plane, lights and the memory counters.
#include "CacheChecks.h"
#include "GraphicsFixture.h"

#include "Engine/Utils/Log.h"

#include <cfloat>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

namespace {

// Float-valued render states such as FOGSTART travel as DWORD bit patterns; memcpy copies the bits
// without breaking aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns only the log text written after a remembered length, so a check sees just the lines from
// the step under test.
std::string LogSince(size_t start)
{
    return g_Log.GetText().substr(start);
}

} // namespace

using DeviceStateCache = GraphicsFixture;

TEST_F(DeviceStateCache, SeedsEqualTheDevicesOwnValues)
{
    // The fixture has already handed the device to the manager, so the cache should hold what the
    // device reports.
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));

    // States changed on the device behind the manager's back are picked up by the next seeding.
    Real()->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Real()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    Real()->SetTextureStageState(5, D3DTSS_COLOROP, D3DTOP_ADD);
    Real()->SetSamplerState(7, D3DSAMP_MAXANISOTROPY, 4);
    // Handing over the same wrapper again reseeds the cache from the device, picking up the four
    // changes made directly above.
    m_Manager->SetDevice(&m_Device);
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

namespace {

// A pure device: it cannot report its states.
class CPureDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    // All three getters fail, so the manager cannot read any render, texture-stage or sampler
    // state from this device.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
};

} // namespace

// A device that cannot answer gets Direct3D's defaults, which a fresh device also holds.
TEST_F(DeviceStateCache, PureDeviceIsGivenTheDefaultsItWouldHold)
{
    // A second, untouched device supplies the reference defaults.
    CTestDevice fresh;
    ASSERT_TRUE(fresh.IsValid());
    Real()->SetRenderState(D3DRS_FOGSTART, 0x40000000);
    Real()->SetSamplerState(3, D3DSAMP_MAXANISOTROPY, 8);
    // Sets still forward to the real device; only the reads fail.
    CPureDevice pure(Real());
    m_Manager->SetDevice(&pure);
    // Both checks can pass only if seeding through the pure device also sends the defaults,
    // undoing the two changes made above.
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, fresh.Device()));
    // The cache reports the default 1, not the 8 set directly on the device.
    EXPECT_EQ(m_Manager->GetSamplerState(3, D3DSAMP_MAXANISOTROPY), 1u);
    // Puts the fixture's counting device back so later checks count calls again.
    m_Manager->SetDevice(&m_Device);
}

TEST_F(DeviceStateCache, SettingTheDevicesOwnValueAfterSeedingSendsNothing)
{
    // Each case sets a value equal to the device's default for that state, which seeding has
    // already put in the cache.
    struct CCase {
        const char* what;
        std::function<void(DeviceStateManager&)> set;
    };
    const CCase cases[] = {
        {"FOGSTART 0.0f", [](DeviceStateManager& m) { m.SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f)); }},
        {"POINTSCALE_B 0.0f", [](DeviceStateManager& m) { m.SetRenderState(D3DRS_POINTSCALE_B, 0); }},
        {"ZENABLE TRUE", [](DeviceStateManager& m) { m.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE); }},
        {"BLENDOPALPHA ADD", [](DeviceStateManager& m) { m.SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD); }},
        {"stage 0 COLOROP MODULATE",
         [](DeviceStateManager& m) { m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); }},
        {"stage 3 TEXCOORDINDEX 3", [](DeviceStateManager& m) { m.SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 3); }},
        {"sampler 2 MAXANISOTROPY 1", [](DeviceStateManager& m) { m.SetSamplerState(2, D3DSAMP_MAXANISOTROPY, 1); }},
    };
    for (const CCase& c : cases) {
        // Counts are reset per case so a forwarded call is charged to the case that made it.
        m_Device.ResetCounts();
        c.set(*m_Manager);
        // Any of the three kinds of set reaching the device fails the case.
        EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetRenderState) +
                      m_Device.Calls(CForwardingDevice::kSetTextureStageState) +
                      m_Device.Calls(CForwardingDevice::kSetSamplerState),
                  0u)
            << c.what;
    }
}

TEST_F(DeviceStateCache, RedundantSetsNeverReachTheDevice)
{
    // Only the first pass differs from the cache; the second and third passes repeat the same
    // values.
    for (int i = 0; i < 3; ++i) {
        m_Manager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_Manager->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_ADD);
        m_Manager->SetSamplerState(6, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    }
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetRenderState), 1u);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetTextureStageState), 1u);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetSamplerState), 1u);
    // The single call per kind was enough for the device to end up equal to the cache.
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

TEST_F(DeviceStateCache, ScopeRestoresWithOneCallAndSkipsStatesSetBack)
{
    // The scope saves ZENABLE as D3DZB_TRUE and CULLMODE as the value CCW it is set back to below.
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
    m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Reset here so only the calls made by the restore are counted.
    m_Device.ResetCounts();
    m_Manager->PopStates();
    // ZENABLE ends at USEW and must go back to TRUE; CULLMODE ends equal to its saved value and is
    // skipped, giving exactly one call.
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetRenderState), 1u);
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

TEST_F(DeviceStateCache, NestedScopesRestoreLevelByLevel)
{
    m_Manager->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The outer scope saves DIFFUSE for stage 1 and the untouched MINFILTER value.
    m_Manager->PushStates();
    m_Manager->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_SPECULAR);
    m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // The inner scope saves SPECULAR and LINEAR, the values set inside the outer scope.
    m_Manager->PushStates();
    m_Manager->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);

    // Closing the inner scope restores only to the outer scope's values, not to the pre-push ones.
    m_Manager->PopStates();
    EXPECT_EQ(m_Manager->GetTextureStageState(1, D3DTSS_COLORARG1), DWORD(D3DTA_SPECULAR));
    EXPECT_EQ(m_Manager->GetSamplerState(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
    m_Manager->PopStates();
    EXPECT_EQ(m_Manager->GetTextureStageState(1, D3DTSS_COLORARG1), DWORD(D3DTA_DIFFUSE));
    // POINT is what the sampler held before either scope opened, the value seeding read from the
    // device.
    EXPECT_EQ(m_Manager->GetSamplerState(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

// Random sets in randomly nested scopes: the cache always equals the device, and closing a
// scope puts the device back exactly where it was when the scope opened.
TEST_F(DeviceStateCache, RandomSetsInNestedScopesKeepCacheAndDeviceEqual)
{
    // A fixed seed makes every run produce the same sequence, so a failing round can be
    // reproduced.
    std::mt19937 random(20261213);
    std::vector<std::vector<DWORD>> atPush;
    for (int round = 0; round < 300; ++round) {
        for (int step = 0; step < 40; ++step) {
            // Half the values fall in 0 to 5, so sets often repeat a held value or land on small
            // enum values; the other half span the whole DWORD range.
            const DWORD value = random() % 2 ? random() % 6 : DWORD(random());
            switch (random() % 3) {
            case 0:
                // State numbers come from the manager's own tables, so each set targets a cached
                // slot; stages and samplers are drawn from 0 to 7.
                m_Manager->SetRenderState(D3DRENDERSTATETYPE(kRenderStates[random() % kRenderStateInfoCount].number),
                                          value);
                break;
            case 1:
                m_Manager->SetTextureStageState(
                    random() % 8,
                    D3DTEXTURESTAGESTATETYPE(kTextureStageStates[random() % kTextureStageStateInfoCount].number),
                    value);
                break;
            default:
                m_Manager->SetSamplerState(
                    random() % 8, D3DSAMPLERSTATETYPE(kSamplerStates[random() % kSamplerStateInfoCount].number), value);
                break;
            }
        }
        // After each batch of 40 sets, the cache must still equal the device.
        ASSERT_TRUE(CacheMatchesDevice(*m_Manager, Real())) << "round " << round;
        // A push is forced when no scope is open, since a pop would be refused, and never made at
        // kMaxScopeDepth; otherwise a coin flip decides.
        const bool push = atPush.empty() || (atPush.size() < DeviceStateManager::kMaxScopeDepth && random() % 2);
        if (push) {
            // The device's states are snapshotted before the push and compared with the device
            // after the matching pop.
            atPush.push_back(DeviceStates(Real()));
            m_Manager->PushStates();
        } else {
            m_Manager->PopStates();
            ASSERT_EQ(DeviceStates(Real()), atPush.back()) << "round " << round;
            atPush.pop_back();
        }
        // The manager's depth must follow the shadow stack of snapshots exactly.
        ASSERT_EQ(m_Manager->GetScopeDepth(), atPush.size());
    }
}

TEST_F(DeviceStateCache, EleventhScopeAndPopAtDepthZeroAreRefusedWithALogLine)
{
    const size_t logStart = g_Log.GetText().size();
    // A pop with no scope open is refused: it writes a log line and the depth stays 0.
    m_Manager->PopStates();
    EXPECT_NE(LogSince(logStart).find("PopStates: no open scope"), std::string::npos);
    EXPECT_EQ(m_Manager->GetScopeDepth(), 0u);

    // Starting at 1 leaves the depth at kMaxScopeDepth - 1, so FOGENABLE TRUE is set inside the
    // ninth scope; the next push reaches the limit and the one after is refused.
    for (unsigned i = 1; i < DeviceStateManager::kMaxScopeDepth; ++i)
        m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_Manager->PushStates();
    m_Manager->PushStates();
    EXPECT_NE(LogSince(logStart).find("PushStates: more than 10 nested scopes"), std::string::npos);
    // The log text and this depth both assume kMaxScopeDepth is 10.
    EXPECT_EQ(m_Manager->GetScopeDepth(), 10u);
    m_Manager->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_Manager->SetRenderState(D3DRS_LIGHTING, FALSE);

    // The refused scope's pop closes nothing; the deepest real scope then restores both.
    m_Manager->PopStates();
    // The depth does not drop and LIGHTING keeps the FALSE set inside the real tenth scope.
    EXPECT_EQ(m_Manager->GetScopeDepth(), 10u);
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_LIGHTING), DWORD(FALSE));
    m_Manager->PopStates();
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_FOGENABLE), DWORD(TRUE));
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_LIGHTING), DWORD(TRUE));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
    while (m_Manager->GetScopeDepth() > 0)
        m_Manager->PopStates();
    // Closing every scope returns FOGENABLE to the FALSE it held before the first set in this
    // test.
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_FOGENABLE), DWORD(FALSE));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

TEST_F(DeviceStateCache, NumbersOutsideTheTablesPassThroughUncached)
{
    // A snapshot of every cached value, compared after the out-of-range sets to show none of them
    // touched the cache.
    const std::vector<DWORD> before = CachedStates(*m_Manager);

    // The vertex texture samplers are real samplers the cache does not hold.
    m_Manager->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Manager->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Both identical sets reach the device, since no cached value exists to compare against.
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetSamplerState), 2u);
    EXPECT_EQ(m_Manager->GetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));

    // Render state 210, the largest signed value, stage 8, stage state 33, sampler state 14 and
    // sampler 0xFFFFFFFF all fall outside the tables.
    m_Manager->SetRenderState(D3DRENDERSTATETYPE(210), 7);
    m_Manager->SetRenderState(D3DRENDERSTATETYPE(0x7FFFFFFF), 7);
    m_Manager->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Manager->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33), 1);
    m_Manager->SetSamplerState(3, D3DSAMPLERSTATETYPE(14), 1);
    m_Manager->SetSamplerState(0xFFFFFFFF, D3DSAMP_ADDRESSU, 1);
    EXPECT_EQ(CachedStates(*m_Manager), before);
    // Both out-of-table render-state sets were forwarded, even though they carry the same value.
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetRenderState), 2u);
}

TEST_F(DeviceStateCache, DepthBiasPullsOnlyAPerspectiveNearPlaneForward)
{
    D3DXMATRIX perspective;
    // Near plane 1 and far plane 100; the orthographic matrix uses the same depth range.
    D3DXMatrixPerspectiveFovLH(&perspective, D3DX_PI / 3, 4.0f / 3.0f, 1.0f, 100.0f);
    D3DXMATRIX orthographic;
    D3DXMatrixOrthoLH(&orthographic, 8.0f, 6.0f, 1.0f, 100.0f);

    m_Manager->SetTransform(D3DTS_PROJECTION, &perspective);
    // With a bias of 0.1 the device gets the perspective matrix rebuilt with near plane 1.0 + 0.1
    // = 1.1, far plane unchanged.
    m_Manager->SetDepthBias(0.1f);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, D3DX_PI / 3, 4.0f / 3.0f, 1.1f, 100.0f);
    D3DMATRIX sent;
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&sent._11)[i], (&expected._11)[i], 1e-4f) << "element " << i;
    // The cache keeps the matrix as the caller gave it, without the bias.
    EXPECT_EQ(std::memcmp(m_Manager->GetTransform(D3DTS_PROJECTION), &perspective, sizeof perspective), 0);

    m_Manager->SetTransform(D3DTS_PROJECTION, &orthographic);
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    // With the bias still 0.1, the orthographic projection is sent bit-for-bit unchanged.
    EXPECT_EQ(std::memcmp(&sent, &orthographic, sizeof sent), 0);

    // A bias that differs by less than FLT_EPSILON changes nothing and sends nothing.
    m_Device.ResetCounts();
    m_Manager->SetDepthBias(0.1f + 1e-8f);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetTransform), 0u);
    m_Manager->SetDepthBias(0.0f);
    m_Manager->SetTransform(D3DTS_PROJECTION, &perspective);
    // Measured from a zero bias, 1e-8 also counts as no bias, so the unbiased perspective matrix
    // stays on the device.
    m_Manager->SetDepthBias(1e-8f);
    Real()->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_EQ(std::memcmp(&sent, &perspective, sizeof sent), 0);
}

TEST_F(DeviceStateCache, TransformTypesWithoutASlotShareOne)
{
    D3DXMATRIX a, b;
    D3DXMatrixTranslation(&a, 1, 2, 3);
    D3DXMatrixTranslation(&b, 4, 5, 6);
    // World matrices 7 and 9 have no slot of their own in the cache, so both map to one shared
    // slot.
    m_Manager->SetTransform(D3DTS_WORLDMATRIX(7), &a);
    m_Manager->SetTransform(D3DTS_WORLDMATRIX(9), &b);
    // Both getters return the same pointer, and it holds b, the last matrix written to the shared
    // slot.
    EXPECT_EQ(m_Manager->GetTransform(D3DTS_WORLDMATRIX(7)), m_Manager->GetTransform(D3DTS_WORLDMATRIX(9)));
    EXPECT_EQ(*m_Manager->GetTransform(D3DTS_WORLDMATRIX(7)), b);
    m_Manager->SetTransform(D3DTS_TEXTURE5, &a);
    m_Manager->SetTransform(D3DTS_WORLD3, &b);
    // TEXTURE5 and WORLD3 have their own slots, so setting one leaves the other intact.
    EXPECT_EQ(*m_Manager->GetTransform(D3DTS_TEXTURE5), a);
    EXPECT_EQ(*m_Manager->GetTransform(D3DTS_WORLD3), b);
    // Each of the four sets changed the value in its slot, so each was forwarded.
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetTransform), 4u);
}

TEST_F(DeviceStateCache, ClipPlaneGoesToClipSpaceOnlyWhileAVertexShaderIsBound)
{
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    // The plane y - 2 = 0 is sent straight to the device as given; the reset after it keeps that
    // call out of the count below.
    m_Manager->SetClipPlane(0, plane);
    m_Device.ResetCounts();
    // Without a bound vertex shader there is nothing to convert, so it returns false and sends
    // nothing.
    EXPECT_FALSE(m_Manager->ApplyClipPlane());
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kSetClipPlane), 0u);

    D3DXMATRIX view, projection;
    D3DXMatrixTranslation(&view, 0, 0, 5);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 50.0f);
    m_Manager->SetTransform(D3DTS_VIEW, &view);
    m_Manager->SetTransform(D3DTS_PROJECTION, &projection);
    m_Manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);

    ID3DXBuffer* code = nullptr;
    // A minimal vs_1_1 shader that passes the position through; it exists only so a vertex shader
    // is bound.
    const char source[] = "vs_1_1\ndcl_position v0\nmov oPos, v0\n";
    ASSERT_EQ(D3DXAssembleShader(source, sizeof source - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(Real()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    code->Release();

    // The shader is created but not yet bound, so the device still holds the plane in its original
    // space.
    EXPECT_FALSE(m_Manager->ApplyClipPlane());
    float onDevice[4];
    Real()->GetClipPlane(0, onDevice);
    EXPECT_EQ(std::memcmp(onDevice, plane, sizeof plane), 0);

    Real()->SetVertexShader(shader);
    // Once a shader is bound, the first call converts and sends the plane and returns true; the
    // repeat finds nothing changed and returns false.
    EXPECT_TRUE(m_Manager->ApplyClipPlane());
    EXPECT_FALSE(m_Manager->ApplyClipPlane());
    D3DXMATRIX viewProjection = view * projection, inverse, inverseTranspose;
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // A plane moves into clip space by the inverse transpose of view times projection; this builds
    // the expected result independently.
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPLANE expected;
    D3DXPlaneTransform(&expected, reinterpret_cast<const D3DXPLANE*>(plane), &inverseTranspose);
    Real()->GetClipPlane(0, onDevice);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(onDevice[i], (&expected.a)[i], 1e-5f) << "component " << i;

    Real()->SetVertexShader(nullptr);
    shader->Release();
    // Clears the plane-enable bit through the manager so cache and device both drop it.
    m_Manager->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(DeviceStateCache, LightEnableSkipsRedundantCallsAndCounts)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    // Storing the record succeeds, but reading it back fails with E_FAIL until the light is
    // enabled.
    ASSERT_EQ(m_Manager->SetLight(3, light), D3D_OK);
    D3DLIGHT9 cached;
    EXPECT_EQ(m_Manager->GetLight(3, cached), E_FAIL);
    EXPECT_EQ(m_Manager->LightEnable(3, TRUE), D3D_OK);
    // The second enable repeats the cached value, so only one LightEnable call reaches the device.
    EXPECT_EQ(m_Manager->LightEnable(3, TRUE), D3D_OK);
    EXPECT_EQ(m_Device.Calls(CForwardingDevice::kLightEnable), 1u);
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 1);
    EXPECT_EQ(m_Manager->GetLight(3, cached), S_OK);
    EXPECT_EQ(std::memcmp(&cached, &light, sizeof light), 0);
    BOOL enabled = FALSE;
    Real()->GetLightEnable(3, &enabled);
    EXPECT_TRUE(enabled);

    // Disabling lowers the count to 0 but keeps the stored record, as the check on the cache entry
    // below shows.
    EXPECT_EQ(m_Manager->LightEnable(3, FALSE), D3D_OK);
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 0);
    EXPECT_FALSE(m_Manager->IsLightEnabled(3));
    EXPECT_FALSE(m_Manager->IsLightEnabled(8));
    // Index 8 is outside the cached range: not enabled, and GetLight returns E_INVALIDARG.
    EXPECT_EQ(m_Manager->GetLight(8, cached), E_INVALIDARG);
    EXPECT_EQ(std::memcmp(&m_Manager->GetLightCacheEntry(3).light, &light, sizeof light), 0);
    // Out-of-range indexes such as 8 and 100 all return a disabled entry whose light type is
    // D3DLIGHT_POINT.
    for (DWORD outside : {8u, 100u}) {
        EXPECT_FALSE(m_Manager->GetLightCacheEntry(outside).enabled) << outside;
        EXPECT_EQ(m_Manager->GetLightCacheEntry(outside).light.Type, D3DLIGHT_POINT) << outside;
    }
}

TEST(DeviceMemoryEstimate, TextureSizesByFormatAndMipChain)
{
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    struct CCase {
        UINT width, height, levels;
        D3DFORMAT format;
        uint32_t bytes;
    };
    // DXT1 stores 8 bytes per 4x4 block: 256x256 is 64 * 64 * 8 = 32768, each level a quarter of
    // the last down to 8 at 4x4; the 2x2 and 1x1 levels are expected as 0.
    const CCase cases[] = {
        {256, 256, 0, D3DFMT_DXT1, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 0 + 0},
        {256, 256, 1, D3DFMT_L8, 0},
        {64, 32, 1, D3DFMT_A8R8G8B8, 64 * 32 * 4},
        {64, 64, 2, D3DFMT_R5G6B5, 64 * 64 * 2 + 32 * 32 * 2},
        {16, 16, 1, D3DFMT_DXT5, 256},
    };
    for (const CCase& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device.Device()->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &texture,
                                                 nullptr),
                  D3D_OK);
        EXPECT_EQ(GetTextureMemorySize(texture), c.bytes) << c.width << "x" << c.height << " format " << c.format;
        texture->Release();
    }
    // Each size helper reports 0 for a null resource.
    EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(GetCubeTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(GetSurfaceMemorySize(nullptr), 0u);
}

TEST_F(DeviceStateCache, CountedCreationRaisesTheCountersOfItsKind)
{
    // Counters are compared as differences, since the fixture may already have created counted
    // resources.
    const uint32_t total = m_Manager->GetTotalMemory();
    const uint32_t vertex = m_Manager->GetVertexBufferMemory();
    const uint32_t index = m_Manager->GetIndexBufferMemory();
    const uint32_t created = m_Manager->GetCreatedTextureMemory();

    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    ASSERT_EQ(m_Manager->CreateVertexBuffer(1200, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertexBuffer), D3D_OK);
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    ASSERT_EQ(m_Manager->CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer), D3D_OK);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_Manager->CreateTexture(64, 32, D3DFMT_A8R8G8B8, &target), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(m_Manager->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, &depth), D3D_OK);
    ASSERT_EQ(m_Manager->CreateCubeTexture(), D3D_OK);

    EXPECT_EQ(m_Manager->GetVertexBufferMemory() - vertex, 1200u);
    EXPECT_EQ(m_Manager->GetIndexBufferMemory() - index, 600u);
    // The 64x32 texture and the 32x32 depth surface are both counted at 4 bytes per pixel, plus
    // six 256x256 faces of 4 bytes for the default cube.
    const uint32_t textures = 64 * 32 * 4 + 32 * 32 * 4 + 256 * 256 * 4 * 6;
    EXPECT_EQ(m_Manager->GetCreatedTextureMemory() - created, textures);
    EXPECT_EQ(m_Manager->GetTotalMemory() - total, 1200u + 600u + textures);

    // The counters go down only through these explicit calls; the Release calls at the end do not
    // appear in any check.
    m_Manager->ReleaseVertexBufferMemory(1200);
    m_Manager->ReleaseIndexBufferMemory(600);
    EXPECT_EQ(m_Manager->GetVertexBufferMemory(), vertex);
    EXPECT_EQ(m_Manager->GetTotalMemory() - total, textures);

    // A failed creation counts nothing.
    IDirect3DTexture9* failed = nullptr;
    // A 0x0 texture cannot be created, and the counters stay as they were.
    EXPECT_NE(m_Manager->CreateTexture(0, 0, D3DFMT_A8R8G8B8, &failed), D3D_OK);
    EXPECT_EQ(m_Manager->GetTotalMemory() - total, textures);

    vertexBuffer->Release();
    indexBuffer->Release();
    target->Release();
    depth->Release();
}

// Before a device is handed over (or after it is taken away) creation fails as Direct3D
// fails a call without a device, and nothing is counted.
TEST_F(DeviceStateCache, CreationWithoutADeviceFailsAndCountsNothing)
{
    struct CCase {
        const char* what;
        std::function<HRESULT(DeviceStateManager&)> create;
    };
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    IDirect3DSurface9* surface = nullptr;
    const uint8_t image[4] = {};
    const CCase cases[] = {
        {"vertex buffer",
         [&](DeviceStateManager& m) { return m.CreateVertexBuffer(96, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertexBuffer); }},
        {"index buffer",
         [&](DeviceStateManager& m) { return m.CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer); }},
        {"render target texture", [&](DeviceStateManager& m) { return m.CreateTexture(8, 8, D3DFMT_A8R8G8B8, &texture); }},
        {"D3DX render target texture",
         [&](DeviceStateManager& m) { return m.D3DXCreateTexture(8, 8, D3DFMT_A8R8G8B8, &texture); }},
        {"D3DX cube texture", [&](DeviceStateManager& m) { return m.D3DXCreateCubeTexture(8, D3DFMT_A8R8G8B8, &cube); }},
        {"default cube texture", [](DeviceStateManager& m) { return m.CreateCubeTexture(); }},
        {"depth surface",
         [&](DeviceStateManager& m) { return m.CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, &surface); }},
        {"texture from memory",
         [&](DeviceStateManager& m) { return m.D3DXCreateTextureFromFileInMemory(image, sizeof image, &texture); }},
    };
    // Captured before the device is taken away, to show the default cube pointer survives without
    // a device.
    IDirect3DCubeTexture9* const defaultCube = m_Manager->GetDefaultCubeTexture();
    m_Manager->SetDevice(nullptr);
    const uint32_t total = m_Manager->GetTotalMemory();
    for (const CCase& c : cases) {
        // Every wrapper must return D3DERR_INVALIDCALL and leave the total unchanged.
        EXPECT_EQ(c.create(*m_Manager), D3DERR_INVALIDCALL) << c.what;
        EXPECT_EQ(m_Manager->GetTotalMemory(), total) << c.what;
    }
    // No output pointer was written on failure.
    EXPECT_EQ(vertexBuffer, nullptr);
    EXPECT_EQ(indexBuffer, nullptr);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(cube, nullptr);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(m_Manager->GetDefaultCubeTexture(), defaultCube);
}

TEST_F(DeviceStateCache, SelfCheckFindsNoDifferenceOnTheRealDevice)
{
    const size_t logStart = g_Log.GetText().size();
    // With the real device behind the manager the check finds 0 differences, logs no difference
    // line and leaves no scope open.
    EXPECT_EQ(m_Manager->CheckStateCache(20, 500), 0u);
    EXPECT_EQ(LogSince(logStart).find("values not equal"), std::string::npos);
    EXPECT_EQ(m_Manager->GetScopeDepth(), 0u);
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

namespace {

// A device that reports every render and texture-stage state as 0xFFFFFFFF, whatever was set.
class CMisreportingDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    // Only render and texture-stage reads are overridden; sampler reads still reach the real
    // device, so no sampler lines are expected.
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE, DWORD* value) override
    {
        *value = 0xFFFFFFFF;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD* value) override
    {
        *value = 0xFFFFFFFF;
        return D3D_OK;
    }
};

} // namespace

// Every difference the self-check finds is one log line naming the state, with both values
// printed as signed integers.
TEST_F(DeviceStateCache, SelfCheckLogsEachDifferenceWithTheStateAndBothValues)
{
    CMisreportingDevice misreporting(Real());
    m_Manager->SetDevice(&misreporting);
    const size_t logStart = g_Log.GetText().size();
    const unsigned differences = m_Manager->CheckStateCache(1, 200);
    // The counting device is restored at once, before any check can fail and return early.
    m_Manager->SetDevice(&m_Device);

    // DeviceValue is -1 because 0xFFFFFFFF printed as a signed integer is -1; the stage pattern
    // accepts only stages 0 to 3.
    const std::regex stageLine(R"(Error: TextureStageState values not equal\(Stage: [0-3]; State: [A-Za-z0-9]+; )"
                               R"(ManagerValue: -?[0-9]+; DeviceValue: -1\)$)");
    const std::regex renderLine(R"(Error: RenderState values not equal\(State: [A-Za-z0-9]+; )"
                                R"(ManagerValue: -?[0-9]+; DeviceValue: -1\)$)");
    unsigned stageLines = 0, renderLines = 0;
    std::istringstream lines(LogSince(logStart));
    // Each log line must match one of the two patterns; anything else fails the test.
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, stageLine))
            ++stageLines;
        else if (std::regex_search(line, renderLine))
            ++renderLines;
        else
            ADD_FAILURE() << "unexpected line: " << line;
    }
    EXPECT_GT(stageLines, 0u);
    EXPECT_GT(renderLines, 0u);
    // One log line per difference: the two counts must add up to the number CheckStateCache
    // returned.
    EXPECT_EQ(stageLines + renderLines, differences);
}
