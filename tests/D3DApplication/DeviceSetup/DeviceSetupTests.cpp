// The screensaver's device set-up started in this process on the test display (1024 x 768):
// display mode and format lists in the log, filtering read back from the state cache,
// viewports of widescreen emulation and its key, gamma ramps, help lines, the frame limit, the
// font of the language, the texts and their catalogue, and a scene pack loaded under the
// loading screen.
#include "DeviceSetupFixture.h"
#include "TestFiles.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/NormalizationCubeMap.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/DebugInfo.h"
#include "Engine/Scene/SceneObjectRange.h"
#include "Engine/Utils/StringCatalogue.h"

#include <algorithm>
#include <fstream>

namespace {

// Joins the labels of the help lines in order with single spaces between them, so three lines
// labelled F1, W and M give "F1 W M"; an empty list gives an empty string.
std::string Labels(const std::vector<HelpLine>& lines)
{
    std::string labels;
    for (const HelpLine& line : lines)
        labels += (labels.empty() ? "" : " ") + line.label;
    return labels;
}

// Wall-clock seconds of the performance counter, which the frame clock runs on.
double CounterSeconds()
{
    // The counter value divided by its ticks per second gives seconds, the same unit as the
    // differences the lost-device tests compare against scene time.
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// Reads an RCDATA resource of the running module as raw bytes; any failed step (not found, not
// loaded, not locked) yields an empty string instead of a null pointer.
std::string ResourceBytes(const char* name)
{
    // A null module handle means the executable of this process, so the resource must be linked
    // into the test program itself.
    HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // The size comes from SizeofResource because resource data carries no terminator; building the
    // string from pointer and length also keeps any zero bytes inside the font file.
    return bytes ? std::string(bytes, SizeofResource(nullptr, resource)) : std::string();
}

} // namespace

// ---- A start on the test display ----

TEST_F(DeviceSetupFixture, StartSetsUpTheDeviceForTheScene)
{
    // The stored switch asks for the desktop's resolution, which on the test display is 1024 x 768
    // in X8R8G8B8, as the first log check expects.
    SetMachineValue(kDeviceSetupKey, "UseDesktopRes", "2: 1");
    CDeviceSetupTestApp& application = StartApplication();
    const std::string log = LogSince();
    // Both lines are matched as one string, so the texture format list must follow the resolution
    // line directly.
    EXPECT_TRUE(Contains(log, "Setting desktop resolution: 1024x768xD3DFMT_X8R8G8B8\n"
                              "Supported texture formats for D3DFMT_X8R8G8B8:\n"))
        << log;
    // Each adapter format gets its own depth/stencil and render-target lists, checked here for the
    // desktop format only.
    EXPECT_TRUE(Contains(log, "Supported depth/stencil buffer formats for D3DFMT_X8R8G8B8:\n")) << log;
    EXPECT_TRUE(Contains(log, "Supported render target texture formats for D3DFMT_X8R8G8B8:\n")) << log;
    // A start that fell back to windowed mode or hit an untranslated text fails here even if the
    // device came up.
    EXPECT_FALSE(Contains(log, "Switching to windowed mode")) << log;
    EXPECT_FALSE(Contains(log, "Can't translate string")) << log;
    // The loading screen takes one step per item; a "Loading index" line would mean the counts
    // disagreed.
    EXPECT_FALSE(Contains(log, "Loading index")) << "as many steps as items";

    // Wine's adapter offers anisotropic filters and linear mip maps.
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    // All eight samplers are checked, not only the first, so a filter applied to stage 0 alone is
    // caught.
    for (DWORD sampler = 0; sampler < 8; ++sampler) {
        EXPECT_EQ(m.GetSamplerState(sampler, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_ANISOTROPIC)) << sampler;
        EXPECT_EQ(m.GetSamplerState(sampler, D3DSAMP_MINFILTER), DWORD(D3DTEXF_ANISOTROPIC)) << sampler;
        EXPECT_EQ(m.GetSamplerState(sampler, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR)) << sampler;
    }
    // Render states the set-up is expected to leave in the state cache; each is read back through
    // the manager, not the device.
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},          {D3DRS_DITHERENABLE, FALSE},  {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, TRUE},                   {D3DRS_LIGHTING, TRUE},       {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},          {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_FOGENABLE, FALSE},     {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},            {D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    // The state type is streamed with each failure so a wrong entry names itself.
    for (const auto& state : states)
        EXPECT_EQ(m.GetRenderState(state.first), state.second) << "render state " << state.first;
    // The parameter file gives one mip level.
    for (int group = 0; group < Map::kMipGroupCount; ++group)
        EXPECT_EQ(Map::GetMipLevelCount(Map::EMipGroup(group)), 1u) << group;

    // With no FPS or recording switch set, neither F nor F9 appears among the help lines.
    EXPECT_EQ(Labels(application.m_HelpLines), "F1 W M P S");
    // The application must share the manager singleton rather than own a second cache.
    EXPECT_EQ(application.m_pStateManager, &m);
    // The splash must exist and be ready after the start; its width follows the 1024-pixel
    // display.
    ASSERT_TRUE(application.m_pSplash);
    EXPECT_TRUE(application.m_pSplash->IsReady());
    EXPECT_EQ(application.m_pSplash->GetWidth(), 1024u);
    // Showing the frame rate is off by default.
    EXPECT_EQ(application.m_bShowFPS, 0);
    EXPECT_EQ(application.m_fGamma, 1.0f);
    // The default gamma of 1.0 sets no ramp at all, so the capturing device records none.
    EXPECT_TRUE(Device().m_GammaRamps.empty()) << "gamma 50 leaves the ramp alone";
    // Past the end of loading the logo is let go.
    EXPECT_TRUE(application.m_LoadingScreen.LogoTried());
    // The logo was tried but is no longer held once loading is over.
    EXPECT_FALSE(application.m_LoadingScreen.HasLogo());
    // Text 15 pixels high on 768 lines, times the factor of a 1024-wide screen.
    const int lineHeight = application.m_Font.GetLineHeight();
    // A zero line height would make the scale below divide by zero, so it is checked first.
    ASSERT_GT(lineHeight, 0);
    // For example a line height of 18 gives 15 / 18 x 1.2 = 1.0.
    EXPECT_FLOAT_EQ(application.m_fTextScale, 15.0f / float(lineHeight) * 1.2f);
    // The red part of the text colour is 110 on a 0 to 255 scale.
    EXPECT_EQ(application.m_TextColour[0], 110.0f / 255.0f);

    // The debug overlay's console follows its three parameters.
    *application.m_Tuning.GetFloat("Debug.Console.y") = 40.0f;
    // The value is written through the pointer and then announced by name; the overlay is expected
    // to pick it up through the notification, giving a console Y of 40.
    application.m_Tuning.NotifyName("Debug.Console.y");
    EXPECT_EQ(CDebugInfo::Instance()->GetConsoleY(), 40);
}

// ---- Filtering ----

// A lost device (another program took the screen) is waited for with the scene's time held,
// then reset and drawn again; it never ends the program.
class LostDevice : public DeviceSetupFixture {};

// The test drives the real message loop and fakes the device's cooperative level check to return
// lost, then not reset, then normal again.
TEST_F(LostDevice, TheLoopWaitsWithSceneTimeHeldAndDrawsAgainOnceTheDeviceIsBack)
{
    // The capturing device sits between the application and the real device, counting presents and
    // resets and letting the test replace single calls.
    CDeviceSetupTestApp& application = StartApplication();
    CCapturingDevice& device = Device();
    // Counted in calls of the cooperative level check: calls 1 and 2 pass, calls 3 to 6 report a
    // lost device, call 7 reports it ready for reset.
    constexpr int kFramesBefore = 2, kLostFrames = 4, kFramesAfter = 3;
    int calls = 0;
    unsigned presentsBack = 0;
    std::vector<double> heldTimes;
    double lostAt = 0, backAt = 0, endAt = 0, sceneAtEnd = 0;
    // Called once per pass of the loop, so the call counter stands for passes.
    device.m_CooperativeLevel = [&]() -> HRESULT {
        ++calls;
        if (calls > kFramesBefore && calls <= kFramesBefore + kLostFrames) {
            // The counter time of the first lost report marks the start of the lost interval.
            if (heldTimes.empty())
                lostAt = CounterSeconds();
            // Scene time is recorded at every lost report; all four must match for the time to
            // count as held.
            heldTimes.push_back(application.m_pGlobalTimer->GetTime());
            return D3DERR_DEVICELOST;
        }
        // Call 7 reports the device not reset, which is where the loop must reset it; presents
        // made so far become the baseline for frames drawn afterwards.
        if (calls == kFramesBefore + kLostFrames + 1) {
            backAt = CounterSeconds();
            presentsBack = device.m_Presents;
            return D3DERR_DEVICENOTRESET;
        }
        // Enough frames, or far too many passes without them: the test ends the loop itself.
        if ((presentsBack && device.m_Presents >= presentsBack + kFramesAfter) || calls > 1000) {
            endAt = CounterSeconds();
            sceneAtEnd = application.m_pGlobalTimer->GetTime();
            PostQuitMessage(0);
        }
        // Outside the faked calls the real device answers, so normal frames behave as usual.
        return device.Real()->TestCooperativeLevel();
    };
    // Active and ready are forced on so the loop renders instead of idling; Run is called on the
    // base class to use the loop of the application framework itself.
    application.m_bActive = true;
    application.m_bReady = true;
    application.CD3DApplication::Run();

    // A device still present and the application still active show that the loss did not lead to
    // shutdown.
    EXPECT_NE(application.m_pd3dDevice.Get(), nullptr) << "the program closed itself: " << LogSince();
    EXPECT_TRUE(application.m_bActive) << LogSince();
    // Exactly kLostFrames (4) lost reports must have been made, one per lost pass.
    ASSERT_EQ(heldTimes.size(), size_t(kLostFrames)) << LogSince();
    for (double held : heldTimes)
        EXPECT_EQ(held, heldTimes[1]) << "scene time stands while the device is lost";
    // One not-reset report must lead to exactly one Reset.
    EXPECT_EQ(device.Calls(CForwardingDevice::kReset), 1u) << LogSince();
    EXPECT_GE(device.m_Presents, presentsBack + kFramesAfter) << "frames are drawn again";
    // The lost interval is skipped: scene time ran at most as long as the clock since the
    // device came back, never for the wait.
    ASSERT_GT(backAt - lostAt, 0.3) << "the loop waits between the lost frames";
    // Scene time moved on after the reset, but by no more than the counter time since the device
    // came back plus 0.05 seconds, so the lost wait was not added.
    EXPECT_GT(sceneAtEnd, heldTimes.back()) << "scene time runs again";
    EXPECT_LE(sceneAtEnd - heldTimes.back(), endAt - backAt + 0.05);
}

// A reset that fails leaves the device lost: scene time stays held through every refused reset
// and runs again only from the one that succeeds.
TEST_F(LostDevice, SceneTimeStaysHeldUntilAResetSucceeds)
{
    // Here the loss ends only when a Reset succeeds: the first two resets return lost, the third
    // is passed to the real device.
    CDeviceSetupTestApp& application = StartApplication();
    CCapturingDevice& device = Device();
    // The scene clock is the application's global timer, updated and read by the check below.
    CTimer& sceneClock = *application.m_pGlobalTimer;
    // Checks 1 and 2 pass, checks 3 and 4 report lost, and every check from 5 until a reset
    // succeeds reports not reset.
    constexpr int kFramesBefore = 2, kLostChecks = 2, kRefusedResets = 2, kFramesAfter = 3;
    int checks = 0, resets = 0;
    bool back = false;
    unsigned presentsBack = 0;
    std::vector<double> heldTimes;
    double backAt = 0, endAt = 0, sceneAtEnd = 0;
    // Replaces Reset; the counter is raised before the comparison, so resets 1 and 2 are refused
    // and reset 3 goes through.
    device.m_Reset = [&](D3DPRESENT_PARAMETERS* parameters) -> HRESULT {
        if (++resets <= kRefusedResets)
            return D3DERR_DEVICELOST;
        // The successful reset marks the device as back and stores the counter time and present
        // count that the end of the test measures from.
        back = true;
        backAt = CounterSeconds();
        presentsBack = device.m_Presents;
        // The base class call forwards to the real device, so the device really is reset.
        return device.CForwardingDevice::Reset(parameters);
    };
    // Trace: check 3 is the loss and records nothing; checks 4, 5, 6 and 7 each record scene time,
    // and checks 5, 6 and 7 lead to resets 1, 2 and 3, giving four held times.
    device.m_CooperativeLevel = [&]() -> HRESULT {
        ++checks;
        if (checks <= kFramesBefore)
            return device.Real()->TestCooperativeLevel();
        if (!back) {
            // From the check after the loss on, a frame drawn now would move scene time by
            // nothing: the clock's step is what a frame adds.
            if (checks > kFramesBefore + 1) {
                // Updating the clock before reading shows what a frame drawn now would add; a
                // moving clock would show up as differing held times.
                sceneClock.Update();
                heldTimes.push_back(sceneClock.GetTime());
            }
            // Checks up to kFramesBefore + kLostChecks (4) report lost, later ones report not
            // reset, which makes the loop try Reset.
            return checks <= kFramesBefore + kLostChecks ? D3DERR_DEVICELOST : D3DERR_DEVICENOTRESET;
        }
        // Enough frames, or far too many passes without them: the test ends the loop itself.
        if (device.m_Presents >= presentsBack + kFramesAfter || checks > 1000) {
            endAt = CounterSeconds();
            sceneAtEnd = sceneClock.GetTime();
            PostQuitMessage(0);
        }
        // After the loss the real device answers every check.
        return device.Real()->TestCooperativeLevel();
    };
    application.m_bActive = true;
    application.m_bReady = true;
    application.CD3DApplication::Run();

    EXPECT_NE(application.m_pd3dDevice.Get(), nullptr) << "the program closed itself: " << LogSince();
    // Two refused resets and one that succeeded: three calls in all.
    EXPECT_EQ(resets, kRefusedResets + 1) << LogSince();
    // Each refused reset logs its failure exactly once.
    EXPECT_EQ(Count(LogSince(), "FAILED to reset device: D3DERR_DEVICELOST\n"), size_t(kRefusedResets)) << LogSince();
    // Checked once more while lost, then before each of the three resets.
    ASSERT_EQ(heldTimes.size(), size_t(kLostChecks - 1 + kRefusedResets + 1)) << LogSince();
    // Every held time must equal the first: no refused reset may let scene time move.
    for (double held : heldTimes)
        EXPECT_EQ(held, heldTimes.front()) << "scene time moved before a reset succeeded";
    EXPECT_GE(device.m_Presents, presentsBack + kFramesAfter) << "frames are drawn again";
    EXPECT_GT(sceneAtEnd, heldTimes.front()) << "scene time runs again once a reset succeeded";
    // Scene time after the loss may not exceed the counter time since the successful reset plus
    // 0.05 seconds, so time spent during refused resets is dropped.
    EXPECT_LE(sceneAtEnd - heldTimes.front(), endAt - backAt + 0.05) << "the refused resets' wait is skipped";
}

// The normalization cube map goes with the device it was made on, and the next application's
// device gets one of its own.
TEST_F(DeviceSetupFixture, TheNormalizationCubeMapGoesWithItsDevice)
{
    // The cube map is made during the start on that application's device.
    StartApplication();
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
    ASSERT_NE(cube, nullptr);
    // An extra reference is taken so the cube can be checked after its device is gone.
    cube->AddRef();
    // Destroying the application must let go of the map; Release then returning 0 shows the test's
    // reference was the last one left.
    m_Application.reset();
    EXPECT_EQ(cube->Release(), 0u) << "the cube map outlived its device";

    // A second application must build a fresh cube for its own device rather than reuse the old
    // pointer.
    StartApplication();
    EXPECT_NE(GetNormalizationCubeMap(), nullptr);
}

// Each case trims the reported caps, sets the adapter's device id and the anisotropic switch, and
// checks the filters applied to all eight samplers.
TEST_F(DeviceSetupFixture, FilteringFollowsCapsSettingsAndAdapter)
{
    // removedFilterCaps are bits cleared from TextureFilterCaps; deviceId replaces the first
    // adapter's id; the last three fields are the expected filters.
    struct CCase {
        const char* name;
        DWORD removedFilterCaps;
        DWORD deviceId;
        bool noAnisotropic, noMipMaps;
        DWORD magnification, minification, mip; // 7: left as it was
    };
    // Seven is not one of the filter values the cases expect, so it marks a sampler state the
    // set-up did not touch.
    constexpr DWORD kLeft = 7;
    const DWORD anisotropic = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC;
    const DWORD linear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    const DWORD point = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT;
    // The case names tie ids 0x28 and 0xA0 to adapters whose linear mip filter is refused: with
    // point mip caps the mip filter drops to point, without them it is left unchanged.
    const CCase cases[] = {
        {"defaults", 0, 0, false, false, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {"anisotropic switched off", 0, 0, true, false, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {"point only", anisotropic | linear, 0, false, false, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR},
        {"no filter caps", anisotropic | linear | point, 0, false, false, kLeft, kLeft, D3DTEXF_LINEAR},
        {"refused linear mip, point offered", 0, 0x28, false, false, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC,
         D3DTEXF_POINT},
        {"refused linear mip, no point", D3DPTFILTERCAPS_MIPFPOINT, 0xA0, false, false, D3DTEXF_ANISOTROPIC,
         D3DTEXF_ANISOTROPIC, kLeft},
        {"no mip maps", 0, 0, false, true, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, kLeft},
    };
    CDeviceSetupTestApp& application = StartApplication();
    const D3DCAPS9 caps = application.m_d3dCaps;
    // The device must offer point mip filtering, or clearing that bit in the last refused-linear
    // case would test nothing.
    ASSERT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT);
    DeviceStateManager& m = *DeviceStateManager::GetInstance();
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Caps are restored from the copy at the start of each case, so cleared bits never carry
        // into the next.
        application.m_d3dCaps = caps;
        application.m_d3dCaps.TextureFilterCaps &= ~c.removedFilterCaps;
        if (c.noMipMaps)
            application.m_d3dCaps.TextureCaps &= ~DWORD(D3DPTEXTURECAPS_MIPMAP);
        application.m_Adapters[0].identifier.DeviceId = c.deviceId;
        // The setting overrides the caps: with anisotropic filtering off, magnification and
        // minification fall to linear.
        application.m_Settings.At("DisableAnisotropicFiltering") = c.noAnisotropic ? 1 : 0;
        // Every sampler is reset to the marker first, so a case whose filter the set-up leaves
        // alone reads back 7.
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
                m.SetSamplerState(sampler, state, kLeft);
        // Filtering is applied again from the changed caps, id and setting, without restarting the
        // device.
        application.ApplyTextureFiltering();
        for (DWORD sampler = 0; sampler < 8; ++sampler) {
            EXPECT_EQ(m.GetSamplerState(sampler, D3DSAMP_MAGFILTER), c.magnification) << sampler;
            EXPECT_EQ(m.GetSamplerState(sampler, D3DSAMP_MINFILTER), c.minification) << sampler;
            EXPECT_EQ(m.GetSamplerState(sampler, D3DSAMP_MIPFILTER), c.mip) << sampler;
        }
    }

    // "MipMapNumber" 0: full mip chains for every map kind.
    *application.m_Tuning.GetFloat("MipMapNumber") = 0.0f;
    // With "MipMapNumber" at 0 every mip group gets a level count of 0, which the parameter
    // comment calls full chains.
    application.ApplyTextureFiltering();
    for (int group = 0; group < Map::kMipGroupCount; ++group)
        EXPECT_EQ(Map::GetMipLevelCount(Map::EMipGroup(group)), 0u) << group;
    *application.m_Tuning.GetFloat("MipMapNumber") = 1.0f;
    // Setting 1 and applying again returns to the one-level state of the parameter file for later
    // tests.
    application.ApplyTextureFiltering();
}

// ---- Widescreen emulation ----

TEST_F(DeviceSetupFixture, WidescreenEmulationByMonitorAndDesktop)
{
    // monitorSetting is the stored monitor shape code, widescreenMode switches emulation, and the
    // desktop size and monitor number feed the desktop-shape case.
    struct CCase {
        const char* name;
        int monitorSetting; // "MonitorAspectRatio"
        int widescreenMode;
        DWORD desktopWidth, desktopHeight;
        int curMonitor;
        bool widescreen, keyLocked;
        float aspect;
    };
    // Where the monitor is already wide, emulation is refused and the widescreen key is locked;
    // the aspect then follows the monitor or desktop, 1920 x 1080 giving 16/9.
    const CCase cases[] = {
        {"4:3 monitor", 1, 1, 1024, 768, 0, true, false, 1.6f},
        {"5:4 monitor, emulation off", 0, 0, 1024, 768, 0, false, false, 1.25f},
        {"16:10 monitor", 3, 1, 1024, 768, 0, false, true, 1.6f},
        {"desktop shape 4:3", 4, 1, 1024, 768, 0, true, false, 1.6f},
        {"desktop shape 16:9", 4, 1, 1920, 1080, 0, false, true, 16.0f / 9.0f},
        {"21:9 monitor", 5, 1, 1024, 768, 0, false, true, 7.0f / 3.0f},
        // A monitor number beyond the adapters means the first adapter.
        {"monitor number out of range", 4, 1, 1024, 768, 9, true, false, 1.6f},
    };
    // One started application is reused; each case rewrites only the settings and desktop mode
    // that ComputeViewports reads.
    CDeviceSetupTestApp& application = StartApplication();
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        application.m_Settings.At("MonitorAspectRatio") = c.monitorSetting;
        application.m_Settings.At("WidescreenMode") = c.widescreenMode;
        application.m_Settings.At("CurMonitor") = c.curMonitor;
        application.m_Adapters[0].desktopMode.Width = c.desktopWidth;
        application.m_Adapters[0].desktopMode.Height = c.desktopHeight;
        // Both aspect fields are put back before each case because ComputeViewports overwrites the
        // first, and a previous case's result would otherwise leak in.
        application.m_fAspectRatio = 4.0f / 3.0f;
        application.m_fWideAspectRatio = 1.6f;
        application.ComputeViewports();
        EXPECT_EQ(application.m_bWidescreen, c.widescreen);
        EXPECT_EQ(application.m_bWidescreenKeyLocked, c.keyLocked);
        EXPECT_FLOAT_EQ(application.m_fAspectRatio, c.aspect);
        // Whatever the band, the full viewport keeps the display's width of 1024.
        EXPECT_EQ(application.m_FullViewport.Width, 1024u);
    }

