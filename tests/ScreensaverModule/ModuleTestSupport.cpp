#include "ModuleTestSupport.h"

#include <windows.h>

#include <algorithm>

CTestDesktop& ModuleTestDesktop()
{
    static CTestDesktop desktop("LirabelleModuleTests-" + std::to_string(GetCurrentProcessId()), 800, 600);
    return desktop;
}

// Wine shows the build machine's root as drive Z:.
std::string ModuleProgramPath()
{
    std::string path = "Z:" MODULE_PROGRAM;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
