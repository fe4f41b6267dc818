#include "Engine/Sound/SoundRead.h"

#include "Engine/Utils/Log.h"
#include "ProgramResource.h"

#include <cstring>

namespace {

OggMemorySource& Source(void* source) { return *static_cast<OggMemorySource*>(source); }

// The file callbacks leave closing to the reader, which opened the file.
size_t FileRead(void* destination, size_t size, size_t count, void* file)
{
    return fread(destination, size, count, static_cast<FILE*>(file));
}
int FileSeek(void* file, ogg_int64_t offset, int whence) { return fseeko64(static_cast<FILE*>(file), offset, whence); }
long FileTell(void* file) { return ftell(static_cast<FILE*>(file)); }

constexpr ov_callbacks kMemoryCallbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
constexpr ov_callbacks kFileCallbacks = {FileRead, FileSeek, nullptr, FileTell};

} // namespace

size_t OggMemoryRead(void* destination, size_t size, size_t count, void* source)
{
    OggMemorySource& memory = Source(source);
    if (memory.position >= memory.size || size == 0)
        return 0;
    size_t items = (memory.size - memory.position) / size;
    if (items > count)
        items = count;
    memcpy(destination, memory.data + memory.position, items * size);
    memory.position += items * size;
    return items;
}

int OggMemorySeek(void* source, ogg_int64_t offset, int whence)
{
    OggMemorySource& memory = Source(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_END ? static_cast<ogg_int64_t>(memory.size)
                                                                   : static_cast<ogg_int64_t>(memory.position);
    ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(memory.size) || target > INT_MAX)
        return -1;
    memory.position = static_cast<size_t>(target);
    return static_cast<int>(target);
}

int OggMemoryClose(void*) { return 0; }

long OggMemoryTell(void* source) { return static_cast<long>(Source(source).position); }

COggSoundRead::COggSoundRead() { memset(&m_Decoder, 0, sizeof m_Decoder); }

COggSoundRead::~COggSoundRead() { Close(); }

HRESULT COggSoundRead::Open(uint32_t resourceId, const std::string& name)
{
    Close();
    CProgramResource resource;
    EResourceLookup lookup = FindProgramResource(resourceId, name, resource);
    if (lookup == EResourceLookup::kUnreadable) {
        LogPrint("  CCOggSoundRead::LockResource error: returned NULL\n");
        return E_FAIL;
    }
    HRESULT hr;
    if (lookup == EResourceLookup::kFound) {
        m_Memory = {resource.data, resource.size, 0};
        hr = OpenDecoder(&m_Memory, kMemoryCallbacks, "ov_open_callbacks");
    } else {
        m_File = name.empty() ? nullptr : fopen(name.c_str(), "rb");
        if (!m_File) {
            LogPrint("  CCOggSoundRead::Open error: fopen call failed\n");
            return E_FAIL;
        }
        hr = OpenDecoder(m_File, kFileCallbacks, "ov_open");
    }
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    vorbis_info* info = ov_info(&m_Decoder, -1);
    m_Format = MakePcmFormat(static_cast<WORD>(info->channels), static_cast<DWORD>(info->rate), 16);
    ogg_int64_t frames = ov_pcm_total(&m_Decoder, -1);
    m_PcmSize = frames > 0 ? static_cast<uint32_t>(frames * m_Format.nBlockAlign) : 0;
    return S_OK;
}

HRESULT COggSoundRead::OpenDecoder(void* source, const ov_callbacks& callbacks, const char* call)
{
    int result = ov_open_callbacks(source, &m_Decoder, nullptr, 0, callbacks);
    if (result < 0) {
        LogPrint("  CCOggSoundRead::Open error: %s returned %i\n", call, result);
        memset(&m_Decoder, 0, sizeof m_Decoder);
        return E_FAIL;
    }
    m_DecoderOpen = true;
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    m_Memory.position = 0;
    if (m_File)
        fseek(m_File, 0, SEEK_SET);
    if (m_DecoderOpen)
        ov_raw_seek(&m_Decoder, 0);
    return S_OK;
}

HRESULT COggSoundRead::Read(UINT size, BYTE* buffer, UINT* read)
{
    *read = 0;
    if (!m_DecoderOpen)
        return E_FAIL;
    while (*read < size) {
        int step = static_cast<int>(size - *read < kDecodeStep ? size - *read : kDecodeStep);
        int section = 0;
        long count = ov_read(&m_Decoder, reinterpret_cast<char*>(buffer + *read), step, 0, 2, 1, &section);
        if (count == 0)
            break;
        if (count < 0) {
            LogPrint("  COggSoundRead::Read error: error in the stream\n");
            return E_FAIL;
        }
        *read += static_cast<UINT>(count);
    }
    return S_OK;
}

HRESULT COggSoundRead::Close()
{
    if (m_DecoderOpen)
        ov_clear(&m_Decoder);
    m_DecoderOpen = false;
    memset(&m_Decoder, 0, sizeof m_Decoder);
    m_Memory = {};
    if (m_File)
        fclose(m_File);
    m_File = nullptr;
    return S_OK;
}

UINT COggSoundRead::GetRemaining()
{
    if (!m_DecoderOpen)
        return 0;
    ogg_int64_t left = ov_pcm_total(&m_Decoder, -1) - ov_pcm_tell(&m_Decoder);
    return left > 0 ? static_cast<UINT>(left) : 0;
}

float COggSoundRead::GetDuration() { return m_DecoderOpen ? static_cast<float>(ov_time_total(&m_Decoder, -1)) : 0; }

float COggSoundRead::GetPosition() { return m_DecoderOpen ? static_cast<float>(ov_time_tell(&m_Decoder)) : 0; }
