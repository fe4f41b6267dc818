/*
 * Streams PCM data through one looping DirectSound buffer used as a ring. Callers ask for free
 * space and append data at m_WriteCursor while the play cursor chases it. Each play-cursor query
 * advances counters of written and played bytes; once everything written has been played, the
 * stream stops itself and marks m_Ended. A worker thread polls while playing so this end is
 * noticed without any caller, and waits until Play wakes it. All state sits under one recursive
 * lock, and a stop rewinds the buffer and zeroes every counter, so a new run writes from offset 0.
 */
#include "Engine/Sound/DirectSoundStream.h"

#include "Engine/Sound/Volume.h"
#include "Engine/Utils/Log.h"

#include <cstdlib>
#include <cstring>

using Lock = std::lock_guard<std::recursive_mutex>;

DirectSoundStream::~DirectSoundStream() { EndThread(); }

// m_Format is kept as a member because the description's lpwfxFormat points at it. The requested
// size is kBufferSeconds of data at the format's byte rate; 44.1 kHz 16-bit stereo runs at 176400
// bytes per second.
bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    Lock lock(m_Lock);
    if (!device)
        return false;
    m_Format = format;
    m_Description = {};
    m_Description.dwSize = sizeof m_Description;
    m_Description.dwFlags = kBufferFlags;
    m_Description.dwBufferBytes = kBufferSeconds * format.nAvgBytesPerSec;
    m_Description.lpwfxFormat = &m_Format;
    HRESULT hr = device->CreateSoundBuffer(&m_Description, m_Buffer.Receive(), nullptr);
    if (FAILED(hr)) {
        LogPrint("pDirectSound->CreateSoundBuffer FAILED: %x\n", unsigned(hr));
        return false;
    }
    // The size DirectSound reports back is the one every modulo below uses.
    m_Caps = {};
    m_Caps.dwSize = sizeof m_Caps;
    hr = m_Buffer->GetCaps(&m_Caps);
    if (FAILED(hr) || m_Caps.dwBufferBytes == 0) {
        LogPrint("m_pSoundBuffer->GetCaps FAILED: %x\n", unsigned(hr));
        m_Buffer.Reset(); // all cursor arithmetic needs the buffer's size
        return false;
    }
    m_State = kReady;
    return true;
}

HRESULT DirectSoundStream::ReadPlayCursor(DWORD* play) { return m_Buffer->GetCurrentPosition(play, nullptr); }

// The step is taken modulo the buffer size so wrap-around still counts forward, e.g. size 1000,
// last cursor 900, new cursor 100 adds 200. Progress is counted only while playing.
bool DirectSoundStream::QueryPlayCursor(DWORD* play)
{
    HRESULT hr = ReadPlayCursor(play);
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", unsigned(hr));
        return false;
    }
    if (m_State != kPlaying)
        return true;
    DWORD size = m_Caps.dwBufferBytes;
    m_BytesPlayed += (*play + size - m_LastPlayCursor) % size;
    m_LastPlayCursor = *play;
    // Once played bytes reach written ones the stream ends. StopLocked resets the cursors and
    // counters, and the cursor handed back is 0 to match.
    if (!m_Ended && m_BytesPlayed >= m_BytesWritten) {
        m_Ended = true;
        StopLocked();
        *play = 0;
    }
    return true;
}

// Free space runs forward from the write cursor to the play cursor. With size 1000, write 300 and
// play 100 leave 800; write 100 and play 300 leave 200. No buffer or a failed query gives 0. With
// equal cursors the signed difference treats played beyond written as empty.
DWORD DirectSoundStream::FreeBytesLocked()
{
    DWORD play = 0;
    if (!m_Buffer || !QueryPlayCursor(&play))
        return 0;
    DWORD size = m_Caps.dwBufferBytes;
    if (play < m_WriteCursor)
        return size - (m_WriteCursor - play);
    if (m_WriteCursor < play)
        return play - m_WriteCursor;
    // Equal cursors: empty, unless a whole buffer is queued.
    return static_cast<int64_t>(m_BytesWritten - m_BytesPlayed) >= static_cast<int64_t>(size) ? 0 : size;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    Lock lock(m_Lock);
    return FreeBytesLocked();
}

