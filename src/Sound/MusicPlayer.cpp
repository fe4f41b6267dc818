/*
 * Plays a playlist of tracks by turning each request into a queue of small commands that a
 * per-frame Update works through. Play, Stop, StopNow and PlayNext call QueueUrgentIdle and then
 * queue a sequence of volume, start, fade, wait and advance steps. RunCommands executes commands
 * until the queue is empty or one leaves a wait or fade in m_State, and FinishWaitsAndFades ends
 * that state from the clocks or the track position. An urgent command cuts the queue and breaks
 * into a running wait. Tracks open through the audio library when it is in use, otherwise through
 * a back end built from the description.
 */
#include "Engine/Sound/MusicPlayer.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/StringList.h"

using Code = MusicCommandCode;

// An urgent push drops non-urgent commands from the front until an urgent one is there. The loop
// always ends because the command just pushed is urgent. Example: [FadeIn, WaitNearEnd] plus an
// urgent Idle leaves [Idle].
void MusicCommandQueue::Push(MusicCommandCode code, bool urgent)
{
    m_Commands.push_back({code, urgent ? 1u : 0u});
    if (!urgent)
        return;
    while (!m_Commands.front().urgent)
        m_Commands.pop_front();
    m_Urgent = true;
}

// An empty queue yields Stop. m_Urgent is recomputed from the new front, so the flag stays set
// only while an urgent command is next.
MusicCommandCode MusicCommandQueue::Pop()
{
    if (m_Commands.empty())
        return Code::Stop;
    MusicCommandCode code = m_Commands.front().code;
    m_Commands.pop_front();
    m_Urgent = !m_Commands.empty() && m_Commands.front().urgent;
    return code;
}

void MusicCommandQueue::FreeStorage()
{
    std::deque<MusicCommand>().swap(m_Commands);
    m_Urgent = false;
}

CMusicPlayer::CMusicPlayer() : CMusicPlayer(CMusicPlayerSetup{}) {}

CMusicPlayer::CMusicPlayer(const CMusicPlayerSetup& setup)
    : m_Library(setup.libraryFolder),
      m_BackEnds(setup.backEnds ? *setup.backEnds : GetBuiltInMusicBackEnds()),
      m_FadeInClock(GetGlobalTimer()),
      m_FadeOutClock(GetGlobalTimer())
{
}

// The tracks go before the library they may stream from (the last member to end).
CMusicPlayer::~CMusicPlayer()
{
    // Stops a track the player is still waiting on before each track releases its back end or
    // stream.
    Stop(false);
    for (auto& track : m_Tracks)
        track->Destroy();
    m_Tracks.clear();
    m_Queue.FreeStorage();
}

// ---- Playlist ----

bool CMusicPlayer::AddTrack(MusicTrackDesc desc)
{
    // A resource that is found but cannot be read rejects the description without trying a back
    // end. Any other library failure, or a library not in use, falls back to m_BackEnds.
    auto track = std::make_unique<MusicTrack>();
    EOpenResult opened = m_Library.IsInUse() ? OpenWithLibrary(desc, *track) : EOpenResult::kNotOpened;
    if (opened == EOpenResult::kUnreadableResource)
        return false;
    if (opened == EOpenResult::kNotOpened) {
        std::unique_ptr<IMusicBackEnd> backEnd = m_BackEnds.Create(desc);
        if (!backEnd)
            return false;
        track->SetBackEnd(desc.kind, std::move(backEnd));
    }
    track->SetVolumeRange(desc.low, desc.high);
    // Every track starts at percent 0, the low end of its own range.
    track->SetVolume(0);
    m_Tracks.push_back(std::move(track));
    return true;
}

// A resource of the program is streamed in place from its image, which stays mapped for the
// life of the stream; anything else is opened as a file.
CMusicPlayer::EOpenResult CMusicPlayer::OpenWithLibrary(const MusicTrackDesc& desc, MusicTrack& track)
{
    // A nonzero resourceId names the resource by its low 16 bits; otherwise the path itself is
    // tried as a resource name. A resource whose memory stream fails still falls back to opening
    // desc.path as a file.
    LPCSTR name = desc.resourceId ? MAKEINTRESOURCEA(desc.resourceId & 0xFFFF) : desc.path.c_str();
    CAudioLibrary::Stream stream = 0;
    if (HRSRC resource = FindResourceA(nullptr, name, RT_RCDATA)) {
        HGLOBAL loaded = LoadResource(nullptr, resource);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data) {
            LogPrint("  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            return EOpenResult::kUnreadableResource;
        }
        stream = m_Library.CreateStreamFromMemory(data, SizeofResource(nullptr, resource));
    }
    if (!stream)
        stream = m_Library.CreateStreamFromFile(desc.path);
    if (!stream) {
        LogPrint("BASS_StreamCreateFile FAILED with error: %d!\n", m_Library.GetErrorCode());
        return EOpenResult::kNotOpened;
    }
    track.SetStreamHandle(&m_Library, stream);
    return EOpenResult::kOpened;
}

