/*
 * Drives CMusicPlayer frame by frame on the testing clock through recording back ends and compares
 * the journal of back-end calls, plus the player's state, against expected lists. The table test
 * runs each case on a fresh CPlayerRig. It can first start a once-played A, then calls Play as
 * frame zero. Before each later frame it applies one event to the recorded items, then steps one
 * frame. The other tests cover interrupting a fade, Stop and StopNow, items that never play,
 * PlayNext, the empty player, mute and destruction, clock-timed fades, the near-end lead time,
 * stored volume, and reading playlist files.
 */
#include "PlayerRig.h"

#include "../Utils/TestFiles.h"

#include <gtest/gtest.h>

namespace {

using Code = MusicCommandCode;

// kANearEnd uses the fade-out of two 0.125 s frames, a lead of 0.25 s. With A lasting 10 s the
// threshold is 9.75 s, and 9.9 is past it.
enum class EEvent { kNone, kAEnds, kBEnds, kANearEnd };

// One step of a case: calls is the journal of that step in order, and state is GetState right
// after it.
struct CFrame {
    EEvent event; // happens to the items before the frame
    Strings calls;
    Code state;
};

struct CCase {
    const char* name;
    // When set, Play(false, false) runs before the case and its journal is discarded, so frame
    // zero shows only the Play under test.
    bool waiting; // a once-played A is being waited on when Play comes
    bool fade;
    bool loop;
    std::vector<CFrame> frames; // the first is the Update inside Play
};

// Changes only the recorded item. The player learns of it on its next Update through the back
// end's IsPlaying and GetPosition.
void Apply(CPlayerRig& rig, EEvent event)
{
    switch (event) {
    case EEvent::kAEnds:
        rig.Item("A").playing = false;
        break;
    case EEvent::kBEnds:
        rig.Item("B").playing = false;
        break;
    case EEvent::kANearEnd:
        rig.Item("A").position = 9.9f; // past 10 s minus the fade-out
        break;
    case EEvent::kNone:
        break;
    }
}

} // namespace

// Fades of two frames each; A and B last 10 s. The first SetLowVolume of a sequence finds no
// playing track (nothing started yet, or the Stop before it), so it sets nothing.
TEST(MusicPlayerSequence, CommandsAndVolumesPerFrame)
{
    // Trace for "idle, faded, looped": Play starts A at volume 0 in FadeIn. One frame (0.125 of
    // 0.25 s) gives volume 50. The next frame finishes the fade and goes Idle with no call. The
    // frame after that sets 100 and waits near the end, and the near-end event returns the player
    // to Idle.
    const CCase cases[] = {
        {"idle, looped", false, false, true, {
            {EEvent::kNone, {"A play looped", "A volume 100"}, Code::Idle},
            {EEvent::kNone, {}, Code::Idle}}},
        {"idle, once: the end of the last item wraps to the first", false, false, false, {
            {EEvent::kNone, {"A play once", "A volume 100"}, Code::WaitWhilePlaying},
            {EEvent::kNone, {}, Code::WaitWhilePlaying},
            {EEvent::kAEnds, {}, Code::Idle},
            {EEvent::kNone, {"A stop", "B play once", "B volume 100"}, Code::WaitWhilePlaying},
            {EEvent::kBEnds, {}, Code::Idle},
            {EEvent::kNone, {"B stop", "A play once", "A volume 100"}, Code::WaitWhilePlaying}}},
        {"idle, faded, looped", false, true, true, {
            {EEvent::kNone, {"A play looped", "A volume 0"}, Code::FadeIn},
            {EEvent::kNone, {"A volume 50"}, Code::FadeIn},
            {EEvent::kNone, {}, Code::Idle},
            {EEvent::kNone, {"A volume 100"}, Code::WaitNearEnd},
            {EEvent::kANearEnd, {}, Code::Idle},
            {EEvent::kNone, {}, Code::Idle}}},
        {"idle, faded, once", false, true, false, {
            {EEvent::kNone, {"A play once", "A volume 0"}, Code::FadeIn},
            {EEvent::kNone, {"A volume 50"}, Code::FadeIn},
            {EEvent::kNone, {}, Code::Idle},
            {EEvent::kNone, {"A volume 100"}, Code::WaitNearEnd},
            {EEvent::kANearEnd, {}, Code::Idle},
            {EEvent::kNone, {"A volume 100"}, Code::FadeOut},
            {EEvent::kNone, {"A volume 50"}, Code::FadeOut},
            {EEvent::kNone, {}, Code::Idle},
            {EEvent::kNone, {"A volume 0", "A stop", "B play once", "B volume 0"}, Code::FadeIn}}},
        {"waiting, looped", true, false, true, {
            {EEvent::kNone, {"A stop", "A play looped", "A volume 100"}, Code::Idle}}},
        {"waiting, once", true, false, false, {
            {EEvent::kNone, {"A stop", "A play once", "A volume 100"}, Code::WaitWhilePlaying}}},
        {"waiting, faded, looped", true, true, true, {
            {EEvent::kNone, {"A volume 100"}, Code::FadeOut},
            {EEvent::kNone, {"A volume 50"}, Code::FadeOut},
            {EEvent::kNone, {}, Code::Idle},
            {EEvent::kNone, {"A volume 0", "A stop", "A play looped", "A volume 0"}, Code::FadeIn}}},
        {"waiting, faded, once", true, true, false, {
            {EEvent::kNone, {"A volume 100"}, Code::FadeOut},
            {EEvent::kNone, {"A volume 50"}, Code::FadeOut},
            {EEvent::kNone, {}, Code::Idle},
            {EEvent::kNone, {"A volume 0", "A stop", "A play once", "A volume 0"}, Code::FadeIn}}},
    };
    // A fresh rig per case keeps items, journal and player state from carrying over between cases.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPlayerRig rig({"A", "B"});
        // 2 × 0.125 = 0.25 s, so each fade spans exactly two frames and the halfway volume is 50.
        rig.player.SetFadeInTime(2 * kFrameStep);
        rig.player.SetFadeOutTime(2 * kFrameStep);
        if (c.waiting) {
            rig.player.Play(false, false);
            rig.Calls();
        }
        for (size_t frame = 0; frame < c.frames.size(); ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            Apply(rig, c.frames[frame].event);
            Strings calls;
            // Frame zero does not step the clock; Play's own update produces its calls.
            if (frame == 0) {
                rig.player.Play(c.loop, c.fade);
                calls = rig.Calls();
            } else {
                calls = rig.Frame();
            }
            EXPECT_EQ(calls, c.frames[frame].calls);
            EXPECT_EQ(rig.player.GetState(), c.frames[frame].state);
        }
    }
}

