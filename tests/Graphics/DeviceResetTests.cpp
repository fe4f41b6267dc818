// Device objects and the reset protocol on the real device: who is told, what the caches
// hold afterwards, and a failing reset.
#include "CacheChecks.h"
#include "GraphicsFixture.h"

#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/Log.h"

#include <cstring>
#include <memory>

namespace {

// Owns a default-pool vertex buffer, which a reset refuses to leave alive.
class CDefaultPoolObject : public CDeviceObject {
public:
    explicit CDefaultPoolObject(IDirect3DDevice9* device) : m_Device(device) { Create(); }
    ~CDefaultPoolObject() override { OnLostDevice(); }

    void Create()
    {
        if (!m_Buffer)
            m_Device->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &m_Buffer, nullptr);
    }
    void OnLostDevice() override
    {
        ++m_LostCount;
        if (m_Buffer) {
            m_Buffer->Release();
            m_Buffer = nullptr;
        }
    }
    bool HasBuffer() const { return m_Buffer != nullptr; }
    int LostCount() const { return m_LostCount; }

private:
    IDirect3DDevice9* m_Device;
    IDirect3DVertexBuffer9* m_Buffer = nullptr;
    int m_LostCount = 0;
};

// A device whose reset fails as a lost device's does.
class CLostDevice : public CForwardingDevice {
public:
    using CForwardingDevice::CForwardingDevice;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override { return D3DERR_DEVICELOST; }
};

} // namespace

using DeviceReset = GraphicsFixture;

TEST_F(DeviceReset, ResetTellsEveryLiveObjectAndKeepsTheCacheTrue)
{
    auto first = std::make_unique<CDefaultPoolObject>(Real());
    CDefaultPoolObject second(Real());
    first.reset();

    m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_Manager->SetRenderState(D3DRS_FOGSTART, 0x40000000);
    m_Manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Manager->SetSamplerState(4, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    D3DXMATRIX view, world;
    D3DXMatrixTranslation(&view, 1, 2, 3);
    D3DXMatrixRotationY(&world, 0.5f);
    m_Manager->SetTransform(D3DTS_VIEW, &view);
    m_Manager->SetTransform(D3DTS_WORLD, &world);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 0.5f, 0.25f, 1};
    light.Direction = {0, -1, 0};
    ASSERT_EQ(m_Manager->SetLight(2, light), D3D_OK);
    ASSERT_EQ(m_Manager->LightEnable(2, TRUE), D3D_OK);
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    D3DPRESENT_PARAMETERS parameters = PresentParameters();
    ASSERT_TRUE(m_Manager->ResetDevice(&parameters));
    EXPECT_EQ(second.LostCount(), 1);
    EXPECT_FALSE(second.HasBuffer());
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));

    // Transforms and lights survive in the manager and on the device alike.
    D3DMATRIX onDevice;
    Real()->GetTransform(D3DTS_VIEW, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &view, sizeof view), 0);
    Real()->GetTransform(D3DTS_WORLD, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &world, sizeof world), 0);
    BOOL enabled = FALSE;
    Real()->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(m_Manager->IsLightEnabled(2));
    EXPECT_EQ(m_Manager->GetEnabledLightCount(), 1);
    D3DLIGHT9 lightOnDevice;
    Real()->GetLight(2, &lightOnDevice);
    EXPECT_EQ(std::memcmp(&lightOnDevice, &light, sizeof light), 0);

    // A scope opened before the reset still closes onto the device's values.
    m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    m_Manager->PopStates();
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));

    // The object recovers on its next use.
    second.Create();
    EXPECT_TRUE(second.HasBuffer());
    EXPECT_EQ(m_Manager->LightEnable(2, FALSE), D3D_OK);
}

TEST_F(DeviceReset, ResetWithNoObjectsSeedsTheCaches)
{
    m_Manager->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    D3DPRESENT_PARAMETERS parameters = PresentParameters();
    ASSERT_TRUE(m_Manager->ResetDevice(&parameters));
    EXPECT_EQ(m_Manager->GetRenderState(D3DRS_STENCILENABLE), DWORD(FALSE));
    EXPECT_TRUE(CacheMatchesDevice(*m_Manager, Real()));
}

TEST(DeviceResetFailure, LogsTheErrorWaitsAndLeavesObjectsReleased)
{
    CTestDevice testDevice;
    ASSERT_TRUE(testDevice.IsValid());
    CLostDevice device(testDevice.Device());
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    manager->SetDevice(&device);
    CDefaultPoolObject object(testDevice.Device());

    const size_t logStart = g_Log.GetText().size();
    // The failed reset waits half a second; the tick count moves in steps of about 16 ms, so
    // measure with the performance counter and allow for a coarse sleep.
    LARGE_INTEGER frequency, started, ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    D3DPRESENT_PARAMETERS parameters = {};
    EXPECT_FALSE(manager->ResetDevice(&parameters));
    QueryPerformanceCounter(&ended);
    EXPECT_GE(double(ended.QuadPart - started.QuadPart) / double(frequency.QuadPart), 0.45);
    EXPECT_NE(g_Log.GetText().find("FAILED to reset device: D3DERR_DEVICELOST\n", logStart), std::string::npos);
    EXPECT_EQ(object.LostCount(), 1);
    EXPECT_FALSE(object.HasBuffer());
    manager->SetDevice(nullptr);
}

TEST(DeviceObjectList, RegistrationFollowsLifetime)
{
    struct CCounting : CDeviceObject {
        int lost = 0;
        void OnLostDevice() override { ++lost; }
    };
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    CCounting a;
    {
        CCounting b;
        manager->NotifyLostDevice();
        EXPECT_EQ(b.lost, 1);
        manager->AddDeviceObject(&b); // listed twice: told twice, removed wholly
        manager->NotifyLostDevice();
        EXPECT_EQ(b.lost, 3);
    }
    manager->NotifyLostDevice();
    EXPECT_EQ(a.lost, 3);
}

TEST(DeviceObjectList, ObjectsLeavingWhileOthersReleaseAreHandled)
{
    // Each object may delete another while it releases: an earlier one (the objects after it
    // must still be told) or a later one (which must not be told once it is gone).
    struct CChained : CDeviceObject {
        int* lost;
        CChained** victim = nullptr;
        explicit CChained(int* counter) : lost(counter) {}
        void OnLostDevice() override
        {
            ++*lost;
            if (victim && *victim) {
                delete *victim;
                *victim = nullptr;
            }
        }
    };
    DeviceStateManager* manager = DeviceStateManager::GetInstance();
    int lostFirst = 0, lostSecond = 0, lostThird = 0, lostFourth = 0;
    CChained* first = new CChained(&lostFirst);
    CChained* second = new CChained(&lostSecond);
    CChained* third = new CChained(&lostThird);
    CChained* fourth = new CChained(&lostFourth);
    second->victim = &first;
    third->victim = &fourth;

    manager->NotifyLostDevice();
    EXPECT_EQ(lostFirst, 1);
    EXPECT_EQ(lostSecond, 1);
    EXPECT_EQ(lostThird, 1);
    EXPECT_EQ(lostFourth, 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(fourth, nullptr);
    delete second;
    delete third;
}
