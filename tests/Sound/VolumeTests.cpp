/*
 * Checks conversion between a 0..100 volume percentage and hundredths of decibels in both
 * directions. It also checks that a music track maps its volume into a configured low..high range,
 * clamps it, and passes the effective value to its stream. Each track case appends to a journal
 * through a recording back end, so the journal's last line shows what reached the stream.
 */
#include "Engine/Sound/Volume.h"
#include "RecordingBackEnds.h"

#include <gtest/gtest.h>

TEST(VolumeConversion, PercentAndHundredthsOfDecibels)
{
    struct CCase {
        int percent;
        int32_t decibels;
    };
    // Both 0 and 1 percent land on the -10000 floor, and anything above 100 percent stays at 0.
    const CCase toDecibels[] = {{0, -10000}, {1, -10000}, {10, -5000}, {50, -1505}, {100, 0},
                                // a hand-edited -5 read back as unsigned, and 150: never above 0 dB
                                {static_cast<int>(0xFFFFFFFBu), -10000}, {150, 0}};
    for (const CCase& c : toDecibels)
        EXPECT_EQ(VolumeToDecibels(c.percent), c.decibels) << c.percent << "%";

    // The reverse table leaves out 1 percent because -10000 comes back as 0, so -10000 reads as
    // silence.
    const CCase fromDecibels[] = {{0, -10000}, {10, -5000}, {50, -1505}, {100, 0}};
    for (const CCase& c : fromDecibels)
        EXPECT_EQ(VolumeFromDecibels(c.decibels), c.percent) << c.decibels;
}

// The track's 0..100 volume mapped into its range, in signed arithmetic and clamped.
TEST(MusicTrackRange, MapsIntoTheRange)
{
    struct CCase {
        int low, high, volume, effective;
    };
    // The cases fit low + volume * (high - low) / 100. For example, 80..20 at 50 gives 80 + 50 *
    // (-60) / 100 = 50, and volumes outside 0..100 clamp to the range's ends.
    const CCase cases[] = {
        {20, 80, 0, 20},  {20, 80, 50, 50},   {20, 80, 100, 80}, {0, 100, 37, 37},
        {80, 20, 0, 80},  {80, 20, 100, 20},  {80, 20, 50, 50},  // high below low runs downwards
        {20, 80, 150, 80}, {20, 80, -5, 20}, {0, 100, 150, 100}, {0, 100, -5, 0},
    };
    for (const CCase& c : cases) {
        Strings journal;
        CRecordedItem item;
        MusicTrack track;
        track.SetOggStream(std::make_unique<CRecordingBackEnd>("T", journal, item));
        track.SetVolumeRange(c.low, c.high);
        track.SetVolume(c.volume);
        EXPECT_EQ(track.GetVolume(), c.effective) << c.low << ".." << c.high << " at " << c.volume;
        // The stream gets the clamped value: for range 20..80 at 150 the line is "T volume 80",
        // not 150.
        EXPECT_EQ(journal.back(), "T volume " + std::to_string(c.effective));
        track.Destroy();
    }
}
