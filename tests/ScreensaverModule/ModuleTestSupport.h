#pragma once
// What the module's tests share: the desktop their windows live in, and the built program.

#include "ChildProcess.h"
#include "TestDesktop.h"

#include <string>
#include <utility>
#include <vector>

// One desktop per test program, made on first use: windows the tests make or start stay out
// of the other tests' way.
CTestDesktop& ModuleTestDesktop();
// A desktop of that size (Wine reports it as the display mode), made on first use and kept
// until the program ends.
CTestDesktop& ModuleTestDesktop(int width, int height);

// The built "Lirabelle 3D Screensaver.scr" (MODULE_PROGRAM is its path on the build machine).
std::string ModuleProgramPath();

// Options that start a program in the tests' desktop, with the environment changes given.
CChildProcess::COptions InTestDesktop(std::vector<std::pair<std::string, std::string>> environment = {});

// Windows' text for a window handle on the command line: its 32-bit value in decimal.
std::string HandleNumber(HWND window);
