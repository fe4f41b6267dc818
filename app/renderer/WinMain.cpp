// Entry point of the renderer program.
#include "LirabelleApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunApplication<CLirabelleApp>(instance, commandLine);
}
