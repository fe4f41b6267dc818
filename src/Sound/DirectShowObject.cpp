/*
 * Plays one media file through a DirectShow filter graph, with a worker thread that reacts to the
 * graph's events. Init creates the graph and its control, event, position and audio interfaces,
 * and Open renders a file into it. Play, Stop, Pause and Resume then drive the graph, and m_State
 * follows only the changes the graph accepted. The worker waits on the graph's event handle and
 * drains events under the same recursive lock the public methods take, so a completed track
 * rewinds and then stops or, when looping, runs again. A mute saves the volume percent, and later
 * SetVolume calls only replace that saved value.
 */
#include "Engine/Sound/DirectShowObject.h"

#include "Engine/Sound/Volume.h"
#include "Engine/Utils/Log.h"

#include <string>

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// A failed query is only logged; the code that uses these holders checks each one before calling
// through it.
template <class T>
void QueryGraph(IGraphBuilder* graph, REFIID iid, CComHolder<T>& holder, const char* failure)
{
    HRESULT hr = graph->QueryInterface(iid, reinterpret_cast<void**>(holder.Receive()));
    if (FAILED(hr))
        LogPrint(failure, unsigned(hr));
}

} // namespace

// Stops a playing graph, then releases everything; Release also ends the worker thread.
DirectShowObject::~DirectShowObject()
{
    if (IsPlaying())
        Stop();
    Release();
}

// Once the state has left kNone, further calls return true without rebuilding anything. COM is
// initialised at most once per object, and m_ComInitialised lets Release balance it.
bool DirectShowObject::Init()
{
    Lock lock(m_Lock);
    if (m_State != kNone)
        return true;
    if (IsThreadEnding()) {
        LogPrint("DirectShowObject::Init FAILED: the object was released\n");
        return false;
    }
    if (!m_ComInitialised)
        m_ComInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(m_GraphBuilder.Receive()));
    if (FAILED(hr)) {
        LogPrint("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", unsigned(hr));
        return false;
    }
    IGraphBuilder* graph = m_GraphBuilder.Get();
    QueryGraph(graph, IID_IMediaControl, m_MediaControl, "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n");
    QueryGraph(graph, IID_IMediaEvent, m_MediaEvent, "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n");
    QueryGraph(graph, IID_IMediaPosition, m_MediaPosition,
               "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n");
    QueryGraph(graph, IID_IBasicAudio, m_BasicAudio, "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n");
    // This handle is what the worker waits on; without it Run returns 1 at once.
    OAEVENT event = 0;
    if (m_MediaEvent && SUCCEEDED(m_MediaEvent->GetEventHandle(&event)))
        m_GraphEvent = reinterpret_cast<HANDLE>(event);
    m_State = kStopped;
    return true;
}

// The path is converted at the length it needs.
bool DirectShowObject::Open(const std::string& path)
{
    if (!m_GraphBuilder)
        return false;
    // With -1 the returned length includes the terminator, so the first call sizes the buffer
    // exactly. If it fails, the buffer is a lone terminator and RenderFile gets an empty name.
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring widePath(length > 0 ? length : 1, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &widePath[0], length);
    HRESULT hr = m_GraphBuilder->RenderFile(widePath.c_str(), nullptr);
    if (FAILED(hr)) {
        LogPrint("m_pGraphBuilder->RenderFile FAILED: %x\n", unsigned(hr));
        return false;
    }
    // Turns off automatic showing of a video window, so a file with a video stream plays without
    // opening one. Audio-only graphs simply fail the query.
    CComHolder<IVideoWindow> video;
    if (SUCCEEDED(m_GraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(video.Receive()))))
        video->put_AutoShow(OAFALSE);
    return true;
}

// A paused track starts from the beginning too.
bool DirectShowObject::Play(bool loop)
{
    Lock lock(m_Lock);
    if (!m_MediaControl)
        return false;
    // StopLocked rewinds as well as stops, which is how Play starts at 0.
    if (m_State == kPlaying || m_State == kPaused)
        StopLocked();
    // Drops events left from the previous run, such as an old completion, before the worker is
    // woken, so they cannot stop or loop the new run.
    TakeEvents(false);
    if (!RunLocked())
        return false;
    // Set only after Run succeeded and while the lock is held, so OnComplete reads the value for
    // this run.
    m_Loop = loop;
    WakeThread();
    return true;
}

