#pragma once
// One playlist item of the music player with exactly one back end: a stream of the optional
// audio library when the library is in use and opens the item, otherwise the built-in back
// end of the item's kind (a static DirectSound buffer, an Ogg Vorbis stream, a DirectShow
// graph). The track maps its 0..100 volume into its own range and hides the back end behind
// one set of operations.

#include "Engine/Sound/AudioLibrary.h"

#include <cstdint>
#include <memory>
#include <string>

enum class MusicTrackKind : uint32_t {
    kStaticSound = 0, // any value but 1 and 2 counts as this one
    kOggStream = 1,
    kDirectShow = 2,
};

// Playlist entries ending exactly in "ogg" (case-sensitive) are Ogg streams, all others go to
// DirectShow.
MusicTrackKind MusicTrackKindFromPath(const std::string& path);

struct MusicTrackDesc {
    std::string path;        // a file path, or the name of an RCDATA resource
    uint32_t resourceId = 0; // 0 = none, else its low 16 bits name the RCDATA resource
    MusicTrackKind kind = MusicTrackKind::kStaticSound;
    int low = 0;    // volume played at for track volume 0
    int high = 100; // volume played at for track volume 100
};

// What a built-in back end offers its track. The back end's destructor ends its worker thread
// and releases its buffers.
class IMusicBackEnd {
public:
    virtual ~IMusicBackEnd() = default;
    virtual void Play(bool loop) = 0; // an already playing item may restart or go on
    virtual void Stop() = 0;          // and rewind to the beginning
    virtual void SetVolume(int percent) = 0;
    virtual void ToggleMute() = 0;
    virtual bool IsPlaying() = 0;
    virtual float GetPosition() = 0; // seconds
    virtual float GetDuration() = 0;
};

// Makes the built-in back end of an item's kind; none when it cannot be opened (the failure
// is logged by the back end).
class IMusicBackEndFactory {
public:
    virtual ~IMusicBackEndFactory() = default;
    virtual std::unique_ptr<IMusicBackEnd> Create(const MusicTrackDesc& desc) = 0;
};

// The program's own back ends.
IMusicBackEndFactory& GetBuiltInMusicBackEnds();

class MusicTrack {
public:
    MusicTrack() = default;
    ~MusicTrack() { Destroy(); }
    MusicTrack(const MusicTrack&) = delete;
    MusicTrack& operator=(const MusicTrack&) = delete;

    void Play(bool loop);
    void Stop();
    // Percent of the track's range; the value is clamped to 0..100 first.
    void SetVolume(int percent);
    int GetVolume() const { return m_Volume; } // after range mapping
    void SetVolumeRange(int low, int high) { m_Low = low, m_High = high; } // no immediate effect
    void ToggleMute();
    bool IsPlaying();
    float GetPosition(); // seconds
    float GetDuration();
    // Stops the track and deletes its back end; the track then has none.
    void Destroy();

    // Store the back end only. A track has one at a time; operations take them in this order.
    void SetSoundObject(std::unique_ptr<IMusicBackEnd> backEnd) { m_StaticSound = std::move(backEnd); }
    void SetDirectShowObject(std::unique_ptr<IMusicBackEnd> backEnd) { m_DirectShowPlayer = std::move(backEnd); }
    void SetOggStream(std::unique_ptr<IMusicBackEnd> backEnd) { m_OggStream = std::move(backEnd); }
    void SetStreamHandle(CAudioLibrary* library, CAudioLibrary::Stream stream) { m_Library = library, m_Stream = stream; }
    // Stores the back end in the member of the kind.
    void SetBackEnd(MusicTrackKind kind, std::unique_ptr<IMusicBackEnd> backEnd);
    bool HasBackEnd() const { return BuiltIn() || m_Stream; }

private:
    IMusicBackEnd* BuiltIn() const;

    std::unique_ptr<IMusicBackEnd> m_StaticSound;
    std::unique_ptr<IMusicBackEnd> m_DirectShowPlayer;
    std::unique_ptr<IMusicBackEnd> m_OggStream;
    CAudioLibrary* m_Library = nullptr;
    CAudioLibrary::Stream m_Stream = 0;
    bool m_LibraryMuted = false;
    int m_Low = 0;
    int m_High = 100;
    int m_Volume = 100;
};
