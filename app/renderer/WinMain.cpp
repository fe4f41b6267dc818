// Entry point of the renderer program.
#include "FrameClockProduct.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    int exitCode = 0;
    {
        CFrameClockProduct application(commandLine ? commandLine : "");
        if (SUCCEEDED(application.Create(instance)))
            exitCode = application.Run();
        application.ReleaseDeviceAndWindow();
    }
    return exitCode;
}
