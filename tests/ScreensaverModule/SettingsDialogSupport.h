#pragma once
// What the settings dialog's tests share: the built module's dialog run in a desktop of the
// test's own (of a chosen size, on Wine's Direct3D or on a stand-in machine), the product's
// settings key read and preset byte for byte, and a window that counts the reload messages
// reaching the desktop.

#include "ChildProcess.h"
#include "ModuleTestSupport.h"
#include "UiDriver.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>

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
