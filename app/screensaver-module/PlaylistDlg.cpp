#include "PlaylistDlg.h"

// The playlist dialog (template 162) is not built yet: the button opens nothing.
void EditPlaylist(HWND, const char*) {}
