// A program that applies the wallpaper's desktop (picture, style, key colour) with a renderer
// that draws nothing, sets the event named on its command line and then waits to be killed:
// a wallpaper run that dies without giving the desktop back.
#include "Engine/D3DApplication/RenderToDesktop.h"

#include <string>

namespace {

class CSilentRenderer : public DesktopRenderer {
public:
    CSilentRenderer() { m_bInitialised = true; }
    HRESULT Render(const uint32_t*) override { return S_OK; }
};

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    RenderToDesktop output;
    output.SaveDesktop();
    output.UseRenderer(std::make_unique<CSilentRenderer>());
    output.ApplyDesktop();
    output.SetColourKey();
    if (HANDLE applied = OpenEventA(EVENT_MODIFY_STATE, FALSE, commandLine))
        SetEvent(applied);
    Sleep(INFINITE);
    return 0;
}
