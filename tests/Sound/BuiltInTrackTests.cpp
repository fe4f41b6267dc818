/*
 * Checks the music built into the program. It decodes the whole resource through COggSoundRead and
 * DecodeAll into interleaved 16-bit samples. It then tests the format, length, loudness, stereo
 * spread, variety of notes and how smoothly the end joins the start. Finally it plays the music
 * through CMusicPlayer with no library in use.
 */
#include "SoundTestSupport.h"

#include "Engine/Sound/MusicPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct CTrack {
    WAVEFORMATEX format = {};
    std::vector<int16_t> samples; // interleaved left, right
    size_t Frames() const { return samples.size() / 2; }
};

// An empty track means the resource would not open. The PCM is copied two bytes per sample,
// dropping any odd last byte.
CTrack DecodeBuiltInTrack()
{
    CTrack track;
    COggSoundRead reader;
    if (FAILED(reader.Open(kBuiltInMusicResource, "music01.ogg")))
        return track;
    track.format = reader.GetFormat();
    Bytes pcm = DecodeAll(kBuiltInMusicResource, "music01.ogg");
    track.samples.resize(pcm.size() / 2);
    memcpy(track.samples.data(), pcm.data(), track.samples.size() * 2);
    return track;
}

// Power of one frequency in a mono window (Goertzel).
double Power(const std::vector<double>& window, double frequency)
{
    // Runs a Goertzel filter at 44100 Hz: each sample computes s0 = x + c*s1 - s2, and the last
    // two states give the squared magnitude at that frequency.
    double coefficient = 2 * std::cos(2 * kPi * frequency / 44100), s1 = 0, s2 = 0;
    for (double x : window) {
        double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The strongest equal-tempered note from A3 to E6 in half a second from the frame on.
int StrongestNote(const CTrack& track, size_t frame)
{
    // 22050 frames is half a second at 44100 Hz. Left and right are summed to mono, so the caller
    // must leave that many frames after frame.
    std::vector<double> window(22050);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = track.samples[2 * (frame + i)] + track.samples[2 * (frame + i) + 1];
    int best = 0;
    double bestPower = -1;
    // Note 69 gives 440 Hz and each step is one semitone, so 57 is 220 Hz and 88 is about 1319 Hz.
    // On a tie the lower note stays, since only a greater power replaces it.
    for (int note = 57; note <= 88; ++note) {
        double power = Power(window, 440 * std::pow(2.0, (note - 69) / 12.0));
        if (power > bestPower)
            bestPower = power, best = note;
    }
    return best;
}

} // namespace

TEST(BuiltInTrack, LoopableCalmStereoMusic)
{
    CTrack track = DecodeBuiltInTrack();
    ASSERT_FALSE(track.samples.empty()) << "RCDATA 200 opens";
    EXPECT_EQ(track.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(track.format.nChannels, 2);
    EXPECT_EQ(track.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(track.format.wBitsPerSample, 16);
    double seconds = track.Frames() / 44100.0;
    EXPECT_GE(seconds, 120.0);
    EXPECT_LE(seconds, 180.0);

    int peak = 0;
    for (int16_t sample : track.samples)
        peak = std::max(peak, std::abs(int(sample)));
    EXPECT_LT(peak, 29204) << "below -1 dBFS";
    EXPECT_GT(peak, 16384) << "and not far below it";

    size_t differing = 0;
    for (size_t i = 0; i < track.Frames(); ++i)
        differing += track.samples[2 * i] != track.samples[2 * i + 1];
    EXPECT_GT(differing, track.Frames() / 2) << "two distinct channels";

    std::set<int> notes;
    for (int window = 0; window < 32; ++window)
        notes.insert(StrongestNote(track, (track.Frames() - 22050) * window / 32));
    EXPECT_GE(notes.size(), 5u) << "a melody and harmony, not a tone";

    // The loop point jumps no more than 99 in 100 steps inside the piece do.
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<int> steps;
        for (size_t i = 1; i < track.Frames(); ++i)
            steps.push_back(std::abs(track.samples[2 * i + channel] - track.samples[2 * (i - 1) + channel]));
        // nth_element places the 99th-percentile step at that index without a full sort. The seam
        // is the jump from the last frame back to the first.
        std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
        int seam = std::abs(track.samples[channel] - track.samples[2 * (track.Frames() - 1) + channel]);
        EXPECT_LE(seam, steps[steps.size() * 99 / 100]) << "channel " << channel;
    }
}

TEST(BuiltInTrack, PlaysThroughItsMusicTrack)
{
    CSoundDeviceRig rig;
    ASSERT_EQ(rig.result, S_OK);
    CMusicPlayer player;
    ASSERT_FALSE(player.IsLibraryInUse());
    ASSERT_TRUE(player.AddTrack({"music01.ogg", kBuiltInMusicResource, MusicTrackKind::kOggStream, 0, 100}));
    MusicTrack* track = player.GetTrack(0);
    EXPECT_GE(track->GetDuration(), 120.0f);
    player.Play(true, false);
    EXPECT_TRUE(track->IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return track->GetPosition() > 5; })) << "the worker decodes ahead of the device";
    track->Stop();
    EXPECT_FALSE(track->IsPlaying());
    EXPECT_EQ(track->GetPosition(), 0.0f) << "rewound";
}
