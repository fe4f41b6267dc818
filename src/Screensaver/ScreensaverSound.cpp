// The application's side of sound: DirectSound for its sounds and its music, the 3-D distance
// unit from the scene's metre markers, the sounds it loads and their volume, the listener at
// the current camera, and the wallpaper's two sound switches.
#include "Engine/Screensaver/ScreensaverApp.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* kSourcePath = "Src\\D3DApplication\\ScreensaverAppInclude";
constexpr unsigned kDistanceFactorLine = 2701;
constexpr unsigned kSoundVolumeLine = 2838;
constexpr unsigned kSoundCreateLine = 2844;

// Markers closer than this give no usable metre: the factor would be huge or infinite.
constexpr float kMinimumMarkerDistance = 1e-6f;

constexpr const char* kFirstMarker = "Dummy_meter01";
constexpr const char* kSecondMarker = "Dummy_meter02";

// Only these two spellings of the suffix mean a wave file; anything else is read as Ogg.
uint32_t SoundFormatOfName(const std::string& name)
{
    const bool wave = name.size() > 4 && (name.compare(name.size() - 4, 4, ".wav") == 0 ||
                                          name.compare(name.size() - 4, 4, ".WAV") == 0);
    return wave ? kSoundFormatWave : kSoundFormatOgg;
}

D3DXVECTOR3 WorldTranslation(const Object& object)
{
    const D3DXMATRIX& world = object.GetWorldMatrix();
    return D3DXVECTOR3(world._41, world._42, world._43);
}

D3DVECTOR ToD3DVector(const D3DXVECTOR3& vector) { return {vector.x, vector.y, vector.z}; }

// percent of the user's volume setting, in 64 bits: both come from outside.
int ScaledVolume(int percent, int setting) { return int(int64_t(percent) * setting / 100); }

} // namespace

// ---- DirectSound and the music player ----

void CScreensaverApp::InitSound()
{
    if (m_bSoundInitPending) {
        m_bSoundInitPending = false;
        const bool allowed = ReadIntSetting(m_Settings, ScreensaverSetting::kDisableSound) == 0;
        if (allowed && SUCCEEDED(InitDirectSound(m_hWnd))) {
            m_bSoundReady = true;
            ScaleSoundDistanceToMarkers();
        } else if (allowed) {
            LogPrint("Warning: DirectSound init failed!\n");
            m_Settings.At(ScreensaverSetting::kDisableSound) = 1;
        }
    }
    if (!m_bMusicInitPending)
        return;
    m_bMusicInitPending = false;
    m_pMusicPlayer = new CMusicPlayer(m_MusicPlayerSetup);
    if (ReadIntSetting(m_Settings, ScreensaverSetting::kDisableMusic) != 0)
        return;
    // With sound disabled by the user the music still gets its own try at the device.
    if (m_bSoundReady || SUCCEEDED(InitDirectSound(m_hWnd))) {
        m_bMusicReady = true;
    } else {
        LogPrint("Warning: DirectSound init failed!\n");
        m_Settings.At(ScreensaverSetting::kDisableMusic) = 1;
    }
}

// The scene's two markers are one metre apart.
void CScreensaverApp::ScaleSoundDistanceToMarkers()
{
    if (!m_pMainScene)
        return;
    const Object* first = m_pMainScene->FindObject(kFirstMarker, kObjectTypeAny);
    const Object* second = m_pMainScene->FindObject(kSecondMarker, kObjectTypeAny);
    if (!first || !second)
        return;
    const D3DXVECTOR3 between = WorldTranslation(*second) - WorldTranslation(*first);
    const float distance = D3DXVec3Length(&between);
    if (distance < kMinimumMarkerDistance) {
        LogPrint("Sound distance markers %s and %s coincide: the distance factor is left as it is\n", kFirstMarker,
                 kSecondMarker);
        return;
    }
    const float factor = 1.0f / distance;
    if (FAILED(SetDistanceFactor(factor)))
        LogPrint("Error in %s, line %u\n", kSourcePath, kDistanceFactorLine);
    else
        LogPrint(" SetDistanceFactor: %f\n", factor);
}

