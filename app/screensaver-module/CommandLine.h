#pragma once
// The screensaver command line Windows (and the renderer) start the module with.

#include <windows.h>

enum class ScreensaverMode {
    Settings = 0,       // "c", or no switch: the settings dialog
    Preview = 1,        // "p": the still picture inside the display settings
    Run = 2,            // "s" and every unknown letter: start and await the renderer
    Test = 3,           // "t": nothing
    ChangePassword = 4, // "a": the system's screensaver-password change
};

struct CCommandLine {
    ScreensaverMode mode = ScreensaverMode::Settings;
    HWND window = nullptr; // the number after "a", "c" or "p"; null when absent
};

// Skips the program name (quoted as a whole, or up to its first blank), takes the first "/" or
// "-" as the switch sign and the letter after it as the mode. For "a", "c" and "p" the first
// run of decimal digits after that letter is the window handle: an unsigned 32-bit number
// (a run too large for one gives null), widened as 64-bit Windows widens 32-bit handles.
CCommandLine ParseCommandLine(const char* commandLine);
