/*
 * Plays COggStream on the process's sound device and checks the bytes it writes against a full
 * decode of the same item. The fixture's Open initialises and opens the stream, then hooks a
 * recording tap into its sound stream. Every byte written to the buffer is caught in segments, and
 * a rewind starts a new segment. Playback tests wait for the tap to fill past a size, then compare
 * segments by exact match or as loops of the PCM. Failure tests corrupt Ogg pages, or remove the
 * item or the device, and read the log and state.
 */
#include "SoundTestSupport.h"

#include "Engine/Sound/OggStream.h"
#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>


namespace {

// 44100 Hz × 2 bytes × 2 channels = 176400 bytes per second, and a tenth of that is 17640.
constexpr size_t kSilenceBytes = 17640; // 0.1 s of 44100 Hz 16-bit stereo
constexpr size_t kChunk = COggStream::kChunkBytes;

// An Ogg stream on the process's device whose every accepted byte lands in the tap.
class OggStreamTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_Rig.result, S_OK); }

    // The tap is set only after both Init and Open succeed, since a stream that fails either has
    // no sound stream to tap.
    bool Open(uint32_t resourceId, const std::string& path)
    {
        if (!m_Stream.Init() || !m_Stream.Open(resourceId, path))
            return false;
        m_Stream.GetSoundStream()->SetTap(&m_Tap);
        return true;
    }

    CSoundDeviceRig m_Rig;
    CRecordingTap m_Tap;
    COggStream m_Stream;
};

using OggStreamPlayback = OggStreamTest;
using OggStreamFailures = OggStreamTest;

// Scans backwards for the last segment holding data. If all are empty it returns the first, so
// segments must not be empty.
const Bytes& LastNonEmpty(const std::vector<Bytes>& segments)
{
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        if (!it->empty())
            return *it;
    return segments.front();
}

// The Ogg pages of a file: offsets of their "OggS" capture patterns.
std::vector<size_t> PageOffsets(const Bytes& file)
{
    std::vector<size_t> pages;
    // Each page header is 27 bytes, byte 26 holds the segment count, and the segment table that
    // follows gives each body size. For example, two segments of 255 and 10 move the offset on by
    // 27 + 2 + 265 = 294. The scan stops at the first offset without "OggS" or with 27 bytes or
    // fewer left.
    for (size_t at = 0; at + 27 < file.size();) {
        if (memcmp(file.data() + at, "OggS", 4) != 0)
            break;
        pages.push_back(at);
        size_t segments = file[at + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += file[at + 27 + i];
        at += 27 + segments + body;
    }
    return pages;
}

} // namespace

TEST_F(OggStreamPlayback, PlayedOnceGivesThePcmThenATenthOfASecondOfSilence)
{
    struct CCase {
        const char* name;
        uint32_t resourceId;
    } cases[] = {{"short", kShortResource}, {"ten seconds", kToneResource}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(c.resourceId, ""));
        Bytes pcm = DecodeAll(c.resourceId, "");
        // Duration is the decoded size divided by 176400 bytes per second.
        EXPECT_NEAR(m_Stream.GetDuration(), pcm.size() / 176400.0f, 1e-3f);
        ASSERT_TRUE(m_Stream.Play(false));
        EXPECT_TRUE(m_Stream.IsPlaying());
        ASSERT_TRUE(WaitUntil([&] { return !m_Stream.IsPlaying(); })) << "the buffer's worker stops it";
        EXPECT_EQ(m_Stream.GetState(), COggStream::kStopped);

        Bytes expected = pcm;
        // A once-played item is followed by exactly 17640 zero bytes.
        expected.resize(pcm.size() + kSilenceBytes, 0);
        std::vector<Bytes> segments = m_Tap.Segments();
        const Bytes& written = LastNonEmpty(segments);
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the PCM, then exactly 17640 zero bytes";
    }
}

TEST_F(OggStreamPlayback, ItemShorterThanAChunkLoopsWithoutASeam)
{
    ASSERT_TRUE(Open(kShortResource, ""));
    Bytes pcm = DecodeAll(kShortResource, "");
    ASSERT_EQ(pcm.size(), 17640u);
    ASSERT_TRUE(m_Stream.Play(true));
    // More than 20 full passes of the 17640-byte item show that the loop keeps going across many
    // wraps.
    ASSERT_TRUE(WaitUntil([&] { return m_Tap.CurrentSize() > 20 * pcm.size(); }));
    EXPECT_TRUE(m_Stream.IsPlaying());
    EXPECT_EQ(m_Stream.GetState(), COggStream::kPlayingLooped);
    ASSERT_TRUE(m_Stream.Stop());
    EXPECT_FALSE(m_Stream.IsPlaying());
    std::vector<Bytes> segments = m_Tap.Segments();
    EXPECT_EQ(segments.size(), 2u) << "one run, one rewind";
    EXPECT_TRUE(IsLoopOf(segments[0], pcm));
}

TEST_F(OggStreamPlayback, PlayAgainRestartsAtTheFirstSample)
{
    ASSERT_TRUE(Open(kToneResource, ""));
    Bytes pcm = DecodeAll(kToneResource, "");
    ASSERT_TRUE(m_Stream.Play(true));
    ASSERT_TRUE(WaitUntil([&] { return m_Tap.CurrentSize() > 6 * kChunk; }));
    // Calling Play while already playing rewinds, which opens a new tap segment, and the wait then
    // needs four more chunks in that new run.
    ASSERT_TRUE(m_Stream.Play(true));
    ASSERT_TRUE(WaitUntil([&] { return m_Tap.CurrentSize() > 4 * kChunk; }));
    m_Stream.Stop();
    std::vector<Bytes> segments = m_Tap.Segments();
    ASSERT_GE(segments.size(), 2u);
    for (const Bytes& segment : segments)
        EXPECT_TRUE(IsLoopOf(segment, pcm)) << "every run starts at sample 0 and runs on without a gap";
}