// Play(false, true) starts a faded once-sequence, and one frame leaves it in FadeIn. An unfaded
// looped Play then takes over: A drops to 0, restarts looped at 100, and 40 frames (5 s) record
// nothing more.
TEST(MusicPlayerSequence, UrgentPlayDuringAFadeDropsTheOldSequence)
{
    CPlayerRig rig({"A", "B"});
    rig.player.Play(false, true);
    rig.Frame();
    ASSERT_EQ(rig.player.GetState(), Code::FadeIn);

    rig.player.Play(true, false);
    EXPECT_EQ(rig.Calls(), (Strings{"A volume 0", "A play looped", "A volume 100"}));
    EXPECT_EQ(rig.player.GetState(), Code::Idle);
    for (int frame = 0; frame < 40; ++frame)
        EXPECT_EQ(rig.Frame(), Strings{}) << "nothing of the faded once-sequence is left";
}

// A looping A is not waited on, so neither kind of Stop records a call. Once A is played once,
// StopNow stops it at once and the player goes Idle.
TEST(MusicPlayerSequence, StopOnlyActsWhileATrackIsWaitedOn)
{
    CPlayerRig rig({"A"});
    rig.player.Play(true, false);
    rig.Calls();
    rig.player.Stop(false);
    rig.player.Stop(true);
    EXPECT_EQ(rig.Calls(), Strings{});
    EXPECT_EQ(rig.Frame(), Strings{});
    EXPECT_EQ(rig.player.GetState(), Code::Idle);

    rig.player.Play(false, false);
    rig.Calls();
    rig.player.StopNow();
    EXPECT_EQ(rig.Calls(), Strings{"A stop"});
    EXPECT_EQ(rig.player.GetState(), Code::Idle);
    EXPECT_EQ(rig.Frame(), Strings{});
}

// Each frame starts one item and finds it not playing; the next frame tries the next one.
TEST(MusicPlayerSequence, ItemsThatNeverPlayAreTriedOneAFrame)
{
    // With playsWhenStarted false, Play leaves playing false, so each Update sees the current item
    // ended and moves on, wrapping from B back to A.
    CPlayerRig rig({"A", "B"});
    rig.Item("A").playsWhenStarted = false;
    rig.Item("B").playsWhenStarted = false;

    rig.player.Play(false, false);
    EXPECT_EQ(rig.Calls(), (Strings{"A play once", "A volume 100"}));
    EXPECT_EQ(rig.Frame(), (Strings{"A stop", "B play once", "B volume 100"}));
    EXPECT_EQ(rig.Frame(), (Strings{"B stop", "A play once", "A volume 100"}));
    EXPECT_EQ(rig.Frame(), (Strings{"A stop", "B play once", "B volume 100"}));
}

