#include "Engine/Sound/SoundRead.h"

#include "Engine/Utils/Log.h"
#include "ProgramResource.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// vorbisfile's result codes, named for the log.
const char* VorbisErrorName(long code)
{
    switch (code) {
    case OV_HOLE: return "OV_HOLE, a gap in the data";
    case OV_EREAD: return "OV_EREAD, the data could not be read";
    case OV_EFAULT: return "OV_EFAULT, the decoder failed";
    case OV_EIMPL: return "OV_EIMPL, a feature the decoder does not have";
    case OV_EINVAL: return "OV_EINVAL, no stream the decoder can use";
    case OV_ENOTVORBIS: return "OV_ENOTVORBIS, not Vorbis data";
    case OV_EBADHEADER: return "OV_EBADHEADER, a damaged Vorbis header";
    case OV_EVERSION: return "OV_EVERSION, a Vorbis version the decoder does not know";
    case OV_ENOTAUDIO: return "OV_ENOTAUDIO, not audio data";
    case OV_EBADPACKET: return "OV_EBADPACKET, a damaged packet";
    case OV_EBADLINK: return "OV_EBADLINK, a link the decoder cannot find or set up";
    case OV_ENOSEEK: return "OV_ENOSEEK, the stream cannot seek";
    default: return "an unknown result";
    }
}

// ---- The frames a stream holds ----
//
// vorbisfile takes a stream's length from the granule position of its last page, which a
// damaged file or a careless tool can set to anything. The pages before it are checked the same
// way as they are decoded, so the last position is believed up to the frames that the packets
// after the page before it can decode: each packet gives a quarter of its own block and a
// quarter of the block before it.

constexpr ogg_int64_t kTailWindow = 65536; // holds the last two pages of nearly every stream

// Reads the bytes from offset to the end of the decoder's source, leaving the source where
// vorbisfile left it.
bool ReadTail(OggVorbis_File& decoder, ogg_int64_t offset, std::vector<unsigned char>& bytes)
{
    const ov_callbacks& io = decoder.callbacks;
    const long position = io.tell_func(decoder.datasource);
    bytes.resize(static_cast<size_t>(decoder.end - offset));
    size_t done = 0;
    if (io.seek_func(decoder.datasource, offset, SEEK_SET) != -1) {
        for (size_t got = 1; done < bytes.size() && got > 0; done += got)
            got = io.read_func(bytes.data() + done, 1, bytes.size() - done, decoder.datasource);
    }
    io.seek_func(decoder.datasource, position, SEEK_SET);
    return done == bytes.size();
}

// The whole pages of one logical stream in bytes that may begin inside a page. The pages point
// into sync, which must outlive them.
std::vector<ogg_page> PagesOf(ogg_sync_state& sync, const std::vector<unsigned char>& bytes, long serial)
{
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    std::vector<ogg_page> pages;
    ogg_page page;
    for (long step; (step = ogg_sync_pageseek(&sync, &page)) != 0;)
        if (step > 0 && ogg_page_serialno(&page) == serial)
            pages.push_back(page);
    return pages;
}

// The frames decoded from the packets completed after pages[from], through the last page. A
// block before them that is not known (it began on an earlier page) counts as a long one.
ogg_int64_t FramesAfter(std::vector<ogg_page>& pages, size_t from, vorbis_info* info)
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, ogg_page_serialno(&pages[from]));
    long previous = vorbis_info_blocksize(info, 1);
    ogg_int64_t frames = 0;
    for (size_t i = from; i < pages.size(); ++i) {
        ogg_stream_pagein(&stream, &pages[i]);
        ogg_packet packet;
        for (int got; (got = ogg_stream_packetout(&stream, &packet)) != 0;) {
            const long block = got > 0 ? vorbis_packet_blocksize(info, &packet) : -1;
            if (block < 0)
                continue;
            if (i > from)
                frames += (previous + block) / 4;
            previous = block;
        }
    }
    ogg_stream_clear(&stream);
    return frames;
}

