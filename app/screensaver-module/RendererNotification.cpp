/*
 * Finds the renderer's window by walking the top-level windows and their children, noting on the
 * way the desktop's list view and its SHELLDLL_DefView parent. It then posts the registered reload
 * message to that window, or broadcasts it. Both callbacks share one CDesktopWindows through the
 * LPARAM and stop their walk by returning FALSE once enough has been found.
 */
#include "RendererNotification.h"

#include "Engine/Utils/ScreensaverSettings.h"

#include <cstring>

namespace {

constexpr const char* kRendererWindowClass = "Direct3D Window";

bool HasClass(HWND window, const char* className)
{
    char name[1024];
    return window && GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, className) == 0;
}

BOOL CALLBACK EnumChildWindowProc(HWND window, LPARAM context)
{
    auto& found = *reinterpret_cast<CDesktopWindows*>(context);
    if (HasClass(window, "SysListView32")) {
        HWND parent = GetParent(window);
        // A list view outside a SHELLDLL_DefView is skipped, and the walk goes on.
        if (!HasClass(parent, "SHELLDLL_DefView"))
            return TRUE;
        found.shellView = parent;
        found.listView = window;
        // Returning FALSE ends this child walk when the renderer is already known as well.
        return !found.renderer;
    }
    if (HasClass(window, kRendererWindowClass)) {
        found.renderer = window;
        return !found.listView;
    }
    return TRUE;
}

BOOL CALLBACK EnumTopLevelWindowProc(HWND window, LPARAM context)
{
    auto& found = *reinterpret_cast<CDesktopWindows*>(context);
    if (HasClass(window, kRendererWindowClass)) {
        found.renderer = window;
        return !(found.shellView && found.listView);
    }
    EnumChildWindows(window, EnumChildWindowProc, context);
    return !(found.shellView && found.listView && found.renderer);
}

} // namespace

UINT ReloadMessage()
{
    return RegisterWindowMessageA(kReloadSettingsMessage);
}

CDesktopWindows FindDesktopWindows()
{
    CDesktopWindows found;
    found.programManager = FindWindowA("Progman", nullptr);
    EnumWindows(EnumTopLevelWindowProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

void NotifyRenderer()
{
    const HWND renderer = FindDesktopWindows().renderer;
    PostMessageA(renderer ? renderer : HWND_BROADCAST, ReloadMessage(), 0, 0);
}
