// The product's music: the built-in track or the user's playlist, and the fade of the picture,
// the sounds and the music over the first three seconds of rendering.
#include "LirabelleApp.h"

#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/ScreensaverSettings.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/StringList.h"

#include <d3dx9.h>

#include <cmath>

namespace {

constexpr double kFadeInSeconds = 3.0;
// The full volume of the sounds and the music: the application scales it by the user's settings.
constexpr int kFullVolume = 100;

const MusicTrackDesc kBuiltInTrack = {"music01.ogg", 200, MusicTrackKind::kOggStream, 0, 100};

} // namespace

bool CLirabelleApp::s_bStartMusicPending = true;
bool CLirabelleApp::s_bFullVolumePending = true;

void CLirabelleApp::InitSound()
{
    CScreensaverApp::InitSound();
    if (!m_bMusicReady)
        return;
    if (ReadIntSetting(m_Settings, ScreensaverSetting::kUsePlaylist) == 0) {
        m_pMusicPlayer->AddTrack(kBuiltInTrack);
        return;
    }
    // A playlist without a usable entry stays silent: the built-in track is no fallback.
    std::string text;
    RegReadString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), kPlaylistValueName, text, true);
    StringList entries;
    AddPlaylistLines(entries, text, "");
    for (size_t index = 0; index < entries.Count(); ++index) {
        const std::string entry = entries.Get(index);
        m_pMusicPlayer->AddTrack({entry, 0, MusicTrackKindFromPath(entry), 0, 100});
    }
}

void CLirabelleApp::UpdateFadeIn()
{
    const double seconds = m_pGlobalTimer->GetTime();
    if (seconds < kFadeInSeconds) {
        m_FadeInLevel = float(std::sin(seconds / kFadeInSeconds * D3DX_PI * 0.5));
        SetFadeVolumes(m_FadeInLevel);
    } else {
        m_FadeInLevel = 1.0f;
        if (s_bFullVolumePending) {
            SetFadeVolumes(1.0f);
            s_bFullVolumePending = false;
        }
    }
}

void CLirabelleApp::UpdateMusic()
{
    if (!m_pMusicPlayer)
        return;
    if (s_bStartMusicPending) {
        // The built-in track loops for ever; a playlist plays through and starts over.
        m_pMusicPlayer->Play(ReadIntSetting(m_Settings, ScreensaverSetting::kUsePlaylist) == 0, false);
        s_bStartMusicPending = false;
    }
    m_pMusicPlayer->Update();
}

void CLirabelleApp::SetFadeVolumes(float level)
{
    const int percent = int(kFullVolume * level);
    SetSoundsVolume(percent, false);
    SetMusicVolume(percent);
}
