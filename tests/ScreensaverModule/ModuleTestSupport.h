#pragma once
// What the module's tests share: the desktop their windows live in, and the built program.

#include "TestDesktop.h"

#include <string>

// One desktop per test program, made on first use: windows the tests make or start stay out
// of the other tests' way.
CTestDesktop& ModuleTestDesktop();
// A desktop of that size (Wine reports it as the display mode), made on first use and kept
// until the program ends.
CTestDesktop& ModuleTestDesktop(int width, int height);

// The built "Lirabelle 3D Screensaver.scr" (MODULE_PROGRAM is its path on the build machine).
std::string ModuleProgramPath();
