// Entry point of "Lirabelle 3D Screensaver.scr".
#include "ModuleEntry.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunModule(GetCommandLineA());
}
