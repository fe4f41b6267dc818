#pragma once
// The process's one DirectSound 8 device, its primary buffer in the fixed output format
// (PCM, 2 channels, 44100 Hz, 16 bits) and the 3-D listener that the static 3-D sounds are
// heard by.
//
// Ownership: InitDirectSound creates the device, the primary buffer and the listener (all or
// nothing: a failed call leaves none of them); ReleaseDirectSound releases them. Static sounds
// and streams create their own buffers on the device and must release them before it. A
// Direct3D device reset drops nothing here. Main thread only: the streaming workers use their
// own buffers, never these.

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <string>

// Told after every piece of sound data a static sound reads, so a loading screen keeps moving.
class ISoundLoadingProgressHandler {
public:
    virtual ~ISoundLoadingProgressHandler() = default;
    virtual void OnLoadingProgress(int item, int total) = 0;
};

// Makes the device; the default one is DirectSoundCreate8 on the default output.
using DirectSoundCreator = HRESULT (*)(IDirectSound8** device);
HRESULT CreateDefaultDirectSound(IDirectSound8** device);

HRESULT InitDirectSound(HWND window, DirectSoundCreator create = CreateDefaultDirectSound);
HRESULT ReleaseDirectSound();
IDirectSound8* GetDirectSound();          // none before InitDirectSound or after the release
IDirectSoundBuffer* GetPrimarySoundBuffer(); // likewise
IDirectSound3DListener8* GetSoundListener();  // likewise

void SetSoundLoadingProgressHandler(ISoundLoadingProgressHandler* handler);
ISoundLoadingProgressHandler* GetSoundLoadingProgressHandler();

// Without a listener E_FAIL, and nothing is stored.
HRESULT SetDistanceFactor(float factor);
HRESULT SetRolloffFactor(float factor);
float GetDistanceFactor(); // 0 without a listener

// The listener's position and velocity in the scene's axes: the application writes them
// before each SetListenerParameters.
D3DVECTOR& ListenerPosition();
D3DVECTOR& ListenerVelocity();
// Sends position, velocity, front and top to the listener with y and z exchanged (DirectSound
// is left-handed with y up; the scene has z up). The exchange happens in place, so the caller's
// vectors and the two above hold DirectSound's axes afterwards; the scene-axes position is
// kept as the listener scene position.
HRESULT SetListenerParameters(D3DVECTOR& front, D3DVECTOR& top, float dopplerFactor);
D3DVECTOR GetListenerScenePosition();
DS3DLISTENER GetListenerParameters(); // the values last sent

DSCAPS GetSoundDeviceBufferCaps();
std::string GetSoundDeviceSpeakerConfig();
// The sentence for a DirectSound speaker configuration; "unknown speaker config" for a value
// outside the table.
std::string SpeakerConfigText(DWORD config);

void TogglePrimaryMute();
bool IsPrimaryMuted();

// Device-enumeration callback: logs the device's description and module.
BOOL CALLBACK LogSoundDevice(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context);
