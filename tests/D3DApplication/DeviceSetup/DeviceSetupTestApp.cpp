// The device set-up's test product as a program of its own, for runs that end the process:
//   --pack=<name>     loads this fixture scene pack (else two items without a scene)
//   --item-ms=<n>     every loaded item takes n milliseconds at least (a slow load)
// It logs "Loading started" at the first loaded item, "Scene loaded" after loading and
// "Frames presented" once a frame was presented after the first.
#include "CommandLineOption.h"
#include "DeviceSetupProduct.h"

#include "Engine/Utils/Log.h"

#include <cstdlib>

namespace {

class CDeviceSetupRunApp : public CDeviceSetupTestApp {
public:
    explicit CDeviceSetupRunApp(const std::string& commandLine) : CDeviceSetupTestApp(commandLine)
    {
        m_PackName = Option(commandLine, "pack");
        m_ItemMilliseconds = DWORD(std::strtoul(Option(commandLine, "item-ms").c_str(), nullptr, 10));
    }

    void LoadScene() override
    {
        CDeviceSetupTestApp::LoadScene();
        LogPrint("Scene loaded\n");
    }
    void OnLoadingProgress(int item, int total) override
    {
        if (!m_LoadingStarted) {
            m_LoadingStarted = true;
            LogPrint("Loading started\n");
        }
        CDeviceSetupTestApp::OnLoadingProgress(item, total);
    }
    // A frame after the first is rendered only once the one before it was presented.
    void AfterRender() override
    {
        if (++m_FramesRendered == 3)
            LogPrint("Frames presented\n");
    }

private:
    bool m_LoadingStarted = false;
    int m_FramesRendered = 0;
};

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    return RunApplication<CDeviceSetupRunApp>(instance, commandLine);
}