bool DirectSoundStream::AddSoundData(const void* data, DWORD size)
{
    Lock lock(m_Lock);
    if (!m_Buffer || !data || size == 0)
        return false;
    // Data larger than the free space is refused whole, never split.
    if (size > FreeBytesLocked()) {
        LogPrint("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0, secondSize = 0;
    // Lock hands back a second region when the range wraps past the end of the buffer; otherwise
    // second stays null.
    HRESULT hr = m_Buffer->Lock(m_WriteCursor, size, &first, &firstSize, &second, &secondSize, 0);
    // A lost buffer is restored and locked again, this time at DirectSound's own write cursor
    // rather than m_WriteCursor.
    if (hr == DSERR_BUFFERLOST) {
        m_Buffer->Restore();
        hr = m_Buffer->Lock(0, size, &first, &firstSize, &second, &secondSize, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->Lock FAILED: %x\n", unsigned(hr));
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // Both copies are clamped to the requested size, so a region larger than the data never reads
    // past its end.
    firstSize = firstSize < size ? firstSize : size;
    memcpy(first, bytes, firstSize);
    if (second)
        memcpy(second, bytes + firstSize, secondSize < size - firstSize ? secondSize : size - firstSize);
    hr = m_Buffer->Unlock(first, firstSize, second, secondSize);
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->Unlock FAILED: %x\n", unsigned(hr));
        return false;
    }
    // The counters advance by the full size only after a successful unlock, and the tap sees the
    // same bytes.
    m_BytesWritten += size;
    m_WriteCursor = (m_WriteCursor + size) % m_Caps.dwBufferBytes;
    if (m_Tap)
        m_Tap->OnWrite(bytes, size);
    return true;
}

// Writes 0.1 s of zeros at the format's byte rate, e.g. 176400 bytes per second gives 17640 bytes.
// calloc gets at least 1 byte, so a zero size still allocates. The result is false only when
// allocation fails; AddSoundData's result is not passed on.
bool DirectSoundStream::AddSilence()
{
    Lock lock(m_Lock);
    DWORD size = static_cast<DWORD>(static_cast<float>(m_Format.nAvgBytesPerSec) * 0.1f);
    void* zeros = calloc(size ? size : 1, 1);
    if (!zeros) {
        LogPrint("AddSilence::malloc FAILED\n");
        return false;
    }
    AddSoundData(zeros, size);
    free(zeros);
    return true;
}

bool DirectSoundStream::Play()
{
    Lock lock(m_Lock);
    if (!m_Buffer) {
        LogPrint("DirectSoundStream == Can't play!\n");
        return false;
    }
    // The buffer plays as a loop because it is used as a ring. Clearing m_Ended and waking the
    // worker lets this run be watched for its end.
    HRESULT hr = m_Buffer->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->Play FAILED: %x\n", unsigned(hr));
        return false;
    }
    m_Ended = false;
    m_State = kPlaying;
    WakeThread();
    return true;
}

bool DirectSoundStream::Stop()
{
    Lock lock(m_Lock);
    return StopLocked();
}

bool DirectSoundStream::StopLocked()
{
    // Only a playing or paused stream stops; anything else returns false. Afterwards the position
    // and every counter are 0 and the tap is told to rewind, so the next data goes to the start of
    // the buffer.
    if (!m_Buffer || (m_State != kPlaying && m_State != kPaused))
        return false;
    HRESULT hr = m_Buffer->Stop();
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->Stop FAILED: %x\n", unsigned(hr));
        return false;
    }
    hr = m_Buffer->SetCurrentPosition(0);
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", unsigned(hr));
        return false;
    }
    m_WriteCursor = 0;
    m_LastPlayCursor = 0;
    m_BytesWritten = 0;
    m_BytesPlayed = 0;
    m_State = kReady;
    if (m_Tap)
        m_Tap->OnRewind();
    return true;
}

