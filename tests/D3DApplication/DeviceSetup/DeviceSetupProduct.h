#pragma once
// The screensaver application under names of its own, for the device set-up's tests and their
// program: the renderer's resources, and a scene from the fixture packs that the build writes
// for the scene tests, or a given number of items counted through the loading screen.

#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/Storage.h"

// The product of these tests: names of its own, the renderer's resources, and its scene.
class CDeviceSetupTestApp : public CScreensaverApp {
public:
    using CScreensaverApp::AddSystemHelpLines;
    using CScreensaverApp::ApplyCustomFrameLimit;
    using CScreensaverApp::ApplyGamma;
    using CScreensaverApp::ComputeViewports;

    explicit CDeviceSetupTestApp(const std::string& commandLine = "", IDirect3D9* direct3D = nullptr)
        : CScreensaverApp(commandLine)
    {
        m_strShortName = "DeviceSetupTest";
        m_strScreensaverName = "DeviceSetupTest 3D Screensaver";
        m_strWallpaperName = "DeviceSetupTest 3D Animated Wallpaper";
        m_strLowerCaseName = "devicesetuptest";
        if (direct3D)
            m_CreateDirect3D = [direct3D]() -> IDirect3D9* {
                direct3D->AddRef();
                return direct3D;
            };
        static Storage::CDiskStorage packs;
        static const bool added = [] {
            packs.SetPath(DEVICE_SETUP_FIXTURE_PACKS); // the scene tests' packs, by their full path
            Storage::CMainStorage::GetInstance()->AddStorage(&packs, false);
            return true;
        }();
        (void)added;
    }
    ~CDeviceSetupTestApp() override
    {
        FinalCleanup();
        ReleaseDeviceAndWindow();
    }

    HRESULT UpdateFrame() override { return S_OK; }
    void ReleaseProductObjects() override {}
    void AnimateScene() override {}
    HRESULT DeleteResources() override
    {
        delete m_pMainScene;
        m_pMainScene = nullptr;
        return CScreensaverApp::DeleteResources();
    }

    // The pack when one is named, else the given number of items counted without a scene;
    // every item takes the given time at least (a slow load).
    void LoadScene() override
    {
        if (m_PackName.empty()) {
            m_nTotalItems = m_SyntheticItems;
            for (unsigned item = 0; item < m_SyntheticItems; ++item)
                OnLoadingProgress(int(item), int(m_SyntheticItems));
            return;
        }
        m_pMainScene = new Scene(m_pd3dDevice.Get());
        m_nTotalItems = unsigned(m_pMainScene->ParseSceneFile(m_PackName));
        m_pMainScene->LoadScene(m_PackName, this);
    }

    void OnLoadingProgress(int item, int total) override
    {
        if (m_ItemMilliseconds)
            Sleep(m_ItemMilliseconds);
        CScreensaverApp::OnLoadingProgress(item, total);
    }

    std::string m_PackName;
    unsigned m_SyntheticItems = 2;
    DWORD m_ItemMilliseconds = 0;
};

