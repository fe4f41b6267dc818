// The product class: names, settings defaults, the release of its textures, and the tuning
// changes it follows while running.
#include "LirabelleApp.h"

#include <cstdint>

D3DCOLOR ClearColourFromTuning(float red, float green, float blue)
{
    // The value is truncated toward zero through a 64-bit integer and then keeps its low 8 bits:
    // 255.9 gives 255, 256.0 gives 0 and −1.0 gives 255. Alpha is always opaque.
    const auto lowByte = [](float value) { return DWORD(int64_t(value)) & 0xFF; };
    return D3DCOLOR_ARGB(0xFF, lowByte(red), lowByte(green), lowByte(blue));
}

void DeclareProductSettingDefaults(CScreensaverApp& application)
{
    DeclareDisplayModeDefaults(application.m_Settings, application.IsCapableAdapter());
}

CLirabelleApp::CLirabelleApp(std::string commandLine) : CScreensaverApp(std::move(commandLine))
{
    // The bases stay identity until FindHeart copies a found heart's local matrix. The refraction
    // matrix stays identity when the turning camera is missing.
    D3DXMatrixIdentity(&m_Heart01Base);
    D3DXMatrixIdentity(&m_Heart02Base);
    D3DXMatrixIdentity(&m_RefractionMatrix);
    m_strShortName = "Lirabelle";
    m_strScreensaverName = m_strShortName + " 3D Screensaver";
    m_strWallpaperName = m_strShortName + " 3D Animated Wallpaper";
    m_strLowerCaseName = "lirabelle";
    m_strVersion = "1.2";
    m_HeartAngle = 0.0f;
}

CLirabelleApp::~CLirabelleApp() = default;

void CLirabelleApp::DeclareSettingDefaults()
{
    CScreensaverApp::DeclareSettingDefaults();
    DeclareProductSettingDefaults(*this);
}

void CLirabelleApp::ReleaseProductObjects()
{
    m_pEnvironmentCubeTexture.Reset();
    m_pSpecularCubeTexture.Reset();
    m_pSphereEnvTexture.Reset();
    m_pSphereSpecTexture.Reset();
}

void CLirabelleApp::OnTuningChange(const std::string& name, float* value)
{
    // Any name whose first ten characters are "HeartNoise" rereads every heart-noise parameter of
    // both hearts and ignores value. The camera speed takes the new value as it is.
    if (name.compare(0, 10, "HeartNoise") == 0)
        ReadHeartNoise();
    else if (name == "CameraRotationSpeed")
        m_CameraRotation.SetSpeed(*value);
}