    // The 4:3 monitor's band: 1024 x 640 at Y 64.
    application.m_Settings.At("MonitorAspectRatio") = 1;
    // At 1.6 the band is 1024 / 1.6 = 640 lines high, centred in 768 lines: (768 - 640) / 2 = 64
    // lines of bars above and below.
    application.ComputeViewports();
    EXPECT_EQ(application.m_LetterboxViewport.Y, 64u);
    EXPECT_EQ(application.m_LetterboxViewport.Height, 640u);
    EXPECT_EQ(application.m_LetterboxViewport.Width, 1024u);
}

// ---- The widescreen key ----

class WidescreenKey : public DeviceSetupFixture {};

// The scene pack's two cameras must follow each switch of the band, as must the pixels of the next
// frame drawn.
TEST_F(WidescreenKey, SwitchesTheBandAndTheAspectOfEveryCamera)
{
    // A 4:3 monitor with emulation on: the band is 1024 x 640 at Y 64.
    SetMachineValue(kDeviceSetupKey, "MonitorAspectRatio", "2: 1");
    // The stored settings are read at start: a 4:3 monitor with emulation on gives widescreen from
    // the first frame.
    SetMachineValue(kDeviceSetupKey, "WidescreenMode", "2: 1");
    // The application is made without starting so the pack name can be set before its scene loads.
    CDeviceSetupTestApp& application = MakeApplication();
    application.m_PackName = "first-frame.qpk";
    Start(application);
    ASSERT_TRUE(application.m_pMainScene);
    const std::vector<Camera*> cameras = FindSceneObjects(*application.m_pMainScene, ".*").Cameras();
    ASSERT_EQ(cameras.size(), 2u);
    const auto camerasHave = [&cameras](float aspect) {
        return std::all_of(cameras.begin(), cameras.end(),
                           [aspect](const Camera* camera) { return camera->GetAspectRatio() == aspect; });
    };
    // The clear colour marks pixels inside the band; bars stay black (0), so row 30 lies in the
    // top bar and row 384 in the middle of the band.
    constexpr uint32_t kBand = 0x203040;
    constexpr UINT kBarRow = 30, kMiddleRow = 384;
    application.m_ClearColour = 0xFF000000 | kBand;
    ASSERT_TRUE(application.m_bWidescreen);
    // DrawFrame's result is the presented image; the pixel is read with the alpha byte removed, as
    // the comparison with kBand shows.
    EXPECT_EQ(DrawFrame().At(512, kBarRow), 0u);
    EXPECT_EQ(Device().m_LastPresented.At(512, kMiddleRow), kBand);

    // KeyCloses reports whether the key ended the screensaver; a handled W turns emulation off
    // instead.
    EXPECT_FALSE(KeyCloses('W'));
    EXPECT_FALSE(application.m_bWidescreen);
    EXPECT_FLOAT_EQ(application.m_fAspectRatio, 4.0f / 3.0f) << "the monitor's own";
    EXPECT_TRUE(camerasHave(4.0f / 3.0f));
    // The changed flag records that the band moved, and the next frame has no bars.
    EXPECT_TRUE(application.m_bWidescreenChanged);
    EXPECT_EQ(DrawFrame().At(512, kBarRow), kBand) << "no bars from the next frame on";

    // A second W turns emulation back on with aspect 1.6 for the application and every camera.
    EXPECT_FALSE(KeyCloses('W'));
    EXPECT_TRUE(application.m_bWidescreen);
    EXPECT_FLOAT_EQ(application.m_fAspectRatio, 1.6f);
    EXPECT_TRUE(camerasHave(1.6f));
    EXPECT_EQ(DrawFrame().At(512, kBarRow), 0u);

    // Refused, the key ends the screensaver like any other.
    struct CCase {
        const char* name;
        bool locked, forced;
        float editorDrawn; // "Tuning.EnableDraw"
    };
    const CCase cases[] = {
        {"key locked", true, false, 0.0f}, {"band forced", false, true, 0.0f}, {"parameter editor drawn", false, false, 0.5f}};
    // In each refused case W closes the program and widescreen and the cameras' aspect stay as
    // they were.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        application.m_bWidescreenKeyLocked = c.locked;
        application.m_bLetterboxForced = c.forced;
        *application.m_Tuning.GetFloat("Tuning.EnableDraw") = c.editorDrawn;
        EXPECT_TRUE(KeyCloses('W'));
        EXPECT_TRUE(application.m_bWidescreen);
        EXPECT_TRUE(camerasHave(1.6f));
    }
    // Lock, force and editor are cleared so the next W is handled again.
    application.m_bWidescreenKeyLocked = application.m_bLetterboxForced = false;
    *application.m_Tuning.GetFloat("Tuning.EnableDraw") = 0.0f;

    // Switched off, the exit stores it.
    EXPECT_FALSE(KeyCloses('W'));
    // FinalCleanup writes the widescreen state back to the stored setting.
    application.FinalCleanup();
    std::string stored;
    RegReadString(HKEY_LOCAL_MACHINE, kDeviceSetupKey, "WidescreenMode", stored, true);
    // Off is stored in the same "2: n" form the setting was read in.
    EXPECT_EQ(stored, "2: 0");
}

