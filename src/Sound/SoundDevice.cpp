/*
 * Owns the program's single DirectSound device. InitDirectSound starts COM, creates the device
 * through a replaceable creator, sets priority cooperation, makes a 3-D primary buffer with its
 * listener and sets the output format; ReleaseDirectSound, or a failed start, releases all of it.
 * All state lives in one function-local static reached through State(), so the getters, the
 * listener setters and the mute toggle share it. The listener is kept twice: a cached DS3DLISTENER
 * in DirectSound axes, and the scene-axis position that sounds measure their distance from.
 */
#include "Engine/Sound/SoundDevice.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/Log.h"
#include "Engine/Sound/SoundRead.h"
#include "Engine/Sound/Volume.h"

#include <utility>

namespace {

// Lives from the first State() call until exit. An empty device means DirectSound is not up.
// savedPrimaryVolume is the primary volume read at start-up, which is put back on unmute and on
// release.
struct CSoundDeviceState {
    CComHolder<IDirectSound8> device;
    CComHolder<IDirectSoundBuffer> primary;
    CComHolder<IDirectSound3DListener8> listener;
    bool comInitialised = false;
    DSCAPS caps = {};
    DS3DLISTENER listenerParameters = {};
    // Listener position in scene axes (z up), copied before SetListenerParameters exchanges the
    // axes.
    D3DVECTOR listenerScenePosition = {};
    LONG savedPrimaryVolume = 0;
    bool primaryMuted = false;
    ISoundLoadingProgressHandler* loadingHandler = nullptr;
    // Callers write these in scene axes through ListenerPosition() and ListenerVelocity().
    // SetListenerParameters exchanges y and z in place, so afterwards they hold DirectSound axes
    // and must be written again before the next call.
    D3DVECTOR listenerPosition = {};
    D3DVECTOR listenerVelocity = {};
};

CSoundDeviceState& State()
{
    static CSoundDeviceState state;
    return state;
}

// Returns hr unchanged, so a call can be wrapped inline and still tested with FAILED.
HRESULT Logged(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        LogPrint("  InitDirectSound error: %s returned %s\n", what, DXGetErrorString(hr));
    return hr;
}

void LogCaps(const DSCAPS& caps)
{
    LogPrint(" Sound device parameters:\n");
    static const std::pair<DWORD, const char*> kFlags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    for (const auto& [flag, text] : kFlags)
        if (caps.dwFlags & flag)
            LogPrint("%s", text);
    LogPrint("  supports sample rates from %u Hz to %u Hz\n", unsigned(caps.dwMinSecondarySampleRate),
             unsigned(caps.dwMaxSecondarySampleRate));
    LogPrint("  number of unallocated static buffers %u\n", unsigned(caps.dwFreeHwMixingStaticBuffers));
    LogPrint("  maximum number of static buffers %u\n", unsigned(caps.dwMaxHwMixingStaticBuffers));
    LogPrint("  number of unallocated 3-D buffers %u\n", unsigned(caps.dwFreeHw3DStaticBuffers));
    LogPrint("  maximum number of static 3-D buffers %u\n", unsigned(caps.dwMaxHw3DStaticBuffers));
    LogPrint("%s\n", GetSoundDeviceSpeakerConfig().c_str());
}

HRESULT CreatePrimaryBuffer(CSoundDeviceState& state)
{
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    // Volume control is asked for first so TogglePrimaryMute can change the primary volume. A
    // device that refuses it gets a second try without it, still keeping 3-D control for the
    // listener.
    HRESULT hr = state.device->CreateSoundBuffer(&description, state.primary.Receive(), nullptr);
    if (SUCCEEDED(hr))
        return hr;
    Logged(hr, "CreateSoundBuffer with DSBCAPS_CTRLVOLUME");
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    return Logged(state.device->CreateSoundBuffer(&description, state.primary.Receive(), nullptr), "CreateSoundBuffer");
}

// Everything after COM is up; a failure returns at once and the caller releases what exists.
HRESULT CreateDevice(CSoundDeviceState& state, HWND window, DirectSoundCreator create)
{
    DirectSoundEnumerateA(LogSoundDevice, nullptr);
    HRESULT hr = Logged(create(state.device.Receive()), "DirectSoundCreate8");
    if (FAILED(hr))
        return hr;
    // GetSoundDeviceBufferCaps goes through GetDirectSound(), so it must come after the device is
    // stored.
    state.caps = GetSoundDeviceBufferCaps();
    LogCaps(state.caps);
    // Priority level is needed before SetFormat may change the primary buffer's format below.
    if (FAILED(hr = Logged(state.device->SetCooperativeLevel(window, DSSCL_PRIORITY), "SetCooperativeLevel")))
        return hr;
    if (FAILED(hr = CreatePrimaryBuffer(state)))
        return hr;
    hr = state.primary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(state.listener.Receive()));
    if (FAILED(Logged(hr, "QueryInterface( IID_IDirectSound3DListener8 )")))
        return hr;
    // dwSize must be set for GetAllParameters. The listener's defaults then seed the cache that
    // the factor setters and SetListenerParameters write into.
    state.listenerParameters = {};
    state.listenerParameters.dwSize = sizeof state.listenerParameters;
    state.listener->GetAllParameters(&state.listenerParameters);
    state.listenerScenePosition = {};
    WAVEFORMATEX format = MakePcmFormat(2, 44100, 16);
    if (FAILED(hr = Logged(state.primary->SetFormat(&format), "SetFormat")))
        return hr;
    // Read after the format is set; this is the level TogglePrimaryMute and ReleaseInterfaces
    // restore.
    state.primary->GetVolume(&state.savedPrimaryVolume);
    state.primaryMuted = false;
    return S_OK;
}

