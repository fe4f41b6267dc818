// A program that applies the wallpaper's desktop (picture, style, key colour) with a renderer
// that draws nothing, sets the event named first on its command line and then waits to be
// killed: a wallpaper run that dies without giving the desktop back. With "crash" after the
// event's name it goes through the application's crash callback instead, its report for the
// day marked as sent so that no report run starts.
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Wallpaper/RenderToDesktop.h"

#include <string>

namespace {

class CSilentRenderer : public DesktopRenderer {
public:
    CSilentRenderer() { m_Initialised = true; }
    HRESULT Render(const uint32_t*) override { return S_OK; }
};

// The product key the crash callback reads, under HKLM "Software\Quillbyte"; the test removes it.
constexpr const char* kDesktopChildKeyName = "DesktopChild 3D Screensaver";

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    RenderToDesktop output;
    output.SaveDesktop();
    output.UseRenderer(std::make_unique<CSilentRenderer>());
    output.ApplyDesktop();
    output.SetColourKey();
    const std::string arguments = commandLine;
    const std::string eventName = arguments.substr(0, arguments.find(' '));
    if (HANDLE applied = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName.c_str()))
        SetEvent(applied);
    if (arguments.find(" crash") != std::string::npos) {
        g_strScreensaverKeyName = kDesktopChildKeyName;
        CScreensaverApp::MarkErrorReported();
        CScreensaverApp::OnCrash();
    }
    Sleep(INFINITE);
    return 0;
}
