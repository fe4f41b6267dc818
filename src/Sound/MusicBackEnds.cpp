#include "Engine/Sound/MusicTrack.h"

#include "Engine/Sound/DirectShowObject.h"
#include "Engine/Sound/OggStream.h"
#include "Engine/Sound/SoundObject.h"

namespace {

// A wave item held whole in a static DirectSound buffer. It has no 3-D buffer, so it cannot be
// positioned in time: a play while it plays goes on from where it is.
class CStaticSoundBackEnd : public IMusicBackEnd {
public:
    bool Open(const MusicTrackDesc& desc)
    {
        return SUCCEEDED(m_Sound.Create(desc.resourceId, desc.path, kSoundFormatWave, false, false));
    }

    void Play(bool loop) override { m_Sound.PlayBuffer(loop); }
    void Stop() override { m_Sound.Stop(); }
    void SetVolume(int percent) override { m_Sound.SetVolume(percent); }
    void ToggleMute() override { m_Sound.ToggleMute(); }
    bool IsPlaying() override { return m_Sound.IsPlaying(); }
    float GetPosition() override { return 0; }
    float GetDuration() override { return m_Sound.GetDuration(); }

private:
    SoundObject m_Sound;
};

// Whatever the system's DirectShow filters render.
class CDirectShowBackEnd : public IMusicBackEnd {
public:
    bool Open(const MusicTrackDesc& desc) { return m_Player.Init() && m_Player.Open(desc.path); }

    void Play(bool loop) override { m_Player.Play(loop); }
    void Stop() override { m_Player.Stop(); }
    void SetVolume(int percent) override { m_Player.SetVolume(percent); }
    void ToggleMute() override { m_Player.ToggleMute(); }
    bool IsPlaying() override { return m_Player.IsPlaying(); }
    float GetPosition() override { return m_Player.GetPosition(); }
    float GetDuration() override { return m_Player.GetDuration(); }

private:
    DirectShowObject m_Player;
};

// An Ogg Vorbis item streamed through the process's DirectSound device.
class COggStreamBackEnd : public IMusicBackEnd {
public:
    bool Open(const MusicTrackDesc& desc) { return m_Stream.Init() && m_Stream.Open(desc.resourceId, desc.path); }

    void Play(bool loop) override { m_Stream.Play(loop); }
    void Stop() override { m_Stream.Stop(); }
    void SetVolume(int percent) override { m_Stream.SetVolume(percent); }
    void ToggleMute() override { m_Stream.ToggleMute(); }
    bool IsPlaying() override { return m_Stream.IsPlaying(); }
    float GetPosition() override { return m_Stream.GetPosition(); }
    float GetDuration() override { return m_Stream.GetDuration(); }

private:
    COggStream m_Stream;
};

template <class BackEnd>
std::unique_ptr<IMusicBackEnd> Opened(const MusicTrackDesc& desc)
{
    auto backEnd = std::make_unique<BackEnd>();
    if (!backEnd->Open(desc))
        return nullptr;
    return backEnd;
}

// The program's back ends, chosen by the item's kind (any kind but the Ogg stream and
// DirectShow is the static sound). A back end that fails to open is deleted at once, a static
// sound included: it leaves the list of sounds with it.
class CBuiltInMusicBackEnds : public IMusicBackEndFactory {
public:
    std::unique_ptr<IMusicBackEnd> Create(const MusicTrackDesc& desc) override
    {
        switch (desc.kind) {
        case MusicTrackKind::kOggStream:
            return Opened<COggStreamBackEnd>(desc);
        case MusicTrackKind::kDirectShow:
            return Opened<CDirectShowBackEnd>(desc);
        default:
            return Opened<CStaticSoundBackEnd>(desc);
        }
    }
};

} // namespace

IMusicBackEndFactory& GetBuiltInMusicBackEnds()
{
    static CBuiltInMusicBackEnds backEnds;
    return backEnds;
}
