#pragma once
// The desktop composition of the Desktop Window Manager, through "dwmapi.dll" loaded at run
// time (systems before 6.0 have none): DwmIsCompositionEnabled, and the switch exported with
// ordinal 102 (1 on, 0 off). The library stays loaded once found.

#include <windows.h>

// What DwmIsCompositionEnabled reports; 0 when there is no library or the call fails.
BOOL QueryDesktopComposition();

// Calls the switch; false when the library has none.
bool SwitchDesktopComposition(bool on);

// Switches composition on or off unless it already reports that; true when it switched.
bool SetDesktopComposition(bool on);
