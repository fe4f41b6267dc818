#pragma once
// Static sounds: one wave or Ogg Vorbis sound read whole into a static DirectSound buffer,
// optionally with a 3-D buffer that follows something in the scene, a volume range, mute,
// repeated plays, and a virtual stop that halts a 3-D sound while a distance-gain curve makes it
// inaudible and resumes it where it would then be.
//
// Index:
//   SoundObject   ---- Creation ---- ---- Playing ---- ---- Volume ---- ---- 3-D ----
//                 ---- Every sound ----
//
// Ownership: whoever creates a sound deletes it (the application its sounds, a music track its
// static sound); every live sound is in one process-wide list in order of construction, which
// it joins in its constructor and leaves in its destructor, so the list's operations
// (ToggleMuteAll, UpdateAll, SetPositionScaleAll, FindByObject) only ever see live sounds. A
// sound owns its buffers and releases them before the process's DirectSound device goes
// (SoundDevice.h). It does not own the object it follows: detach it before that object goes.
// A Direct3D device reset drops nothing here. Main thread only.
//
// Axes: positions and velocities are given in the scene's axes (z up) and sent to DirectSound
// with y and z exchanged, as the listener's are.

#include "Engine/Sound/SoundDevice.h"
#include "Engine/Sound/SoundRead.h"
#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/WorldPosition.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

enum ESoundFormat : uint32_t {
    kSoundFormatWave = 0,
    kSoundFormatOgg = 1,
};

class SoundObject {
public:
    using CLoadingProgressHandler = ISoundLoadingProgressHandler;

    // Turns the distance to the listener into a gain (0 = inaudible, 1 = full).
    class CDistanceGain {
    public:
        virtual ~CDistanceGain() = default;
        virtual float Gain(float distance, float minimumDistance, float maximumDistance) = 0;
    };

    // Milliseconds of the system's multimedia time, or what a test puts in its place.
    using Clock = DWORD(WINAPI*)();

    static constexpr UINT kFillPiece = 100000;   // bytes read between two calls of the loading handler
    static constexpr int kRestoreAttempts = 10;  // restores tried while the buffer stays lost
    static constexpr float kMinimumDistance = 1.1920929e-7f;
    static constexpr float kGainCurveDistance = 3.4028235e38f; // DirectSound itself never attenuates
    static constexpr float kAudibleGain = 1.1754944e-38f;      // a gain above this can be heard

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // ---- Creation ----

    // Reads the resource (or, without it, the file) whole into a new buffer. The name is the
    // resource or file name and names the sound in log lines ("Sound id <id>" when empty).
    // Fails with the reason when the device, the reader, the buffer or the fill fails; then
    // the sound has no buffer.
    HRESULT Create(uint32_t resourceId, const std::string& name, uint32_t format, bool is3D, bool frequencyControl);
    // The same over a reader opened by the caller, which the sound keeps to refill a lost buffer.
    HRESULT Create(std::unique_ptr<CSoundRead> reader, const std::string& name, bool is3D, bool frequencyControl);
    HRESULT CreateStaticBuffer(uint32_t resourceId, const std::string& name, uint32_t format, bool is3D,
                               bool frequencyControl);
    HRESULT FillBuffer();
    // Restores and refills a lost buffer; S_OK when it was not lost.
    HRESULT RestoreBuffers();
    void Release();

    // ---- Playing ----

    HRESULT PlayBuffer(bool loop);
    // Plays n times in all; UpdateAll starts each next play once the last one has ended.
    HRESULT PlayTimes(int times);
    // Stops, ends the repeats and rewinds.
    HRESULT Stop();
    bool IsPlaying();
    // Only a 3-D sound can be positioned in time.
    HRESULT SetPositionSeconds(float seconds);
    float GetPositionSeconds(); // -1 without a 3-D buffer or when it cannot be read
    float GetDuration() const { return m_Duration; }
    DWORD GetFrequency();
    DWORD GetCreationFrequency() const { return m_CreationFrequency; }
    // Clamped to the device's secondary sample rates.
    HRESULT SetFrequency(DWORD hz);
    const std::string& GetName() const { return m_Name; }
    DSBCAPS GetCaps();
    bool IsInSoftware();
    bool Is3D() const { return m_Buffer3D.Get() != nullptr; }
    IDirectSoundBuffer* GetSoundBuffer() const { return m_Buffer.Get(); }
    IDirectSound3DBuffer8* GetSoundBuffer3D() const { return m_Buffer3D.Get(); }

    // ---- Volume ----

