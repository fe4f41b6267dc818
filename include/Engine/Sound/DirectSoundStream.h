#pragma once
// A looping DirectSound buffer three seconds long into which a producer (the Ogg stream)
// appends PCM data behind the play cursor. The stream keeps its own write cursor and counts,
// in 64 bits, the bytes written and the bytes played since the last stop; the play cursor's
// progress is added up at every look at the cursor. Once everything written has been played
// the stream stops itself and reports ended, so a producer that ran dry never lets the buffer
// loop over stale data.
//
// Ownership: the stream owns its buffer (created on the process's device, released before it)
// and its worker thread, which looks at the play cursor every 50 ms while playing and sleeps
// otherwise; the destructor ends the worker first. One lock covers the cursors, the counts, the
// state and every buffer call, so the producer's writes, the owner's play and stop and the
// worker's end-of-data stop never interleave.

#include "Engine/Sound/Thread.h"
#include "Engine/Utils/ComHolder.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <mutex>

// Sees every block of data the stream accepts, and every rewind (a stop); called under the
// stream's lock, for tests and diagnostics.
class ISoundStreamTap {
public:
    virtual ~ISoundStreamTap() = default;
    virtual void OnWrite(const BYTE* data, DWORD size) = 0;
    virtual void OnRewind() = 0;
};

class DirectSoundStream : public CThreadImpl<DirectSoundStream> {
public:
    static constexpr DWORD kBufferSeconds = 3;
    static constexpr DWORD kPollMilliseconds = 50;
    // Focus-independent like the static sounds, so the music goes on behind other windows and in
    // wallpaper mode.
    static constexpr DWORD kBufferFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY |
                                          DSBCAPS_CTRLVOLUME | DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS;

    enum EState : uint32_t { kNone = 0, kReady = 1, kPlaying = 2, kPaused = 3 };

    DirectSoundStream() = default;
    ~DirectSoundStream() override;

    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);

    DWORD GetAvailableSize(); // free bytes ahead of the write cursor
    // Appends data at the write cursor; a block larger than the free space is refused whole.
    bool AddSoundData(const void* data, DWORD size);
    bool AddSilence(); // 0.1 s of zeros

    bool Play();  // from the current position
    bool Stop();  // stops and rewinds; false unless playing or paused
    bool Pause(); // stops where it is, keeping the data and the cursors

    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();

    bool IsPlaying();
    bool IsEnded(); // all written data was played and the stream stopped itself
    bool IsStreaming() const { return true; }
    DWORD GetBufferSize() const { return m_Caps.dwBufferBytes; }
    WAVEFORMATEX GetFormat(); // as the buffer reports it
    const DSBUFFERDESC& GetDescription() const { return m_Description; }
    IDirectSoundBuffer* GetSoundBuffer() const { return m_Buffer.Get(); }
    uint32_t GetState() { return Locked(m_State); }
    DWORD GetWriteCursor() { return Locked(m_WriteCursor); }
    uint64_t GetBytesWritten() { return Locked(m_BytesWritten); }
    uint64_t GetBytesPlayed() { return Locked(m_BytesPlayed); }

    void SetTap(ISoundStreamTap* tap);

    unsigned Run(); // the worker

protected:
    // The buffer's play cursor; tests steer it.
    virtual HRESULT ReadPlayCursor(DWORD* play);

private:
    template <class T>
    T Locked(const T& member)
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        return member;
    }

    // All below: the caller holds m_Lock.
    bool QueryPlayCursor(DWORD* play); // adds the progress and stops at the end of the data
    bool StopLocked();
    DWORD FreeBytesLocked();

    std::recursive_mutex m_Lock;
    CComHolder<IDirectSoundBuffer> m_Buffer;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Description = {};
    WAVEFORMATEX m_Format = {};
    DWORD m_WriteCursor = 0;
    DWORD m_LastPlayCursor = 0;
    int m_SavedVolume = 0;
    bool m_Muted = false;
    bool m_Ended = false;
    uint64_t m_BytesWritten = 0;
    uint64_t m_BytesPlayed = 0;
    uint32_t m_State = kNone;
    ISoundStreamTap* m_Tap = nullptr;
};