// ---- Gamma ----

TEST_F(DeviceSetupFixture, GammaRampOfTheSetting)
{
    // ramps is how many ramps ApplyGamma sets; middle and top are the expected entries 128 and
    // 255.
    struct CCase {
        int setting;
        size_t ramps;
        WORD middle, top; // entries 128 and 255 of the ramp set
    };
    // Wine gives no ramp to start from: the identity (entry i = i x 256) is taken.
    const CCase cases[] = {{25, 1, 24576, 48960}, {100, 1, 41284, 65364}, {50, 0, 0, 0}};
    // The stored setting of 25 is applied at start and gives a gamma of 0.75.
    SetMachineValue(kDeviceSetupKey, "GammaControl", "2: 25");
    CDeviceSetupTestApp& application = StartApplication();
    ASSERT_EQ(Device().m_GammaRamps.size(), 1u) << "the set-up applies the stored gamma";
    EXPECT_FLOAT_EQ(application.m_fGamma, 0.75f);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.setting);
        // Recorded ramps are cleared before each case so only that case's calls are counted.
        Device().m_GammaRamps.clear();
        application.m_Settings.At("GammaControl") = c.setting;
        application.ApplyGamma();
        ASSERT_EQ(Device().m_GammaRamps.size(), c.ramps);
        if (c.ramps) {
            // For 25 the ramp is 0.75 times the identity: entry 128 is 128 x 256 x 0.75 = 24576
            // and entry 255 is 255 x 256 x 0.75 = 48960; entry 0 stays 0.
            const D3DGAMMARAMP& ramp = Device().m_GammaRamps[0];
            EXPECT_EQ(ramp.red[128], c.middle);
            EXPECT_EQ(ramp.blue[255], c.top);
            EXPECT_EQ(ramp.green[0], 0);
        }
    }
}

