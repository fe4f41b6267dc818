#pragma once
// One media file played through a DirectShow filter graph: whatever the system's filters can
// render (under Wine: what GStreamer's base and good plug-ins decode, WAV and Ogg among them).
// A worker waits for the graph's completion events and either plays the file again (looping)
// or stops and rewinds it.
//
// Ownership: the object owns its graph with the control, position, event and audio interfaces,
// and its worker; Release (and the destructor) ends the worker, joining it, before it releases
// the interfaces in reverse order, and then ends its own use of COM on the thread. Release is
// final: the worker is gone, so Init refuses afterwards. A Direct3D device reset drops nothing.
//
// Threads: the owner (the main thread) plays, stops, pauses and resumes; the worker waits on
// the graph's event handle beside the end event and takes the events with GetEvent. One lock
// covers the state, the loop flag and every run, stop and rewind of the graph, from either
// side, so the worker's end-of-track stop and the owner's play or stop never interleave. Play
// drops completions still queued from before it, so a stale one cannot stop the new play.

#include "Engine/Sound/Thread.h"
#include "Engine/Utils/ComHolder.h"

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <mutex>
#include <string>

class DirectShowObject : public CThreadImpl<DirectShowObject> {
public:
    enum EState : uint32_t { kNone = 0, kStopped = 1, kPlaying = 2, kPaused = 3 };

    DirectShowObject() = default;
    ~DirectShowObject() override;

    bool Init(); // the graph; true at once when there is one
    // Renders the file (a path in the ANSI code page); a video stream opens no window.
    bool Open(const std::string& path);
    bool Play(bool loop); // from the beginning, also when playing
    bool Stop();          // and rewind
    bool Pause();
    bool Resume();
    bool Rewind();
    float GetPosition(); // seconds; 0 without the position interface
    float GetDuration();
    int GetVolume(); // percent
    bool SetVolume(int percent);
    void ToggleMute();
    bool IsPlaying();
    uint32_t GetState();
    void Release();

    unsigned Run(); // the worker

private:
    // These and all ...Locked: the caller holds m_Lock.
    bool ChangeGraphState(HRESULT (STDMETHODCALLTYPE IMediaControl::*change)(), const char* failure, EState state);
    bool RunLocked();
    bool StopLocked();
    bool RewindLocked();
    // Takes every queued event; false when taking them fails.
    bool TakeEvents(bool handle);
    void OnComplete();
    bool SetGraphVolume(long hundredths); // logs a failure
    float ReadSeconds(HRESULT (STDMETHODCALLTYPE IMediaPosition::*read)(REFTIME*), const char* failure);

    std::recursive_mutex m_Lock;
    CComHolder<IGraphBuilder> m_GraphBuilder;
    CComHolder<IMediaControl> m_MediaControl;
    CComHolder<IMediaPosition> m_MediaPosition;
    CComHolder<IMediaEvent> m_MediaEvent;
    CComHolder<IBasicAudio> m_BasicAudio;
    HANDLE m_GraphEvent = nullptr; // the graph's, signalled while events are queued
    int m_SavedVolume = 0;
    bool m_Muted = false;
    bool m_Loop = false;
    uint32_t m_State = kNone;
    bool m_ComInitialised = false;
};
