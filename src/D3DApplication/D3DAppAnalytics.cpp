// The renderer's usage-analytics start-up: what the analytics read of the application.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Analytics/UsageAnalytics.h"
#include "Engine/Utils/Timer.h"

namespace {

// Adapter that lets the analytics code read the application. Each getter forwards to the
// application when it is called, so answers reflect the application's state at the moment of
// asking, not when the host was built.
class CApplicationAnalyticsHost : public IAnalyticsHost {
public:
    // Holds only a reference, so the application must outlive every use of the host.
    explicit CApplicationAnalyticsHost(CD3DApplication& application) : m_Application(application) {}

    std::string GetShortName() override { return m_Application.GetShortName(); }
    std::string GetVersion() override { return m_Application.GetVersion(); }
    std::string GetBuildHash() override { return m_Application.GetBuildHash(); }
    std::string GetLanguage() override { return m_Application.GetLanguage(); }
    bool IsWallpaper() override { return m_Application.m_bWallpaper; }
    UINT GetBackBufferWidth() override { return m_Application.m_d3dsdBackBuffer.Width; }
    UINT GetBackBufferHeight() override { return m_Application.m_d3dsdBackBuffer.Height; }
    // Copies the rect of each of the first m_dwNumMonitors entries in order, including entries
    // whose monitor handle is null. Zero monitors gives an empty vector.
    std::vector<RECT> GetMonitorRects() override
    {
        std::vector<RECT> rects;
        for (DWORD i = 0; i < m_Application.m_dwNumMonitors; ++i)
            rects.push_back(m_Application.m_Monitors[i].rect);
        return rects;
    }
    // m_pRunTimer must already exist when the analytics ask for the run time.
    double GetRunTime() override { return m_Application.m_pRunTimer->GetTime(); }

private:
    CD3DApplication& m_Application;
};

} // namespace

void CD3DApplication::InitUsageAnalytics()
{
    // The host is a local, so it exists only until this method returns. Nothing
    // ::InitUsageAnalytics keeps may refer to it afterwards.
    CApplicationAnalyticsHost host(*this);
    ::InitUsageAnalytics(host, m_pAnalytics, m_strAnalyticsPage, m_fLastAnalyticsMark, m_AnalyticsOptions,
                         m_AnalyticsRegistryKey.c_str());
}