// Works on any mix of created and empty interfaces, so it serves both a failed start (logged
// false) and ReleaseDirectSound. A muted primary gets its saved volume back before it goes.
// CoUninitialize runs only after InitDirectSound's CoInitialize succeeded, keeping the two paired.
void ReleaseInterfaces(CSoundDeviceState& state, bool logged)
{
    if (state.primary && state.primaryMuted)
        state.primary->SetVolume(state.savedPrimaryVolume);
    state.primaryMuted = false;
    if (logged)
        LogPrint(" Release g_pDSBPrimary\n");
    state.primary.Reset();
    if (logged)
        LogPrint(" Release g_pDSListener\n");
    state.listener.Reset();
    if (logged)
        LogPrint(" Release g_pDS\n");
    state.device.Reset();
    if (state.comInitialised)
        CoUninitialize();
    state.comInitialised = false;
}

using ListenerSetter = HRESULT (STDMETHODCALLTYPE IDirectSound3DListener8::*)(D3DVALUE, DWORD);

// Sets a factor at once; the factor is stored even when the listener refused it.
HRESULT SetListenerFactor(ListenerSetter set, D3DVALUE DS3DLISTENER::*stored, const char* name, float factor)
{
    CSoundDeviceState& state = State();
    if (!state.listener)
        return E_FAIL;
    // Calls the listener method that set points at, e.g. SetDistanceFactor(factor,
    // DS3D_IMMEDIATE). Without a listener, nothing is set or stored.
    HRESULT hr = (state.listener.Get()->*set)(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrint("  %s error: %s returned %s\n", name, name, DXGetErrorString(hr));
    state.listenerParameters.*stored = factor;
    return hr;
}

} // namespace

HRESULT CreateDefaultDirectSound(IDirectSound8** device) { return DirectSoundCreate8(nullptr, device, nullptr); }

// A failure leaves nothing behind, so the application's second attempt for the music starts
// from a clean state instead of overwriting live interfaces.
HRESULT InitDirectSound(HWND window, DirectSoundCreator create)
{
    CSoundDeviceState& state = State();
    // A second call while the device exists changes nothing and ignores its window and creator.
    if (state.device)
        return S_OK;
    // S_FALSE, returned when COM is already up on this thread, also counts as success and still
    // needs the CoUninitialize that ReleaseInterfaces makes.
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) {
        LogPrint("  InitDirectSound error: CoInitialize returned %s\n", DXGetErrorString(hr));
        return hr;
    }
    state.comInitialised = true;
    hr = CreateDevice(state, window, create);
    if (FAILED(hr))
        ReleaseInterfaces(state, false);
    return hr;
}

HRESULT ReleaseDirectSound()
{
    ReleaseInterfaces(State(), true);
    return 0;
}

IDirectSound8* GetDirectSound() { return State().device.Get(); }

IDirectSoundBuffer* GetPrimarySoundBuffer() { return State().primary.Get(); }

IDirectSound3DListener8* GetSoundListener() { return State().listener.Get(); }

void SetSoundLoadingProgressHandler(ISoundLoadingProgressHandler* handler) { State().loadingHandler = handler; }

ISoundLoadingProgressHandler* GetSoundLoadingProgressHandler() { return State().loadingHandler; }

HRESULT SetDistanceFactor(float factor)
{
    return SetListenerFactor(&IDirectSound3DListener8::SetDistanceFactor, &DS3DLISTENER::flDistanceFactor,
                             "SetDistanceFactor", factor);
}

HRESULT SetRolloffFactor(float factor)
{
    return SetListenerFactor(&IDirectSound3DListener8::SetRolloffFactor, &DS3DLISTENER::flRolloffFactor,
                             "SetRolloffFactor", factor);
}

