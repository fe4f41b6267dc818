/*
 * Shared helpers for the module's tests: desktops cached by size, the built program's path as Wine
 * sees it, child-process options aimed at the default desktop, and a window handle as command-line
 * text. Desktops live in a function-local static map, so every call with the same size returns the
 * same object until the program ends.
 */
#include "ModuleTestSupport.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

CTestDesktop& ModuleTestDesktop()
{
    return ModuleTestDesktop(800, 600);
}

CTestDesktop& ModuleTestDesktop(int width, int height)
{
    static std::map<std::pair<int, int>, std::unique_ptr<CTestDesktop>> desktops;
    // operator[] adds an empty pointer for a new size, which the check below fills.
    std::unique_ptr<CTestDesktop>& desktop = desktops[{width, height}];
    if (!desktop)
        desktop = std::make_unique<CTestDesktop>("LirabelleModuleTests-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                     std::to_string(width) + "x" + std::to_string(height),
                                                 width, height);
    return *desktop;
}

// Wine shows the build machine's root as drive Z:.
std::string ModuleProgramPath()
{
    std::string path = "Z:" MODULE_PROGRAM;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

CChildProcess::COptions InTestDesktop(std::vector<std::pair<std::string, std::string>> environment)
{
    CChildProcess::COptions options;
    options.desktop = ModuleTestDesktop().Name();
    options.environment = std::move(environment);
    return options;
}

std::string HandleNumber(HWND window)
{
    // Only the low 32 bits print, unsigned: a handle of 0x10062 gives "65634".
    return std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
}
