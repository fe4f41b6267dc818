/*
 * Reads WAVE audio from a RIFF file on disk or from a program resource through the Windows
 * multimedia I/O calls. WaveOpenFile opens the source, ReadMMIO copies the "fmt " chunk into a
 * WAVEFORMATEX with its extra bytes, and WaveFormatFault refuses formats that contradict
 * themselves. WaveStartDataRead then finds the "data" chunk, and WaveReadFile copies from it,
 * counting the chunk's cksize down so that it holds the bytes left. CWaveSoundRead keeps the
 * handle, the format bytes and both chunk records, so Open comes first, Read and Reset follow, and
 * Close ends.
 */
#include "Engine/Sound/SoundRead.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "ProgramResource.h"

#include <mmreg.h>

#include <cstring>

namespace {

constexpr UINT kPcmFormatBytes = 16; // PCMWAVEFORMAT: the part every "fmt " chunk holds
constexpr WORD kMostChannels = 18;    // the speaker positions a channel mask can name

// The I/O buffer state taken by mmioGetInfo and handed back by mmioSetInfo.
class CDirectBuffer {
public:
    explicit CDirectBuffer(HMMIO file) : m_File(file) {}

    // Take must come before Copy and HandBack after it: in between, the file's buffer is read
    // directly through m_Info, and mmioSetInfo hands the moved position back to the file.
    HRESULT Take() { return Checked(mmioGetInfo(m_File, &m_Info, 0), "mmioGetInfo"); }

