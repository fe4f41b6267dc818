#pragma once
// The renderer's background music: a playlist of tracks driven by a small command queue that
// the main thread steps once per frame.
//
// Ownership: the application owns the one music player; the player owns its tracks, each
// track its back end, and each streaming back end its worker thread (ended and joined when the
// back end is deleted). The player owns the optional audio library and frees it after its
// tracks. The DirectSound device the streams and static sounds play on belongs to the process
// (SoundDevice.h): it is released after the player. A static sound (SoundObject.h) sits in the
// process-wide list of sounds while its track owns it, and leaves it with the track's back end.
// Nothing here holds Direct3D resources, so a device reset drops nothing. Everything runs on
// the main thread; the back ends' workers never call into the player.
//
// Every request (play, stop, next) becomes a sequence of commands; Update executes them until
// one has to wait (a fade, the end of a track). Fades run on two adjustable local clocks over
// the global frame clock. One Update goes round the playlist at most once, so a playlist whose
// items all fail to start keeps trying on later frames instead of holding the frame.

#include "Engine/Sound/AudioLibrary.h"
#include "Engine/Sound/MusicTrack.h"
#include "Engine/Utils/Timer.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

enum class MusicCommandCode : uint32_t {
    Stop = 0,          // stops the playing track
    PlayOnce = 1,      // starts the playlist item once
    PlayLooped = 2,    // starts the playlist item looping
    SetLowVolume = 4,  // playing track to the low volume
    SetHighVolume = 5, // playing track to the high volume
    FadeOut = 6,       // holds until the fade-out time has passed
    FadeIn = 7,        // holds until the fade-in time has passed
    Next = 8,          // advances the playlist, starting the next item when nothing is queued
    WaitWhilePlaying = 9,
    WaitNearEnd = 10,  // holds until the fade-out time before the track's end
    Idle = 11,         // as a state: ready for the next command
};

struct MusicCommand {
    MusicCommandCode code;
    uint32_t urgent; // 1 = urgent
};

// Commands in order of arrival. An urgent command drops the non-urgent ones queued ahead of
// it and is taken even while a fade or wait holds.
class MusicCommandQueue {
public:
    void Push(MusicCommandCode code, bool urgent);
    MusicCommandCode Pop(); // Stop when empty
    bool HasCommands() const { return !m_Commands.empty(); }
    bool IsUrgent() const { return m_Urgent; } // the front entry is urgent
    void FreeStorage();

private:
    std::deque<MusicCommand> m_Commands;
    bool m_Urgent = false;
};

struct CMusicPlayerSetup {
    std::string libraryFolder;               // where the optional audio library is looked for; empty = the program's folder
    IMusicBackEndFactory* backEnds = nullptr; // none = the program's built-in back ends
};

class CMusicPlayer {
public:
    CMusicPlayer();
    explicit CMusicPlayer(const CMusicPlayerSetup& setup);
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Opens the item (through the library when it can, else by its kind) and appends it at
    // the low end of its range; false when nothing could open it.
    bool AddTrack(MusicTrackDesc desc);
    bool AddTrackFromFile(const std::string& path, MusicTrackKind kind, int low, int high);
    // Adds the existing entries of a playlist file; false when the file gives no entry.
    bool AddTracksFromListFile(const std::string& path, int low, int high);

    void Play(bool loop, bool fade);
    void Stop(bool fade); // only while a track is waited on
    void StopNow();
    void PlayNext(bool loop, bool fade);
    // The per-frame step; call it once per frame after the first Play.
    void Update();

    void SetVolume(int percent); // the high volume; applied to the playing track at once
    void SetFadeInTime(float seconds) { m_FadeInSeconds = seconds; }
    void SetFadeOutTime(float seconds) { m_FadeOutSeconds = seconds; }
    void ToggleMute();
    // The caller passes -1 or an index below the number of tracks.
    void SetPlaylistIndex(int index) { m_PlaylistIndex = index; }
    MusicTrack* GetTrack(size_t index) const { return index < m_Tracks.size() ? m_Tracks[index].get() : nullptr; }

    MusicCommandCode GetState() const { return m_State; }
    bool IsLibraryInUse() const { return m_Library.IsInUse(); }

private:
    enum class EOpenResult { kOpened, kNotOpened, kUnreadableResource };

    EOpenResult OpenWithLibrary(const MusicTrackDesc& desc, MusicTrack& track);
    bool BeginRequest(bool loop, bool fade);
    void RunCommands();
    void Execute(MusicCommandCode code);
    void FinishWaitsAndFades();
    void Advance();
    void Start(bool loop);
    MusicTrack* PlayingTrack() const;
    bool IsWaitingOnTrack() const;
    void QueueUrgentIdle() { m_Queue.Push(MusicCommandCode::Idle, true); }
    void Queue(std::initializer_list<MusicCommandCode> codes);

    CAudioLibrary m_Library;
    IMusicBackEndFactory& m_BackEnds;
    MusicCommandQueue m_Queue;
    MusicCommandCode m_State = MusicCommandCode::Stop;
    std::vector<std::unique_ptr<MusicTrack>> m_Tracks;
    int m_PlaylistIndex = -1; // the item the next play command starts; -1 = never asked to play
    int m_PlayingIndex = -1;  // the item last started and not stopped
    bool m_Loop = false;
    bool m_Fade = false;
    CAdjustableLocalTimer m_FadeInClock;
    CAdjustableLocalTimer m_FadeOutClock;
    float m_FadeInSeconds = 1.0f;
    float m_FadeOutSeconds = 2.0f; // also the lead time of WaitNearEnd
    int m_HighVolume = 100;
    int m_LowVolume = 0;
    bool m_InUpdate = false;
};
