// Start-up of an application object in this process: the device it asks for, the fallbacks
// and their log lines, multisampling, the reference device for "PerfHUD", and the error box.
#include "ApplicationFixture.h"
#include "BoxWatcher.h"
#include "TextChecks.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/CrashCallback.h"

#include <cstring>
#include <fstream>

namespace {

// FailCreation sets the answer each CreateDevice call gets, Calls lists those calls in order, and
// m_Boxes collects the message boxes shown during the test.
class DeviceCreation : public ApplicationFixture {
protected:
    void FailCreation(std::function<HRESULT(const CForwardingDirect3D::CCreateCall&)> answer)
    {
        Direct3D().m_CreateDevice = std::move(answer);
    }
    const std::vector<CForwardingDirect3D::CCreateCall>& Calls() { return Direct3D().m_CreateCalls; }

    CBoxWatcher m_Boxes;
};

} // namespace

TEST_F(DeviceCreation, WindowedDeviceOnTheDesktopFormat)
{
    auto application = MakeApplication();
    // Create runs the whole start-up on this module: enumeration, window and device. The log is
    // printed if it fails.
    ASSERT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
    ASSERT_EQ(Calls().size(), 1u);
    const auto& call = Calls()[0];
    EXPECT_EQ(call.adapter, 0u);
    EXPECT_EQ(call.deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(call.focus, application->m_hWnd);
    // The first request is hardware vertex processing plus FPU preservation.
    EXPECT_EQ(call.flags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    EXPECT_TRUE(call.parameters.Windowed);
    EXPECT_EQ(call.parameters.BackBufferWidth, 400u);
    EXPECT_EQ(call.parameters.BackBufferHeight, 300u);
    EXPECT_EQ(call.parameters.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(call.parameters.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(call.parameters.EnableAutoDepthStencil);
    EXPECT_EQ(call.parameters.PresentationInterval, UINT(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(call.parameters.MultiSampleType, D3DMULTISAMPLE_NONE);

    EXPECT_TRUE(application->m_bActive && application->m_bReady);
    // When the reported refresh rate is 0, the frame limit becomes 25 frames per second.
    EXPECT_EQ(application->m_fFrameLimit, 25.0f) << "Xvfb reports 0 Hz";
    EXPECT_EQ(application->m_dwNumMonitors, 1u);
    EXPECT_EQ(application->m_Monitors[0].adapterOrdinal, 0);
    EXPECT_EQ(application->m_Monitors[0].window, application->m_hWnd);
    EXPECT_EQ(application->m_d3dsdBackBuffer.Width, 400u);
    // The windowed back buffer is 400x300, and the horizontal scale is that width over 1024.
    EXPECT_FLOAT_EQ(application->m_fScaleX, 400.0f / 1024);
    EXPECT_EQ(DeviceStateManager::GetInstance()->GetDevice(), application->m_pd3dDevice.Get());
    // The stats text is the device type, the vertex processing kind and the adapter's description.
    EXPECT_EQ(application->m_strDeviceStats, std::string("HAL (hw vp): ") + Direct3D().m_Adapters[0].identifier.Description);
    EXPECT_TRUE(m_Boxes.Boxes().empty());

    // One monitor and black screens on: no black window.
    EXPECT_TRUE(application->m_bShowBlackScreens);
    // Counts the monitors that own a window. With one monitor, the only window is the
    // application's own.
    DWORD windows = 0;
    for (const MonitorEntry& monitor : application->m_Monitors)
        windows += monitor.window != nullptr;
    EXPECT_EQ(windows, 1u);

    // The release clears the pointers, so a second clean-up finds nothing and logs nothing.
    EXPECT_EQ(application->FinalCleanup(), S_OK);
    EXPECT_EQ(application->FinalCleanup(), S_OK);
    application->ReleaseDeviceAndWindow();
    const std::string log = LogSince();
    // find equals rfind only when the line appears at most once, so each clean-up line is logged a
    // single time.
    EXPECT_EQ(log.find("FinalCleanup\n"), log.rfind("FinalCleanup\n")) << log;
    EXPECT_EQ(log.find("Release m_pd3dDevice\n"), log.rfind("Release m_pd3dDevice\n")) << log;
    // Releasing the device also clears the state manager's device pointer.
    EXPECT_EQ(DeviceStateManager::GetInstance()->GetDevice(), nullptr);
}

TEST_F(DeviceCreation, FullScreenRefusedFallsBackToWindowed)
{
    // Full-screen creation is refused and windowed creation is accepted, so there are two calls,
    // the first at the adapter's 1024x768.
    FailCreation([](const auto& call) { return call.parameters.Windowed ? D3D_OK : D3DERR_NOTAVAILABLE; });
    auto application = MakeApplication();
    application->m_FullScreen = true;
    ASSERT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_FALSE(Calls()[0].parameters.Windowed);
    EXPECT_EQ(Calls()[0].parameters.BackBufferWidth, 1024u);
    EXPECT_TRUE(Calls()[1].parameters.Windowed);
    // The failure, the windowed retry and the device finally used must be logged on adjacent lines
    // in this order.
    EXPECT_TRUE(Contains(LogSince(), "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
                                     "       Trying to create device in windowed mode\n"
                                     "Using device: HAL (hw vp): "))
        << LogSince();
}

TEST_F(DeviceCreation, LostDeviceEndsQuietlyAfterOneAttempt)
{
    // A lost device ends the start-up at once. There is no retry and no box, and the log line
    // carries no error marker.
    FailCreation([](const auto&) { return D3DERR_DEVICELOST; });
    auto application = MakeApplication();
    application->m_FullScreen = true;
    EXPECT_EQ(application->Create(GetModuleHandleA(nullptr)), D3DERR_DEVICELOST);
    EXPECT_EQ(Calls().size(), 1u) << "no retry";
    const std::string log = LogSince();
    EXPECT_TRUE(Contains(log, "Can't CreateDevice: D3DERR_DEVICELOST!\n")) << log;
    EXPECT_FALSE(Contains(log, "ERROR:")) << log;
    EXPECT_FALSE(Contains(log, "Error in ")) << log;
    EXPECT_TRUE(m_Boxes.Boxes().empty());
    EXPECT_FALSE(application->m_bReady);
}

TEST_F(DeviceCreation, EveryAttemptRefusedEndsOnTheCrashPathWithoutAStaleDump)
{
    const std::string dump = GetCrashDumpPath();
    // An older file is placed at the dump path; the crash path must delete it.
    std::ofstream(dump, std::ios::binary) << "MDMP from an older crash";
    // Every attempt is refused. After full screen and windowed, a last try asks for 640x480 in
    // R5G6B5 with a copy swap effect and without the FPU flag, and the last error is returned.
    FailCreation([](const auto&) { return D3DERR_NOTAVAILABLE; });
    auto application = MakeApplication();
    application->m_FullScreen = true;
    EXPECT_EQ(application->Create(GetModuleHandleA(nullptr)), D3DERR_NOTAVAILABLE);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_FALSE(Calls()[0].parameters.Windowed);
    EXPECT_TRUE(Calls()[1].parameters.Windowed);
    EXPECT_EQ(Calls()[2].parameters.BackBufferWidth, 640u);
    EXPECT_EQ(Calls()[2].parameters.BackBufferHeight, 480u);
    EXPECT_EQ(Calls()[2].parameters.BackBufferFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(Calls()[2].parameters.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(Calls()[2].flags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING)) << "without the FPU flag";
    // After the last failure, the log ends with the crash path's error-location line.
    EXPECT_TRUE(Contains(LogSince(), "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
                                     "       Trying to create device in windowed mode\n"
                                     "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
                                     "       Trying to create device in 640x480x16 mode\n"
                                     "Can't CreateDevice: D3DERR_NOTAVAILABLE!\n"
                                     "Error in src\\D3DApplication\\d3dapp, line 1569\n"))
        << LogSince();
    EXPECT_EQ(GetFileAttributesA(dump.c_str()), INVALID_FILE_ATTRIBUTES) << "a report must not mail an older dump";
    EXPECT_TRUE(m_Boxes.Boxes().empty());
}

TEST_F(DeviceCreation, OutOfVideoMemoryShowsItsBox)
{
    // Out of video memory shows its own box, with the window title as caption, and skips the crash
    // path's error-location line.
    FailCreation([](const auto&) { return D3DERR_OUTOFVIDEOMEMORY; });
    auto application = MakeApplication();
    EXPECT_EQ(application->Create(GetModuleHandleA(nullptr)), D3DERR_OUTOFVIDEOMEMORY);
    const auto boxes = m_Boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Framework test window");
    EXPECT_EQ(boxes[0].text, "Not enough video memory for selected mode.\n\nThis screensaver will now exit.");
    EXPECT_FALSE(Contains(LogSince(), "Error in ")) << LogSince();
}

TEST_F(DeviceCreation, NonMaskableQualityComesFromTheLevelsOffered)
{
    struct CCase {
        HRESULT checkResult;
        DWORD levels;
        DWORD level;
        D3DMULTISAMPLE_TYPE type;
        DWORD quality;
    };
    // The quality is the level clamped below the levels offered: level 2 of 4 gives 2, and level 5
    // of 2 gives 1. With no levels, or a failed check, no multisampling is asked.
    const CCase cases[] = {
        {D3D_OK, 4, 2, D3DMULTISAMPLE_NONMASKABLE, 2},
        {D3D_OK, 2, 5, D3DMULTISAMPLE_NONMASKABLE, 1},
        {D3D_OK, 0, 3, D3DMULTISAMPLE_NONE, 0},
        {D3DERR_NOTAVAILABLE, 0, 3, D3DMULTISAMPLE_NONE, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels, level " + std::to_string(c.level));
        Direct3D().m_CreateCalls.clear();
        Direct3D().m_OverrideMultisample = true;
        Direct3D().m_MultisampleResult = c.checkResult;
        Direct3D().m_MultisampleLevels = c.levels;
        // A lost device stops Create after its first call, so only the parameters of that one
        // request are checked.
        FailCreation([](const auto&) { return D3DERR_DEVICELOST; });
        auto application = MakeApplication();
        application->m_dwMultisampleMode = 1;
        application->m_dwMultisampleLevel = c.level;
        application->Create(GetModuleHandleA(nullptr));
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].parameters.MultiSampleType, c.type);
        EXPECT_EQ(Calls()[0].parameters.MultiSampleQuality, c.quality);
    }
}

TEST_F(DeviceCreation, SampleCountsByLevel)
{
    struct CCase {
        DWORD level;
        D3DMULTISAMPLE_TYPE type;
    };
    // The level picks the sample count by doubling: 1 gives 2, 2 gives 4, 3 gives 8. Level 0 and
    // DWORD(-1) ask for none.
    for (const CCase& c : {CCase{0, D3DMULTISAMPLE_NONE}, CCase{1, D3DMULTISAMPLE_2_SAMPLES},
                           CCase{2, D3DMULTISAMPLE_4_SAMPLES}, CCase{3, D3DMULTISAMPLE_8_SAMPLES},
                           CCase{DWORD(-1), D3DMULTISAMPLE_NONE}}) {
        SCOPED_TRACE(c.level);
        Direct3D().m_CreateCalls.clear();
        FailCreation([](const auto&) { return D3DERR_DEVICELOST; });
        auto application = MakeApplication();
        application->m_dwMultisampleMode = 2;
        application->m_dwMultisampleLevel = c.level;
        application->Create(GetModuleHandleA(nullptr));
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].parameters.MultiSampleType, c.type);
    }
}

TEST_F(DeviceCreation, PerfHudAdapterGetsTheReferenceDevice)
{
    // A copy of adapter 0 with the description written here is appended. The start-up picks it,
    // ordinal 1, with the reference device type and the usual flags.
    CForwardingDirect3D::CAdapter perfHud = Direct3D().m_Adapters[0];
    std::strcpy(perfHud.identifier.Description, "NVIDIA PerfHUD");
    std::strcpy(perfHud.identifier.DeviceName, "\\\\.\\DISPLAY9");
    Direct3D().m_Adapters.push_back(perfHud);
    auto application = MakeApplication();
    ASSERT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].adapter, 1u);
    EXPECT_EQ(Calls()[0].deviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(Calls()[0].flags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
}

TEST_F(DeviceCreation, RefusedGroupDeviceServesTheHeadsWithSwapChains)
{
    CForwardingDirect3D::CAdapter second = Direct3D().m_Adapters[0];
    std::strcpy(second.identifier.DeviceName, "\\\\.\\DISPLAY2");
    Direct3D().m_Adapters.push_back(second);
    // The two adapters form one group. With multi-head on, the group device is tried first; when
    // it is refused, one windowed device is made, the other head gets one swap chain, and vsync
    // ends off.
    Direct3D().m_Adapters[0].caps.NumberOfAdaptersInGroup = 2;
    FailCreation([](const auto& call) {
        return call.flags & D3DCREATE_ADAPTERGROUP_DEVICE ? D3DERR_NOTAVAILABLE : D3D_OK;
    });
    auto application = MakeApplication();
    application->m_bMultiHead = true;
    ASSERT_EQ(application->Create(GetModuleHandleA(nullptr)), S_OK) << LogSince();
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_TRUE(Calls()[0].flags & D3DCREATE_ADAPTERGROUP_DEVICE);
    EXPECT_FALSE(Calls()[1].flags & D3DCREATE_ADAPTERGROUP_DEVICE);
    EXPECT_TRUE(Calls()[1].parameters.Windowed);
    EXPECT_EQ(Calls()[1].parameters.PresentationInterval, UINT(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(application->m_SwapChainCount, 1);
    EXPECT_TRUE(application->m_bMultiHead);
    EXPECT_FALSE(application->m_bVSync);
    EXPECT_TRUE(Contains(LogSince(), "ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n")) << LogSince();
    // A frame reaches the other head through its swap chain.
    EXPECT_EQ(application->RenderFrame(), S_OK);
    EXPECT_EQ(application->PresentFrame(), S_OK);
    EXPECT_FALSE(Contains(LogSince(), "FAILED")) << LogSince();
}

TEST_F(DeviceCreation, ErrorBoxesOfTheStartUp)
{
    struct CCase {
        const char* name;
        bool direct3D;
        HRESULT result;
        const char* text;
    };
    // A missing Direct3D object gives E_FAIL and its box. An object whose display formats are all
    // refused gives kErrorNoHardwareDevice and the other box.
    const CCase cases[] = {
        {"no Direct3D", false, E_FAIL,
         "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
         "installed on your\nsystem\n\nThis screensaver will now exit."},
        {"no usable adapter", true, kErrorNoHardwareDevice,
         "No hardware-accelerated Direct3D devices were found.\nPlease refer to https://www.quillbyte.com/support"
         "\n\nThis screensaver will now exit."},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_Boxes.Boxes().size();
        // Refusing both display formats leaves no usable adapter in the case that has an object.
        Direct3D().m_RefusedDeviceTypes = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
        // A null pointer makes the creation function return no Direct3D object at all.
        CTestApplication application(c.direct3D ? &Direct3D() : nullptr);
        application.m_strWindowTitle = std::string("Title of ") + c.name;
        EXPECT_EQ(application.Create(GetModuleHandleA(nullptr)), c.result);
        const auto shown = m_Boxes.Boxes();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().caption, application.m_strWindowTitle);
        EXPECT_EQ(shown.back().text, c.text);
        // Whatever the failure, the application holds no Direct3D object afterwards.
        EXPECT_EQ(application.m_pD3D.Get(), nullptr);
    }
    // After the no-hardware message, the log adds the adapter's details.
    EXPECT_TRUE(Contains(LogSince(), "\nNo hardware-accelerated Direct3D devices\n\nDevice 0:\nAdapter description: "))
        << LogSince();
}
