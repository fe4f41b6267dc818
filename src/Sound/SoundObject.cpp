/*
 * Static DirectSound sounds. Each SoundObject adds itself to a shared list when built and removes
 * itself when destroyed, and the static members walk that list. Create opens a wave or Ogg reader,
 * makes a secondary buffer of the reader's size and format, and copies all the data in through
 * FillBuffer. It then closes the reader but keeps it, so RestoreBuffers can reopen the same source
 * after the buffer is lost. Start plays and records how many plays remain, which Update counts
 * down, and SetVolume maps a percent through an optional range and the distance gain to decibels.
 */
#include "Engine/Sound/SoundObject.h"

#include "SoundObjectList.h"

#include "Engine/Sound/Volume.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// The list ends with its global row; sounds that end later find it gone and leave nothing.
LIRABELLE_GLOBAL(kGlobalRowSoundObjects) CSoundObjectList::CHolder g_SoundObjects;

CSoundObjectList& SoundObjects() { return *CSoundObjectList::GetInstance(); }

// The list holds raw pointers, so the destructor must take this one out again.
SoundObject::SoundObject() { SoundObjects().sounds.push_back(this); }

SoundObject::~SoundObject()
{
    // Buffers go first; then only the first entry for this object is erased, and only if the list
    // still exists.
    Release();
    if (CSoundObjectList* list = CSoundObjectList::GetExistingInstance()) {
        auto& sounds = list->sounds;
        auto listed = std::find(sounds.begin(), sounds.end(), this);
        if (listed != sounds.end())
            sounds.erase(listed);
    }
}

// Uses plain delete, so the sound must have come from new.
void SoundBufferEntryDelete(SoundObject* sound) { delete sound; }

HRESULT SoundObject::LoggedFailure(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        LogPrint("  SoundObject::%s for %s returned %s\n", what, m_Name.c_str(), DXGetErrorString(hr));
    return hr;
}

// ---- Creation ----

