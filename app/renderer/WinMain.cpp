// Entry point of the renderer program.
#include "FrameClockProduct.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunApplication<CFrameClockProduct>(instance, commandLine);
}
