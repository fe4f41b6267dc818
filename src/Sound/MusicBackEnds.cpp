#include "Engine/Sound/MusicTrack.h"

#include "Engine/Sound/OggStream.h"
#include "Engine/Utils/Log.h"

namespace {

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

// The program's back ends, chosen by the item's kind (any kind but the Ogg stream and
// DirectShow is the static sound).
class CBuiltInMusicBackEnds : public IMusicBackEndFactory {
public:
    std::unique_ptr<IMusicBackEnd> Create(const MusicTrackDesc& desc) override
    {
        if (desc.kind == MusicTrackKind::kOggStream) {
            auto backEnd = std::make_unique<COggStreamBackEnd>();
            if (backEnd->Open(desc))
                return backEnd;
            return nullptr;
        }
        LogPrint("No built-in music back end of kind %u for %s\n", static_cast<unsigned>(desc.kind), desc.path.c_str());
        return nullptr;
    }
};

} // namespace

IMusicBackEndFactory& GetBuiltInMusicBackEnds()
{
    static CBuiltInMusicBackEnds backEnds;
    return backEnds;
}