// ---- Help lines ----

TEST_F(RendererTextsOfTheApplication, HelpLinesOfTheModeAndSwitches)
{
    // showFps and videoRecording are written as switches, a null pointer removing the value;
    // labels is the expected joined label list.
    struct CCase {
        const char* commandLine;
        const char* showFps;
        const char* videoRecording;
        const char* language;
        const char* labels;
        const char* firstDescription;
    };
    // Only "1" turns recording on, so "yes" gives no F9; the "/w" case has no S; the first
    // description follows the language, English when none is stored.
    const CCase cases[] = {
        {"", "1", "1", nullptr, "F1 W F M P S F9", "- Help"},
        {"", nullptr, "yes", "3: de", "F1 W M P S", "- Hilfe"},
        {"/w", "1", "1", "3: fr", "F1 W M P F9", "- Aide"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        SetMachineValue(kSwitchesKey, "EnableShowFPS", c.showFps);
        SetMachineValue(kSwitchesKey, "EnableVideoRecording", c.videoRecording);
        SetMachineValue(kDeviceSetupKey, "Language", c.language);
        // The application is made but not started; AddSystemHelpLines builds the list from the
        // switches and language alone.
        CDeviceSetupTestApp& application = MakeApplication(c.commandLine);
        application.AddSystemHelpLines();
        EXPECT_EQ(Labels(application.m_HelpLines), c.labels);
        // at(0) fails the test with an exception instead of reading past an empty list.
        const HelpLine& first = application.m_HelpLines.at(0);
        EXPECT_EQ(first.description, c.firstDescription);
        // F1 is sent as a WM_KEYDOWN with its own key code as argument, and the last line's
        // argument matches its key code too.
        EXPECT_EQ(first.keyCode, VK_F1);
        EXPECT_EQ(first.message, WM_KEYDOWN);
        EXPECT_EQ(first.argument, VK_F1);
        EXPECT_EQ(application.m_HelpLines.back().argument, application.m_HelpLines.back().keyCode);
    }
    // The two switches are removed so later tests see their defaults.
    SetMachineValue(kSwitchesKey, "EnableShowFPS", nullptr);
    SetMachineValue(kSwitchesKey, "EnableVideoRecording", nullptr);
}

// ---- Frame limit ----

TEST_F(DeviceSetupFixture, CustomFrameLimitOnADisplayWithoutRefreshRate)
{
    // creationLimit true means the limit computed for the window's creation stays; false means it
    // becomes 60.
    struct CCase {
        const char* value;
        bool creationLimit; // else 60
    };
    // The test display reports 0 Hz: "0" keeps the limit of the window's creation.
    const CCase cases[] = {{"60", false}, {"0", true}, {"-3", true}, {"abc", true}, {nullptr, true}};
    // A stored 0 at start must still give a positive limit: the limit follows the reported refresh
    // rate.
    SetMachineValue(kSwitchesKey, "CustomFPSLimit", "0");
    CDeviceSetupTestApp& application = StartApplication();
    // The expected creation limit is computed with the same helper from the refresh rate the
    // application recorded.
    const float creationLimit = FrameLimitForRefreshRate(DWORD(application.m_fRefreshRate));
    EXPECT_EQ(application.m_fFrameLimit, creationLimit);
    EXPECT_GT(application.m_fFrameLimit, 0.0f);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "missing");
        SetMachineValue(kSwitchesKey, "CustomFPSLimit", c.value);
        // The limit is reset before each case so a case that leaves it alone shows the creation
        // limit, not the previous case's.
        application.m_fFrameLimit = creationLimit;
        // Only "60" changes the limit; 0, negative, non-numeric and missing values all keep the
        // one from the window's creation.
        application.ApplyCustomFrameLimit();
        EXPECT_EQ(application.m_fFrameLimit, c.creationLimit ? creationLimit : 60.0f);
    }
    // The switch is removed so later tests start without it.
    SetMachineValue(kSwitchesKey, "CustomFPSLimit", nullptr);
}

