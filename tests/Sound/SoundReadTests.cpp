/*
 * Tests the WAVE and Ogg Vorbis readers and the in-memory Ogg callbacks, both on fixture files and
 * on damaged copies of them. WithField patches WAVE header fields. OggPages walks the Ogg page
 * headers so that SealOggPage can compute a page's checksum again after a byte changes;
 * WithSetupByte, WithSerialNumber and WithLastGranulePosition rely on this so that the decoder
 * meets only the intended damage. Each damaged case is written to a scratch file, opened, drained
 * with ReadAll, and the log text added since the case began is searched for the expected line. One
 * chained stream is read in a child process, so a decoder crash fails just that test.
 */
#include "ChildProcess.h"
#include "SoundTestSupport.h"

#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

Bytes Pattern(size_t count)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<BYTE>((i * 7 + 3) % 251);
    return bytes;
}

// Calls Read with pieces of `piece` bytes until it fails or returns 0 bytes, and keeps whatever
// was gathered up to then. A failure is therefore only visible to callers as a shorter result.
Bytes ReadAll(CSoundRead& reader, UINT piece)
{
    Bytes all;
    Bytes buffer(piece);
    for (;;) {
        UINT read = 0;
        if (FAILED(reader.Read(piece, buffer.data(), &read)) || read == 0)
            return all;
        // Only the first `read` bytes of the buffer are new; the last piece is usually short.
        all.insert(all.end(), buffer.begin(), buffer.begin() + read);
    }
}

// One WAVE fixture with the format fields its reader must report; extraBytes is the expected
// cbSize.
struct CWaveCase {
    const char* file;
    uint32_t resourceId;
    WORD tag;
    WORD channels;
    WORD bits;
    WORD extraBytes;
};

// ---- Ogg pages, for damaged streams made from sound ones ----

struct COggPage {
    // Offset of the page's "OggS" capture pattern.
    size_t start;
    // The 27-byte header, plus the segment table, plus the body.
    size_t size;
};

// A page's byte 26 is its segment count, and the lacing values that follow add up to its body
// length. For example, one segment of 30 bytes gives 27+1+30=58. The walk stops at the end of the
// file, at fewer than 27 remaining bytes, or at the first offset not holding "OggS".
std::vector<COggPage> OggPages(const Bytes& file)
{
    std::vector<COggPage> pages;
    for (size_t at = 0; at + 27 <= file.size() && memcmp(file.data() + at, "OggS", 4) == 0;) {
        size_t size = 27 + file[at + 26];
        for (size_t segment = 0; segment < file[at + 26]; ++segment)
            size += file[at + 27 + segment];
        pages.push_back({at, size});
        at += size;
    }
    return pages;
}

