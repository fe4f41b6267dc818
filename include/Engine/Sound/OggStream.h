#pragma once
// One Ogg Vorbis item (an RCDATA resource or a file) played without decoding it whole: a
// worker decodes 40960-byte chunks and appends them to a looping three-second DirectSound
// stream ahead of the play cursor. An item played once ends with 0.1 s of silence; a looped
// item rewinds its decoder at the end and reads on, so the loop has no seam.
//
// Ownership: the stream owns its reader, its DirectSound stream and its worker. One lock covers
// the reader, the chunk, the state and every call into the DirectSound stream, from the worker
// and from the owner alike; the destructor ends the worker before it tears anything down.
// After ten failed fills over its life the worker ends for good: the stream then reports
// stopped and refuses to play.

#include "Engine/Sound/DirectSoundStream.h"
#include "Engine/Sound/SoundRead.h"
#include "Engine/Sound/Thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class COggStream : public CThreadImpl<COggStream> {
public:
    static constexpr DWORD kChunkBytes = 40960;
    static constexpr DWORD kRefillThreshold = 2 * kChunkBytes; // free space that starts a refill
    static constexpr int kMaxFailedFills = 10;
    static constexpr DWORD kIdleMilliseconds = 10;

    enum EState : uint32_t {
        kNone = 0,
        kStopped = 1,
        kPlayingOnce = 2,
        kEnded = 3, // the last data and the closing silence are queued
        kPlayingLooped = 4,
        kPausedOnce = 5,
        kPausedLooped = 6,
    };

    COggStream() = default;
    ~COggStream() override;

    bool Init();
    // The resource first, else the file; the buffer is made on the process's DirectSound device.
    bool Open(uint32_t resourceId, const std::string& path);

    bool Play(bool loop); // from the beginning; false without an item or once the worker has ended
    bool Stop();
    bool Pause();  // keeps the queued data and the position
    bool Resume(); // from where Pause left
    bool Fill();   // one refill step

    float GetDuration();
    float GetPosition(); // of the decoder, which runs up to the buffer's length ahead
    bool Reset();
    int GetVolume();
    bool SetVolume(int percent);
    void ToggleMute();
    bool IsPlaying();
    uint32_t GetState();
    DirectSoundStream* GetSoundStream() { return m_Stream.get(); }

    unsigned Run(); // the worker

private:
    bool IsPlayingState() const { return m_State == kPlayingOnce || m_State == kPlayingLooped; }
    void StopLocked();
    void RewindReader();
    bool HasRoom(); // more than the refill threshold is free
    void FillWhileRoom(int& failures);
    void AfterFill();

    std::recursive_mutex m_Lock;
    std::unique_ptr<COggSoundRead> m_Reader;
    std::unique_ptr<DirectSoundStream> m_Stream;
    BYTE* m_Chunk = nullptr;
    HLOCAL m_ChunkHandle = nullptr;
    uint32_t m_State = kNone;
    bool m_WorkerEnded = false;
};