    // Percent of the volume range, times the distance gain. While muted the volume is only
    // stored and E_FAIL answered; unmuting applies it.
    HRESULT SetVolume(int percent);
    int GetVolume(); // of the buffer, in percent
    void SetVolumeRange(int low, int high) { m_Low = low, m_High = high; }
    void SetVolumeRangeAndApply(int low, int high);
    void ToggleMute();
    bool IsMuted() const { return m_Muted; }

    // ---- 3-D ----

    // Sends all parameters: the scene position, the velocity and the distances (the minimum at
    // least kMinimumDistance; both kGainCurveDistance while a gain curve attenuates instead).
    HRESULT SetObjectProperties(const D3DVECTOR& position, const D3DVECTOR& velocity, float minimumDistance,
                                float maximumDistance);
    HRESULT SetDistances(float minimumDistance, float maximumDistance);
    HRESULT SetDistancesFrom(const DS3DBUFFER& parameters);
    std::pair<float, float> GetDistances() const { return {m_MinimumDistance, m_MaximumDistance}; }
    // The buffer's parameters, with the distances asked for while a gain curve is installed.
    HRESULT GetParameters(DS3DBUFFER& parameters);
    void SetPosition(const D3DVECTOR& position);
    D3DVECTOR GetPosition(); // scene axes; zero without a 3-D buffer
    void SetVelocity(const D3DVECTOR& velocity);
    D3DVECTOR GetVelocity();
    void SetConeAngles(DWORD inside, DWORD outside);
    void SetDeferred(bool deferred) { m_Deferred = deferred; }
    D3DVECTOR GetScenePosition() const { return m_ScenePosition; }

    // Follows the object from now on (and at once); a null object changes nothing.
    void Attach(const IWorldPosition* object);
    void Detach() { m_AttachedObject = nullptr; }
    const IWorldPosition* GetAttachedObject() const { return m_AttachedObject; }
    void UpdatePosition();

    // This sound's curve; a 3-D sound takes the default curve when it is created.
    void SetDistanceGain(CDistanceGain* curve) { m_DistanceGain = curve; }
    float GetGain() const { return m_Gain; }

    // The per-frame step: follow the attached object, start the next of the repeated plays,
    // and with a gain curve apply the gain and stop or resume the sound virtually.
    void Update();
    bool IsVirtuallyStopped() const { return m_VirtuallyStopped; }

    // ---- Every sound ----

    static int ToggleMuteAll(); // the number of sounds
    static void UpdateAll();
    static void SetPositionScaleAll(float scale);
    static float GetPositionScale();
    static SoundObject* FindByObject(const IWorldPosition* object);
    static size_t GetCount();
    static void SetDefaultDistanceGain(CDistanceGain* curve);
    static void SetClock(Clock clock); // null: the multimedia time

private:
    HRESULT CreateBuffer(bool is3D, bool frequencyControl);
    HRESULT Take3DBuffer();
    HRESULT Start(bool loop, int repeats);
    HRESULT LoggedFailure(HRESULT hr, const char* what);
    DWORD QueryStatus();
    HRESULT SendParameters(bool logged);
    void ApplyDistances(float minimumDistance, float maximumDistance);
    void SendPosition();
    void ApplyGain();
    void ResumeVirtually();

    CComHolder<IDirectSoundBuffer> m_Buffer;
    CComHolder<IDirectSound3DBuffer8> m_Buffer3D;
    DS3DBUFFER m_Parameters = {}; // last sent, in DirectSound axes
    DWORD m_Size = 0;
    float m_Duration = 0;
    std::unique_ptr<CSoundRead> m_Reader; // closed between fills
    uint32_t m_ResourceId = 0;            // where the reader reopens a lost buffer's data
    std::string m_Source;
    bool m_Deferred = false;
    bool m_Playing = false;
    std::string m_Name;
    int m_Low = 0;
    int m_High = 100;
    int m_Volume = 100;
    bool m_Muted = false;
    int m_RepeatCount = 0; // plays left, counting the current one
    D3DVECTOR m_ScenePosition = {};
    const IWorldPosition* m_AttachedObject = nullptr;
    DWORD m_CreationFrequency = 0;
    bool m_Looping = false;
    CDistanceGain* m_DistanceGain = nullptr;
    float m_Gain = 1.0f;
    float m_MinimumDistance = 0;
    float m_MaximumDistance = 0;
    bool m_VirtuallyStopped = false; // stopped for inaudibility, still counted as playing
    float m_StopPosition = 0;        // seconds
    DWORD m_StopTime = 0;            // milliseconds of the sound clock
};

// Deletes a sound made with new (a music track's static sound).
void SoundBufferEntryDelete(SoundObject* sound);
