#include "SettingsDialogSupport.h"

#include "RendererNotification.h"
#include "StandInMachines.h"

#include "Engine/Utils/ScreensaverSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A missing key leaves values untouched. Subkey names are collected before the handle is closed,
// so recursion never holds parent handles open.
void ReadValuesInto(HKEY root, const std::string& key, const std::string& prefix, RegistryValues& values)
{
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    char name[16384];
    for (DWORD i = 0;; ++i) {
        // The first call only learns the type and size. nameLength is reset because each call
        // overwrites it with the name's length.
        DWORD nameLength = sizeof name, type = 0, size = 0;
        if (RegEnumValueA(handle, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        CRawRegistryValue value;
        value.type = type;
        value.bytes.resize(size);
        nameLength = sizeof name;
        RegEnumValueA(handle, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(value.bytes.data()),
                      &size);
        values[prefix + name] = value;
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(handle, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        subkeys.push_back(name);
    }
    RegCloseKey(handle);
    for (const std::string& subkey : subkeys)
        ReadValuesInto(root, key + "\\" + subkey, prefix + subkey + "\\", values);
}

// The count lives in the window's user data, which is zero when the window is created.
LRESULT CALLBACK ReloadWatcherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ReloadMessage())
        SetWindowLongPtrW(window, GWLP_USERDATA, GetWindowLongPtrW(window, GWLP_USERDATA) + 1);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Dispatching delivers reload messages already queued for this thread before they are counted.
void DispatchWaitingMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// The same name is used both for the copy and for Wine's per-program DllOverrides key, so the two
// must match.
constexpr const char* kStandInModuleName = "SettingsStandIn.scr";

// A copy of the module beside the stand-in d3d9.dll, in a folder per machine. Wine loads a
// program's libraries as it is told for the program's file name, so the copy has a name of
// its own, for which Wine prefers the d3d9.dll beside it.
std::string ModuleBesideStandIn(const std::string& machine)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "LirabelleTests-StandIn-" + machine + "\\";
    // A folder that already exists is reused. CopyFileA with FALSE overwrites, so each run gets
    // the current build.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string module = folder + kStandInModuleName;
    CopyFileA(ModuleProgramPath().c_str(), module.c_str(), FALSE);
    CopyFileA((ProgramFolder() + "standin\\d3d9.dll").c_str(), (folder + "d3d9.dll").c_str(), FALSE);
    const std::string overrides = std::string("Software\\Wine\\AppDefaults\\") + kStandInModuleName + "\\DllOverrides";
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        // The size of 7 covers "native" and its terminating zero.
        RegSetValueExA(key, "d3d9", 0, REG_SZ, reinterpret_cast<const BYTE*>("native"), 7);
        RegCloseKey(key);
    }
    return module;
}

// The script of the RunInProcess call in progress. It is cleared once run, so a later tick cannot
// run it twice.
const std::function<void(HWND)>* g_Script = nullptr;

// Runs inside the dialog's modal loop: hands the dialog to the script once it shows.
void CALLBACK RunScriptWhenShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND dialog = FindProcessDialog(GetCurrentProcessId());
    if (!dialog || !g_Script)
        return;
    // The timer is killed before the script runs, because a script opening a nested modal loop
    // would otherwise dispatch this callback again.
    KillTimer(nullptr, timer);
    (*g_Script)(dialog);
    g_Script = nullptr;
    // After an assertion cut the script short, the dialog may still be open. WM_CLOSE lets DoModal
    // return so the test does not hang.
    if (testing::Test::HasFatalFailure())
        PostMessageW(dialog, WM_CLOSE, 0, 0);
}

HWND g_BoxOwner = nullptr;
CMessageBoxContent* g_Box = nullptr;

// Runs inside the box's modal loop: reads the box and presses OK.
void CALLBACK AnswerOwnedBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = nullptr;
    // Among this process's visible "#32770" windows owned by g_BoxOwner, the last one found is
    // taken. Ticks continue until one shows.
    for (HWND window : FindTopLevelWindows(GetCurrentProcessId(), "#32770"))
        if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == g_BoxOwner)
            box = window;
    if (!box || !g_Box)
        return;
    KillTimer(nullptr, timer);
    *g_Box = ReadMessageBox(box);
    g_Box = nullptr;
    PressButton(box, IDOK);
}

} // namespace