// Writes the page's checksum anew (CRC-32, polynomial 0x04C11DB7, unreflected, over the page
// with its checksum field zero), so that only the change made to it is wrong.
void SealOggPage(Bytes& file, const COggPage& page)
{
    // The checksum field at byte 22 must be zero while the CRC is computed over the page.
    memset(file.data() + page.start + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = page.start; i < page.start + page.size; ++i) {
        // Most significant bit first: each byte enters the top 8 bits, then eight shift-and-reduce
        // steps follow.
        crc ^= uint32_t(file[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // Stored in the machine's byte order, which is little-endian on the Windows targets and
    // matches how Ogg stores it.
    memcpy(file.data() + page.start + 22, &crc, 4);
}

void SealPageHolding(Bytes& file, size_t offset)
{
    // Pages do not overlap, so at most one page holds the offset and is resealed.
    for (const COggPage& page : OggPages(file))
        if (offset >= page.start && offset < page.start + page.size)
            SealOggPage(file, page);
}

// The setup header's byte at offset (from the packet's first byte) changed to value. False
// when the file has no setup header or already holds that value there.
bool WithSetupByte(Bytes& file, size_t offset, BYTE value)
{
    // Packet type 5 followed by "vorbis". The search uses its 7 bytes without the terminating NUL,
    // and offsets count from the type byte.
    const char kSetupStart[] = "\x05vorbis";
    const auto setup = std::search(file.begin(), file.end(), kSetupStart, kSetupStart + 7);
    const size_t at = size_t(setup - file.begin()) + offset;
    // If the header is missing, `at` is already past the end. Returning false on an unchanged
    // value lets the ASSERT at the call sites catch a case that would damage nothing.
    if (setup == file.end() || at >= file.size() || file[at] == value)
        return false;
    file[at] = value;
    SealPageHolding(file, at);
    return true;
}

// The stream under another serial number, as the next link of a chain must be.
Bytes WithSerialNumber(Bytes file, uint32_t serial)
{
    // The serial number sits at byte 14 of every page header; each page is then resealed.
    for (const COggPage& page : OggPages(file)) {
        memcpy(file.data() + page.start + 14, &serial, 4);
        SealOggPage(file, page);
    }
    return file;
}

Bytes WithLastGranulePosition(Bytes file, int64_t granule)
{
    // back() needs at least one page, so the input must start with "OggS".
    const COggPage last = OggPages(file).back();
    // The granule position is the 8 bytes at offset 6 of the page header.
    memcpy(file.data() + last.start + 6, &granule, 8);
    SealOggPage(file, last);
    return file;
}

// The float fixture's tag 3 with 32-bit mono covers a format chunk whose 16 bytes lack a cbSize
// field, so 0 is expected.
const CWaveCase kWaveCases[] = {
    {"pcm16.wav", kPcmWaveResource, WAVE_FORMAT_PCM, 2, 16, 0},
    {"extensible.wav", kExtensibleWaveResource, 0xFFFE, 2, 16, 22},
    {"float.wav", kFloatWaveResource, 3, 1, 32, 0}, // 16-byte "fmt " without an extra-byte count
};

} // namespace

TEST(WaveSoundRead, FormatsAndDataFromResourcesAndFiles)
{
    // Each fixture is opened from its resource and then from its file; kMissingResource forces the
    // file path.
    for (const CWaveCase& c : kWaveCases) {
        for (bool fromResource : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (fromResource ? " as resource" : " as file"));
            CWaveSoundRead reader;
            ASSERT_EQ(reader.Open(fromResource ? c.resourceId : kMissingResource, std::string("fixtures/") + c.file), S_OK);
            WAVEFORMATEX format = reader.GetFormat();
            EXPECT_EQ(format.wFormatTag, c.tag);
            EXPECT_EQ(format.nChannels, c.channels);
            EXPECT_EQ(format.nSamplesPerSec, 44100u);
            EXPECT_EQ(format.wBitsPerSample, c.bits);
            EXPECT_EQ(format.cbSize, c.extraBytes);
            EXPECT_EQ(reader.GetSize(), 4000u);
            EXPECT_EQ(reader.GetRemaining(), 0u);

            // With pieces of 1500, the 4000 bytes arrive as 1500, 1500 and 1000, so a short final
            // piece is exercised.
            Bytes data = ReadAll(reader, 1500);
            ASSERT_EQ(data.size(), 4000u);
            // Starting at 1, a result of 0 shows that Read wrote the count at the end of the data.
            UINT read = 1;
            BYTE spare[16];
            EXPECT_EQ(reader.Read(sizeof spare, spare, &read), S_OK);
            EXPECT_EQ(read, 0u) << "past the end";
            // In the float fixture the second sample at byte 4 equals sin(0.05) only if the reader
            // started at the data chunk.
            if (c.tag == 3) {
                float second;
                memcpy(&second, data.data() + 4, sizeof second);
                EXPECT_FLOAT_EQ(second, std::sin(0.05f)) << "the LIST chunk before the data was skipped";
            } else {
                EXPECT_EQ(data, Pattern(4000));
            }

            // A reset, then a single 4096-byte piece, must give the same bytes as the 1500-byte
            // pieces.
            ASSERT_EQ(reader.Reset(), S_OK);
            EXPECT_EQ(reader.GetSize(), 4000u);
            EXPECT_EQ(ReadAll(reader, 4096), data);
        }
    }
}

TEST(WaveSoundRead, ExtensibleFormatKeepsItsExtraBytes)
{
    CWaveSoundRead reader;
    // Before Open there is no format to point at.
    EXPECT_EQ(reader.GetWaveFormat(), nullptr);
    ASSERT_EQ(reader.Open(kExtensibleWaveResource, ""), S_OK);
    const WAVEFORMATEX* format = reader.GetWaveFormat();
    ASSERT_NE(format, nullptr);
    // The pointer must cover the whole extensible structure, not only its WAVEFORMATEX head.
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    EXPECT_EQ(extensible->Samples.wValidBitsPerSample, 16);
    EXPECT_EQ(extensible->dwChannelMask, 3u);
    const BYTE pcmGuid[] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(memcmp(&extensible->SubFormat, pcmGuid, sizeof pcmGuid), 0);
}

namespace {

// pcm16.wav: "fmt " fields from byte 20 (tag, channels, rate, bytes a second, block, bits), the
// data chunk's size at 40 and its 4,000 bytes from 44.
Bytes WithField(Bytes bytes, size_t offset, uint32_t value, size_t width)
{
    // Writes the low `width` bytes of value in host (little-endian) order. Width 2 therefore takes
    // the low 16 bits, and the function returns the changed copy.
    memcpy(bytes.data() + offset, &value, width);
    return bytes;
}

} // namespace

TEST(WaveSoundRead, DamagedFilesFailCleanly)
{
    Bytes whole = ReadFileBytes("fixtures/pcm16.wav");
    // A 44-byte header and 4000 bytes of data.
    ASSERT_EQ(whole.size(), 4044u);
    Bytes notWave = whole;
    memcpy(notWave.data() + 8, "AVI ", 4);
    // extensible.wav: the same fields, its extra-byte count (22) at 36, in a 40-byte "fmt ".
    const Bytes extensible = ReadFileBytes("fixtures/extensible.wav");
    ASSERT_EQ(extensible.size(), 4068u);
    // Marks a case that Open must refuse; no real data size reaches UINT(-1).
    const UINT kRefused = UINT(-1);
    struct CCase {
        const char* name;
        Bytes bytes;
        UINT plays; // data bytes read to the end, or kRefused
        const char* logged;
    } cases[] = {
        {"header-cut", Bytes(whole.begin(), whole.begin() + 30), kRefused, "ReadMMIO error"},
        {"not-wave", notWave, kRefused, "not RIFF/WAVE format"},
        {"short-format", WithField(whole, 16, 14, 4), kRefused, "ckIn.cksize < size of PCMWAVEFORMAT"},
        {"overlong-extra", WithField(extensible, 36, 200, 2), kRefused, "size of cbExtraBytes"},
        // 30 fits the chunk's 40 bytes, not the 22 behind its 18-byte header.
        {"extra-past-the-chunk", WithField(extensible, 36, 30, 2), kRefused, "size of cbExtraBytes"},
        {"garbage", Bytes(3000, 0x5A), kRefused, "ReadMMIO error"},
        // The data is what the file holds, whatever its chunk claims.
        {"data-cut", Bytes(whole.begin(), whole.begin() + 2044), 2000, "data-cut.wav: the data chunk runs past the end of the file; 2000 bytes"},
        {"data-claims-4-GiB", WithField(whole, 40, 0xFFFFFFFF, 4), 4000, "the data chunk runs past the end of the file; 4000 bytes"},
        {"data-claims-2-GiB", WithField(whole, 40, 0x7FFFFFFF, 4), 4000, "the data chunk runs past the end of the file; 4000 bytes"},
        {"data-claims-1-MiB-more", WithField(whole, 40, 4000 + 0x100000, 4), 4000, "the data chunk runs past the end of the file; 4000 bytes"},
        // A format whose block, rate and sample size do not agree.
        {"block-of-3", WithField(whole, 32, 3, 2), kRefused, "format does not agree: blocks of 3 bytes for 2 channels of 16 bits"},
        {"extensible-block-of-3", WithField(extensible, 32, 3, 2), kRefused, "format does not agree: blocks of 3 bytes for 2 channels of 16 bits"},
        {"no-bytes-a-second", WithField(whole, 28, 0, 4), kRefused, "format does not agree: 44100 samples, 0 bytes a second"},
        {"no-samples-a-second", WithField(whole, 24, 0, 4), kRefused, "format does not agree: 0 samples, 176400 bytes a second"},
        {"bytes-a-second-of-mono", WithField(whole, 28, 88200, 4), kRefused, "format does not agree: 88200 bytes a second for 44100 blocks of 4 bytes"},
        {"65535-channels", WithField(whole, 22, 65535, 2), kRefused, "format does not agree: 65535 channels"},
        {"12-bit-samples", WithField(whole, 34, 12, 2), kRefused, "format does not agree: blocks of 4 bytes for 2 channels of 12 bits"},
    };
    // Every case opens a scratch file holding its bytes, then checks either the data it plays or
    // the refusal.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFile file(std::string(c.name) + ".wav", c.bytes);
        // Only log text added after this point belongs to the case.
        size_t logStart = g_Log.GetText().size();
        CWaveSoundRead reader;
        HRESULT hr = reader.Open(0, file.path);
        if (c.plays != kRefused) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(reader.GetSize(), c.plays);
            // The expected data is the first `plays` bytes after the 44-byte header. For example,
            // data-cut holds 2044-44=2000 of them.
            EXPECT_EQ(ReadAll(reader, 1500), Bytes(whole.begin() + 44, whole.begin() + 44 + c.plays));
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(reader.GetWaveFormat(), nullptr);
        }
        std::string logged = g_Log.GetText().substr(logStart);
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        // Exactly one log line per damaged file, refused or played.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << "one line for one fault:\n" << logged;
    }

    CWaveSoundRead missing;
    // Both the resource and the file are missing.
    EXPECT_EQ(missing.Open(kMissingResource, "fixtures/no-such.wav"), E_FAIL);
    BYTE buffer[4];
    UINT read = 1;
    EXPECT_EQ(missing.Read(sizeof buffer, buffer, &read), E_FAIL) << "a reader whose open failed reads nothing";
}