// Asks the listener itself rather than the cache; returns 0 when there is no listener.
float GetDistanceFactor()
{
    CSoundDeviceState& state = State();
    if (!state.listener)
        return 0;
    float factor = 0;
    HRESULT hr = state.listener->GetDistanceFactor(&factor);
    if (FAILED(hr))
        LogPrint("  GetDistanceFactor error: GetDistanceFactor returned %s\n", DXGetErrorString(hr));
    return factor;
}

D3DVECTOR& ListenerPosition() { return State().listenerPosition; }

D3DVECTOR& ListenerVelocity() { return State().listenerVelocity; }

// front and top are changed in place, as the stored position and velocity are: y and z are
// exchanged, so a scene position (1, 2, 3) is sent as (1, 3, 2). The cache is filled before the
// listener check, so without a listener the values are kept and E_FAIL is returned.
HRESULT SetListenerParameters(D3DVECTOR& front, D3DVECTOR& top, float dopplerFactor)
{
    CSoundDeviceState& state = State();
    state.listenerScenePosition = state.listenerPosition;
    for (D3DVECTOR* vector : {&state.listenerPosition, &state.listenerVelocity, &front, &top})
        std::swap(vector->y, vector->z);
    DS3DLISTENER& parameters = state.listenerParameters;
    parameters.vPosition = state.listenerPosition;
    parameters.vVelocity = state.listenerVelocity;
    parameters.vOrientFront = front;
    parameters.vOrientTop = top;
    parameters.flDopplerFactor = dopplerFactor;
    if (!state.listener)
        return E_FAIL;
    return state.listener->SetAllParameters(&parameters, DS3D_IMMEDIATE);
}

D3DVECTOR GetListenerScenePosition() { return State().listenerScenePosition; }

DS3DLISTENER GetListenerParameters() { return State().listenerParameters; }

DSCAPS GetSoundDeviceBufferCaps()
{
    // GetCaps needs dwSize. With no device or a failed call, everything but dwSize stays zero.
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (IDirectSound8* device = GetDirectSound()) {
        HRESULT hr = device->GetCaps(&caps);
        if (FAILED(hr))
            LogPrint("  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DXGetErrorString(hr));
    }
    return caps;
}

std::string SpeakerConfigText(DWORD config)
{
    // Indexed by the speaker kind that DSSPEAKER_CONFIG extracts, in the order of the DSSPEAKER_
    // values 0 to 7. Any kind past the eight entries is reported as unknown.
    static const char* const kTexts[] = {
        "The audio is passed through directly, without being configured for speakers.",
        "The audio is played through headphones.",
        "The audio is played through a single speaker.",
        "The audio is played through quadraphonic speakers.",
        "The audio is played through stereo speakers.\n",
        "The audio is played through surround speakers.",
        "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.",
        "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.",
    };
    DWORD speakers = DSSPEAKER_CONFIG(config);
    if (speakers >= sizeof kTexts / sizeof kTexts[0])
        return "unknown speaker config";
    std::string text = kTexts[speakers];
    // Only stereo carries a geometry, and its value is the arc in degrees, e.g.
    // DSSPEAKER_GEOMETRY_WIDE adds "arc of 20 degrees." Any other geometry adds nothing.
    if (speakers == DSSPEAKER_STEREO) {
        switch (DSSPEAKER_GEOMETRY(config)) {
        case DSSPEAKER_GEOMETRY_WIDE:
        case DSSPEAKER_GEOMETRY_NARROW:
        case DSSPEAKER_GEOMETRY_MIN:
        case DSSPEAKER_GEOMETRY_MAX:
            text += "The speakers are directed over an arc of " + std::to_string(DSSPEAKER_GEOMETRY(config)) +
                    " degrees.";
            break;
        }
    }
    return text;
}

std::string GetSoundDeviceSpeakerConfig()
{
    IDirectSound8* device = GetDirectSound();
    if (!device)
        return "unknown speaker config";
    DWORD config = 0;
    HRESULT hr = device->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogPrint("  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", DXGetErrorString(hr));
        return "unknown speaker config";
    }
    return SpeakerConfigText(config);
}

void TogglePrimaryMute()
{
    CSoundDeviceState& state = State();
    if (!state.primary)
        return;
    // Unmuting writes back the volume saved at start-up. The flag flips whatever SetVolume
    // returns.
    state.primary->SetVolume(state.primaryMuted ? state.savedPrimaryVolume : kSilenceDecibels);
    state.primaryMuted = !state.primaryMuted;
}

bool IsPrimaryMuted() { return State().primaryMuted; }

// Returning TRUE lets the enumeration go on to the next device.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrint(" Sound device: %s\n", description);
    LogPrint(" Device module: %s\n", module);
    return TRUE;
}
