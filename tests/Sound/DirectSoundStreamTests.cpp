/*
 * Checks DirectSoundStream's ring buffer: free space worked out from the write and play cursors,
 * writes that wrap at the buffer's end, Stop and Pause, the worker's end detection, and byte
 * counts that pass 32 bits. CSteeredStream overrides ReadPlayCursor so the test sets the play
 * cursor exactly, while the buffer is a real DirectSound buffer made by Create. CRecordingTap
 * collects what is written, and a second segment appears once the stream rewinds at its end. The
 * last test uses a plain stream, so the device's own cursor drives the end.
 */
#include "SoundTestSupport.h"

#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

constexpr DWORD kBufferBytes = 529200; // three seconds of 44100 Hz 16-bit stereo

WAVEFORMATEX CdFormat() { return MakePcmFormat(2, 44100, 16); }

// A stream whose play cursor the test moves, over a real buffer.
class CSteeredStream : public DirectSoundStream {
public:
    ~CSteeredStream() override { EndThread(); } // before the cursor goes

    std::atomic<DWORD> cursor{0};

protected:
    // Reports the test's cursor instead of the device's and always succeeds. The worker's end
    // check also calls this, which is why the destructor ends the thread first.
    HRESULT ReadPlayCursor(DWORD* play) override
    {
        *play = cursor;
        return S_OK;
    }
};

// Produces the bytes seed, seed + 13, seed + 26 and so on, wrapping at 256, so blocks with
// different seeds or offsets differ in the buffer.
Bytes Block(DWORD size, BYTE seed)
{
    Bytes bytes(size);
    for (DWORD i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(seed + i * 13);
    return bytes;
}

// The buffer's bytes in [offset, offset + size).
Bytes BufferBytes(IDirectSoundBuffer* buffer, DWORD offset, DWORD size)
{
    // Locks the whole buffer and copies one slice; offset + size must stay within the buffer, and
    // a failed lock returns no bytes.
    void* data = nullptr;
    DWORD dataSize = 0;
    Bytes bytes;
    if (SUCCEEDED(buffer->Lock(0, 0, &data, &dataSize, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        bytes.assign(static_cast<BYTE*>(data) + offset, static_cast<BYTE*>(data) + offset + size);
        buffer->Unlock(data, dataSize, nullptr, 0);
    }
    return bytes;
}

class DirectSoundStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The tap is set after Create and before any write, so it records everything the tests
        // add.
        ASSERT_EQ(m_Rig.result, S_OK);
        ASSERT_TRUE(m_Stream.Create(GetDirectSound(), CdFormat()));
        m_Stream.SetTap(&m_Tap);
    }

    CSoundDeviceRig m_Rig;
    CSteeredStream m_Stream;
    CRecordingTap m_Tap;
};

using DirectSoundStreamCursor = DirectSoundStreamTest;
using DirectSoundStreamEnd = DirectSoundStreamTest;

} // namespace