TEST(OggSoundRead, TenSecondsOfStereo)
{
    for (bool fromResource : {true, false}) {
        SCOPED_TRACE(fromResource ? "as resource" : "as file");
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(fromResource ? kToneResource : kMissingResource, "fixtures/tone10s.ogg"), S_OK);
        WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        EXPECT_EQ(format.nAvgBytesPerSec, 176400u);
        EXPECT_EQ(format.nBlockAlign, 4);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, 0);
        // 10 s × 44100 frames × 4 bytes per frame = 1764000.
        EXPECT_EQ(reader.GetSize(), 1764000u);
        // Counts frames, not bytes: 1764000/4 = 441000.
        EXPECT_EQ(reader.GetRemaining(), 441000u);
        EXPECT_NEAR(reader.GetDuration(), 10.0f, 1e-4f);

        Bytes chunk(40960);
        Bytes first;
        size_t total = 0;
        // 43 full chunks give 1761280 bytes, and the 44th read returns the remaining 2720, which
        // ends the loop.
        for (;;) {
            UINT read = 0;
            ASSERT_EQ(reader.Read(40960, chunk.data(), &read), S_OK);
            // The first chunk is kept so the read after Reset can be compared against it.
            if (first.empty())
                first.assign(chunk.begin(), chunk.end());
            total += read;
            if (read < 40960)
                break;
        }
        EXPECT_EQ(total, 1764000u);
        EXPECT_EQ(reader.GetRemaining(), 0u);
        EXPECT_NEAR(reader.GetPosition(), 10.0f, 1e-4f);
        UINT read = 1;
        // Read succeeds past the end and reports 0 bytes.
        EXPECT_EQ(reader.Read(40960, chunk.data(), &read), S_OK);
        EXPECT_EQ(read, 0u) << "after the end";

        ASSERT_EQ(reader.Reset(), S_OK);
        EXPECT_EQ(reader.GetRemaining(), 441000u);
        ASSERT_EQ(reader.Read(40960, chunk.data(), &read), S_OK);
        EXPECT_EQ(chunk, first) << "a reset re-reads the same bytes";
    }
}

