// The end of the screensaver application: the release of its resources from the framework's
// final clean-up, and what follows the main loop (the desktop given back, the settings program
// started when the user asked for it).
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Effects/EffectManager.h"
#include "Engine/Graphics/BufferManager.h"
#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundDevice.h"
#include "Engine/Utils/Log.h"

#include <algorithm>

namespace {

constexpr DWORD kSettingsProgramWait = 60000;
constexpr UINT kSystemFolderLength = 2048;
constexpr UINT kWindowsFolderLength = 260;
constexpr DWORD kFileSystemNameLength = 2048;

std::string SystemFolder()
{
    char folder[kSystemFolderLength] = {};
    const UINT length = GetSystemDirectoryA(folder, kSystemFolderLength);
    return length < kSystemFolderLength ? std::string(folder, length) : std::string();
}

std::string WindowsFolder()
{
    char folder[kWindowsFolderLength] = {};
    const UINT length = GetWindowsDirectoryA(folder, kWindowsFolderLength);
    return length < kWindowsFolderLength ? std::string(folder, length) : std::string();
}

// A failed query leaves the name empty, which is not NTFS.
bool IsSystemDriveNtfs()
{
    char name[kFileSystemNameLength] = {};
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, name, kFileSystemNameLength);
    return _stricmp(name, "NTFS") == 0;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

// ---- Resource release ----

HRESULT CScreensaverApp::DeleteResources()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);
    LogFrameRateSummary();
    SaveKeyChangedSettings();

    LogPrint("Deleting resources...\n");
    ReleaseProductObjects();
    m_LoadingScreen.Release(); // a run ended while loading still holds the logo
    LogPrint("Delete m_pMainScene\n");
    delete m_pMainScene;
    m_pMainScene = nullptr;
    LogPrint("Delete sounds\n");
    ReleaseSounds();
    LogPrint("Releasing DirectSound\n");
    ReleaseDirectSound();
    LogPrint("Releasing managers\n");
    ReleaseDeviceResourceManagers();
    LogPrint("Deleting resources completed\n");

    CloseApplicationHandles();
    return S_OK;
}

// Frames over the time between the first frame and now, both on the application clock; a run
// that never drew a frame, or whose clock did not move, has no average.
void CScreensaverApp::LogFrameRateSummary()
{
    const double seconds = m_AppClock.GetTime() - double(m_fFirstFrameTime);
    if (m_nFrameCount <= 0 || seconds <= 0.0)
        return;
    LogPrint("\n");
    LogPrint("Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", double(m_nFrameCount) / seconds,
             double(m_fLowestFPS), double(m_fHighestFPS));
    LogPrint("\n");
}

// Only what a key changed this run is written, even when it ends as it was.
void CScreensaverApp::SaveKeyChangedSettings()
{
    if (m_bShowFPSChanged)
        WriteIntSetting(ProductKey(), ScreensaverSetting::kShowFps, m_bShowFPS != 0 ? 1 : 0);
    if (m_bWidescreenChanged)
        WriteIntSetting(ProductKey(), ScreensaverSetting::kWidescreenMode, m_bWidescreen ? 1 : 0);
}

// The pools and the effect manager go first; the device objects still registered then
// (render targets, textures of the framework) release what they hold on the device.
void CScreensaverApp::ReleaseDeviceResourceManagers()
{
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    EffectManager::DeleteInstance();
    if (DeviceStateManager* states = DeviceStateManager::GetExistingInstance())
        states->NotifyLostDevice();
}

void CScreensaverApp::CloseApplicationHandles()
{
    m_strWindowTitle.clear();
    for (HANDLE* event : {&m_hQuitEvent, &m_hPauseEvent}) {
        if (*event)
            CloseHandle(*event);
        *event = nullptr;
    }
    m_WallpaperShell.CloseDesktopWatch();
}

// ---- After the main loop ----

int CScreensaverApp::Run()
{
    const int exitCode = CD3DApplication::Run();
    EndWallpaperMode(); // wallpaper mode: the Run value, the tray icon, the read-back desktop
    if (m_bOpenSettingsOnExit)
        StartSettingsProgram();
    return exitCode;
}

// The module lies in the system folder; on NTFS an installer may have given it the name with
// "_" for every blank, which is preferred when that file exists.
std::string CScreensaverApp::SettingsModulePath()
{
    const std::string folder = SystemFolder() + "\\";
    const std::string fileName = m_strScreensaverName + ".scr";
    std::string underscored = fileName;
    std::replace(underscored.begin(), underscored.end(), ' ', '_');
    return folder + (IsSystemDriveNtfs() && FileExists(folder + underscored) ? underscored : fileName);
}

// The screensaver module without a switch opens its settings.
void CScreensaverApp::StartSettingsProgram()
{
    const std::string program = SettingsModulePath();
    // Named as the application and quoted: an unquoted path with blanks would run a planted
    // program named by the path's first word instead.
    const std::string commandLine = "\"" + program + "\"";
    LogPrint("Opening settings window: %s ... ", commandLine.c_str());
    HANDLE process = nullptr;
    if (!StartShownProgram(program, commandLine, &process)) {
        LogPrint("failed (%u)\n", unsigned(GetLastError()));
        const std::string page = WindowsFolder() + "\\" + m_strScreensaverName + ".html";
        ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    LogPrint("succeeded\n");
    WaitForSingleObject(process, kSettingsProgramWait);
    CloseHandle(process);
}
