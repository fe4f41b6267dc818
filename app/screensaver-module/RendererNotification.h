#pragma once
// Telling a running renderer to read its settings again: one registered message, posted to
// the renderer's window ("Direct3D Window", top-level in screensaver mode, a child of a
// desktop window in wallpaper mode), or broadcast to every top-level window when none is found.

#include <windows.h>

// The number of "QuillbyteReloadRegInfoMessage", the same in every process.
UINT ReloadMessage();

// What the search met; each handle null when not found.
struct CDesktopWindows {
    HWND programManager = nullptr; // "Progman"
    HWND shellView = nullptr;      // the "SHELLDLL_DefView" that holds the desktop's list view
    HWND listView = nullptr;       // "SysListView32" inside it
    HWND renderer = nullptr;       // "Direct3D Window"; with several, the last one met
};

// Walks the top-level windows and their descendants. It stops once the renderer and both shell
// views are known, so of several renderer windows exactly one is taken.
CDesktopWindows FindDesktopWindows();

// Posts the reload message (wParam and lParam 0) to the renderer's window, else broadcasts it.
void NotifyRenderer();
