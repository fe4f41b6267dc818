/*
 * Finds the log file path: the folder comes from the maker key's "LogsRootDir" or else the system
 * directory, a backslash is added when missing, then the short name and ".log" follow.
 * "DisableLogging" set to "1" gives an empty path.
 */
#include "Engine/Screensaver/LogFilePath.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Utils/ScreensaverSettings.h"

std::string ReadRendererSwitch(const char* name)
{
    std::string value;
    RegReadString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true);
    return value;
}

std::string GetLogFileLocation(const std::string& shortName)
{
    std::string folder = ReadRendererSwitch("LogsRootDir");
    if (folder.empty()) {
        char system[2048] = {};
        GetSystemDirectoryA(system, sizeof(system));
        folder = system;
    }
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder + shortName + ".log";
}

std::string GetLogFilePath(const std::string& shortName)
{
    if (ReadRendererSwitch("DisableLogging") == "1")
        return std::string();
    return GetLogFileLocation(shortName);
}