// A looping item the player no longer waits on is stopped before the next one starts.
TEST(MusicPlayerSequence, PlayNextStopsALoopingItem)
{
    // PlayNext with no fade first sets A's volume to 0 and stops it, then starts B looped at full
    // volume.
    CPlayerRig rig({"A", "B"});
    rig.player.Play(true, false);
    rig.Calls();

    rig.player.PlayNext(true, false);
    EXPECT_EQ(rig.Calls(), (Strings{"A volume 0", "A stop", "B play looped", "B volume 100"}));
    EXPECT_FALSE(rig.Item("A").playing);
    EXPECT_TRUE(rig.Item("B").playing);
}

TEST(MusicPlayerSequence, NothingHappensBeforeTheFirstPlayOrWithoutTracks)
{
    // Before any Play, a frame does nothing and the state stays Stop.
    CPlayerRig rig({"A"});
    EXPECT_EQ(rig.Frame(), Strings{});
    EXPECT_EQ(rig.player.GetState(), Code::Stop);

    // With no tracks, Play and PlayNext leave the player in Stop, and GetTrack returns null for
    // index 0. On a one-track player, index 1 is past the end.
    CPlayerRig empty({});
    empty.player.Play(true, true);
    empty.player.PlayNext(false, false);
    EXPECT_EQ(empty.Frame(), Strings{});
    EXPECT_EQ(empty.player.GetState(), Code::Stop);
    EXPECT_EQ(empty.player.GetTrack(0), nullptr);
    EXPECT_NE(rig.player.GetTrack(0), nullptr);
    EXPECT_EQ(rig.player.GetTrack(1), nullptr);
}

TEST(MusicPlayerSequence, MuteAndDestructionReachEveryTrack)
{
    // Builds its own clock and back ends, with the player in an inner scope, so backEnds outlives
    // it and still records what destruction does.
    CTestingClock clock;
    CRecordingBackEnds backEnds;
    {
        CMusicPlayer player(CMusicPlayerSetup{"", &backEnds});
        // An Ogg track and a DirectShow track both go through the same factory, so one journal
        // shows the order in which mute and teardown reach them.
        player.AddTrack({"A", 0, MusicTrackKind::kOggStream});
        player.AddTrack({"B", 0, MusicTrackKind::kDirectShow});
        player.Play(true, false);
        backEnds.TakeJournal();
        player.ToggleMute();
        EXPECT_EQ(backEnds.TakeJournal(), (Strings{"A mute", "B mute"}));
    }
    EXPECT_EQ(backEnds.TakeJournal(), (Strings{"A stop", "A deleted", "B stop", "B deleted"}))
        << "a looping track that Stop leaves playing is stopped when the player goes";
}

// ---- Fades and volume on the testing clock ----

TEST(MusicPlayerFades, FadeInAndOutFollowTheClock)
{
    // A fade-in of 1 s is eight 0.125 s frames. Frame 4 is at 0.5 s and gives volume 50, frame 8
    // ends the fade, and frame 9 sets 100 and enters WaitNearEnd.
    CPlayerRig rig({"A"});
    rig.Item("A").duration = 180;
    rig.player.Play(true, true); // fade-in 1 s, fade-out 2 s
    EXPECT_EQ(rig.Calls(), (Strings{"A play looped", "A volume 0"}));
    for (int frame = 1; frame < 4; ++frame)
        rig.Frame();
    EXPECT_EQ(rig.Frame(), Strings{"A volume 50"}) << "0.5 s";
    for (int frame = 5; frame < 8; ++frame)
        rig.Frame();
    EXPECT_EQ(rig.Frame(), Strings{}) << "1 s";
    EXPECT_EQ(rig.player.GetState(), Code::Idle);
    EXPECT_EQ(rig.Frame(), Strings{"A volume 100"});
    EXPECT_EQ(rig.player.GetState(), Code::WaitNearEnd);

    // Stop(true) begins the 2 s fade-out by setting 100 immediately. Frame 8 (1 s) gives 50, frame
    // 16 ends it, and the next frame sets 0 and stops A.
    rig.player.Stop(true);
    EXPECT_EQ(rig.Calls(), Strings{"A volume 100"});
    for (int frame = 1; frame < 8; ++frame)
        rig.Frame();
    EXPECT_EQ(rig.Frame(), Strings{"A volume 50"}) << "1 s of the 2 s fade-out";
    for (int frame = 9; frame < 16; ++frame)
        rig.Frame();
    EXPECT_EQ(rig.Frame(), Strings{}) << "2 s";
    EXPECT_EQ(rig.player.GetState(), Code::Idle);
    EXPECT_EQ(rig.Frame(), (Strings{"A volume 0", "A stop"}));
}