TEST_F(DirectSoundStreamCursor, BufferIsThreeSecondsAndFocusIndependent)
{
    const DSBUFFERDESC& description = m_Stream.GetDescription();
    EXPECT_EQ(description.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(description.dwFlags, DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                                       DSBCAPS_STATIC | DSBCAPS_GLOBALFOCUS);
    EXPECT_EQ(description.dwBufferBytes, kBufferBytes);
    EXPECT_EQ(m_Stream.GetBufferSize(), kBufferBytes);
    WAVEFORMATEX format = m_Stream.GetFormat();
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(m_Stream.GetState(), DirectSoundStream::kReady);
    EXPECT_TRUE(m_Stream.IsStreaming());

    DirectSoundStream noDevice;
    EXPECT_FALSE(noDevice.Create(nullptr, CdFormat()));
    EXPECT_FALSE(noDevice.Play());
    EXPECT_EQ(noDevice.GetAvailableSize(), 0u);
    EXPECT_FALSE(noDevice.AddSoundData("x", 1));
}

TEST_F(DirectSoundStreamCursor, FreeSpaceByCursors)
{
    EXPECT_EQ(m_Stream.GetAvailableSize(), kBufferBytes) << "both cursors at 0: empty";
    ASSERT_TRUE(m_Stream.AddSoundData(Block(500000, 1).data(), 500000));
    // Free space is the buffer size minus (write - play): with 500000 written and play at 100000,
    // it is 529200 - 400000 = 129200.
    struct CCase {
        DWORD play;
        DWORD expected;
    } cases[] = {
        {0, kBufferBytes - 500000},       // play behind write
        {100000, kBufferBytes - 400000},
        {499999, kBufferBytes - 1},
    };
    for (const CCase& c : cases) {
        m_Stream.cursor = c.play;
        EXPECT_EQ(m_Stream.GetAvailableSize(), c.expected) << c.play;
    }

    // 40960 bytes at write cursor 500000 wrap: 29200 at the end, 11760 at the start.
    m_Stream.cursor = 100000;
    Bytes block = Block(40960, 7);
    ASSERT_TRUE(m_Stream.AddSoundData(block.data(), 40960));
    // 500000 + 40960 = 540960 wraps past 529200 to write cursor 11760, while GetBytesWritten keeps
    // the unwrapped total.
    EXPECT_EQ(m_Stream.GetWriteCursor(), 11760u);
    EXPECT_EQ(m_Stream.GetBytesWritten(), 540960u);
    Bytes end = BufferBytes(m_Stream.GetSoundBuffer(), 500000, 29200);
    Bytes start = BufferBytes(m_Stream.GetSoundBuffer(), 0, 11760);
    EXPECT_TRUE(std::equal(end.begin(), end.end(), block.begin()));
    EXPECT_TRUE(std::equal(start.begin(), start.end(), block.begin() + 29200));
    m_Stream.cursor = 20000; // write behind play
    // Free space is then the gap up to the play cursor: 20000 - 11760 = 8240.
    EXPECT_EQ(m_Stream.GetAvailableSize(), 20000u - 11760u);

    // Larger than the free space: refused whole, nothing changes.
    size_t logStart = g_Log.GetText().size();
    Bytes tooMuch = Block(20000 - 11760 + 1, 9);
    EXPECT_FALSE(m_Stream.AddSoundData(tooMuch.data(), static_cast<DWORD>(tooMuch.size())));
    EXPECT_NE(g_Log.GetText().find("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n", logStart),
              std::string::npos);
    EXPECT_EQ(m_Stream.GetWriteCursor(), 11760u);
    EXPECT_EQ(m_Stream.GetBytesWritten(), 540960u);
    // A null pointer or a zero size is refused too.
    EXPECT_FALSE(m_Stream.AddSoundData(nullptr, 10));
    EXPECT_FALSE(m_Stream.AddSoundData(block.data(), 0));

    // Exactly the free space fills the buffer; equal cursors then mean full, not empty.
    ASSERT_TRUE(m_Stream.AddSoundData(block.data(), 20000 - 11760));
    EXPECT_EQ(m_Stream.GetWriteCursor(), 20000u);
    EXPECT_EQ(m_Stream.GetAvailableSize(), 0u);

    // No rewind happened, so one segment holds all 549200 bytes in write order, with the
    // 40960-byte block starting at 500000.
    std::vector<Bytes> segments = m_Tap.Segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].size(), 540960u + 20000u - 11760u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), segments[0].begin() + 500000));
}

TEST_F(DirectSoundStreamCursor, StopRewindsAndPauseKeepsTheQueuedData)
{
    // Stop on a stream that isn't playing fails and keeps kReady. AddSilence writes 17640 bytes;
    // with 64280 more the write cursor is 81920, so play at 40000 leaves 41920 queued.
    EXPECT_FALSE(m_Stream.Stop()) << "not playing";
    EXPECT_EQ(m_Stream.GetState(), DirectSoundStream::kReady);
    ASSERT_TRUE(m_Stream.AddSilence());
    EXPECT_EQ(m_Stream.GetBytesWritten(), 17640u) << "0.1 s";
    ASSERT_TRUE(m_Stream.AddSoundData(Block(64280, 3).data(), 64280)); // 81920 in all
    ASSERT_TRUE(m_Stream.Play());
    m_Stream.cursor = 40000;
    EXPECT_EQ(m_Stream.GetAvailableSize(), kBufferBytes - 41920);

    // Pause keeps the cursors and counts, and the next Play resumes without a rewind;
    // GetBytesPlayed follows the play cursor.
    ASSERT_TRUE(m_Stream.Pause());
    EXPECT_EQ(m_Stream.GetState(), DirectSoundStream::kPaused);
    EXPECT_FALSE(m_Stream.IsPlaying());
    EXPECT_FALSE(m_Stream.IsEnded());
    EXPECT_EQ(m_Stream.GetWriteCursor(), 81920u);
    EXPECT_EQ(m_Stream.GetBytesWritten(), 81920u);
    EXPECT_EQ(m_Stream.GetBytesPlayed(), 40000u);
    ASSERT_TRUE(m_Stream.Play());
    EXPECT_EQ(m_Stream.GetBytesPlayed(), 40000u) << "resumed where it paused";
    EXPECT_EQ(m_Tap.SegmentCount(), 1u) << "no rewind";

    ASSERT_TRUE(m_Stream.Stop());
    EXPECT_EQ(m_Stream.GetState(), DirectSoundStream::kReady);
    // Stop rewinds: the write cursor and both counts go back to 0.
    EXPECT_EQ(m_Stream.GetWriteCursor(), 0u);
    EXPECT_EQ(m_Stream.GetBytesWritten(), 0u);
    EXPECT_EQ(m_Stream.GetBytesPlayed(), 0u);
    EXPECT_FALSE(m_Stream.IsEnded()) << "stopped by its owner, not at the end of the data";
}

