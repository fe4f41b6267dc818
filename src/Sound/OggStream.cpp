/*
 * Streams an Ogg item into a DirectSound buffer, decoding with a COggSoundRead into one locally
 * allocated chunk that is added to the buffer. Init allocates the chunk and Open makes the reader
 * and buffer; Play rewinds, prebuffers two chunks and wakes a worker whose Run keeps the buffer
 * topped up and notices when it runs dry or ends. The members that touch the shared state take a
 * recursive mutex, so a locked method such as Play can call Fill, which locks again. The worker
 * gives up for good after too many failed fills.
 */
#include "Engine/Sound/OggStream.h"

#include "Engine/Sound/SoundDevice.h"
#include "Engine/Utils/Log.h"

using Lock = std::lock_guard<std::recursive_mutex>;

COggStream::~COggStream()
{
    // The worker is ended before the reader and buffer it fills are released.
    EndThread();
    Lock lock(m_Lock);
    StopLocked();
    m_Reader.reset();
    m_Stream.reset();
    if (m_ChunkHandle) {
        LocalUnlock(m_ChunkHandle);
        LocalFree(m_ChunkHandle);
    }
}

bool COggStream::Init()
{
    Lock lock(m_Lock);
    // A second Init keeps the chunk already made. StopLocked leaves kNone in place, so only a
    // successful Init moves the stream out of it.
    if (m_Chunk)
        return true;
    m_ChunkHandle = LocalAlloc(LMEM_FIXED, kChunkBytes);
    if (!m_ChunkHandle) {
        LogPrint("m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_Chunk = static_cast<BYTE*>(LocalLock(m_ChunkHandle));
    if (!m_Chunk) {
        LogPrint("m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        LocalFree(m_ChunkHandle);
        m_ChunkHandle = nullptr;
        return false;
    }
    m_State = kStopped;
    return true;
}

bool COggStream::Open(uint32_t resourceId, const std::string& path)
{
    Lock lock(m_Lock);
    StopLocked();
    // The old buffer is dropped before the reader is replaced, so after a failed reader open Play
    // refuses until a later Open succeeds.
    m_Stream.reset();
    m_Reader = std::make_unique<COggSoundRead>();
    HRESULT hr = m_Reader->Open(resourceId, path);
    if (FAILED(hr)) {
        LogPrint("m_pOggStream->Open %u %s FAILED: %x\n", unsigned(resourceId), path.c_str(), unsigned(hr));
        return false;
    }
    m_Stream = std::make_unique<DirectSoundStream>();
    IDirectSound8* device = GetDirectSound();
    return device && m_Stream->Create(device, m_Reader->GetFormat());
}

// The state is set before the first fills, so an item shorter than two chunks already loops
// (or ends) as asked.
bool COggStream::Play(bool loop)
{
    Lock lock(m_Lock);
    // Needs Init, an Open that made a buffer, and a worker that has not given up.
    if (!m_Reader || !m_Stream || !m_Chunk || m_WorkerEnded)
        return false;
    if (m_State != kStopped)
        StopLocked();
    m_Reader->Reset();
    m_State = loop ? kPlayingLooped : kPlayingOnce;
    // Two fills prebuffer before the buffer starts; WakeThread then rouses a worker asleep in
    // WaitForWake.
    Fill();
    Fill();
    m_Stream->Play();
    WakeThread();
    return true;
}

bool COggStream::Stop()
{
    Lock lock(m_Lock);
    StopLocked();
    return true;
}

void COggStream::StopLocked()
{
    if (m_Stream)
        m_Stream->Stop();
    RewindReader();
    if (m_State != kNone)
        m_State = kStopped;
}

void COggStream::RewindReader()
{
    if (!m_Reader)
        return;
    HRESULT hr = m_Reader->Reset();
    if (FAILED(hr))
        LogPrint("m_pOggStream->Reset FAILED: %x\n", unsigned(hr));
}

bool COggStream::Pause()
{
    Lock lock(m_Lock);
    // Once the worker has given up, Pause does nothing; any state but looped play becomes
    // kPausedOnce.
    if (m_WorkerEnded)
        return true;
    if (m_Stream)
        m_Stream->Pause();
    m_State = m_State == kPlayingLooped ? kPausedLooped : kPausedOnce;
    return true;
}

bool COggStream::Resume()
{
    Lock lock(m_Lock);
    if (m_WorkerEnded || !m_Stream)
        return false;
    WakeThread();
    m_Stream->Play();
    m_State = m_State == kPausedLooped ? kPlayingLooped : kPlayingOnce;
    return true;
}

// Writes only while playing: a stop that came between the worker's look at the state and this
// call leaves the rewound buffer empty.
bool COggStream::Fill()
{
    Lock lock(m_Lock);
    if (!m_Reader || !m_Stream || !m_Chunk)
        return false;
    // Not playing counts as success, so FillWhileRoom adds no failure; too little room for a whole
    // chunk counts as one.
    if (!IsPlayingState())
        return true;
    if (m_Stream->GetAvailableSize() < kChunkBytes)
        return false;
    // At the end of the data a one-shot item gets silence and turns kEnded; a looping one rewinds
    // and reads from the start in this same fill.
    if (m_Reader->GetRemaining() == 0) {
        if (m_State != kPlayingLooped) {
            m_Stream->AddSilence();
            m_State = kEnded;
            return true;
        }
        m_Reader->Reset();
    }
    UINT read = 0;
    HRESULT hr = m_Reader->Read(kChunkBytes, m_Chunk, &read);
    if (FAILED(hr)) {
        LogPrint("m_pOggStream->Read FAILED: %x\n", unsigned(hr));
        return false;
    }
    return m_Stream->AddSoundData(m_Chunk, read);
}

void COggStream::FillWhileRoom(int& failures)
{
    // The lock is released before each Fill so other threads can stop or pause between chunks.
    // failures is the worker's running count, and no success resets it.
    while (failures < kMaxFailedFills && !IsThreadEnding()) {
        {
            Lock lock(m_Lock);
            if (!IsPlayingState() || !HasRoom())
                return;
        }
        if (!Fill())
            ++failures;
    }
}

// A buffer that ran dry (it stopped itself) while data remains is restarted once enough is
// queued again; any other stopped buffer means the item is over.
void COggStream::AfterFill()
{
    Lock lock(m_Lock);
    // Nothing to do while the buffer still plays, or while the item is stopped or paused.
    if ((!IsPlayingState() && m_State != kEnded) || m_Stream->IsPlaying())
        return;
    if (m_Stream->IsEnded() && m_Reader->GetRemaining() > 0) {
        DWORD queued = m_Stream->GetBufferSize() - m_Stream->GetAvailableSize();
        if (IsPlayingState() && queued > kRefillThreshold)
            m_Stream->Play();
        return;
    }
    // An ended item whose buffer has stopped, or a stopped buffer with nothing left to read, turns
    // kStopped.
    m_State = kStopped;
}

// Tops the buffer up in whole chunks whenever more than two chunks' space is free, idles 10 ms
// otherwise, and sleeps until woken while stopped or paused.
unsigned COggStream::Run()
{
    int failures = 0;
    // Only reaching kMaxFailedFills leaves the loop; the worker then marks itself ended, so Play
    // and Resume refuse and Pause does nothing.
    while (failures < kMaxFailedFills) {
        uint32_t state = GetState();
        bool playing = state == kPlayingOnce || state == kPlayingLooped;
        if (playing && HasRoom()) {
            FillWhileRoom(failures);
        } else if (playing || state == kEnded) {
            if (!SleepUnlessEnding(kIdleMilliseconds))
                return 0;
        } else if (!WaitForWake()) {
            return 0;
        }
        if (IsThreadEnding())
            return 0;
        // Runs after every fill pass, poll or wake, so a dry or finished buffer is noticed within
        // one idle period.
        AfterFill();
    }
    LogPrint("OggStream::Run NumFails >= 10\n");
    Lock lock(m_Lock);
    m_WorkerEnded = true;
    StopLocked();
    return 0;
}

bool COggStream::HasRoom()
{
    Lock lock(m_Lock);
    return m_Stream && m_Stream->GetAvailableSize() > kRefillThreshold;
}

float COggStream::GetDuration()
{
    Lock lock(m_Lock);
    return m_Reader ? m_Reader->GetDuration() : 0;
}

float COggStream::GetPosition()
{
    Lock lock(m_Lock);
    return m_Reader ? m_Reader->GetPosition() : 0;
}

bool COggStream::Reset()
{
    Lock lock(m_Lock);
    if (!m_Reader)
        return false;
    HRESULT hr = m_Reader->Reset();
    if (FAILED(hr))
        LogPrint("m_pOggStream->Reset FAILED: %x\n", unsigned(hr));
    return SUCCEEDED(hr);
}

int COggStream::GetVolume()
{
    Lock lock(m_Lock);
    return m_Stream ? m_Stream->GetVolume() : 0;
}

bool COggStream::SetVolume(int percent)
{
    Lock lock(m_Lock);
    return m_Stream && m_Stream->SetVolume(percent);
}

void COggStream::ToggleMute()
{
    Lock lock(m_Lock);
    if (m_Stream)
        m_Stream->ToggleMute();
}

bool COggStream::IsPlaying()
{
    Lock lock(m_Lock);
    // kEnded counts as playing, so an item reports play through its trailing silence until
    // AfterFill sets kStopped.
    return m_State == kPlayingOnce || m_State == kEnded || m_State == kPlayingLooped;
}

uint32_t COggStream::GetState()
{
    Lock lock(m_Lock);
    return m_State;
}