// The nine frames from the previous test reach WaitNearEnd. The lead equals the 2 s fade-out, so
// the threshold is 180 − 2 = 178. Only a position strictly past 178 completes the wait.
TEST(MusicPlayerFades, WaitNearEndCompletesOnlyPastTheLeadTime)
{
    CPlayerRig rig({"A"});
    rig.Item("A").duration = 180;
    rig.player.Play(true, true);
    for (int frame = 0; frame < 9; ++frame)
        rig.Frame();
    ASSERT_EQ(rig.player.GetState(), Code::WaitNearEnd);

    rig.Item("A").position = 178;
    rig.Frame();
    EXPECT_EQ(rig.player.GetState(), Code::WaitNearEnd) << "exactly 2 s before the end";
    rig.Item("A").position = 178.01f;
    rig.Frame();
    EXPECT_EQ(rig.player.GetState(), Code::Idle);
}

TEST(MusicPlayerFades, SetVolumeWithNothingPlayingOnlyStoresIt)
{
    CPlayerRig rig({"A"});
    // With no track playing, the 40 is kept and applied at the next Play. Once A plays, each
    // SetVolume reaches it immediately.
    rig.player.SetVolume(40);
    EXPECT_EQ(rig.Calls(), Strings{});
    rig.player.Play(true, false);
    EXPECT_EQ(rig.Calls(), (Strings{"A play looped", "A volume 40"}));
    rig.player.SetVolume(70);
    EXPECT_EQ(rig.Calls(), Strings{"A volume 70"});
}

// ---- Playlist files ----

TEST(MusicPlaylistFile, EntriesByNameToKinds)
{
    // Every listed file except missing.ogg is written. The factory marks broken.ogg as unopenable.
    CTempFolder folder("MusicPlaylistFile");
    for (const char* name : {"a.ogg", "b.OGG", "ogg", "og", "broken.ogg"})
        folder.Write(name, "x");
    std::string list = folder.Write("list.m3u", "a.ogg\nb.OGG\nbroken.ogg\nogg\nog\nmissing.ogg\n");

    CPlayerRig rig({});
    rig.backEnds.failing.insert(folder.Path("broken.ogg"));
    // 10 and 90 become the low and high bounds of every track added from the list.
    EXPECT_TRUE(rig.player.AddTracksFromListFile(list, 10, 90));

    struct CCase {
        const char* entry;
        MusicTrackKind kind;
    };
    // Expected kinds follow a case-sensitive test of the last three characters. "a.ogg" and bare
    // "ogg" become Ogg streams, while "b.OGG" and "og" go to DirectShow.
    const CCase expected[] = {{"a.ogg", MusicTrackKind::kOggStream},
                              {"b.OGG", MusicTrackKind::kDirectShow},
                              {"broken.ogg", MusicTrackKind::kOggStream},
                              {"ogg", MusicTrackKind::kOggStream},
                              {"og", MusicTrackKind::kDirectShow}};
    // Five requests, not six: missing.ogg never reaches the factory, while broken.ogg does and
    // fails there.
    ASSERT_EQ(rig.backEnds.requests.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const MusicTrackDesc& desc = rig.backEnds.requests[i];
        EXPECT_EQ(desc.path, folder.Path(expected[i].entry));
        EXPECT_EQ(desc.kind, expected[i].kind) << desc.path;
        EXPECT_EQ(desc.resourceId, 0u);
        EXPECT_EQ(desc.low, 10);
        EXPECT_EQ(desc.high, 90);
    }
    // Four of the five requested tracks were made (indices 0 to 3), so index 4 is past the end.
    EXPECT_NE(rig.player.GetTrack(3), nullptr);
    EXPECT_EQ(rig.player.GetTrack(4), nullptr) << "the broken item was skipped";
    EXPECT_EQ(rig.Calls().front(), folder.Path("a.ogg") + " volume 10") << "added at the low end of its range";

    // A list file that does not exist returns false before any track is requested.
    EXPECT_FALSE(rig.player.AddTracksFromListFile(folder.Path("none.m3u"), 0, 100));
    EXPECT_EQ(rig.backEnds.requests.size(), std::size(expected));
}
