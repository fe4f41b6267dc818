#include "Engine/Sound/SoundRead.h"

#include "Engine/Utils/Log.h"
#include "ProgramResource.h"

#include <cstring>

namespace {

constexpr UINT kPcmFormatBytes = 16; // PCMWAVEFORMAT: the part every "fmt " chunk holds

// The I/O buffer state taken by mmioGetInfo and handed back by mmioSetInfo.
class CDirectBuffer {
public:
    explicit CDirectBuffer(HMMIO file) : m_File(file) {}

    HRESULT Take() { return Checked(mmioGetInfo(m_File, &m_Info, 0), "mmioGetInfo"); }

    HRESULT Copy(BYTE* destination, UINT size)
    {
        for (UINT done = 0; done < size;) {
            if (m_Info.pchNext == m_Info.pchEndRead) {
                if (FAILED(Checked(mmioAdvance(m_File, &m_Info, MMIO_READ), "mmioAdvance")))
                    return E_FAIL;
                if (m_Info.pchNext == m_Info.pchEndRead) {
                    LogPrint("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                    return E_FAIL;
                }
            }
            UINT piece = static_cast<UINT>(m_Info.pchEndRead - m_Info.pchNext);
            if (piece > size - done)
                piece = size - done;
            memcpy(destination + done, m_Info.pchNext, piece);
            m_Info.pchNext += piece;
            done += piece;
        }
        return S_OK;
    }

    HRESULT HandBack() { return Checked(mmioSetInfo(m_File, &m_Info, 0), "mmioSetInfo"); }

private:
    static HRESULT Checked(MMRESULT result, const char* call)
    {
        if (result == MMSYSERR_NOERROR)
            return S_OK;
        LogPrint("  WaveReadFile error: %s returned %x\n", call, result);
        return E_FAIL;
    }

    HMMIO m_File;
    MMIOINFO m_Info = {};
};

bool ReadExactly(HMMIO file, void* destination, LONG size)
{
    return mmioRead(file, static_cast<HPSTR>(destination), size) == size;
}

} // namespace

WAVEFORMATEX MakePcmFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSecond;
    format.wBitsPerSample = bitsPerSample;
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSecond;
    return format;
}

// A non-PCM "fmt " chunk of 16 bytes (a float WAV's, for one) has no extra-byte count; one
// that names more extra bytes than the chunk holds is refused rather than read past its end.
HRESULT ReadMMIO(HMMIO file, MMCKINFO* riff, WaveFormatBytes& format)
{
    format.clear();
    MMRESULT result = mmioDescend(file, riff, nullptr, 0);
    if (result != MMSYSERR_NOERROR) {
        LogPrint("  ReadMMIO error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    if (riff->ckid != FOURCC_RIFF || riff->fccType != mmioFOURCC('W', 'A', 'V', 'E')) {
        LogPrint("  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    MMCKINFO chunk = {};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    result = mmioDescend(file, &chunk, riff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR) {
        LogPrint("  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
        return E_FAIL;
    }
    if (chunk.cksize < kPcmFormatBytes) {
        LogPrint("  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    PCMWAVEFORMAT pcm;
    if (!ReadExactly(file, &pcm, kPcmFormatBytes)) {
        LogPrint("  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    WORD extraBytes = 0;
    bool holdsCount = pcm.wf.wFormatTag != WAVE_FORMAT_PCM && chunk.cksize >= sizeof(WAVEFORMATEX);
    if (holdsCount && !ReadExactly(file, &extraBytes, sizeof extraBytes)) {
        LogPrint("  ReadMMIO error: mmioRead returned != size of WORD\n");
        return E_FAIL;
    }
    format.assign(sizeof(WAVEFORMATEX) + extraBytes, 0);
    memcpy(format.data(), &pcm, kPcmFormatBytes);
    reinterpret_cast<WAVEFORMATEX*>(format.data())->cbSize = extraBytes;
    if (extraBytes > 0 && (chunk.cksize < sizeof(WAVEFORMATEX) + extraBytes ||
                           !ReadExactly(file, format.data() + sizeof(WAVEFORMATEX), extraBytes))) {
        LogPrint("  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
        format.clear();
        return E_FAIL;
    }
    result = mmioAscend(file, &chunk, 0);
    if (result != MMSYSERR_NOERROR) {
        LogPrint("  ReadMMIO error: mmioAscend returned %x\n", result);
        format.clear();
        return E_FAIL;
    }
    return S_OK;
}

// A resource is opened as a memory file over the program's image, read only.
HRESULT WaveOpenFile(const std::string& name, uint32_t resourceId, HMMIO* file, WaveFormatBytes& format,
                     MMCKINFO* riff)
{
    CProgramResource resource;
    if (FindProgramResource(resourceId, name, resource) == EResourceLookup::kFound) {
        MMIOINFO info = {};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = reinterpret_cast<HPSTR>(const_cast<BYTE*>(resource.data));
        info.cchBuffer = static_cast<LONG>(resource.size);
        *file = mmioOpenA(nullptr, &info, MMIO_READ);
    } else {
        *file = mmioOpenA(const_cast<char*>(name.c_str()), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }
    if (!*file) {
        LogPrint("  WaveOpenFile error: mmioOpen returned NULL\n");
        return E_FAIL;
    }
    HRESULT hr = ReadMMIO(*file, riff, format);
    if (FAILED(hr)) {
        mmioClose(*file, 0);
        *file = nullptr;
    }
    return hr;
}

HRESULT WaveStartDataRead(HMMIO file, MMCKINFO* data, MMCKINFO* riff)
{
    if (mmioSeek(file, static_cast<LONG>(riff->dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) {
        LogPrint("  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    data->ckid = mmioFOURCC('d', 'a', 't', 'a');
    MMRESULT result = mmioDescend(file, data, riff, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR) {
        LogPrint("  WaveStartDataRead error: mmioDescend returned %x\n", result);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT WaveReadFile(HMMIO file, UINT size, BYTE* buffer, MMCKINFO* data, UINT* read)
{
    *read = 0;
    CDirectBuffer direct(file);
    if (FAILED(direct.Take()))
        return E_FAIL;
    UINT count = size < data->cksize ? size : data->cksize;
    data->cksize -= count;
    if (FAILED(direct.Copy(buffer, count)))
        return E_FAIL;
    if (FAILED(direct.HandBack()))
        return E_FAIL;
    *read = count;
    return S_OK;
}

CWaveSoundRead::~CWaveSoundRead() { Close(); }

HRESULT CWaveSoundRead::Open(uint32_t resourceId, const std::string& name)
{
    Close();
    m_Data = {};
    HRESULT hr = WaveOpenFile(name, resourceId, &m_File, m_Format, &m_Riff);
    if (FAILED(hr))
        return hr;
    return Reset();
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_File)
        return E_FAIL;
    return WaveStartDataRead(m_File, &m_Data, &m_Riff);
}

HRESULT CWaveSoundRead::Read(UINT size, BYTE* buffer, UINT* read)
{
    *read = 0;
    if (!m_File)
        return E_FAIL;
    return WaveReadFile(m_File, size, buffer, &m_Data, read);
}

HRESULT CWaveSoundRead::Close()
{
    if (m_File)
        mmioClose(m_File, 0);
    m_File = nullptr;
    return S_OK;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    if (!m_Format.empty())
        memcpy(&format, m_Format.data(), sizeof format);
    return format;
}

const WAVEFORMATEX* CWaveSoundRead::GetWaveFormat() const
{
    return m_Format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_Format.data());
}
