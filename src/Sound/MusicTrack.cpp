/*
 * Wraps one playlist item, which plays through one of three built-in back ends or through a stream
 * of the audio library. Every operation goes to the first back end set, in the order static sound,
 * DirectShow player, Ogg stream, and reaches the library stream only when no back end is set and a
 * stream is held.
 */
#include "Engine/Sound/MusicTrack.h"

#include "Engine/Sound/Volume.h"

MusicTrackKind MusicTrackKindFromPath(const std::string& path)
{
    // Only the last three characters are compared, case-sensitively: "theme.ogg" gives an Ogg
    // stream, while "THEME.OGG" or a path under three characters gives DirectShow.
    bool ogg = path.size() >= 3 && path.compare(path.size() - 3, 3, "ogg") == 0;
    return ogg ? MusicTrackKind::kOggStream : MusicTrackKind::kDirectShow;
}

IMusicBackEnd* MusicTrack::BuiltIn() const
{
    for (auto* backEnd : {&m_StaticSound, &m_DirectShowPlayer, &m_OggStream})
        if (*backEnd)
            return backEnd->get();
    return nullptr;
}

void MusicTrack::SetBackEnd(MusicTrackKind kind, std::unique_ptr<IMusicBackEnd> backEnd)
{
    switch (kind) {
    case MusicTrackKind::kOggStream:
        SetOggStream(std::move(backEnd));
        break;
    case MusicTrackKind::kDirectShow:
        SetDirectShowObject(std::move(backEnd));
        break;
    default:
        // Kinds other than the Ogg and DirectShow ones go to the static sound slot.
        SetSoundObject(std::move(backEnd));
    }
}

void MusicTrack::Play(bool loop)
{
    if (IMusicBackEnd* backEnd = BuiltIn())
        backEnd->Play(loop);
    else if (m_Stream)
        m_Library->Play(m_Stream, loop);
}

void MusicTrack::Stop()
{
    if (IMusicBackEnd* backEnd = BuiltIn())
        backEnd->Stop();
    else if (m_Stream)
        m_Library->Stop(m_Stream);
}

// The range is mapped in signed arithmetic: an inverted range (high below low) runs downwards
// instead of wrapping around.
void MusicTrack::SetVolume(int percent)
{
    percent = ClampPercent(percent);
    // The full range keeps the percent as it is; any other maps it linearly, so low 20 and high 80
    // turn 25 into 60 * 0.25 + 20 = 35.
    if (m_Low == 0 && m_High == 100)
        m_Volume = percent;
    else
        m_Volume = static_cast<int>(static_cast<float>(m_High - m_Low) * (static_cast<float>(percent) * 0.01f) +
                                    static_cast<float>(m_Low));
    if (IMusicBackEnd* backEnd = BuiltIn())
        backEnd->SetVolume(m_Volume);
    else if (m_Stream)
        m_Library->SetStreamVolume(m_Volume);
}

void MusicTrack::ToggleMute()
{
    if (IMusicBackEnd* backEnd = BuiltIn()) {
        backEnd->ToggleMute();
    } else if (m_Stream) {
        // m_LibraryMuted records which library call this track made last, so each toggle
        // alternates between them.
        if (m_LibraryMuted)
            m_Library->UnmuteStreams();
        else
            m_Library->MuteStreams();
        m_LibraryMuted = !m_LibraryMuted;
    }
}

bool MusicTrack::IsPlaying()
{
    if (IMusicBackEnd* backEnd = BuiltIn())
        return backEnd->IsPlaying();
    return m_Stream && m_Library->IsPlaying(m_Stream);
}

float MusicTrack::GetPosition()
{
    if (IMusicBackEnd* backEnd = BuiltIn())
        return backEnd->GetPosition();
    return m_Stream ? m_Library->GetPosition(m_Stream) : 0;
}

float MusicTrack::GetDuration()
{
    if (IMusicBackEnd* backEnd = BuiltIn())
        return backEnd->GetDuration();
    return m_Stream ? m_Library->GetDuration(m_Stream) : 0;
}

void MusicTrack::Destroy()
{
    Stop();
    m_StaticSound.reset();
    m_DirectShowPlayer.reset();
    m_OggStream.reset();
    if (m_Stream) {
        m_Library->FreeStream(m_Stream);
        // Zeroed so a later Destroy on this track does not free the stream twice.
        m_Stream = 0;
    }
}
