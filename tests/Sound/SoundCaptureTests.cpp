// What Wine's DirectSound really played, captured by ALSA's file plugin. The suite runs with
// an ALSA configuration of its own (tests/Sound/CMakeLists.txt) that writes the default
// device's output to a WAVE file; every device open starts the file anew. The null device
// behind it plays faster than real time, so the capture tells pitch and level, not timing.

#include "SoundTestSupport.h"

#include "Engine/Sound/DirectShowObject.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/OggStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct CCapture {
    std::vector<int16_t> samples; // interleaved left, right
    size_t Frames() const { return samples.size() / 2; }
};

CCapture ReadCapture() { return {WaveDataSamples(ReadFileBytes(SoundCaptureFile()))}; }

size_t FirstSound(const CCapture& capture)
{
    for (size_t i = 0; i < capture.samples.size(); ++i)
        if (capture.samples[i] != 0)
            return i / 2;
    return capture.Frames();
}

// Frequency of one channel over count frames: from the median length of its cycles, between
// rising zero crossings placed between samples, so a gap that the emulator's mixer leaves on a
// loaded machine (silence or a repeated block) changes only the cycles it falls into.
double Frequency(const CCapture& capture, int channel, size_t first, size_t count)
{
    std::vector<double> crossings;
    for (size_t i = first + 1; i < first + count; ++i) {
        const double before = capture.samples[2 * (i - 1) + channel], after = capture.samples[2 * i + channel];
        if (before < 0 && after >= 0)
            crossings.push_back(double(i - 1) + before / (before - after));
    }
    if (crossings.size() < 3)
        return 0;
    std::vector<double> cycles;
    for (size_t i = 1; i < crossings.size(); ++i)
        cycles.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(cycles.begin(), cycles.begin() + cycles.size() / 2, cycles.end());
    return 44100.0 / cycles[cycles.size() / 2];
}

double Rms(const CCapture& capture, size_t first, size_t count)
{
    double sum = 0;
    for (size_t i = 2 * first; i < 2 * (first + count); ++i)
        sum += double(capture.samples[i]) * capture.samples[i];
    return std::sqrt(sum / (2.0 * count));
}

// Plays the built-in track through its music track at the volume until six seconds have
// been decoded (three or more played), then closes the device and reads what it played.
CCapture CaptureBuiltInTrack(int volume)
{
    CCapture capture;
    {
        CSoundDeviceRig rig;
        if (FAILED(rig.result))
            return capture;
        CMusicPlayer player;
        if (!player.AddTrack({"music01.ogg", kBuiltInMusicResource, MusicTrackKind::kOggStream, 0, 100}))
            return capture;
        player.SetVolume(volume);
        player.Play(true, false);
        MusicTrack* track = player.GetTrack(0);
        if (!WaitUntil([&] { return track->GetPosition() > 6.0f; }))
            return capture;
        track->Stop();
    }
    return ReadCapture();
}

// Plays the level reference (2 s, 440 Hz left and 660 Hz right at half of full scale) through a
// DirectShow graph at the volume; the graph's release closes the device.
CCapture CaptureDirectShow(int volume)
{
    {
        char path[MAX_PATH];
        GetFullPathNameA("fixtures\\tone2s.wav", MAX_PATH, path, nullptr);
        DirectShowObject player;
        if (!player.Init() || !player.Open(path) || !player.SetVolume(volume) || !player.Play(false))
            return {};
        if (!WaitUntil([&] { return player.GetState() == DirectShowObject::kStopped; }))
            return {};
    }
    return ReadCapture();
}

// The level of what sounds: a DirectShow capture comes in bursts with silence between, so this
// is the median RMS of the 10 ms windows louder than a quarter of the loudest.
double SoundingLevel(const CCapture& capture)
{
    const size_t window = 441;
    std::vector<double> levels;
    for (size_t first = 0; first + window <= capture.Frames(); first += window)
        levels.push_back(Rms(capture, first, window));
    double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    std::vector<double> sounding;
    for (double level : levels)
        if (level > loudest / 4)
            sounding.push_back(level);
    if (sounding.empty())
        return 0;
    std::nth_element(sounding.begin(), sounding.begin() + sounding.size() / 2, sounding.end());
    return sounding[sounding.size() / 2];
}

class SoundCapture : public testing::Test {
protected:
    void SetUp() override
    {
        if (SoundCaptureFile().empty())
            GTEST_SKIP() << "runs under its capture configuration only";
    }
};

} // namespace

TEST_F(SoundCapture, ToneIsHeardAtItsPitchOnEachSide)
{
    {
        CSoundDeviceRig rig;
        ASSERT_EQ(rig.result, S_OK);
        COggStream stream;
        ASSERT_TRUE(stream.Init() && stream.Open(kToneResource, ""));
        ASSERT_TRUE(stream.Play(false));
        ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }));
    }
    CCapture capture = ReadCapture();
    size_t first = FirstSound(capture);
    ASSERT_GE(capture.Frames(), first + 10 * 44100) << "the whole ten seconds were played";
    size_t middle = first + 2 * 44100;
    EXPECT_NEAR(Frequency(capture, 0, middle, 5 * 44100), 440.0, 1.0);
    EXPECT_NEAR(Frequency(capture, 1, middle, 5 * 44100), 660.0, 1.0);
    // The fixture's level: half of full scale, a sine's RMS of 0.354.
    EXPECT_NEAR(Rms(capture, middle, 5 * 44100) / 32768, 0.354, 0.02);
}

TEST_F(SoundCapture, HalfVolumeIsFifteenDecibelsDown)
{
    CCapture full = CaptureBuiltInTrack(100);
    CCapture half = CaptureBuiltInTrack(50);
    size_t fullStart = FirstSound(full), halfStart = FirstSound(half);
    ASSERT_GE(full.Frames(), fullStart + 3 * 44100);
    ASSERT_GE(half.Frames(), halfStart + 3 * 44100);
    double ratio = Rms(half, halfStart, 2 * 44100) / Rms(full, fullStart, 2 * 44100);
    EXPECT_NEAR(ratio, 0.177, 0.01) << "-1505 hundredths of a decibel";
}

TEST_F(SoundCapture, DirectShowHalfVolumeIsFifteenDecibelsDown)
{
    CCapture full = CaptureDirectShow(100);
    CCapture half = CaptureDirectShow(50);
    ASSERT_GT(full.Frames(), 44100u);
    ASSERT_GT(half.Frames(), 44100u);
    EXPECT_NEAR(SoundingLevel(full) / 32768, 0.354, 0.02) << "the reference's own level";
    EXPECT_NEAR(SoundingLevel(half) / SoundingLevel(full), 0.177, 0.01) << "-1505 hundredths of a decibel";
}
