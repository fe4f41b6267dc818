/*
 * Builds the path of a log file from registry switches. It returns an empty string when
 * "DisableLogging" reads "1". Otherwise the folder is "LogsRootDir", or else the system directory;
 * a backslash is added and then shortName with ".log", so "C:\Logs" and "app" give
 * "C:\Logs\app.log".
 */
#include "Engine/D3DApplication/LogFilePath.h"

#include "Engine/Utils/Registry.h"

namespace {

constexpr const char* kSwitchesKey = "Software\\Quillbyte";

std::string ReadSwitch(const char* name)
{
    // If the read fails the value stays empty, which counts as "not set".
    std::string value;
    RegReadString(HKEY_LOCAL_MACHINE, kSwitchesKey, name, value, true);
    return value;
}

} // namespace

std::string GetLogFilePath(const std::string& shortName)
{
    if (ReadSwitch("DisableLogging") == "1")
        return std::string();
    std::string folder = ReadSwitch("LogsRootDir");
    if (folder.empty()) {
        char system[2048] = {};
        GetSystemDirectoryA(system, sizeof(system));
        folder = system;
    }
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder + shortName + ".log";
}