// The sample frames of the whole stream, its last link's length bounded by what its last pages
// decode; 0 for a stream without a length.
ogg_int64_t DecodableFrames(OggVorbis_File& decoder)
{
    const ogg_int64_t claimed = ov_pcm_total(&decoder, -1);
    if (claimed <= 0)
        return 0;
    const int link = decoder.links - 1;
    const ogg_int64_t linkStart = decoder.dataoffsets[link];
    for (ogg_int64_t window = kTailWindow;; window *= 4) {
        const ogg_int64_t from = std::max(linkStart, decoder.end - window);
        std::vector<unsigned char> bytes;
        if (!ReadTail(decoder, from, bytes))
            return claimed;
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        std::vector<ogg_page> pages = PagesOf(sync, bytes, decoder.serialnos[link]);
        ogg_int64_t bound = -1;
        if (!pages.empty() && ogg_page_granulepos(&pages.back()) != -1) {
            for (size_t i = pages.size() - 1; i-- > 0 && bound < 0;)
                if (ogg_page_granulepos(&pages[i]) != -1)
                    bound = ogg_page_granulepos(&pages[i]) + FramesAfter(pages, i, ov_info(&decoder, link));
        }
        ogg_sync_clear(&sync);
        if (bound < 0 && from > linkStart)
            continue; // the page before the last lies further back
        if (bound < 0)
            return claimed; // one page: its own position says where the stream starts and ends
        const ogg_int64_t length = decoder.pcmlengths[2 * link + 1];
        const ogg_int64_t decodable = std::max<ogg_int64_t>(0, bound - decoder.pcmlengths[2 * link]);
        return claimed - length + std::min(length, decodable);
    }
}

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
    m_Name = SoundSourceName(resourceId, name);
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
    if (SUCCEEDED(hr))
        hr = SetUpDecoder();
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    vorbis_info* info = ov_info(&m_Decoder, -1);
    m_Format = MakePcmFormat(static_cast<WORD>(info->channels), static_cast<DWORD>(info->rate), 16);
    m_Frames = DecodableFrames(m_Decoder);
    const ogg_int64_t claimed = ov_pcm_total(&m_Decoder, -1);
    if (m_Frames < claimed)
        LogPrint("  COggSoundRead::Open warning: %s: the last granule position claims %" PRId64
                 " sample frames, the pages hold %" PRId64 "\n",
                 m_Name.c_str(), claimed, m_Frames);
    return S_OK;
}

HRESULT COggSoundRead::OpenDecoder(void* source, const ov_callbacks& callbacks, const char* call)
{
    int result = ov_open_callbacks(source, &m_Decoder, nullptr, 0, callbacks);
    if (result < 0) {
        LogPrint("  CCOggSoundRead::Open error: %s returned %i (%s) for %s\n", call, result, VorbisErrorName(result),
                 m_Name.c_str());
        memset(&m_Decoder, 0, sizeof m_Decoder);
        return E_FAIL;
    }
    m_DecoderOpen = true;
    return S_OK;
}

// libvorbis builds its decoder from the setup header on the first decode. When a codebook there
// cannot be built, it keeps the table of books half built, and the next decode takes it for a
// whole one and divides by the zero dimension of an empty book. Setting the decoder up here
// refuses such a stream before anything reads it; a later link that fails the same way is not
// decoded again.
HRESULT COggSoundRead::SetUpDecoder()
{
    const int result = ov_pcm_seek(&m_Decoder, 0);
    if (result == 0)
        return S_OK;
    LogPrint("  CCOggSoundRead::Open error: ov_pcm_seek returned %i (%s) for %s\n", result, VorbisErrorName(result),
             m_Name.c_str());
    return E_FAIL;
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
    if (!m_DecoderOpen || m_SetUpFailed)
        return E_FAIL;
    while (*read < size) {
        int step = static_cast<int>(size - *read < kDecodeStep ? size - *read : kDecodeStep);
        int section = 0;
        long count = ov_read(&m_Decoder, reinterpret_cast<char*>(buffer + *read), step, 0, 2, 1, &section);
        if (count == 0)
            break;
        if (count < 0) {
            m_SetUpFailed = count == OV_EBADLINK;
            LogPrint("  COggSoundRead::Read error: error in the stream (%s) of %s\n", VorbisErrorName(count),
                     m_Name.c_str());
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
    m_SetUpFailed = false;
    m_Frames = 0;
    memset(&m_Decoder, 0, sizeof m_Decoder);
    m_Memory = {};
    if (m_File)
        fclose(m_File);
    m_File = nullptr;
    return S_OK;
}

// The sizes are 64-bit counts given as the 32 bits of the interface, saturated rather than
// wrapped: a size that wrapped to a small number would cut the sound short, one that wrapped
// to 0 would end it before it began.
UINT COggSoundRead::GetSize()
{
    const uint64_t whole = UINT_MAX - UINT_MAX % std::max<WORD>(m_Format.nBlockAlign, 1);
    return static_cast<UINT>(std::min<uint64_t>(uint64_t(m_Frames) * m_Format.nBlockAlign, whole));
}

UINT COggSoundRead::GetRemaining()
{
    if (!m_DecoderOpen)
        return 0;
    const ogg_int64_t left = m_Frames - ov_pcm_tell(&m_Decoder);
    return static_cast<UINT>(std::clamp<ogg_int64_t>(left, 0, UINT_MAX));
}

float COggSoundRead::GetDuration()
{
    return m_DecoderOpen && m_Format.nSamplesPerSec ? float(double(m_Frames) / m_Format.nSamplesPerSec) : 0;
}

float COggSoundRead::GetPosition() { return m_DecoderOpen ? static_cast<float>(ov_time_tell(&m_Decoder)) : 0; }
