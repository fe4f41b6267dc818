/*
 * Two exception filters for a crashing process: one writes a minidump through the dump library
 * loaded at run time, the other logs the exception's address and code, up to 400 stack words and
 * the registers. Both then call the crash callback, if one is set, and answer with the filter
 * values 1 (EXCEPTION_EXECUTE_HANDLER) or 0 (EXCEPTION_CONTINUE_SEARCH). The pre-send hook is
 * defined here and called by the crash report once a report was sent.
 */
#include "Engine/Analytics/CrashFilter.h"

#include "Engine/Utils/Log.h"

#include <dbghelp.h>

#include <cstdint>
#include <string>

PreSendHookFunction g_pfnPreSendHook = nullptr;

namespace {

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

constexpr const char* kDumpLibrary = "DBGHELP.DLL";
constexpr int kStackLines = 40;
constexpr int kWordsPerLine = 10;

// The copy beside the program first, so a dump library shipped with it wins over the system's.
HMODULE LoadDumpLibrary()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // GetModuleFileNameA returns the buffer's size when the path was cut short, so only a whole
    // path is used; otherwise the search falls to the plain name.
    if (length > 0 && length < sizeof(path)) {
        std::string beside(path, length);
        const size_t slash = beside.rfind('\\');
        if (slash != std::string::npos) {
            // Everything after the last backslash, the program's own file name, becomes the
            // library's name.
            beside.replace(slash + 1, std::string::npos, kDumpLibrary);
            // The joined path must still fit MAX_PATH; a failed load of it falls back to the
            // system's search.
            if (beside.size() < sizeof(path))
                if (HMODULE library = LoadLibraryA(beside.c_str()))
                    return library;
        }
    }
    return LoadLibraryA(kDumpLibrary);
}

bool WriteMinidump(EXCEPTION_POINTERS* exception)
{
    HMODULE library = LoadDumpLibrary();
    if (!library)
        return false;
    const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    if (!writeDump)
        return false;
    // CREATE_ALWAYS replaces a dump left by an earlier crash.
    HANDLE file = CreateFileA(GetCrashDumpPath().c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // FALSE: the exception pointers are in this process's own address space.
    MINIDUMP_EXCEPTION_INFORMATION information = {GetCurrentThreadId(), exception, FALSE};
    const BOOL written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &information,
                                   nullptr, nullptr);
    CloseHandle(file);
    return written != FALSE;
}

void CallCrashCallback()
{
    if (g_pfnCrashCallback)
        g_pfnCrashCallback();
}

// The words from the stack pointer up to 400 of them, but only within this thread's stack: a
// stack pointer elsewhere, or one near the stack's end, must not make the filter fault.
void LogStackWords(uintptr_t stackPointer)
{
    const auto* block = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
    const auto limit = reinterpret_cast<uintptr_t>(block->StackLimit);
    const auto base = reinterpret_cast<uintptr_t>(block->StackBase);
    size_t words = 0;
    // A stack pointer outside this thread's range logs no words at all.
    if (stackPointer >= limit && stackPointer < base)
        words = (base - stackPointer) / sizeof(uintptr_t);
    const size_t total = words < size_t(kStackLines * kWordsPerLine) ? words : size_t(kStackLines * kWordsPerLine);
    const auto* stack = reinterpret_cast<const uintptr_t*>(stackPointer);
    for (size_t i = 0; i < total; ++i) {
        // The word width picks the digit count; the value is widened to unsigned long long for
        // both formats.
        LogPrint(sizeof(uintptr_t) == 8 ? "0x%016llx " : "0x%08llx ", static_cast<unsigned long long>(stack[i]));
        // A line ends after each tenth word and after the last, so a short final line is still
        // closed.
        if ((i + 1) % kWordsPerLine == 0 || i + 1 == total)
            LogPrint("\n");
    }
}

void LogRegisters(const CONTEXT& context)
{
    LogPrint("Registers: \n");
#ifdef _WIN64
    LogPrint("RAX: 0x%llx\tRBX: 0x%llx\tRCX: 0x%llx\tRDX: 0x%llx\n", context.Rax, context.Rbx, context.Rcx, context.Rdx);
    LogPrint("RDI: 0x%llx\tRSI: 0x%llx\tRBP: 0x%llx\tRIP: 0x%llx\tRSP: 0x%llx\n", context.Rdi, context.Rsi,
             context.Rbp, context.Rip, context.Rsp);
    LogPrint("R8: 0x%llx\tR9: 0x%llx\tR10: 0x%llx\tR11: 0x%llx\n", context.R8, context.R9, context.R10, context.R11);
    LogPrint("R12: 0x%llx\tR13: 0x%llx\tR14: 0x%llx\tR15: 0x%llx\n", context.R12, context.R13, context.R14,
             context.R15);
    LogPrint("SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%lx\n", context.SegCs, context.SegDs, context.EFlags);
#else
    LogPrint("EAX: 0x%lx\tEBX: 0x%lx\tECX: 0x%lx\tEDX: 0x%lx\n", context.Eax, context.Ebx, context.Ecx, context.Edx);
    LogPrint("EDI: 0x%lx\tESI: 0x%lx\tEBP: 0x%lx\tEIP: 0x%lx\tESP: 0x%lx\n", context.Edi, context.Esi, context.Ebp,
             context.Eip, context.Esp);
    LogPrint("SegCS: 0x%lx\tSegDS: 0x%lx\tFlags: 0x%lx\n", context.SegCs, context.SegDs, context.EFlags);
#endif
}

uintptr_t StackPointer(const CONTEXT& context)
{
#ifdef _WIN64
    return context.Rsp;
#else
    return context.Esp;
#endif
}

} // namespace

// 1 only when the dump was written, else 0; the callback runs either way.
LONG WINAPI WriteCrashMinidump(EXCEPTION_POINTERS* exception)
{
    const LONG result = WriteMinidump(exception) ? 1 : 0;
    CallCrashCallback();
    return result;
}

LONG WINAPI LogExceptionRecord(EXCEPTION_POINTERS* exception)
{
    g_Log.SetMaxLines(-1);
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    LogPrint("Exception Address: <0x%llx>\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
    LogPrint("Exception Code: %lx\n", record.ExceptionCode);
    LogPrint("Stack:\n");
    // The words start at the stack pointer saved in the fault's context, not at this filter's own.
    LogStackWords(StackPointer(*exception->ContextRecord));
    LogPrint("\n");
    LogRegisters(*exception->ContextRecord);
    CallCrashCallback();
    // Always 1: the exception counts as handled once it is logged.
    return 1;
}
