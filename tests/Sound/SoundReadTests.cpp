#include "SoundTestSupport.h"

#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

#include <mmreg.h>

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

Bytes ReadAll(CSoundRead& reader, UINT piece)
{
    Bytes all;
    Bytes buffer(piece);
    for (;;) {
        UINT read = 0;
        if (FAILED(reader.Read(piece, buffer.data(), &read)) || read == 0)
            return all;
        all.insert(all.end(), buffer.begin(), buffer.begin() + read);
    }
}

struct CWaveCase {
    const char* file;
    uint32_t resourceId;
    WORD tag;
    WORD channels;
    WORD bits;
    WORD extraBytes;
};

const CWaveCase kWaveCases[] = {
    {"pcm16.wav", kPcmWaveResource, WAVE_FORMAT_PCM, 2, 16, 0},
    {"extensible.wav", kExtensibleWaveResource, 0xFFFE, 2, 16, 22},
    {"float.wav", kFloatWaveResource, 3, 1, 32, 0}, // 16-byte "fmt " without an extra-byte count
};

} // namespace

TEST(WaveSoundRead, FormatsAndDataFromResourcesAndFiles)
{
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

            Bytes data = ReadAll(reader, 1500);
            ASSERT_EQ(data.size(), 4000u);
            UINT read = 1;
            BYTE spare[16];
            EXPECT_EQ(reader.Read(sizeof spare, spare, &read), S_OK);
            EXPECT_EQ(read, 0u) << "past the end";
            if (c.tag == 3) {
                float second;
                memcpy(&second, data.data() + 4, sizeof second);
                EXPECT_FLOAT_EQ(second, std::sin(0.05f)) << "the LIST chunk before the data was skipped";
            } else {
                EXPECT_EQ(data, Pattern(4000));
            }

            ASSERT_EQ(reader.Reset(), S_OK);
            EXPECT_EQ(reader.GetSize(), 4000u);
            EXPECT_EQ(ReadAll(reader, 4096), data);
        }
    }
}

TEST(WaveSoundRead, ExtensibleFormatKeepsItsExtraBytes)
{
    CWaveSoundRead reader;
    EXPECT_EQ(reader.GetWaveFormat(), nullptr);
    ASSERT_EQ(reader.Open(kExtensibleWaveResource, ""), S_OK);
    const WAVEFORMATEX* format = reader.GetWaveFormat();
    ASSERT_NE(format, nullptr);
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    EXPECT_EQ(extensible->Samples.wValidBitsPerSample, 16);
    EXPECT_EQ(extensible->dwChannelMask, 3u);
    const BYTE pcmGuid[] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    EXPECT_EQ(memcmp(&extensible->SubFormat, pcmGuid, sizeof pcmGuid), 0);
}

TEST(WaveSoundRead, DamagedFilesFailCleanly)
{
    Bytes whole = ReadFileBytes("fixtures/pcm16.wav");
    ASSERT_EQ(whole.size(), 4044u);
    Bytes notWave = whole;
    memcpy(notWave.data() + 8, "AVI ", 4);
    Bytes shortFormat = whole;
    shortFormat[16] = 14; // "fmt " size below 16
    Bytes overlongExtra = ReadFileBytes("fixtures/extensible.wav");
    overlongExtra[36] = 200; // 200 extra bytes named in a 40-byte chunk
    struct CCase {
        const char* name;
        Bytes bytes;
        bool opens;
        const char* logged;
    } cases[] = {
        {"header-cut", Bytes(whole.begin(), whole.begin() + 30), false, "ReadMMIO error"},
        {"not-wave", notWave, false, "not RIFF/WAVE format"},
        {"short-format", shortFormat, false, "ckIn.cksize < size of PCMWAVEFORMAT"},
        {"overlong-extra", overlongExtra, false, "size of cbExtraBytes"},
        {"garbage", Bytes(3000, 0x5A), false, "ReadMMIO error"},
        {"data-cut", Bytes(whole.begin(), whole.begin() + 2044), true, "WaveReadFile error"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFile file(std::string(c.name) + ".wav", c.bytes);
        size_t logStart = g_Log.GetText().size();
        CWaveSoundRead reader;
        HRESULT hr = reader.Open(0, file.path);
        if (c.opens) {
            ASSERT_EQ(hr, S_OK);
            Bytes buffer(4000);
            UINT read = 1;
            EXPECT_EQ(reader.Read(4000, buffer.data(), &read), E_FAIL);
            EXPECT_EQ(read, 0u);
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(reader.GetWaveFormat(), nullptr);
        }
        EXPECT_NE(g_Log.GetText().find(c.logged, logStart), std::string::npos);
    }

    CWaveSoundRead missing;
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
        EXPECT_EQ(reader.GetSize(), 1764000u);
        EXPECT_EQ(reader.GetRemaining(), 441000u);
        EXPECT_NEAR(reader.GetDuration(), 10.0f, 1e-4f);

        Bytes chunk(40960);
        Bytes first;
        size_t total = 0;
        for (;;) {
            UINT read = 0;
            ASSERT_EQ(reader.Read(40960, chunk.data(), &read), S_OK);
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
    EXPECT_EQ(reader.Open(0, "short.ogg"), S_OK) << "resource id 0 looks the name up as a resource";
    EXPECT_EQ(reader.GetSize(), 17640u);
    EXPECT_EQ(reader.Open(kMissingResource, "fixtures/short.ogg"), S_OK) << "a missing resource falls back to the file";
    EXPECT_EQ(reader.GetSize(), 17640u);
    size_t logStart = g_Log.GetText().size();
    EXPECT_EQ(reader.Open(kMissingResource, "fixtures/missing.ogg"), E_FAIL);
    EXPECT_EQ(reader.Open(0, ""), E_FAIL);
    EXPECT_NE(g_Log.GetText().find("  CCOggSoundRead::Open error: fopen call failed\n", logStart), std::string::npos);
    BYTE buffer[16];
    UINT read = 1;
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
        EXPECT_NE(g_Log.GetText().find("  CCOggSoundRead::Open error: ov_open returned ", logStart), std::string::npos);
        EXPECT_EQ(reader.GetSize(), 0u);
    }

    // Cut in the middle: what is there plays, then the item ends.
    CScratchFile cut("middle-cut.ogg", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    COggSoundRead reader;
    ASSERT_EQ(reader.Open(0, cut.path), S_OK);
    EXPECT_GT(reader.GetSize(), 0u);
    EXPECT_LT(reader.GetSize(), 1764000u);
    Bytes all = ReadAll(reader, 40960);
    EXPECT_EQ(all.size(), reader.GetSize());
}

TEST(OggMemorySource, ReadsAndSeeksStayInsideTheData)
{
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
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
    EXPECT_EQ(OggMemoryRead(out, 1, 16, &source), 3u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(OggMemoryRead(out, 1, 16, &source), 0u) << "at the end";
    source.position = 5;
    EXPECT_EQ(OggMemoryRead(out, 2, 4, &source), 2u) << "whole items only";
    EXPECT_EQ(OggMemoryTell(&source), 9);
    EXPECT_EQ(OggMemoryClose(&source), 0);
}