// The progress up to the stop is counted; a stream whose data had all been played ends instead.
bool DirectSoundStream::Pause()
{
    Lock lock(m_Lock);
    if (!m_Buffer || m_State != kPlaying)
        return false;
    HRESULT hr = m_Buffer->Stop();
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->Stop FAILED: %x\n", unsigned(hr));
        return false;
    }
    DWORD play = 0;
    // Counting the progress can itself end the stream, which leaves it kReady and makes Pause
    // return false.
    QueryPlayCursor(&play);
    if (m_State != kPlaying)
        return false;
    m_State = kPaused;
    return true;
}

bool DirectSoundStream::SetVolume(int percent)
{
    Lock lock(m_Lock);
    if (!m_Buffer)
        return false;
    if (m_Muted) {
        m_SavedVolume = percent;
        return true;
    }
    HRESULT hr = m_Buffer->SetVolume(VolumeToDecibels(percent));
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume()
{
    Lock lock(m_Lock);
    LONG volume = 0;
    if (!m_Buffer)
        return 0;
    HRESULT hr = m_Buffer->GetVolume(&volume);
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->GetVolume FAILED: %x\n", unsigned(hr));
        return 0;
    }
    return VolumeFromDecibels(volume);
}

// Muting saves the buffer's current percent first; the recursive lock lets GetVolume lock again.
// The flag flips even when there is no buffer.
void DirectSoundStream::ToggleMute()
{
    Lock lock(m_Lock);
    LONG volume;
    if (!m_Muted) {
        m_SavedVolume = GetVolume();
        volume = kSilenceDecibels;
    } else {
        volume = VolumeToDecibels(m_SavedVolume);
    }
    m_Muted = !m_Muted;
    if (m_Buffer) {
        HRESULT hr = m_Buffer->SetVolume(volume);
        if (FAILED(hr))
            LogPrint("m_pSoundBuffer->SetVolume FAILED: %x\n", unsigned(hr));
    }
}

bool DirectSoundStream::IsPlaying()
{
    Lock lock(m_Lock);
    return m_Buffer && m_State == kPlaying;
}

bool DirectSoundStream::IsEnded()
{
    Lock lock(m_Lock);
    // Play clears m_Ended, so this reports only an end that no later Play has followed.
    return m_Ended && !(m_Buffer && m_State == kPlaying);
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
    Lock lock(m_Lock);
    WAVEFORMATEX format = {};
    if (!m_Buffer)
        return format;
    HRESULT hr = m_Buffer->GetFormat(&format, sizeof format, nullptr);
    if (FAILED(hr)) {
        LogPrint("m_pSoundBuffer->GetFormat FAILED: %x\n", unsigned(hr));
        format = {};
    }
    return format;
}

void DirectSoundStream::SetTap(ISoundStreamTap* tap)
{
    Lock lock(m_Lock);
    m_Tap = tap;
}

// Looks at the play cursor every poll while playing, which adds up the progress and stops the
// buffer once the written data has been played; sleeps while not playing.
unsigned DirectSoundStream::Run()
{
    {
        Lock lock(m_Lock);
        // Without a buffer the worker returns 1 at once.
        if (!m_Buffer)
            return 1;
    }
    for (;;) {
        bool playing;
        {
            Lock lock(m_Lock);
            DWORD play;
            if (m_Buffer && m_State == kPlaying)
                QueryPlayCursor(&play);
            playing = m_Buffer && m_State == kPlaying;
        }
        if (!playing) {
            // A false return means the thread is ending, and the worker returns 0; the poll sleep
            // below works the same way.
            if (!WaitForWake())
                return 0;
            continue;
        }
        if (!SleepUnlessEnding(kPollMilliseconds))
            return 0;
    }
}
