#pragma once
// Where the renderer writes its log: the folder named by "LogsRootDir" under
// HKEY_LOCAL_MACHINE "Software\Quillbyte" (with or without a final backslash), else the
// system folder, then the short name and ".log". "DisableLogging" exactly "1" means no log.

#include <string>

// The log file's full path, or the empty text when logging is disabled.
std::string GetLogFilePath(const std::string& shortName);
