#pragma once
// Sound readers: a stored sound as PCM bytes with its wave format. Both readers open an RCDATA
// resource of the program (by the low 16 bits of the resource id when it is not 0, else by the
// name) and read it in place; when there is no such resource the name is a file path.
//
// CWaveSoundRead reads RIFF/WAVE through the multimedia I/O functions; COggSoundRead decodes
// Ogg Vorbis into 16-bit little-endian samples. A reader whose Open failed must not be read;
// its owner deletes it.

#include <windows.h>
#include <mmsystem.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An integer PCM format without extra bytes.
WAVEFORMATEX MakePcmFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample);
// What makes a format unplayable as it stands (channels, rate, block and sample size that do not
// agree), in words for the log; empty for a sound format.
std::string WaveFormatFault(const WAVEFORMATEX& format);

class CSoundRead {
public:
    virtual ~CSoundRead() = default;
    virtual HRESULT Open(uint32_t resourceId, const std::string& name) = 0;
    virtual HRESULT Reset() = 0; // back to the first sample
    // Reads up to size bytes; fewer only at the end of the data, 0 after it (with S_OK).
    virtual HRESULT Read(UINT size, BYTE* buffer, UINT* read) = 0;
    virtual HRESULT Close() = 0;
    virtual UINT GetSize() = 0;
    virtual WAVEFORMATEX GetFormat() = 0;
    // The whole format with its extra bytes (cbSize of them follow the record); null before a
    // successful Open. What a DirectSound buffer is made with.
    virtual const WAVEFORMATEX* GetWaveFormat() const = 0;
    virtual UINT GetRemaining() = 0; // sample frames; 0 = at the end (or unknown)
};

// ---- RIFF/WAVE ----

// The format record as stored: WAVEFORMATEX with its extra bytes behind it.
using WaveFormatBytes = std::vector<BYTE>;

// Reads the "fmt " chunk of an open RIFF/WAVE file into format; riff receives the RIFF chunk.
HRESULT ReadMMIO(HMMIO file, MMCKINFO* riff, WaveFormatBytes& format);
// Opens the resource (or, without it, the file) and reads its format.
HRESULT WaveOpenFile(const std::string& name, uint32_t resourceId, HMMIO* file, WaveFormatBytes& format,
                     MMCKINFO* riff);
// Seeks to the "data" chunk; data receives it, its size being the bytes to read: no more than
// the file holds (S_FALSE when the chunk claimed more).
HRESULT WaveStartDataRead(HMMIO file, MMCKINFO* data, MMCKINFO* riff);
// Reads up to size bytes of the data chunk; data's size counts down what is left.
HRESULT WaveReadFile(HMMIO file, UINT size, BYTE* buffer, MMCKINFO* data, UINT* read);

class CWaveSoundRead : public CSoundRead {
public:
    ~CWaveSoundRead() override;
    HRESULT Open(uint32_t resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* buffer, UINT* read) override;
    HRESULT Close() override;
    UINT GetSize() override { return m_Data.cksize; }
    WAVEFORMATEX GetFormat() override;
    UINT GetRemaining() override { return 0; } // not known to this reader
    const WAVEFORMATEX* GetWaveFormat() const override;

private:
    WaveFormatBytes m_Format;
    HMMIO m_File = nullptr;
    MMCKINFO m_Data = {};
    MMCKINFO m_Riff = {};
};

// ---- Ogg Vorbis ----

// An Ogg file held in memory, read through vorbisfile's callbacks. Reads and seeks stay
// inside the data.
struct OggMemorySource {
    const BYTE* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

size_t OggMemoryRead(void* destination, size_t size, size_t count, void* source);
int OggMemorySeek(void* source, ogg_int64_t offset, int whence); // the new position, or -1
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);

class COggSoundRead : public CSoundRead {
public:
    static constexpr UINT kDecodeStep = 4096; // bytes per decoder call

    COggSoundRead();
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(uint32_t resourceId, const std::string& name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* buffer, UINT* read) override;
    HRESULT Close() override;
    UINT GetSize() override; // bytes of 16-bit PCM
    WAVEFORMATEX GetFormat() override { return m_Format; }
    const WAVEFORMATEX* GetWaveFormat() const override { return m_DecoderOpen ? &m_Format : nullptr; }
    UINT GetRemaining() override;
    float GetDuration(); // seconds of the frames the stream holds
    float GetPosition();

private:
    HRESULT OpenDecoder(void* source, const ov_callbacks& callbacks, const char* call);
    HRESULT SetUpDecoder();

    OggVorbis_File m_Decoder;
    bool m_DecoderOpen = false;
    bool m_SetUpFailed = false; // a link's set-up failed: never decoded again
    OggMemorySource m_Memory; // a resource, read in place with the program's image
    ogg_int64_t m_Frames = 0; // sample frames the stream holds, bounded by what its pages decode
    WAVEFORMATEX m_Format = {};
    FILE* m_File = nullptr;
    std::string m_Name; // the item as log lines name it
};
