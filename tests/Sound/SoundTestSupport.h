#pragma once
// Shared pieces of the sound tests: the fixtures' resource ids, a hidden window with the
// process's DirectSound device, a recording tap on a DirectSound stream, bounded waits and
// scratch files.

#include "Engine/Sound/DirectSoundStream.h"
#include "Engine/Sound/SoundDevice.h"
#include "Engine/Sound/SoundRead.h"

#include <windows.h>
#include <process.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

// RCDATA of the test program (SoundTestResources.rc); the same files lie in fixtures/.
constexpr uint32_t kPcmWaveResource = 310;
constexpr uint32_t kExtensibleWaveResource = 311;
constexpr uint32_t kFloatWaveResource = 312;
constexpr uint32_t kMono4sResource = 313; // 4 s mono, 352800 bytes of data
constexpr uint32_t kMono1sResource = 314; // 1 s mono
constexpr uint32_t kToneResource = 320;  // 10 s stereo Ogg: 440 Hz left, 660 Hz right
constexpr uint32_t kShortResource = 321; // 0.1 s stereo Ogg, also named "short.ogg"
constexpr uint32_t kMissingResource = 399;
constexpr uint32_t kBuiltInMusicResource = 200; // the shipped track, from the renderer's resources

constexpr DWORD kBoundedWait = 60000; // far beyond any healthy run; only a hang reaches it

inline bool WaitUntil(const std::function<bool()>& condition, DWORD limit = kBoundedWait)
{
    for (DWORD waited = 0; waited < limit; waited += 5) {
        if (condition())
            return true;
        Sleep(5);
    }
    return condition();
}

// Runs the action on a thread of its own and waits for it, bounded.
inline bool CompletesInTime(std::function<void()> action)
{
    auto procedure = [](void* parameter) -> unsigned {
        (*static_cast<std::function<void()>*>(parameter))();
        return 0;
    };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, &action, 0, nullptr));
    if (!thread)
        return false;
    bool done = WaitForSingleObject(thread, kBoundedWait) == WAIT_OBJECT_0;
    if (done)
        CloseHandle(thread);
    return done;
}

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of this process in the working folder, removed again at the end of the test.
class CScratchFile {
public:
    CScratchFile(const std::string& name, const Bytes& bytes)
        : path("scratch-" + std::to_string(GetCurrentProcessId()) + "-" + name)
    {
        WriteFileBytes(path, bytes);
    }
    ~CScratchFile() { DeleteFileA(path.c_str()); }
    std::string path;
};

// The Windows path (on drive Z:) of the WAVE file that a capture configuration's ALSA default
// device writes (LIRABELLE_SOUND_CAPTURE); empty outside such a configuration.
inline std::string SoundCaptureFile()
{
    const char* unixPath = getenv("LIRABELLE_SOUND_CAPTURE");
    if (!unixPath)
        return "";
    std::string path = std::string("Z:") + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The interleaved 16-bit samples of a captured WAVE file, from its "data" chunk to the end of
// the file (ALSA writes the chunk's size only when it closes the file).
inline std::vector<int16_t> WaveDataSamples(const Bytes& file)
{
    std::vector<int16_t> samples;
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size;
        memcpy(&size, file.data() + at + 4, 4);
        if (memcmp(file.data() + at, "data", 4) == 0) {
            size_t count = (file.size() - at - 8) / 2;
            samples.resize(count - count % 2);
            memcpy(samples.data(), file.data() + at + 8, samples.size() * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// The whole PCM of an item, read in one go.
inline Bytes DecodeAll(uint32_t resourceId, const std::string& name)
{
    COggSoundRead reader;
    if (FAILED(reader.Open(resourceId, name)))
        return {};
    Bytes pcm(reader.GetSize());
    UINT read = 0;
    if (FAILED(reader.Read(static_cast<UINT>(pcm.size()), pcm.data(), &read)))
        return {};
    pcm.resize(read);
    return pcm;
}

// A hidden window and the process's DirectSound device for as long as the rig lives.
class CSoundDeviceRig {
public:
    explicit CSoundDeviceRig(DirectSoundCreator create = CreateDefaultDirectSound)
        : window(CreateWindowA("STATIC", "sound tests", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr)),
          result(InitDirectSound(window, create))
    {
    }
    ~CSoundDeviceRig()
    {
        ReleaseDirectSound();
        DestroyWindow(window);
    }
    CSoundDeviceRig(const CSoundDeviceRig&) = delete;
    CSoundDeviceRig& operator=(const CSoundDeviceRig&) = delete;

    HWND window;
    HRESULT result;
};

// Everything a stream accepted, split at every rewind.
class CRecordingTap : public ISoundStreamTap {
public:
    void OnWrite(const BYTE* data, DWORD size) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Segments.back().insert(m_Segments.back().end(), data, data + size);
    }
    void OnRewind() override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Segments.back().empty())
            m_Segments.emplace_back();
    }

    std::vector<Bytes> Segments()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Segments;
    }
    size_t CurrentSize()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Segments.back().size();
    }
    size_t SegmentCount()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Segments.size();
    }

private:
    std::mutex m_Mutex;
    std::vector<Bytes> m_Segments = std::vector<Bytes>(1);
};

// Whether bytes is the looped item cut at its length: item, item, ..., a prefix of item.
inline bool IsLoopOf(const Bytes& bytes, const Bytes& item)
{
    if (item.empty())
        return false;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != item[i % item.size()])
            return false;
    return true;
}