TEST(OggSoundRead, ResourceLookupFallsBackToTheFile)
{
    COggSoundRead reader;
    // short.ogg is also the name of a resource (kShortResource).
    EXPECT_EQ(reader.Open(0, "short.ogg"), S_OK) << "resource id 0 looks the name up as a resource";
    EXPECT_EQ(reader.GetSize(), 17640u);
    EXPECT_EQ(reader.Open(kMissingResource, "fixtures/short.ogg"), S_OK) << "a missing resource falls back to the file";
    EXPECT_EQ(reader.GetSize(), 17640u);
    size_t logStart = g_Log.GetText().size();
    EXPECT_EQ(reader.Open(kMissingResource, "fixtures/missing.ogg"), E_FAIL);
    // An empty name with id 0 finds neither a resource nor a file.
    EXPECT_EQ(reader.Open(0, ""), E_FAIL);
    EXPECT_NE(g_Log.GetText().find("  CCOggSoundRead::Open error: fopen call failed\n", logStart), std::string::npos);
    BYTE buffer[16];
    UINT read = 1;
    // A reader whose last Open failed refuses to read, clears the count and has nothing remaining.
    EXPECT_EQ(reader.Read(sizeof buffer, buffer, &read), E_FAIL);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(reader.GetRemaining(), 0u);
}

