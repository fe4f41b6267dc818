#pragma once
// What the wallpaper desktop's tests share: the user's desktop they start from, and the text
// of the per-user record that holds the user's desktop while the program's is applied.
#include "DesktopStandIns.h"

#include "Engine/Utils/Registry.h"
#include "Engine/Wallpaper/RenderToDesktop.h"

#include <string>

inline const CDesktopState kUserDesktop = {true, "0", "C:\\users\\Public\\Pictures\\lake.bmp", 0x654321};

// Empty when there is none.
inline std::string DesktopRecordText()
{
    std::string text;
    RegReadString(HKEY_CURRENT_USER, kDesktopRecordKey, kDesktopRecordValue, text, false);
    return text;
}