// ---- Font ----

TEST_F(RendererTextsOfTheApplication, FontOfTheLanguage)
{
    // The font file is looked for in the working directory, so the test moves into a temporary
    // folder and back at the end.
    CTempFolder folder("device-setup-font");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(folder.Path().c_str());

    // A usable font on disk differs from the shipped one by its line height.
    std::string diskFont = ResourceBytes("NEWFONT.FNT");
    // More than 32 bytes are needed so the write at offset 8 fits and the cut to 20 bytes below
    // really shortens the file.
    ASSERT_GT(diskFont.size(), 32u);
    const int32_t diskLineHeight = 41;
    // Four bytes at offset 8 are overwritten with 41, which the cases then expect as the disk
    // font's line height.
    std::memcpy(&diskFont[8], &diskLineHeight, sizeof(diskLineHeight));
    BitmapFont shippedLatin, shippedCyrillic;
    CDeviceSetupTestApp& application = StartApplication();
    // The shipped fonts are loaded from resources only to learn the line heights the fallback
    // cases expect.
    ASSERT_TRUE(shippedLatin.LoadFromResource("newfont.fnt"));
    ASSERT_TRUE(shippedCyrillic.LoadFromResource("rusfont.fnt"));
    // If the shipped font already had height 41, the disk and fallback cases could not be told
    // apart.
    ASSERT_NE(shippedLatin.GetLineHeight(), diskLineHeight);

    struct CCase {
        const char* language;
        bool damaged; // the file beside the program is cut short
        int lineHeight;
    };
    // A usable file on disk wins for the default language; a damaged one falls back to the shipped
    // Latin font; Russian always takes the shipped Cyrillic font.
    const CCase cases[] = {
        {nullptr, false, diskLineHeight},
        {"3: de", true, shippedLatin.GetLineHeight()},
        // Russian never reads the file, usable or not.
        {"3: ru", false, shippedCyrillic.GetLineHeight()},
        {"3: ru", true, shippedCyrillic.GetLineHeight()},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "none") + (c.damaged ? ", damaged" : ""));
        // The file is rewritten for each case, cut to its first 20 bytes when damaged.
        folder.Write("newfont.fnt", c.damaged ? diskFont.substr(0, 20) : diskFont);
        SetMachineValue(kDeviceSetupKey, "Language", c.language);
        // The old font is released so ChooseFont must load again rather than keep the previous
        // one.
        application.m_Font.Release();
        application.ChooseFont();
        EXPECT_EQ(application.m_Font.GetLineHeight(), c.lineHeight);
        EXPECT_TRUE(application.m_Font.GetTexture());
        // With the disk font's height of 41 the scale is 15 / 41 x 1.2, about 0.439.
        EXPECT_FLOAT_EQ(application.m_fTextScale, 15.0f / float(c.lineHeight) * 1.2f);
    }

    // The language is removed and the directory restored before the temporary folder goes away.
    SetMachineValue(kDeviceSetupKey, "Language", nullptr);
    SetCurrentDirectoryA(saved);
}

