#pragma once
// An application object on a forwarding Direct3D object, started in this process: its window
// is real, and so is every device the forwarding object lets through.

#include "ChildProcess.h"
#include "ForwardingDirect3D.h"

#include "Engine/D3DApplication/D3DApp.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

// An application started in this process in screensaver mode tells the session that a
// screensaver runs, and no close sequence runs here: the fixtures put the flag back as they
// found it, or what a later program of the session does with the flag (a wallpaper that pauses,
// a start that must set it) would follow this test rather than its own code.
class CSavedScreensaverRunningFlag {
public:
    CSavedScreensaverRunningFlag() { SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &m_Running, 0); }
    ~CSavedScreensaverRunningFlag() { SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, m_Running, nullptr, 0); }
    CSavedScreensaverRunningFlag(const CSavedScreensaverRunningFlag&) = delete;
    CSavedScreensaverRunningFlag& operator=(const CSavedScreensaverRunningFlag&) = delete;

private:
    BOOL m_Running = FALSE;
};

class CTestApplication : public CD3DApplication {
public:
    explicit CTestApplication(CForwardingDirect3D* direct3D, const std::string& commandLine = "")
        : CD3DApplication(commandLine)
    {
        m_strWindowTitle = "Framework test window";
        m_CreateDirect3D = [direct3D]() -> IDirect3D9* {
            if (direct3D)
                direct3D->AddRef();
            return direct3D;
        };
    }
    ~CTestApplication() override { ReleaseDeviceAndWindow(); }

    HRESULT PrepareDisplay() override
    {
        if (m_FullScreen)
            m_bWindowed = false;
        return S_OK;
    }

    bool m_FullScreen = false;
};

class ApplicationFixture : public testing::Test {
protected:
    ApplicationFixture() : m_Direct3D(new CForwardingDirect3D(Direct3DCreate9(D3D_SDK_VERSION))) {}

    void SetUp() override { m_LogMark = g_Log.GetText().size(); }

    // What the log received since the test began, without time prefixes.
    std::string LogSince() const { return WithoutLogPrefixes(g_Log.GetText().substr(m_LogMark)); }

    CForwardingDirect3D& Direct3D() { return *m_Direct3D.Get(); }
    std::unique_ptr<CTestApplication> MakeApplication()
    {
        return std::make_unique<CTestApplication>(m_Direct3D.Get());
    }

    CSavedScreensaverRunningFlag m_SavedRunningFlag; // first made, last gone
    CComHolder<CForwardingDirect3D> m_Direct3D;
    size_t m_LogMark = 0;
};

inline D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format, UINT refreshRate = 60)
{
    return {width, height, refreshRate, format};
}