TEST(OggSoundRead, DamagedFilesFailCleanly)
{
    Bytes whole = ReadFileBytes("fixtures/tone10s.ogg");
    ASSERT_GT(whole.size(), 20000u);
    struct CCase {
        const char* name;
        Bytes bytes;
    } failing[] = {
        {"header-cut", Bytes(whole.begin(), whole.begin() + 100)},
        {"garbage", Bytes(20000, 0x4F)},
        {"empty", Bytes()},
    };
    for (const CCase& c : failing) {
        SCOPED_TRACE(c.name);
        CScratchFile file(std::string(c.name) + ".ogg", c.bytes);
        size_t logStart = g_Log.GetText().size();
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(0, file.path), E_FAIL);
        // The log line starts with the ov_open result; its value is not checked here.
        EXPECT_NE(g_Log.GetText().find("  CCOggSoundRead::Open error: ov_open returned ", logStart), std::string::npos);
        // A refused file reports no size.
        EXPECT_EQ(reader.GetSize(), 0u);
    }

    // Cut in the middle: what is there plays, then the item ends.
    CScratchFile cut("middle-cut.ogg", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, cut.path), S_OK);
    EXPECT_GT(reader.GetSize(), 0u);
    EXPECT_LT(reader.GetSize(), 1764000u);
    Bytes all = ReadAll(reader, 40960);
    // The size reported after a cut equals what actually decodes, so nothing is promised beyond
    // the cut.
    EXPECT_EQ(all.size(), reader.GetSize());
}