// The state follows only a change the graph made.
bool DirectShowObject::ChangeGraphState(HRESULT (STDMETHODCALLTYPE IMediaControl::*change)(), const char* failure,
                                        EState state)
{
    // Calls the given IMediaControl method through the member pointer.
    HRESULT hr = (m_MediaControl.Get()->*change)();
    if (FAILED(hr)) {
        LogPrint(failure, unsigned(hr));
        return false;
    }
    m_State = state;
    return true;
}

bool DirectShowObject::RunLocked()
{
    return ChangeGraphState(&IMediaControl::Run, "m_pMediaControl->Run FAILED: %x\n", kPlaying);
}

bool DirectShowObject::Stop()
{
    Lock lock(m_Lock);
    if (!m_MediaControl)
        return false;
    if (m_State == kStopped)
        return true;
    return StopLocked();
}

bool DirectShowObject::StopLocked()
{
    if (!ChangeGraphState(&IMediaControl::Stop, "m_pMediaControl->Stop FAILED: %x\n", kStopped))
        return false;
    // Rewinding after the stop makes the next Run start at 0.
    RewindLocked();
    return true;
}

bool DirectShowObject::Pause()
{
    Lock lock(m_Lock);
    // Needs no prior state: from kStopped it also pauses the graph and records kPaused.
    return m_MediaControl &&
           ChangeGraphState(&IMediaControl::Pause, "m_pMediaControl->Pause FAILED: %x\n", kPaused);
}

// Wakes the worker as Play does, so a track resumed without a play still ends or loops.
bool DirectShowObject::Resume()
{
    Lock lock(m_Lock);
    // Runs from any state; after a stop the position is already back at 0.
    if (!m_MediaControl || !RunLocked())
        return false;
    WakeThread();
    return true;
}

bool DirectShowObject::Rewind()
{
    Lock lock(m_Lock);
    return RewindLocked();
}

bool DirectShowObject::RewindLocked()
{
    // Returns false only when there is no position interface; a failed seek is logged and the
    // result stays true.
    if (!m_MediaPosition)
        return false;
    HRESULT hr = m_MediaPosition->put_CurrentPosition(0);
    if (FAILED(hr))
        LogPrint("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", unsigned(hr));
    return true;
}

float DirectShowObject::ReadSeconds(HRESULT (STDMETHODCALLTYPE IMediaPosition::*read)(REFTIME*), const char* failure)
{
    // REFTIME is seconds as a double. A missing interface or a failed read gives 0, which callers
    // cannot tell apart from the start of a track.
    REFTIME seconds = 0;
    if (!m_MediaPosition)
        return 0;
    HRESULT hr = (m_MediaPosition.Get()->*read)(&seconds);
    if (FAILED(hr)) {
        LogPrint(failure, unsigned(hr));
        return 0;
    }
    return float(seconds);
}

float DirectShowObject::GetPosition()
{
    return ReadSeconds(&IMediaPosition::get_CurrentPosition, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n");
}

float DirectShowObject::GetDuration()
{
    return ReadSeconds(&IMediaPosition::get_Duration, "m_pMediaPosition->get_Duration FAILED: %x\n");
}

int DirectShowObject::GetVolume()
{
    if (!m_BasicAudio)
        return 0;
    // IBasicAudio volume is in hundredths of a decibel, with 0 as full level; a failed read is
    // treated as 0.
    long hundredths = 0;
    HRESULT hr = m_BasicAudio->get_Volume(&hundredths);
    if (FAILED(hr)) {
        LogPrint("m_pBasicAudio->get_Volume FAILED: %x\n", unsigned(hr));
        hundredths = 0;
    }
    return VolumeFromDecibels(hundredths);
}

// Calls through m_BasicAudio directly, so both callers check it first.
bool DirectShowObject::SetGraphVolume(long hundredths)
{
    HRESULT hr = m_BasicAudio->put_Volume(hundredths);
    if (FAILED(hr))
        LogPrint("m_pBasicAudio->put_Volume FAILED: %x\n", unsigned(hr));
    return SUCCEEDED(hr);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_BasicAudio)
        return false;
    if (m_Muted) {
        m_SavedVolume = percent;
        return true;
    }
    return SetGraphVolume(VolumeToDecibels(percent));
}

