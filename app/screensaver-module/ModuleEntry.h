#pragma once
// The screensaver module's modes, as its entry point runs them.
//
// Ownership: the module runs one mode per process on its only thread and keeps nothing beyond
// the process but what a mode writes to the registry. Its process-wide objects are the string
// catalogue (ModuleTexts.h, built before the entry point in the global order) and the settings
// dialog (a function-local object of the settings mode); both end at process exit. The
// preview window and its picture live while the preview mode runs and go before COM is shut
// down. The renderer it starts in run mode is a separate process it only waits for.

#include <windows.h>

// COM for the dialog's WMI queries, the common file dialog and the shell: apartment-threaded,
// as those want, with the process's default security.
void InitializeComSecurity();

// Asks the system to change the screensaver password, without an owner window.
void ChangeScreensaverPassword();

// Runs the mode the full command line asks for; the module's exit code, always 0.
int RunModule(const char* commandLine);