// ---- Texts ----

TEST(RendererTexts, EveryShownTextHasItsTranslations)
{
    // The texts the renderer passes through the catalogue, as the code passes them.
    const char* texts[] = {
        "Loading... %.1i%%", "- Help", "- Widescreen emulation", "- Show FPS", "- Mute",
        "- Take a screenshot to My Pictures", "- Open settings", "- Start/stop video recording", "Start", "Stop",
        "Restart", "Enable sounds", "Enable music", "Settings...", "Run at Windows startup", "Exit",
        "Wallpaper has been stopped.",
        "No hardware-accelerated Direct3D devices were found.\nPlease refer to https://www.quillbyte.com/support",
        "Could not initialize wallpaper mode. Please write us at support@quillbyte.com",
        "Not enough video memory for selected mode.", "Not enough memory.", "This screensaver will now exit.",
        "Error!", "Can't find the resource file! Please reinstall screensaver.",
    };
    // Collects every '%' with the character after it, stepping two past each, so "%.1i%%" gives
    // "%." and then "%%", that is "%.%%"; translations must keep the same sequence in order.
    const auto placeholders = [](const std::string& text) {
        std::string found;
        for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2))
            found += text.substr(at, 2);
        return found;
    };
    // The catalogue must hold the "Screensaver" block before any language is chosen.
    StringCatalogue catalogue("", 111);
    ASSERT_TRUE(catalogue.SelectTextBlock("Screensaver"));
    for (const char* language : {"en", "de", "fr", "ru"}) {
        ASSERT_TRUE(catalogue.SelectLanguage(language));
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(language) + ": " + text);
            std::string translated;
            // A missing entry stops the language's checks at the first text that fails.
            ASSERT_TRUE(catalogue.TryTranslate(text, translated));
            EXPECT_FALSE(translated.empty());
            EXPECT_EQ(placeholders(translated), placeholders(text));
            // The English entries must match the source texts exactly.
            if (std::string(language) == "en") {
                EXPECT_EQ(translated, text);
            }
        }
    }
}