// One byte of the setup header changed, the page's checksum made anew: a codebook libvorbis
// cannot build. The stream reads as the Ogg stream reads after a failure, twice; the second read
// divided by zero inside the decoder's set-up.
TEST(OggSoundRead, SetupHeaderTheDecoderCannotTakeIsRefused)
{
    const Bytes whole = ReadFileBytes("fixtures/short.ogg");
    struct CCase {
        size_t offset; // from the setup packet's first byte
        BYTE value;
        const char* where;
    } cases[] = {
        {16, 0x80, "the first codebook's lengths"},
        {1074, 0x80, "a scalar codebook's lengths"},
        {2376, 0x07, "a vector codebook's lengths"},
        {3172, 0xEB, "a vector codebook's values"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.where);
        Bytes damaged = whole;
        // Fails if the setup header is missing or already holds that value, so each case really
        // changes the stream.
        ASSERT_TRUE(WithSetupByte(damaged, c.offset, c.value));
        CScratchFile file("setup-" + std::to_string(c.offset) + ".ogg", damaged);
        size_t logStart = g_Log.GetText().size();
        COggSoundRead reader;
        EXPECT_EQ(reader.Open(0, file.path), E_FAIL);
        Bytes buffer(40960);
        // Both reads must fail with nothing read, not only the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            UINT read = 1;
            EXPECT_EQ(reader.Read(40960, buffer.data(), &read), E_FAIL);
            EXPECT_EQ(read, 0u);
        }
        std::string logged = g_Log.GetText().substr(logStart);
        EXPECT_NE(logged.find("returned -137 (OV_EBADLINK, a link the decoder cannot find or set up) for " + file.path),
                  std::string::npos) << logged;
        // The failed Open and both reads together leave exactly one line.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    }
}

// A chain whose second link's setup header holds a codebook libvorbis cannot build: the first
// link plays, the read that reaches the second fails with one line, and every later read fails at
// once: setting that link up again divided by zero inside the decoder. The reads run in a child
// process, so such a crash fails this test and not the suite.
TEST(OggSoundRead, ALinkThatCannotBeSetUpIsNotDecodedAgain)
{
    const Bytes first = ReadFileBytes("fixtures/short.ogg");
    // The second link needs a serial number different from the first, as a chain requires.
    Bytes second = WithSerialNumber(first, 20241);
    ASSERT_TRUE(WithSetupByte(second, 16, 0x80));
    Bytes chain = first;
    chain.insert(chain.end(), second.begin(), second.end());
    // The log and reads files start empty; the child writes them.
    CScratchFile item("chain.ogg", chain), log("chain.log", {}), reads("chain-reads.txt", {});

    // Three numbers follow the paths, and the reads file expects three read lines after the open
    // line.
    const DWORD exitCode = RunChildProgram("OggReadChild.exe", "\"" + item.path + "\" \"" + log.path + "\" \"" +
                                                                   reads.path + "\" 17640 40960 40960");
    // A crash shows up as a nonzero exit code, printed in hex.
    EXPECT_EQ(exitCode, 0u) << std::hex << "0x" << exitCode << ": the reads crashed, or did not end within a minute";
    // The first link's 0.1 s, then E_FAIL twice with nothing read.
    EXPECT_EQ(ReadWholeFile(reads.path), "open 00000000\n00000000 17640\n80004005 0\n80004005 0\n");
    EXPECT_EQ(WithoutLogPrefixes(ReadWholeFile(log.path)),
              "  COggSoundRead::Read error: error in the stream (OV_EBADLINK, a link the decoder cannot find or set "
              "up) of " + item.path + "\n");
}

