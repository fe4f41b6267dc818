#pragma once
// The first half of the crash path: the unhandled-exception filter that writes "minidump.dmp"
// into the temporary folder and then hands over to the application's crash callback
// (g_pfnCrashCallback, Engine/Utils/CrashCallback.h), and an alternative filter that writes the
// exception, the stack and the registers to the program log instead. The report that mails
// the dump is in CrashReport.h.
//
// Ownership: nothing here owns anything; the dump library, once loaded, stays loaded. The
// filters run on whichever thread crashed while the other threads go on, and take no lock.

#include "Engine/Utils/CrashCallback.h"

#include <windows.h>

// The hook the report calls once the user's report has been delivered; the application records
// the day there, so that it asks at most once a day after a report went out. None at start.
using PreSendHookFunction = void (*)();
extern PreSendHookFunction g_pfnPreSendHook;

// The unhandled-exception filter: writes a normal minidump of the process (with the exception)
// to GetCrashDumpPath(), through "DBGHELP.DLL" from the program's folder or, failing that, the
// one the system finds; then calls the crash callback (which in the renderer ends the process).
// Answers 1 when the dump was written, else 0.
LONG WINAPI WriteCrashMinidump(EXCEPTION_POINTERS* exception);

// A filter that writes the exception to the main log instead: its address and code, up to 400
// words of the stack from the faulting stack pointer (never past the end of the thread's
// stack) and the registers; then calls the crash callback. Answers 1.
LONG WINAPI LogExceptionRecord(EXCEPTION_POINTERS* exception);
