#pragma once
// What the tear-down tests' child programs share. Each builds some process-wide objects, ends
// with or without the final clean-up, and reports from exit actions what the tear-down left.
// They are linked with FreedMemoryPoison.cpp, so an object that touches a destroyed one during
// the tear-down crashes instead of reading stale bytes by luck.
//
// A child starts in one of two ways; its reporters stay silent until it has started:
//   - on a log: the first argument names the log, the report goes to "<log path>.late";
//   - in a folder: the first argument names the folder, the report goes to "report.txt" there.
// A child that could not start ends with kBadArguments, one without a device with kNoDevice.

#include "TestDevice.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Utils/Log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace ExitChild {

constexpr int kBadArguments = 2;
constexpr int kNoDevice = 3;

// A plain array: a std::string of default priority would end before the reporters read it.
inline char g_ReportPath[MAX_PATH];

inline bool Started()
{
    return g_ReportPath[0] != '\0';
}

// Opens the log the first argument names; at least argumentCount arguments must be given.
inline bool StartOnLog(int argc, char** argv, int argumentCount)
{
    if (argc <= argumentCount || !g_Log.Open(argv[1]))
        return false;
    std::snprintf(g_ReportPath, sizeof g_ReportPath, "%s.late", argv[1]);
    return true;
}

inline bool StartInFolder(int argc, char** argv)
{
    if (argc < 2 || !SetCurrentDirectoryA(argv[1]))
        return false;
    std::snprintf(g_ReportPath, sizeof g_ReportPath, "report.txt");
    return true;
}

// Appends one line to the report once the child has started. Exit actions call it: the log
// may be closed by then.
inline void __attribute__((format(printf, 1, 2))) Report(const char* format, ...)
{
    if (!Started())
        return;
    if (FILE* file = std::fopen(g_ReportPath, "ab")) {
        va_list arguments;
        va_start(arguments, format);
        std::vfprintf(file, format, arguments);
        va_end(arguments);
        std::fclose(file);
    }
}

// A device on the test display handed to the device state manager, as the renderer's start
// does; null when there is none. Nothing here deletes it: a child that leaves without the final
// clean-up leaves it alive, as a crashing or quitting program does.
inline CTestDevice* StartDevice()
{
    CTestDevice* device = new CTestDevice;
    if (!device->IsValid()) {
        delete device;
        return nullptr;
    }
    DeviceStateManager::GetInstance()->SetDevice(device->Device());
    return device;
}

// Writes the log's last line; main returns what it answers.
inline int Leave()
{
    LogPrint("Leaving the program\n");
    return 0;
}

// Calls its report from its exit action, once the child has started. Placed in a row with
// LIRABELLE_GLOBAL, it ends after the objects of higher rows and before those of lower ones.
class CExitReporter {
public:
    explicit CExitReporter(void (*report)()) : m_Report(report) {}
    ~CExitReporter()
    {
        if (Started())
            m_Report();
    }
    CExitReporter(const CExitReporter&) = delete;
    CExitReporter& operator=(const CExitReporter&) = delete;

private:
    void (*m_Report)();
};

} // namespace ExitChild