bool CMusicPlayer::AddTrackFromFile(const std::string& path, MusicTrackKind kind, int low, int high)
{
    return AddTrack({path, 0, kind, low, high});
}

bool CMusicPlayer::AddTracksFromListFile(const std::string& path, int low, int high)
{
    StringList entries;
    if (!LoadPlaylistFile(entries, path))
        return false;
    // Each entry's kind comes from its extension. Entries that fail to add are skipped, so true
    // means only that the list file loaded.
    for (size_t i = 0; i < entries.Count(); ++i) {
        std::string entry = entries.Get(i);
        AddTrack({entry, 0, MusicTrackKindFromPath(entry), low, high});
    }
    return true;
}

// ---- Requests ----

void CMusicPlayer::Queue(std::initializer_list<MusicCommandCode> codes)
{
    for (MusicCommandCode code : codes)
        m_Queue.Push(code, false);
}

// Only these two waits count as busy with a track; a fade or Idle between commands does not, so
// Stop does nothing then.
bool CMusicPlayer::IsWaitingOnTrack() const { return m_State == Code::WaitWhilePlaying || m_State == Code::WaitNearEnd; }

MusicTrack* CMusicPlayer::PlayingTrack() const { return m_PlayingIndex < 0 ? nullptr : GetTrack(m_PlayingIndex); }

// Without tracks a request only runs Update, which does nothing before the first start.
bool CMusicPlayer::BeginRequest(bool loop, bool fade)
{
    if (m_Tracks.empty()) {
        Update();
        return false;
    }
    if (m_PlaylistIndex == -1)
        m_PlaylistIndex = 0;
    m_Loop = loop;
    m_Fade = fade;
    return true;
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    if (!BeginRequest(loop, fade))
        return;
    // Read before anything is queued, so the check sees the wait left by the previous request.
    bool waiting = IsWaitingOnTrack();
    QueueUrgentIdle();
    Code start = loop ? Code::PlayLooped : Code::PlayOnce;
    if (fade) {
        if (waiting)
            Queue({Code::FadeOut, Code::SetLowVolume, Code::Stop});
        // A one-shot track fades in, holds until it is within m_FadeOutSeconds of its end, then
        // fades out, stops and advances.
        Queue({Code::SetLowVolume, start, Code::FadeIn, Code::SetHighVolume, Code::WaitNearEnd});
        if (!loop)
            Queue({Code::FadeOut, Code::SetLowVolume, Code::Stop, Code::Next});
    } else {
        if (waiting)
            Queue({Code::Stop});
        // Without fade, a one-shot track is waited on until it stops, then the player advances; a
        // looping track is left playing with nothing queued after it.
        Queue({Code::SetLowVolume, start, Code::SetHighVolume});
        if (!loop)
            Queue({Code::WaitWhilePlaying, Code::Stop, Code::Next});
    }
    Update();
}

// A looping track that the player no longer waits on (started without fade) keeps playing;
// the destructor stops it.
void CMusicPlayer::Stop(bool fade)
{
    if (!IsWaitingOnTrack())
        return;
    QueueUrgentIdle();
    if (fade)
        Queue({Code::FadeOut, Code::SetLowVolume});
    Queue({Code::Stop});
    Update();
}

void CMusicPlayer::StopNow()
{
    if (IsWaitingOnTrack()) {
        QueueUrgentIdle();
        Queue({Code::Stop});
        Update();
    }
    m_FadeInClock.SetTime(0);
}

void CMusicPlayer::PlayNext(bool loop, bool fade)
{
    if (!BeginRequest(loop, fade))
        return;
    QueueUrgentIdle();
    MusicTrack* current = GetTrack(m_PlaylistIndex);
    // Stop runs before Next is queued, so the current track fades or stops ahead of the advance,
    // using the fade mode just set.
    if (current && current->IsPlaying())
        Stop(m_Fade);
    Queue({Code::Next});
    Update();
}

void CMusicPlayer::SetVolume(int percent)
{
    // Becomes the target of later SetHighVolume steps and fades, and goes straight to the playing
    // track, even in the middle of a fade.
    m_HighVolume = percent;
    if (MusicTrack* track = PlayingTrack())
        track->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    for (auto& track : m_Tracks)
        track->ToggleMute();
}

