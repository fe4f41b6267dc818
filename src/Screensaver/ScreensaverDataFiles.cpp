// Data files that may lie outside the program: the places the product can be installed in,
// and the external scene pack.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <shlobj.h>

#include <cstdlib>

namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// "InstallLocation" of an installer's uninstall key. The installer is a 32-bit program: its
// keys are in the 32-bit view, whatever this program's own view is.
std::string InstallLocation(const std::string& keyName)
{
    std::string location;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kUninstallKey + keyName).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return location;
    BYTE data[2048];
    DWORD type = 0, size = sizeof(data);
    // Only REG_SZ counts; other types, or a value over 2048 bytes that the query rejects, leave
    // the location empty.
    if (RegQueryValueExA(key, "InstallLocation", nullptr, &type, data, &size) == ERROR_SUCCESS && type == REG_SZ)
        location = RegistryText(data, size);
    RegCloseKey(key);
    return location;
}

} // namespace

std::string CScreensaverApp::FindDataFile(const std::string& name)
{
    std::vector<std::string> candidates;
    std::string appPath;
    RegReadString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), kAppPathValueName, appPath, true);
    // A stored application path is the only install candidate; the installer keys are read only
    // without it.
    if (!appPath.empty()) {
        candidates.push_back(appPath + "\\" + name);
    } else {
        // Two installer key names are tried, plain and with the " and Animated Wallpaper" suffix,
        // and each location found is added in that order.
        for (const std::string& key : {m_strScreensaverName + "_is1", m_strScreensaverName + " and Animated Wallpaper_is1"}) {
            const std::string location = InstallLocation(key);
            if (!location.empty())
                candidates.push_back(location + "\\" + name);
        }
    }
    char folder[2048] = {};
    // After the install places come Program Files under the lower-case name, then the current
    // directory, so the first existing path in that order wins.
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(folder) + "\\" + m_strLowerCaseName + "\\" + name);
    const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    if (length > 0 && length < sizeof(folder))
        candidates.push_back(std::string(folder) + "\\" + name);

    for (const std::string& candidate : candidates)
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    return std::string();
}

std::string CScreensaverApp::CheckExternalScenePack()
{
    const std::string path = FindDataFile(m_strLowerCaseName + ".qpk");
    if (!path.empty()) {
        const size_t slash = path.rfind('\\');
        // Returns the folder with its trailing backslash: "C:\Games\x.qpk" gives "C:\Games\".
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    LogPrint("ERROR: Can't find external QPK file\n");
    g_Log.Close();

    // When the report mode starts, the process exits with 1 and never returns; only a failed start
    // returns empty.
    if (!StartThisProgram("/SHOWNORES"))
        return std::string();
    std::exit(1);
}