// ---- Sounds ----

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D)
{
    const int volume = ScaledVolume(percent, ReadIntSetting(m_Settings, ScreensaverSetting::kSoundsVolumePercentage));
    for (SoundObject* sound : m_Sounds)
        if (!only3D || sound->Is3D())
            sound->SetVolume(volume);
}

void CScreensaverApp::SetMusicVolume(int percent)
{
    const int setting = ReadIntSetting(m_Settings, ScreensaverSetting::kMusicVolumePercentage);
    if (m_pMusicPlayer)
        m_pMusicPlayer->SetVolume(ScaledVolume(percent, setting));
}

SoundObject* CScreensaverApp::LoadSound(const std::string& name, bool is3D, bool frequencyControl)
{
    auto* sound = new SoundObject();
    if (m_bSoundReady) {
        if (!name.empty())
            LogPrint("Loading sound %s\n", name.c_str());
        if (FAILED(sound->Create(0, name, SoundFormatOfName(name), is3D, frequencyControl)))
            LogPrint("Error in %s, line %u\n", kSourcePath, kSoundCreateLine);
        else if (FAILED(sound->SetVolume(ReadIntSetting(m_Settings, ScreensaverSetting::kSoundsVolumePercentage))))
            LogPrint("Error in %s, line %u\n", kSourcePath, kSoundVolumeLine);
    }
    // Only a sound with a buffer can prime the device; the first such sound does it.
    const auto created = [](const SoundObject* loaded) { return loaded->GetSoundBuffer() != nullptr; };
    if (created(sound) && std::none_of(m_Sounds.begin(), m_Sounds.end(), created))
        PrimeSoundDevice(*sound);
    m_Sounds.push_back(sound);
    return sound;
}

// One silent play wakes the device, so the first audible sound starts without a delay.
void CScreensaverApp::PrimeSoundDevice(SoundObject& sound)
{
    const int volume = sound.GetVolume();
    sound.SetVolume(0);
    sound.PlayBuffer(false);
    sound.Stop();
    sound.SetVolume(volume);
}

void CScreensaverApp::ReleaseSounds()
{
    for (SoundObject* sound : m_Sounds) {
        sound->Stop();
        delete sound;
    }
    m_Sounds.clear();
    delete m_pMusicPlayer;
    m_pMusicPlayer = nullptr;
}

// ---- The listener ----

void CScreensaverApp::UpdateSoundListener()
{
    SoundObject::UpdateAll();
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    ListenerPosition() = ToD3DVector(camera->GetWorldPosition());
    ListenerVelocity() = {0, 0, 0};
    D3DVECTOR front = ToD3DVector(camera->GetLookDirection());
    D3DVECTOR top = ToD3DVector(camera->GetUpVector());
    SetListenerParameters(front, top, 0);
}

// ---- The wallpaper's switches ----

bool CScreensaverApp::IsSwitchOn(const char* name) const
{
    return ReadIntSetting(m_Settings, name) > 0;
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    ToggleWallpaperSwitch(ScreensaverSetting::kSoundsInWallpaper, !IsSoundsInWallpaper(), [] { SoundObject::ToggleMuteAll(); },
                          m_bSoundsMutedByStop);
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    if (!m_pMusicPlayer)
        return;
    const auto muteTracks = [this] {
        for (size_t index = 0; MusicTrack* track = m_pMusicPlayer->GetTrack(index); ++index)
            track->ToggleMute();
    };
    ToggleWallpaperSwitch(ScreensaverSetting::kMusicInWallpaper, !IsMusicInWallpaper(), muteTracks, m_bMusicMutedByStop);
}

void CScreensaverApp::ToggleWallpaperSwitch(const char* name, bool on, const std::function<void()>& muteRunning,
                                            bool& mutedByStop)
{
    m_Settings.At(name) = on ? 1 : 0;
    // Switched on while stopped, the next start unmutes; switched off, it stays muted.
    if (m_bActive)
        muteRunning();
    else
        mutedByStop = on;
    WriteIntSetting(ProductKey(), name, on ? 1 : 0);
}