// ---- The per-frame step ----

// Play, called from Next inside the loop, only queues: the running loop takes the new
// sequence, and its wait ends the frame. So one Update goes round the playlist at most once.
void CMusicPlayer::Update()
{
    if (m_PlaylistIndex == -1 || m_InUpdate)
        return;
    m_InUpdate = true;
    RunCommands();
    FinishWaitsAndFades();
    m_InUpdate = false;
}

void CMusicPlayer::RunCommands()
{
    for (;;) {
        // Urgent commands run whatever the state. Otherwise a held state returns at once; a
        // WaitWhilePlaying whose track stopped turns Idle here, but its next command waits for the
        // next Update.
        if (!m_Queue.IsUrgent()) {
            if (m_State != Code::Idle) {
                MusicTrack* track = PlayingTrack();
                if (m_State == Code::WaitWhilePlaying && !(track && track->IsPlaying()))
                    m_State = Code::Idle;
                return;
            }
            if (!m_Queue.HasCommands())
                return;
        }
        Execute(m_Queue.Pop());
    }
}

void CMusicPlayer::Execute(MusicCommandCode code)
{
    // Commands that finish at once set Idle again; fades and waits keep the state for
    // FinishWaitsAndFades or RunCommands to end.
    m_State = code;
    MusicTrack* track = PlayingTrack();
    switch (code) {
    case Code::Stop:
        if (track)
            track->Stop();
        m_PlayingIndex = -1;
        m_State = Code::Idle;
        break;
    case Code::PlayOnce:
    case Code::PlayLooped:
        Start(code == Code::PlayLooped);
        m_State = Code::Idle;
        break;
    case Code::SetLowVolume:
    case Code::SetHighVolume:
        if (track)
            track->SetVolume(code == Code::SetLowVolume ? m_LowVolume : m_HighVolume);
        m_State = Code::Idle;
        break;
    case Code::FadeOut:
        m_FadeOutClock.SetTime(0);
        break;
    case Code::FadeIn:
        m_FadeInClock.SetTime(0);
        break;
    case Code::Next:
        Advance();
        break;
    default: // the waits and Idle hold the state
        break;
    }
}

// A different item still playing (a looping track the player no longer waits on, left by
// PlayNext or a new Play) is stopped first, so two items never sound at once.
void CMusicPlayer::Start(bool loop)
{
    MusicTrack* previous = PlayingTrack();
    m_PlayingIndex = m_PlaylistIndex;
    MusicTrack* track = PlayingTrack();
    if (previous && previous != track)
        previous->Stop();
    if (track)
        track->Play(loop);
}

void CMusicPlayer::Advance()
{
    // Wraps past the last track: with 3 tracks, index 2 becomes 0.
    if (++m_PlaylistIndex >= static_cast<int>(m_Tracks.size()))
        m_PlaylistIndex = 0;
    // With nothing queued, Play queues the same loop and fade mode for the new track, and the
    // running RunCommands loop goes on with it.
    if (m_Queue.HasCommands())
        m_State = Code::Idle;
    else
        Play(m_Loop, m_Fade);
}

// A wait or fade that completes here lets the next command run one frame later.
void CMusicPlayer::FinishWaitsAndFades()
{
    MusicTrack* track = PlayingTrack();
    // Linear blend from m_LowVolume at e = 0 to m_HighVolume at e = 1: low 0 and high 80 at e =
    // 0.25 give 20.
    auto mix = [this](float e) {
        return static_cast<int>((1.0f - e) * static_cast<float>(m_LowVolume) + e * static_cast<float>(m_HighVolume));
    };
    switch (m_State) {
    case Code::WaitNearEnd:
        // A 180 s track with a 3 s fade ends the wait after 177 s.
        if (!track || !track->IsPlaying() || track->GetPosition() > track->GetDuration() - m_FadeOutSeconds)
            m_State = Code::Idle;
        break;
    case Code::FadeIn: {
        double t = m_FadeInClock.GetTime();
        if (t >= m_FadeInSeconds)
            m_State = Code::Idle;
        else if (track)
            track->SetVolume(mix(static_cast<float>(t / m_FadeInSeconds)));
        break;
    }
    case Code::FadeOut: {
        double t = m_FadeOutClock.GetTime();
        if (t >= m_FadeOutSeconds)
            m_State = Code::Idle;
        else if (track)
            track->SetVolume(mix(1.0f - static_cast<float>(t / m_FadeOutSeconds)));
        break;
    }
    default:
        break;
    }
}
