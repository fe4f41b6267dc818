// Holds the session's default desktop while the tests run. Wine ends the desktop's process a
// moment after the last program on the desktop ends and starts it again for the next one; each
// start rewrites the session's display record, and a test program enumerating the display at
// that moment found no adapter. Held, the desktop's process starts once, before the first test.
// Once the desktop exists it creates the file its command line names; wineserver's end of the
// session ends it.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    GetDesktopWindow();
    const HANDLE ready = CreateFileA(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE)
        CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}