// The last page's granule position claims the stream's length. A huge one made the size wrap
// to 0 in 32 bits, or claim hundreds of megabytes that a static sound then asked for.
TEST(OggSoundRead, LengthIsWhatThePagesDecode)
{
    const Bytes whole = ReadFileBytes("fixtures/tone10s.ogg");
    // The pages must cover the file exactly, or the last page found would not be the real one.
    ASSERT_EQ(OggPages(whole).back().start + OggPages(whole).back().size, whole.size()) << "the walk over the pages";
    // Reference PCM from the undamaged fixture.
    const Bytes sound = DecodeAll(kMissingResource, "fixtures/tone10s.ogg");
    ASSERT_EQ(sound.size(), 1764000u);
    struct CCase {
        const char* name;
        int64_t granule;
    } cases[] = {
        {"wraps-to-0", int64_t(1) << 30},           // 4 bytes a frame: 2^32 bytes
        {"claims-256-MiB", int64_t(1) << 26},       // 268 MB over 39 KB
        {"claims-the-largest", INT64_MAX},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFile file(std::string(c.name) + ".ogg", WithLastGranulePosition(whole, c.granule));
        size_t logStart = g_Log.GetText().size();
        COggSoundRead reader;
        ASSERT_EQ(reader.Open(0, file.path), S_OK);
        // The size must come from what decodes, whatever the last granule position claims.
        const UINT size = reader.GetSize();
        EXPECT_GE(size, sound.size()) << "the last packet is no longer cut to the claimed end";
        // 2048 frames × 4 bytes is the most one long block can add.
        EXPECT_LT(size, sound.size() + 2048 * 4) << "at most one long block more";
        // Remaining counts frames of 4 bytes.
        EXPECT_EQ(reader.GetRemaining(), size / 4);
        // 176400 bytes per second = 44100 × 4.
        EXPECT_NEAR(reader.GetDuration(), size / 176400.0, 1e-3);
        Bytes decoded = ReadAll(reader, 40960);
        EXPECT_EQ(decoded.size(), size) << "the size is what decodes";
        ASSERT_GE(decoded.size(), sound.size());
        // The decoded stream starts with the whole reference, so nothing was dropped.
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), decoded.begin()));
        EXPECT_EQ(reader.GetRemaining(), 0u) << "the end is seen";
        std::string logged = g_Log.GetText().substr(logStart);
        EXPECT_NE(logged.find(file.path + ": the last granule position claims"), std::string::npos) << logged;
    }
}

TEST(OggMemorySource, ReadsAndSeeksStayInsideTheData)
{
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Fields are data, size and position.
    OggMemorySource source{data, sizeof data, 0};
    struct CSeek {
        long start;
        ogg_int64_t offset;
        int whence;
        int result;
        long position;
    } seeks[] = {
        {0, 4, SEEK_SET, 4, 4},     {0, 10, SEEK_SET, 10, 10}, {3, 11, SEEK_SET, -1, 3},
        {3, -1, SEEK_SET, -1, 3},   {0, 0, SEEK_END, 10, 10},  {0, -3, SEEK_END, 7, 7},
        {0, 1, SEEK_END, -1, 0},    {4, 0, SEEK_CUR, 4, 4},    {4, 2, SEEK_CUR, 6, 6},
        {4, 7, SEEK_CUR, -1, 4},    {4, -5, SEEK_CUR, -1, 4},
    };
    for (const CSeek& s : seeks) {
        source.position = static_cast<size_t>(s.start);
        EXPECT_EQ(OggMemorySeek(&source, s.offset, s.whence), s.result) << s.start << " " << s.offset << " " << s.whence;
        EXPECT_EQ(OggMemoryTell(&source), s.position);
    }

    BYTE out[16] = {};
    source.position = 7;
    // From 7, only 3 of the 16 requested bytes remain.
    EXPECT_EQ(OggMemoryRead(out, 1, 16, &source), 3u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(OggMemoryRead(out, 1, 16, &source), 0u) << "at the end";
    source.position = 5;
    // From 5, 5 bytes remain, so 2 whole items of 2 bytes fit; the position moves to 9 and the odd
    // byte is left unread.
    EXPECT_EQ(OggMemoryRead(out, 2, 4, &source), 2u) << "whole items only";
    EXPECT_EQ(OggMemoryTell(&source), 9);
    EXPECT_EQ(OggMemoryClose(&source), 0);
}