HRESULT SoundObject::Create(uint32_t resourceId, const std::string& name, uint32_t format, bool is3D,
                            bool frequencyControl)
{
    if (!GetDirectSound()) {
        LogPrint("  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    // Without a name, the log name falls back to the id, e.g. id 12 gives "Sound id 12"; m_Source
    // keeps the name as given.
    m_Name = name.empty() ? FormatString("Sound id %u", unsigned(resourceId)) : name;
    HRESULT hr = CreateStaticBuffer(resourceId, name, format, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    hr = FillBuffer();
    // Closed but kept: m_ResourceId and m_Source stay so RestoreBuffers can reopen it. This also
    // runs after a failed fill, since the reader is open by then.
    m_Reader->Close();
    if (FAILED(hr))
        Release();
    return hr;
}

HRESULT SoundObject::Create(std::unique_ptr<CSoundRead> reader, const std::string& name, bool is3D,
                            bool frequencyControl)
{
    if (!GetDirectSound()) {
        LogPrint("  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    // Zero id and empty source tell RestoreBuffers there is nothing to reopen, so this reader
    // stays open and is refilled from directly.
    Release();
    m_Name = name;
    m_Reader = std::move(reader);
    m_ResourceId = 0;
    m_Source.clear();
    HRESULT hr = CreateBuffer(is3D, frequencyControl);
    if (SUCCEEDED(hr))
        hr = FillBuffer();
    if (FAILED(hr))
        Release();
    return hr;
}

HRESULT SoundObject::CreateStaticBuffer(uint32_t resourceId, const std::string& name, uint32_t format, bool is3D,
                                        bool frequencyControl)
{
    // A listener is required even for a 2-D sound.
    if (!GetDirectSound() || !GetSoundListener()) {
        LogPrint("  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    m_Reader.reset();
    m_Buffer3D.Reset();
    m_Buffer.Reset();
    // An unknown format returns with no reader and the earlier buffers already gone.
    if (format == kSoundFormatWave)
        m_Reader = std::make_unique<CWaveSoundRead>();
    else if (format == kSoundFormatOgg)
        m_Reader = std::make_unique<COggSoundRead>();
    else
        return E_FAIL;
    m_ResourceId = resourceId;
    m_Source = name;
    HRESULT hr = m_Reader->Open(resourceId, name);
    if (FAILED(hr)) {
        // Cleared so a failed open leaves no reader for RestoreBuffers to use.
        m_Reader.reset();
        return hr;
    }
    return CreateBuffer(is3D, frequencyControl);
}

// The buffer gets the reader's whole format: an extensible format's extra bytes belong to it.
HRESULT SoundObject::CreateBuffer(bool is3D, bool frequencyControl)
{
    const WAVEFORMATEX* format = m_Reader->GetWaveFormat();
    if (!format)
        return E_FAIL;
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    // DSBCAPS_GLOBALFOCUS keeps the sound audible when the program's window loses focus. Frequency
    // and 3-D control are asked for only when wanted.
    description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | (is3D ? DSBCAPS_CTRL3D : 0) |
                          (frequencyControl ? DSBCAPS_CTRLFREQUENCY : 0);
    description.dwBufferBytes = m_Reader->GetSize();
    description.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    description.guid3DAlgorithm = DS3DALG_DEFAULT;
    HRESULT hr = GetDirectSound()->CreateSoundBuffer(&description, m_Buffer.Receive(), nullptr);
    if (FAILED(LoggedFailure(hr, "CreateStaticBuffer error: g_pDS->CreateSoundBuffer")))
        return hr;
    // Duration is bytes over bytes per second, e.g. 352800 bytes at 176400 per second gives 2 s. A
    // zero rate gives 0, and then every SetPositionSeconds call returns E_FAIL.
    m_Size = description.dwBufferBytes;
    m_Duration = format->nAvgBytesPerSec ? float(m_Size) / float(format->nAvgBytesPerSec) : 0.0f;
    m_Buffer->GetFrequency(&m_CreationFrequency);
    if (!is3D)
        return S_OK;
    // DS_NO_VIRTUALIZATION is a success code, so it passed the FAILED test above and only earns a
    // warning.
    if (hr == DS_NO_VIRTUALIZATION)
        LogPrint("  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
    return Take3DBuffer();
}

HRESULT SoundObject::Take3DBuffer()
{
    HRESULT hr = m_Buffer->QueryInterface(IID_IDirectSound3DBuffer8, reinterpret_cast<void**>(m_Buffer3D.Receive()));
    if (FAILED(LoggedFailure(hr, "CreateStaticBuffer error: QueryInterface")))
        return hr;
    m_Parameters = {};
    m_Parameters.dwSize = sizeof m_Parameters;
    LoggedFailure(m_Buffer3D->GetAllParameters(&m_Parameters), "CreateStaticBuffer error: GetAllParameters");
    // Defaults are read and written back with normal 3-D processing. Failures here are logged but
    // do not fail creation.
    m_Parameters.dwMode = DS3DMODE_NORMAL;
    LoggedFailure(m_Buffer3D->SetAllParameters(&m_Parameters, DS3D_IMMEDIATE),
                  "CreateStaticBuffer error: SetAllParameters");
    // Taken from the list's default now, so a later SetDefaultDistanceGain affects only sounds
    // created after it.
    m_DistanceGain = SoundObjects().defaultDistanceGain;
    return S_OK;
}

// A reader that runs dry before the size it announced ends the fill instead of asking again
// for ever.
HRESULT SoundObject::FillBuffer()
{
    if (!m_Reader || !m_Buffer)
        return E_FAIL;
    const UINT total = m_Reader->GetSize();
    // At least 1 byte, so an empty sound still gets an array; nothrow turns a failed allocation
    // into E_OUTOFMEMORY.
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[total ? total : 1]);
    if (!data)
        return E_OUTOFMEMORY;
    ISoundLoadingProgressHandler* handler = GetSoundLoadingProgressHandler();
    for (UINT done = 0; done < total;) {
        UINT read = 0;
        // Pieces of at most kFillPiece bytes, the last one shorter, with the progress handler told
        // after each.
        HRESULT hr = m_Reader->Read(std::min(kFillPiece, total - done), data.get() + done, &read);
        if (FAILED(hr))
            return hr;
        if (read == 0) {
            LogPrint("  SoundObject::FillBuffer error: the data of %s ended after %u of %u bytes\n", m_Name.c_str(),
                     done, total);
            return E_FAIL;
        }
        done += read;
        if (handler)
            handler->OnLoadingProgress(0, 0);
    }
    // Rewinds the reader so a later refill from a kept-open reader starts at the beginning.
    m_Reader->Reset();
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    // Locks the whole buffer from 0. At most total bytes go into the first part, and the second
    // part gets only what the first could not hold.
    HRESULT hr = m_Buffer->Lock(0, m_Size, &first, &firstBytes, &second, &secondBytes, 0);
    if (FAILED(LoggedFailure(hr, "FillBuffer error: m_pDSBuffer->Lock")))
        return hr;
    memcpy(first, data.get(), std::min<DWORD>(firstBytes, total));
    if (second && secondBytes > 0 && firstBytes < total)
        memcpy(second, data.get() + firstBytes, std::min<DWORD>(secondBytes, total - firstBytes));
    m_Buffer->Unlock(first, firstBytes, second, secondBytes);
    return S_OK;
}

// The data is read again from where the sound came from: the reader is closed after creation.
// A buffer that stays lost through kRestoreAttempts restores, or any other failure, ends it.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_Buffer)
        return S_OK;
    DWORD status = 0;
    HRESULT hr = m_Buffer->GetStatus(&status);
    if (FAILED(LoggedFailure(hr, "RestoreBuffers error: m_pDSBuffer->GetStatus")))
        return hr;
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    // Restore is called up to kRestoreAttempts times in all, 10 ms apart, while it keeps reporting
    // DSERR_BUFFERLOST; with 3 attempts, it sleeps at most twice.
    for (int attempt = 1; (hr = m_Buffer->Restore()) == DSERR_BUFFERLOST && attempt < kRestoreAttempts; ++attempt)
        Sleep(10);
    if (FAILED(LoggedFailure(hr, "RestoreBuffers error: m_pDSBuffer->Restore")))
        return hr;
    // Restore brings the memory back but not its contents, so the data must be read in again,
    // which needs a reader.
    if (!m_Reader)
        return E_FAIL;
    if (!m_Source.empty() || m_ResourceId) {
        if (FAILED(hr = m_Reader->Open(m_ResourceId, m_Source)))
            return hr;
        hr = FillBuffer();
        m_Reader->Close();
        return hr;
    }
    return FillBuffer();
}

void SoundObject::Release()
{
    // Name, id and source stay. Clearing the play state stops Update's repeat countdown.
    m_Reader.reset();
    m_Buffer3D.Reset();
    m_Buffer.Reset();
    m_Playing = false;
    m_VirtuallyStopped = false;
    m_RepeatCount = 0;
}

// ---- Playing ----

DWORD SoundObject::QueryStatus()
{
    // Returns 0, neither playing nor lost, when there is no buffer or the query fails.
    DWORD status = 0;
    if (m_Buffer && FAILED(m_Buffer->GetStatus(&status)))
        status = 0;
    return status;
}

HRESULT SoundObject::PlayBuffer(bool loop) { return Start(loop, 1); }

// Start records times, and Update starts each further play.
HRESULT SoundObject::PlayTimes(int times) { return Start(false, times); }

// A virtually stopped or playing 3-D sound starts again from the beginning; any other sound
// plays on from where it is.
HRESULT SoundObject::Start(bool loop, int repeats)
{
    if (!m_Buffer)
        return E_FAIL;
    // A lost buffer is restored and refilled before Play, which would fail on it.
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_Buffer->GetStatus(&status);
    if (FAILED(LoggedFailure(hr, "PlayBuffer error: m_pDSBuffer->GetStatus")))
        return hr;
    if (m_VirtuallyStopped || (status & DSBSTATUS_PLAYING))
        SetPositionSeconds(0);
    m_VirtuallyStopped = false;
    hr = m_Buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
    if (FAILED(LoggedFailure(hr, "PlayBuffer error: m_pDSBuffer->Play")))
        return hr;
    // Recorded only after Play succeeds, so a failed start leaves the previous counts.
    m_RepeatCount = repeats;
    m_Looping = loop;
    m_Playing = true;
    return S_OK;
}

HRESULT SoundObject::Stop()
{
    if (!m_Buffer)
        return E_FAIL;
    // A virtually stopped sound is already stopped in DirectSound.
    if (!m_VirtuallyStopped) {
        HRESULT hr = m_Buffer->Stop();
        if (FAILED(LoggedFailure(hr, "Stop error: m_pDSBuffer->Stop")))
            return hr;
    }
    m_Playing = false;
    m_VirtuallyStopped = false;
    // Zero repeats, so Update does not start it again; the rewind below makes the next play start
    // at the beginning.
    m_RepeatCount = 0;
    return m_Buffer->SetCurrentPosition(0);
}

bool SoundObject::IsPlaying()
{
    if (!m_Buffer)
        return false;
    // A virtually stopped sound counts as playing while m_Playing holds, so silence caused by
    // distance is not taken by Update as the end of a play.
    return (m_VirtuallyStopped && m_Playing) || (QueryStatus() & DSBSTATUS_PLAYING);
}

HRESULT SoundObject::SetPositionSeconds(float seconds)
{
    // The negated test also refuses NaN.
    if (!m_Buffer3D || !(seconds >= 0 && seconds < m_Duration))
        return E_FAIL;
    WAVEFORMATEX format = {};
    m_Buffer->GetFormat(&format, sizeof format, nullptr);
    // Seconds map to bytes in proportion and are rounded down to a whole block. For example, 0.33
    // s of a 1 s, 1000-byte buffer with 4-byte blocks gives 330, then 328.
    DWORD position = DWORD(seconds / m_Duration * float(m_Size));
    if (format.nBlockAlign)
        position -= position % format.nBlockAlign;
    HRESULT hr = m_Buffer->SetCurrentPosition(position);
    // While virtually stopped, the new spot becomes the stop point, so ResumeVirtually counts on
    // from here.
    if (m_VirtuallyStopped) {
        m_StopPosition = seconds;
        m_StopTime = SoundObjects().clock();
    }
    return hr;
}

float SoundObject::GetPositionSeconds()
{
    DWORD play = 0;
    if (!m_Buffer3D || !m_Size || FAILED(m_Buffer->GetCurrentPosition(&play, nullptr)))
        return -1;
    return float(play) / float(m_Size) * m_Duration;
}

DWORD SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (m_Buffer)
        m_Buffer->GetFrequency(&frequency);
    return frequency;
}

HRESULT SoundObject::SetFrequency(DWORD hz)
{
    DSCAPS caps = GetSoundDeviceBufferCaps();
    // std::clamp needs its upper bound not below the lower, and the max keeps that true when the
    // device reports a smaller maximum or zeroes.
    hz = std::clamp(hz, caps.dwMinSecondarySampleRate, std::max(caps.dwMinSecondarySampleRate,
                                                                 caps.dwMaxSecondarySampleRate));
    if (!m_Buffer)
        return E_FAIL;
    return LoggedFailure(m_Buffer->SetFrequency(hz), "SetFrequency error: SetFrequency");
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (m_Buffer)
        m_Buffer->GetCaps(&caps);
    return caps;
}

bool SoundObject::IsInSoftware() { return m_Buffer && !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE); }

// ---- Volume ----

HRESULT SoundObject::SetVolume(int percent)
{
    // Stored before any check, so unmuting and a range change reapply it even when this call
    // changes nothing.
    m_Volume = percent;
    if (!m_Buffer)
        return E_FAIL;
    int effective = percent;
    // Maps 0–100 onto low–high: with low 20 and high 80, 50 percent gives 50 and 100 percent gives
    // 80.
    if (m_Low != 0 || m_High != 100)
        effective = int(float(percent) * 0.01f * float(m_High - m_Low) + float(m_Low));
    // m_Gain is the value ApplyGain worked out last.
    if (m_DistanceGain)
        effective = int(float(effective) * m_Gain);
    if (m_Muted)
        return E_FAIL;
    return LoggedFailure(m_Buffer->SetVolume(VolumeToDecibels(effective)), "SetVolume error: SetVolume");
}

int SoundObject::GetVolume()
{
    LONG hundredths = 0;
    if (!m_Buffer || FAILED(LoggedFailure(m_Buffer->GetVolume(&hundredths), "GetVolume error: GetVolume")))
        return 0;
    // Reads the buffer, so a muted sound reports its silence level, not m_Volume.
    return VolumeFromDecibels(hundredths);
}

void SoundObject::SetVolumeRangeAndApply(int low, int high)
{
    SetVolumeRange(low, high);
    SetVolume(m_Volume);
}

void SoundObject::ToggleMute()
{
    if (m_Muted) {
        m_Muted = false;
        SetVolume(m_Volume);
        return;
    }
    // Silence is written straight to the buffer rather than through SetVolume, which would
    // overwrite the stored percent.
    if (m_Buffer)
        m_Buffer->SetVolume(kSilenceDecibels);
    m_Muted = true;
}

// ---- Every sound ----

int SoundObject::ToggleMuteAll()
{
    std::vector<SoundObject*>& sounds = SoundObjects().sounds;
    // Each sound flips its own state, so a list with some sounds muted stays mixed, inverted.
    for (SoundObject* sound : sounds)
        sound->ToggleMute();
    return int(sounds.size());
}

void SoundObject::UpdateAll()
{
    for (SoundObject* sound : SoundObjects().sounds)
        sound->Update();
}

size_t SoundObject::GetCount() { return SoundObjects().sounds.size(); }

void SoundObject::SetDefaultDistanceGain(CDistanceGain* curve) { SoundObjects().defaultDistanceGain = curve; }

// The clock must count milliseconds, as ResumeVirtually scales its differences by 0.001; null
// restores timeGetTime.
void SoundObject::SetClock(Clock clock) { SoundObjects().clock = clock ? clock : timeGetTime; }