INT_PTR RunInProcess(CModalDialog& dialog, const std::function<void(HWND)>& script, int* reloads)
{
    INT_PTR result = -1;
    // result stays -1 when the desktop cannot run. The watcher exists before the dialog, so
    // reloads sent while it is open are counted.
    EXPECT_TRUE(ModuleTestDesktop().Run([&] {
        CReloadWatcher watcher;
        g_Script = &script;
        SetTimer(nullptr, 0, 10, RunScriptWhenShown);
        result = dialog.DoModal(nullptr);
        MSG quit;
        // Removes the quit message, which would otherwise end the next message loop on this
        // thread.
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        if (reloads)
            *reloads = watcher.Count();
    }));
    return result;
}

void AnswerBoxOwnedBy(HWND owner, CMessageBoxContent& box)
{
    // Emptied first, so a box that never shows leaves box empty. The timer fires only while this
    // thread dispatches messages.
    box = CMessageBoxContent();
    g_BoxOwner = owner;
    g_Box = &box;
    SetTimer(nullptr, 0, 10, AnswerOwnedBox);
}

RegistryValues ReadRegistryValues(HKEY root, const std::string& key)
{
    RegistryValues values;
    ReadValuesInto(root, key, "", values);
    return values;
}

CRawRegistryValue Text(const std::string& text)
{
    // The terminating zero is included because Write stores it and ReadValuesInto reads every
    // stored byte.
    return {REG_SZ, text + std::string(1, '\0')};
}

void CProductSettingsKey::Write(const std::string& name, const std::string& text) const
{
    HKEY key;
    // An ASSERT here returns from Write only, not from the calling test.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ScreensaverSettingsKey(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

RegistryValues CProductSettingsKey::Values() const
{
    return ReadRegistryValues(HKEY_LOCAL_MACHINE, ScreensaverSettingsKey());
}

void CProductSettingsKey::Remove()
{
    // Deleting a key that is absent fails without effect.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, ScreensaverSettingsKey());
}

CReloadWatcher::CReloadWatcher()
{
    // The class is registered once per process. If registration fails, no window is made and Count
    // returns -1.
    static const bool registered = [] {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ReloadWatcherProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"LirabelleReloadWatcher";
        return RegisterClassW(&windowClass) != 0;
    }();
    if (registered)
        m_Window = CreateWindowExW(0, L"LirabelleReloadWatcher", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
}

CReloadWatcher::~CReloadWatcher()
{
    if (m_Window)
        DestroyWindow(m_Window);
}

int CReloadWatcher::Count() const
{
    DispatchWaitingMessages();
    // -1 marks a watcher without a window, unlike zero messages.
    return m_Window ? static_cast<int>(GetWindowLongPtrW(m_Window, GWLP_USERDATA)) : -1;
}

CModuleRunResult RunSettingsDialog(const CModuleRunOptions& options, const std::function<void(HWND dialog)>& script)
{
    CModuleRunResult result;
    CTestDesktop& desktop = ModuleTestDesktop(options.desktopWidth, options.desktopHeight);
    CChildProcess::COptions child;
    child.desktop = desktop.Name();
    std::string program = ModuleProgramPath();
    if (!options.machine.empty()) {
        program = ModuleBesideStandIn(options.machine);
        child.environment.push_back({kStandInMachineVariable, options.machine});
    }
    if (!options.openedUrls.empty())
        child.environment.push_back({"LIRABELLE_OPENED_URLS", options.openedUrls});

    const bool ran = desktop.Run([&] {
        // Created before the child starts, so a reload broadcast as the dialog closes is counted.
        CReloadWatcher watcher;
        CChildProcess module(program, "/c", child);
        const HWND dialog = WaitForProcessDialog(module);
        result.dialogShown = dialog != nullptr;
        // Without a dialog, exitCode keeps ~0u and reloads stays 0.
        if (!dialog)
            return;
        script(dialog);
        result.exitCode = module.Wait(30000);
        result.reloads = watcher.Count();
    });
    EXPECT_TRUE(ran) << "no desktop";
    EXPECT_TRUE(result.dialogShown) << "the settings dialog did not show";
    return result;
}

std::string WaitForOpenedUrls(const std::string& path)
{
    std::string text;
    WaitFor([&] {
        text = ReadWholeFile(path);
        // A partly written line does not count. Only a newline ends the wait.
        return text.find('\n') != std::string::npos;
    });
    return text;
}

const std::vector<CWayOut>& WaysOutWithoutOk()
{
    // Built once. The close-box way also expects the click to succeed.
    static const std::vector<CWayOut> ways = {
        {"Cancel", [](HWND dialog) { PressButton(dialog, IDCANCEL); }},
        {"Escape", PressEscape},
        {"close box", [](HWND dialog) { EXPECT_TRUE(ClickCloseBox(dialog)); }},
        {"Alt+F4", PressAltF4},
    };
    return ways;
}
