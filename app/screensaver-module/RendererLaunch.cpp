/*
 * Finds the renderer executable by probing a fixed list of folders for an existing file, then
 * starts it with CreateProcessA in a separately chosen working folder and blocks until it exits.
 * Registry folders pass through IsAbsolutePath, so a relative value cannot make the search or the
 * working folder depend on the current directory. Failure to find or start the renderer ends in an
 * error box rather than a return value.
 */
#include "RendererLaunch.h"

#include "ModuleNames.h"
#include "ModuleTexts.h"

#include "Engine/Utils/ScreensaverSettings.h"
#include "Engine/Utils/Registry.h"

#include <shlobj.h>

#include <cctype>

namespace {

bool IsAbsolutePath(const std::string& path)
{
    // Accepts drive roots such as "C:\x" or "c:/x", but not the drive-relative "C:x". A UNC path
    // needs only the two leading backslashes.
    const bool driveRoot = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool uncPath = path.compare(0, 2, "\\\\") == 0;
    return driveRoot || uncPath;
}

// A folder from the registry (HKEY_LOCAL_MACHINE), or empty when the value is missing or not
// an absolute path: a relative one would resolve against whatever folder the caller left.
std::string ReadInstallFolder(const char* key, const char* value, bool use64BitView)
{
    std::string folder;
    RegReadString(HKEY_LOCAL_MACHINE, key, value, folder, use64BitView);
    return IsAbsolutePath(folder) ? folder : std::string();
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

bool FileExists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ModuleFolder()
{
    char path[MAX_PATH + 1];
    // A return equal to the buffer size means the path was cut short. The buffer holds MAX_PATH+1
    // characters, so a path of exactly MAX_PATH characters still fits.
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return std::string(); // cut short: no folder to trust
    return GetDirectoryOfPath(std::string(path, length));
}

std::string ProgramFilesProductFolder()
{
    char folder[MAX_PATH];
    if (!SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
        return std::string();
    return JoinPath(folder, kScreensaverName);
}

// "AppPath", else the screensaver installer's "InstallLocation", else the renderer's own folder.
std::string WorkingFolder(const std::string& renderer)
{
    // Both lookups here use the 64-bit view. The last fallback is the renderer's own folder, so
    // the working folder is empty only when the renderer path has no backslash.
    std::string folder = ReadInstallFolder(ScreensaverSettingsKey(), kAppPathValueName, true);
    if (folder.empty())
        folder = ReadInstallFolder(kUninstallKey, "InstallLocation", true);
    if (folder.empty())
        folder = GetDirectoryOfPath(renderer);
    return folder;
}

} // namespace

std::string GetDirectoryOfPath(const std::string& path)
{
    const size_t backslash = path.rfind('\\');
    return backslash == std::string::npos ? std::string() : path.substr(0, backslash + 1);
}

std::string FindRendererExecutable(const std::string& name)
{
    const std::string folders[] = {
        ModuleFolder(),
        ReadInstallFolder(ScreensaverSettingsKey(), kAppPathValueName, true),
        ReadInstallFolder(kUninstallKey, "InstallLocation", false),
        ReadInstallFolder(kWallpaperUninstallKey, "InstallLocation", false),
        ProgramFilesProductFolder(),
    };
    for (const std::string& folder : folders) {
        if (folder.empty())
            continue;
        const std::string candidate = JoinPath(folder, name);
        if (FileExists(candidate))
            return candidate;
    }
    return std::string();
}

void RunRenderer()
{
    const std::string renderer = FindRendererExecutable(kRendererFileName);
    if (renderer.empty()) {
        ShowErrorBox(nullptr, TranslateWide(EModuleText::kRendererNotFound));
        return;
    }

    // The quotes keep spaces in the folder from splitting the program name. CreateProcessA may
    // write into the command-line buffer, which is why a mutable string is passed.
    std::string commandLine = "\"" + renderer + "\"";
    const std::string folder = WorkingFolder(renderer);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        const DWORD error = GetLastError();
        ShowErrorBox(nullptr, FormatTranslated(EModuleText::kRendererStartFailed, static_cast<unsigned>(error)));
        return;
    }
    // Waiting keeps this process alive for as long as the renderer runs. Both handles are closed
    // only afterwards.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
