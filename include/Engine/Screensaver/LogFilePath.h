#pragma once
// The renderer's plain switches under HKEY_LOCAL_MACHINE "Software\Quillbyte", and where the
// renderer writes its log: the folder named by "LogsRootDir" (with or without a final
// backslash), else the system folder, then the short name and ".log". "DisableLogging"
// exactly "1" means no log.

#include <string>

// The text of a switch (64-bit view on 64-bit Windows); empty when it is missing.
std::string ReadRendererSwitch(const char* name);

// Where the log file lies, whether or not logging is on: the crash report reads it there.
std::string GetLogFileLocation(const std::string& shortName);

// The log file's full path, or the empty text when logging is disabled.
std::string GetLogFilePath(const std::string& shortName);
