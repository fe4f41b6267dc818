#pragma once
// A music player over recording back ends, stepped frame by frame on the testing clock.

#include "Engine/Sound/MusicPlayer.h"
#include "RecordingBackEnds.h"

constexpr float kFrameStep = 0.125f; // exact in binary, so fade times fall on whole frames

struct CTestingClock {
    CTestingClock()
    {
        g_TestingClock = 1;
        GetGlobalTimer()->SetTime(0);
        GetGlobalTimer()->SetSpeed(kFrameStep);
    }
    ~CTestingClock() { g_TestingClock = 0; }
};

struct CPlayerRig {
    explicit CPlayerRig(const Strings& items, const std::string& libraryFolder = "")
        : player(CMusicPlayerSetup{libraryFolder, &backEnds})
    {
        for (const std::string& item : items)
            player.AddTrack({item, 0, MusicTrackKind::kOggStream});
        backEnds.TakeJournal();
    }

    // One frame: the frame clock moves on one step, then the player's Update.
    Strings Frame()
    {
        GetGlobalTimer()->Update();
        player.Update();
        return backEnds.TakeJournal();
    }
    Strings Calls() { return backEnds.TakeJournal(); }
    CRecordedItem& Item(const std::string& name) { return backEnds.items[name]; }

    CTestingClock clock;
    CRecordingBackEnds backEnds;
    CMusicPlayer player;
};