    HRESULT Copy(BYTE* destination, UINT size)
    {
        for (UINT done = 0; done < size;) {
            // When the buffered bytes run out, mmioAdvance refills the buffer; if it is still
            // empty, the file ended before size bytes and the whole copy fails.
            if (m_Info.pchNext == m_Info.pchEndRead) {
                if (FAILED(Checked(mmioAdvance(m_File, &m_Info, MMIO_READ), "mmioAdvance")))
                    return E_FAIL;
                if (m_Info.pchNext == m_Info.pchEndRead) {
                    LogPrint("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
                    return E_FAIL;
                }
            }
            // Copies what the buffer holds, but no more than the destination still wants: with 300
            // bytes buffered and 100 wanted, it copies 100 and moves pchNext on by 100.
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
    // A short read, or mmioRead's -1 on error, counts as a failure.
    return mmioRead(file, static_cast<HPSTR>(destination), size) == size;
}

// Formats whose samples are stored whole, so that block and rate follow from the sample size.
bool HoldsWholeSamples(WORD tag)
{
    return tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT || tag == WAVE_FORMAT_EXTENSIBLE;
}

// The bytes from offset to the end of the file; the position is left at offset.
DWORD BytesFrom(HMMIO file, DWORD offset)
{
    LONG end = mmioSeek(file, 0, SEEK_END);
    mmioSeek(file, static_cast<LONG>(offset), SEEK_SET);
    // A file shorter than offset holds nothing from it, so the answer is zero rather than a
    // wrapped count.
    return end > static_cast<LONG>(offset) ? static_cast<DWORD>(end) - offset : 0;
}

} // namespace

WAVEFORMATEX MakePcmFormat(WORD channels, DWORD samplesPerSecond, WORD bitsPerSample)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = samplesPerSecond;
    format.wBitsPerSample = bitsPerSample;
    // For example, 2 channels of 16 bits give blocks of 4 bytes, and at 44100 samples a second
    // that is 176400 bytes a second.
    format.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSecond;
    return format;
}

std::string WaveFormatFault(const WAVEFORMATEX& format)
{
    if (format.nChannels == 0 || format.nChannels > kMostChannels)
        return FormatString("%u channels", unsigned(format.nChannels));
    if (format.nSamplesPerSec == 0 || format.nAvgBytesPerSec == 0 || format.nBlockAlign == 0)
        return FormatString("%lu samples, %lu bytes a second in blocks of %u bytes", format.nSamplesPerSec,
                            format.nAvgBytesPerSec, unsigned(format.nBlockAlign));
    // Other formats pack samples into blocks of their own, so only the non-zero checks above apply
    // to them.
    if (!HoldsWholeSamples(format.wFormatTag))
        return {};
    // Widened to 64 bits so the products cannot overflow; 2 channels of 24 bits need blocks of 6
    // bytes, and 48000 such blocks a second need 288000 bytes.
    const uint64_t block = uint64_t(format.nChannels) * format.wBitsPerSample / 8;
    if (format.wBitsPerSample == 0 || format.wBitsPerSample % 8 != 0 || format.nBlockAlign != block)
        return FormatString("blocks of %u bytes for %u channels of %u bits", unsigned(format.nBlockAlign),
                            unsigned(format.nChannels), unsigned(format.wBitsPerSample));
    if (format.nAvgBytesPerSec != uint64_t(format.nBlockAlign) * format.nSamplesPerSec)
        return FormatString("%lu bytes a second for %lu blocks of %u bytes", format.nAvgBytesPerSec,
                            format.nSamplesPerSec, unsigned(format.nBlockAlign));
    return {};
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
    // sizeof(WAVEFORMATEX) is 18: the 16 PCM bytes plus the 2-byte count. Plain PCM never reads a
    // count, even from a longer chunk.
    bool holdsCount = pcm.wf.wFormatTag != WAVE_FORMAT_PCM && chunk.cksize >= sizeof(WAVEFORMATEX);
    if (holdsCount && !ReadExactly(file, &extraBytes, sizeof extraBytes)) {
        LogPrint("  ReadMMIO error: mmioRead returned != size of WORD\n");
        return E_FAIL;
    }
    // The buffer is always at least one full WAVEFORMATEX, so cbSize can be read even for PCM; any
    // extra bytes follow at offset 18.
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

// A resource is opened as a memory file over the program's image, read only. A format that
// contradicts itself is refused here: the buffer and the data size are computed from it.
HRESULT WaveOpenFile(const std::string& name, uint32_t resourceId, HMMIO* file, WaveFormatBytes& format,
                     MMCKINFO* riff)
{
    CProgramResource resource;
    if (FindProgramResource(resourceId, name, resource) == EResourceLookup::kFound) {
        MMIOINFO info = {};
        info.fccIOProc = FOURCC_MEM;
        // The memory file reads the resource's bytes where they lie; the const_cast only fits the
        // pointer type, as the file is opened for reading alone.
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
    if (SUCCEEDED(hr)) {
        const std::string fault = WaveFormatFault(*reinterpret_cast<const WAVEFORMATEX*>(format.data()));
        if (!fault.empty()) {
            LogPrint("  WaveOpenFile error: %s: the format does not agree: %s\n",
                     SoundSourceName(resourceId, name).c_str(), fault.c_str());
            format.clear();
            hr = E_FAIL;
        }
    }
    // Any failure closes the handle and nulls it, so the caller never holds a half-opened file.
    if (FAILED(hr)) {
        mmioClose(*file, 0);
        *file = nullptr;
    }
    return hr;
}

// The data is what the file holds, whatever the chunk claims: S_FALSE says that it was cut.
HRESULT WaveStartDataRead(HMMIO file, MMCKINFO* data, MMCKINFO* riff)
{
    // The RIFF chunk's dwDataOffset points at its form type, and the sub-chunks begin 4 bytes
    // later; Reset comes back here too.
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
    // A data chunk that claims 100000 bytes in a file with 60000 bytes after its start is cut to
    // 60000.
    const DWORD held = BytesFrom(file, data->dwDataOffset);
    if (data->cksize <= held)
        return S_OK;
    data->cksize = held;
    return S_FALSE;
}

HRESULT WaveReadFile(HMMIO file, UINT size, BYTE* buffer, MMCKINFO* data, UINT* read)
{
    *read = 0;
    CDirectBuffer direct(file);
    if (FAILED(direct.Take()))
        return E_FAIL;
    // Reads at most what is left of the chunk: 4096 wanted with 1000 left gives 1000. Once cksize
    // reaches zero, each read gives zero bytes and S_OK.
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
    // A reader can be opened again: the old file is closed and the data record cleared first.
    Close();
    m_Data = {};
    HRESULT hr = WaveOpenFile(name, resourceId, &m_File, m_Format, &m_Riff);
    if (FAILED(hr))
        return hr;
    hr = WaveStartDataRead(m_File, &m_Data, &m_Riff);
    if (hr == S_FALSE)
        LogPrint("  CWaveSoundRead::Open warning: %s: the data chunk runs past the end of the file; %u bytes are there\n",
                 SoundSourceName(resourceId, name).c_str(), unsigned(m_Data.cksize));
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_File)
        return E_FAIL;
    // Rewinds by finding the data chunk again, which restores cksize from the file, so the data
    // can be read from its start.
    HRESULT hr = WaveStartDataRead(m_File, &m_Data, &m_Riff);
    return FAILED(hr) ? hr : S_OK;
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
    // Only the 18 fixed bytes are copied, and GetWaveFormat alone reaches the extra bytes; before
    // a successful Open the answer is all zeros.
    if (!m_Format.empty())
        memcpy(&format, m_Format.data(), sizeof format);
    return format;
}

const WAVEFORMATEX* CWaveSoundRead::GetWaveFormat() const
{
    return m_Format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_Format.data());
}
