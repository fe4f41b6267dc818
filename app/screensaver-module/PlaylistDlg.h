#pragma once
// The user's playlist, edited from the settings dialog's "Edit Playlist..." button.

#include <windows.h>

// Runs the playlist editor modally over the owner for the screensaver's registry key.
void EditPlaylist(HWND owner, const char* screensaverName);