TEST_F(DirectSoundStreamCursor, VolumeAndMute)
{
    EXPECT_TRUE(m_Stream.SetVolume(50));
    EXPECT_EQ(m_Stream.GetVolume(), 50);
    m_Stream.ToggleMute();
    EXPECT_EQ(m_Stream.GetVolume(), 0);
    EXPECT_TRUE(m_Stream.SetVolume(80)) << "while muted only the volume to restore changes";
    EXPECT_EQ(m_Stream.GetVolume(), 0);
    m_Stream.ToggleMute();
    EXPECT_EQ(m_Stream.GetVolume(), 80);
}

TEST_F(DirectSoundStreamEnd, StopsOnceEverythingWrittenWasPlayed)
{
    ASSERT_TRUE(m_Stream.AddSoundData(Block(81920, 5).data(), 81920));
    ASSERT_TRUE(m_Stream.Play());
    // At 81919 one byte is still queued. At 81920 the worker finds all data played, rewinds (a
    // second tap segment) and returns to kReady.
    m_Stream.cursor = 81919;
    EXPECT_EQ(m_Stream.GetAvailableSize(), kBufferBytes - 1);
    EXPECT_TRUE(m_Stream.IsPlaying()) << "one byte left";
    m_Stream.cursor = 81920; // 0.46 s of data played
    ASSERT_TRUE(WaitUntil([&] { return m_Stream.IsEnded(); })) << "the worker saw the end";
    EXPECT_EQ(m_Stream.GetState(), DirectSoundStream::kReady);
    EXPECT_EQ(m_Stream.GetWriteCursor(), 0u);
    EXPECT_EQ(m_Tap.SegmentCount(), 2u) << "rewound";

    // The cursor goes back to 0 to match the rewound write cursor, so the new 1000 bytes are
    // queued and Play starts a fresh run.
    m_Stream.cursor = 0;
    ASSERT_TRUE(m_Stream.AddSoundData(Block(1000, 5).data(), 1000));
    ASSERT_TRUE(m_Stream.Play());
    EXPECT_FALSE(m_Stream.IsEnded()) << "playing again";
}

// Looping music runs for days: the counts pass 2^32 bytes (6.8 hours) without a false end, and
// the real end is still found.
TEST_F(DirectSoundStreamEnd, CountsPastFourGigabytes)
{
    const DWORD chunk = 40960;
    Bytes block = Block(chunk, 11);
    ASSERT_TRUE(m_Stream.AddSoundData(block.data(), chunk));
    ASSERT_TRUE(m_Stream.AddSoundData(block.data(), chunk));
    ASSERT_TRUE(m_Stream.Play());
    // Two chunks are queued before Play, and each step plays one chunk and writes one, keeping two
    // in flight. The tap is dropped so the gigabytes aren't recorded. 529200 is not a multiple of
    // 40960, so writes wrap at varying offsets.
    m_Stream.SetTap(nullptr);
    // The target lies past 2^32, where a 32-bit count would have wrapped; the loop stops at the
    // first total at or above it.
    const uint64_t target = (uint64_t(1) << 32) + 10 * uint64_t(chunk);
    DWORD play = 0;
    while (m_Stream.GetBytesWritten() < target) {
        play = (play + chunk) % kBufferBytes; // the device stays two chunks behind the writer
        m_Stream.cursor = play;
        ASSERT_TRUE(m_Stream.AddSoundData(block.data(), chunk)) << m_Stream.GetBytesWritten();
    }
    EXPECT_TRUE(m_Stream.IsPlaying());
    EXPECT_GE(m_Stream.GetBytesWritten(), target);
    EXPECT_EQ(m_Stream.GetBytesWritten() - m_Stream.GetBytesPlayed(), 2 * uint64_t(chunk));

    // One more chunk played leaves one chunk queued. Three poll periods give the worker time to
    // see it, and it must not end until the cursor reaches the write cursor.
    m_Stream.cursor = (play + chunk) % kBufferBytes;
    Sleep(3 * DirectSoundStream::kPollMilliseconds);
    EXPECT_TRUE(m_Stream.IsPlaying()) << "one chunk still queued";
    m_Stream.cursor = m_Stream.GetWriteCursor();
    ASSERT_TRUE(WaitUntil([&] { return m_Stream.IsEnded(); }));
}

TEST(DirectSoundStreamDevice, RealBufferStopsAtTheEndOfItsData)
{
    // A plain stream on the real device: its own play cursor must reach the end of the 81920 bytes
    // for the worker to end it.
    CSoundDeviceRig rig;
    ASSERT_EQ(rig.result, S_OK);
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(GetDirectSound(), CdFormat()));
    Bytes block = Block(81920, 1);
    ASSERT_TRUE(stream.AddSoundData(block.data(), 81920));
    ASSERT_TRUE(stream.Play());
    ASSERT_TRUE(WaitUntil([&] { return stream.IsEnded(); }));
    EXPECT_EQ(stream.GetState(), DirectSoundStream::kReady);
}