// Only the exact lowercase "3: xx" form for de, fr and ru selects a language; a bare code, upper
// case or a missing value gives English.
TEST_F(RendererTextsOfTheApplication, LanguageAndBuildHash)
{
    struct CCase {
        const char* value;
        const char* language;
    };
    const CCase cases[] = {{"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"},
                           {"de", "en"},    {"3: DE", "en"}, {nullptr, "en"}};
    // One application is reused; GetLanguage reads the stored value on each call, as the changing
    // cases show.
    CDeviceSetupTestApp& application = MakeApplication();
    for (const CCase& c : cases) {
        SetMachineValue(kDeviceSetupKey, "Language", c.value);
        EXPECT_EQ(application.GetLanguage(), c.language) << (c.value ? c.value : "missing");
    }
    EXPECT_EQ(application.GetBuildHash(), "lirabelle_13");
}

// ---- A scene pack ----

TEST_F(LoadingScreen, ScenePackLoadsUnderIt)
{
    // The pack name is set before Start so the scene loads from the pack under the loading screen.
    CDeviceSetupTestApp& application = MakeApplication();
    application.m_PackName = "first-frame.qpk";
    Start(application);
    ASSERT_TRUE(application.m_pMainScene);
    // The pack has 22 items; the loaded count ends 100000 above that, which the message ties to
    // the final frame.
    EXPECT_EQ(application.m_nTotalItems, 22u);
    EXPECT_EQ(application.m_nLoadedItems, 22u + 100000u) << "every item, then the final frame";
    // No "Loading index" line means the loading screen's steps matched the items.
    EXPECT_FALSE(Contains(LogSince(), "Loading index")) << LogSince();
    // At least one present shows the loaded scene's first frame reached the screen.
    EXPECT_GE(Device().m_Presents, 1u) << "the first frame is shown";
    ASSERT_TRUE(application.m_pSplash);
    EXPECT_TRUE(application.m_pSplash->IsReady());
}