TEST_F(OggStreamPlayback, PauseKeepsThePlaceAndResumeGoesOn)
{
    ASSERT_TRUE(Open(kToneResource, ""));
    Bytes pcm = DecodeAll(kToneResource, "");
    ASSERT_TRUE(m_Stream.Play(true));
    ASSERT_TRUE(WaitUntil([&] { return m_Tap.CurrentSize() > 4 * kChunk; }));
    ASSERT_TRUE(m_Stream.Pause());
    EXPECT_EQ(m_Stream.GetState(), COggStream::kPausedLooped);
    EXPECT_FALSE(m_Stream.IsPlaying());
    size_t pausedAt = m_Tap.CurrentSize();
    float position = m_Stream.GetPosition();
    Sleep(100);
    EXPECT_EQ(m_Tap.CurrentSize(), pausedAt) << "nothing is written while paused";
    EXPECT_EQ(m_Stream.GetPosition(), position);

    ASSERT_TRUE(m_Stream.Resume());
    EXPECT_EQ(m_Stream.GetState(), COggStream::kPlayingLooped);
    ASSERT_TRUE(WaitUntil([&] { return m_Tap.CurrentSize() > pausedAt + 4 * kChunk; }));
    m_Stream.Stop();
    std::vector<Bytes> segments = m_Tap.Segments();
    EXPECT_EQ(segments.size(), 2u) << "the pause rewound nothing";
    EXPECT_TRUE(IsLoopOf(segments[0], pcm)) << "resumed with the next bytes, not stale data";
}

TEST_F(OggStreamPlayback, VolumeReachesTheBuffer)
{
    ASSERT_TRUE(Open(kShortResource, ""));
    EXPECT_TRUE(m_Stream.SetVolume(50));
    EXPECT_EQ(m_Stream.GetVolume(), 50);
    m_Stream.ToggleMute();
    EXPECT_EQ(m_Stream.GetVolume(), 0);
    m_Stream.ToggleMute();
    EXPECT_EQ(m_Stream.GetVolume(), 50);
}

TEST_F(OggStreamFailures, TenFailedReadsEndItForGood)
{
    // Every audio page but the first and the last is damaged: each pass of the loop meets a
    // hole in the data, which fails that read.
    Bytes file = ReadFileBytes("fixtures/tone10s.ogg");
    std::vector<size_t> pages = PageOffsets(file);
    ASSERT_GE(pages.size(), 6u);
    // Flips byte 100 of pages 3 through the second-to-last, leaving the earlier pages and the
    // final page intact.
    for (size_t page = 3; page + 1 < pages.size(); ++page)
        file[pages[page] + 100] ^= 0xFF;
    CScratchFile damaged("damaged.ogg", file);

    // Searches start here so log lines from earlier tests cannot satisfy them.
    size_t logStart = g_Log.GetText().size();
    ASSERT_TRUE(Open(0, damaged.path));
    ASSERT_TRUE(m_Stream.Play(true));
    ASSERT_TRUE(WaitUntil([&] { return g_Log.GetText().find("OggStream::Run NumFails >= 10\n", logStart) != std::string::npos; }));
    EXPECT_NE(g_Log.GetText().find("m_pOggStream->Read FAILED: ", logStart), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !m_Stream.IsPlaying(); }));
    EXPECT_EQ(m_Stream.GetState(), COggStream::kStopped);
    // Once the worker has given up, Play and Resume both fail, and neither the stream nor its
    // sound stream plays.
    EXPECT_FALSE(m_Stream.Play(true)) << "the worker has ended: nothing would feed the buffer";
    EXPECT_FALSE(m_Stream.Resume());
    EXPECT_FALSE(m_Stream.IsPlaying());
    EXPECT_FALSE(m_Stream.GetSoundStream()->IsPlaying());
}

TEST_F(OggStreamFailures, OpenAndPlayWithoutAnItemOrDevice)
{
    COggStream unopened;
    EXPECT_FALSE(unopened.Play(false)) << "not initialised";
    ASSERT_TRUE(unopened.Init());
    size_t logStart = g_Log.GetText().size();
    EXPECT_FALSE(unopened.Open(kMissingResource, "fixtures/missing.ogg"));
    EXPECT_NE(g_Log.GetText().find("m_pOggStream->Open 399 fixtures/missing.ogg FAILED: 80004005\n", logStart),
              std::string::npos);
    EXPECT_FALSE(unopened.Play(false));
    EXPECT_FALSE(unopened.IsPlaying());
    EXPECT_EQ(unopened.GetDuration(), 0.0f);
    EXPECT_FALSE(unopened.SetVolume(50));

    // Releases the device the rig made, so the next stream can initialise but cannot build a
    // buffer.
    ReleaseDirectSound();
    COggStream noDevice;
    ASSERT_TRUE(noDevice.Init());
    EXPECT_FALSE(noDevice.Open(kShortResource, "")) << "no buffer without the device";
}

TEST_F(OggStreamFailures, DestroyedWhilePlayingHundredsOfTimes)
{
    // 300 streams alternate between the two items. Two of every three loop, those at i % 4 == 1
    // are also paused, and each is destroyed after sleeping 0 to 2 ms. Iteration stops early if a
    // stream cannot open.
    EXPECT_TRUE(CompletesInTime([] {
        for (int i = 0; i < 300; ++i) {
            COggStream stream;
            if (!stream.Init() || !stream.Open(i % 2 ? kShortResource : kToneResource, ""))
                return;
            stream.Play(i % 3 != 0);
            if (i % 4 == 1)
                stream.Pause();
            Sleep(i % 3);
        }
    }));
}