// Muting saves the current percent read back from the graph and then sets kSilenceDecibels.
// Unmuting clears the flag first and applies the saved percent, which SetVolume may have replaced
// in the meantime.
void DirectShowObject::ToggleMute()
{
    if (!m_Muted) {
        m_SavedVolume = GetVolume();
        if (m_BasicAudio)
            SetGraphVolume(kSilenceDecibels);
        m_Muted = true;
    } else {
        m_Muted = false;
        if (m_BasicAudio)
            SetGraphVolume(VolumeToDecibels(m_SavedVolume));
    }
}

bool DirectShowObject::IsPlaying() { return GetState() == kPlaying; }

// Read under the lock because the worker changes m_State while it handles events.
uint32_t DirectShowObject::GetState()
{
    Lock lock(m_Lock);
    return m_State;
}

// The worker is joined before anything it uses goes; a graph still running is stopped first.
void DirectShowObject::Release()
{
    // EndThread comes before taking the lock. The worker takes m_Lock for each batch of events, so
    // joining it while this thread holds the lock could wait forever.
    EndThread();
    Lock lock(m_Lock);
    // Only a running or paused graph is stopped. Every interface is then released before
    // CoUninitialize, so none outlives COM on this thread.
    if (m_MediaControl && (m_State == kPlaying || m_State == kPaused))
        m_MediaControl->Stop();
    m_BasicAudio.Reset();
    m_MediaPosition.Reset();
    m_MediaEvent.Reset();
    m_MediaControl.Reset();
    m_GraphBuilder.Reset();
    m_GraphEvent = nullptr;
    m_State = kNone;
    if (m_ComInitialised)
        CoUninitialize();
    m_ComInitialised = false;
}

// ---- Worker ----

unsigned DirectShowObject::Run()
{
    if (!m_GraphEvent)
        return 1;
    // The worker initialises COM for its own thread in the multithreaded apartment, and undoes it
    // only if that succeeded.
    bool comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    HANDLE handles[] = {GetEndEvent(), m_GraphEvent};
    unsigned result = 0;
    // Index 0 is the end event and index 1 the graph's. Any result but the graph event, including
    // the end event or a failed wait, leaves the loop with result 0.
    while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        Lock lock(m_Lock);
        // A GetEvent failure stops the worker with result 1.
        if (!TakeEvents(true)) {
            result = 1;
            break;
        }
    }
    if (comInitialised)
        CoUninitialize();
    return result;
}

// Without handling (Play), the events are only dropped.
bool DirectShowObject::TakeEvents(bool handle)
{
    // A zero timeout keeps GetEvent from blocking, so the loop empties the queue and returns once
    // E_ABORT reports it empty.
    if (!m_MediaEvent)
        return true;
    for (;;) {
        long code = 0;
        LONG_PTR first = 0, second = 0;
        HRESULT hr = m_MediaEvent->GetEvent(&code, &first, &second, 0);
        if (hr == E_ABORT)
            return true; // nothing left
        if (FAILED(hr)) {
            LogPrint("m_pMediaEvent->GetEvent FAILED: %x\n", unsigned(hr));
            return false;
        }
        // Each event's parameters are freed as soon as it is fetched, including when events are
        // only dropped.
        m_MediaEvent->FreeEventParams(code, first, second);
        if (!handle)
            continue;
        if (code == EC_COMPLETE) {
            OnComplete();
        } else if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_ERRORABORTEX) {
            // The graph gave up on the file: the track has ended, whether or not it loops.
            LogPrint("DirectShowObject: the graph aborted the track: event %x, result %x\n", unsigned(code),
                     unsigned(first));
            // For these codes the first parameter is the HRESULT logged above. The stop also
            // rewinds, and a track already stopped is left as it is.
            if (m_State != kStopped)
                StopLocked();
        }
    }
}

// Back to the start: a looping track plays on from there, any other one stops. The loop goes
// through a stop because a graph keeps reporting its end position after a completion until it
// is stopped (Wine's does), which would leave a looping track at its end for good.
void DirectShowObject::OnComplete()
{
    // With no control interface, or when already stopped, only the position goes back to 0.
    if (!m_MediaControl || m_State == kStopped) {
        RewindLocked();
        return;
    }
    // Read before StopLocked, which sets kStopped. Only a looping track that was playing runs
    // again, from 0; a paused or non-looping track stays stopped.
    bool again = m_Loop && m_State == kPlaying;
    if (StopLocked() && again)
        RunLocked();
}
