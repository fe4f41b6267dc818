#pragma once
// What the settings dialog's tests share: the built module's dialog run in a desktop of the
// test's own (of a chosen size, on Wine's Direct3D or on a stand-in machine), the module's
// dialogs run in the test's own process, the product's settings key read and preset byte for
// byte, and a window that counts the reload messages reaching the desktop.

#include "ChildProcess.h"
#include "ModuleTestSupport.h"
#include "UiDriver.h"
#include "WindowLayer.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// The registry values under a key and its subkeys ("sub\\name" for those below), each as its
// type and raw bytes.
struct CRawRegistryValue {
    DWORD type = 0;
    std::string bytes;
    bool operator==(const CRawRegistryValue& other) const { return type == other.type && bytes == other.bytes; }
};
using RegistryValues = std::map<std::string, CRawRegistryValue>;
RegistryValues ReadRegistryValues(HKEY root, const std::string& key);

// A REG_SZ value as the module writes it: the text and its terminating zero.
CRawRegistryValue Text(const std::string& text);

// The product's settings key: removed before and after each test, written and read raw.
class CProductSettingsKey {
public:
    CProductSettingsKey() { Remove(); }
    ~CProductSettingsKey() { Remove(); }
    CProductSettingsKey(const CProductSettingsKey&) = delete;
    CProductSettingsKey& operator=(const CProductSettingsKey&) = delete;

    void Write(const std::string& name, const std::string& text) const;
    RegistryValues Values() const;
    static void Remove();
};

// Counts the registered reload message among the top-level windows of the calling thread's
// desktop, where the module broadcasts it when no renderer window is there.
class CReloadWatcher {
public:
    CReloadWatcher();
    ~CReloadWatcher();
    CReloadWatcher(const CReloadWatcher&) = delete;
    CReloadWatcher& operator=(const CReloadWatcher&) = delete;
    // The messages received, after dispatching what is waiting.
    int Count() const;

private:
    HWND m_Window = nullptr;
};

struct CModuleRunOptions {
    int desktopWidth = 800, desktopHeight = 600;
    std::string machine;    // a stand-in machine (StandInMachines.h); empty for Wine's Direct3D
    std::string openedUrls; // the file the address recorder writes; empty for none
};

struct CModuleRunResult {
    bool dialogShown = false;
    DWORD exitCode = ~0u;
    int reloads = 0;
};

// Starts the module with "/c" in the desktop, hands its dialog to the script and waits for
// the module to end (the script ends the dialog; a module left running is ended).
CModuleRunResult RunSettingsDialog(const CModuleRunOptions& options, const std::function<void(HWND dialog)>& script);

// The file the address recorder wrote, once it holds a line (empty when none came).
std::string WaitForOpenedUrls(const std::string& path);

// Runs the dialog modally in the test's process on the desktop's thread and hands it to the
// script once it shows; what the dialog returned. reloads: the reload messages that reached
// the desktop meanwhile. The dialog's parting quit message is taken off the thread's queue.
INT_PTR RunInProcess(CModalDialog& dialog, const std::function<void(HWND)>& script, int* reloads = nullptr);

// From within a running modal loop of the test's thread: reads the first message box owned by
// the window once it shows into box, and presses its OK.
void AnswerBoxOwnedBy(HWND owner, CMessageBoxContent& box);

// The ways out of a dialog besides its "OK": "Cancel", Escape, the close box and Alt+F4.
struct CWayOut {
    const char* name;
    std::function<void(HWND dialog)> leave;
};
const std::vector<CWayOut>& WaysOutWithoutOk();
