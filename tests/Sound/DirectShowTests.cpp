// DirectShow music on Wine's real filter graph (decoding through GStreamer): looping and
// ending by the worker, files it cannot render, volume and mute, and plays and stops that race
// the worker's end-of-track stop. Timing is read from the graph's position and state.

#include "SoundTestSupport.h"

#include "Engine/Sound/DirectShowObject.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

namespace {

// Resolves fixtures\name against the current folder, so the tests must run from the folder holding
// fixtures. An empty name gives that folder with its trailing backslash.
std::string FixturePath(const std::string& name)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(("fixtures\\" + name).c_str(), MAX_PATH, full, nullptr);
    return std::string(full, length);
}

// Open() runs Init() before Open(), the order the object needs: without Init, Open fails, as the
// last test shows.
class DirectShowTest : public testing::Test {
protected:
    void Open(const std::string& name)
    {
        ASSERT_TRUE(m_Player.Init());
        ASSERT_TRUE(m_Player.Open(FixturePath(name)));
    }

    DirectShowObject m_Player;
};

using DirectShowPlayback = DirectShowTest;
using DirectShowVolume = DirectShowTest;

} // namespace

TEST_F(DirectShowPlayback, LoopingTrackGoesBackToTheStartAndKeepsPlaying)
{
    Open("blip300ms.wav");
    EXPECT_NEAR(m_Player.GetDuration(), 0.3f, 0.01f);
    ASSERT_TRUE(m_Player.Play(true));
    // leftPlaying records any read that saw a state other than kPlaying, so a loop done by
    // stopping and starting again would fail.
    bool leftPlaying = false;
    auto position = [&] {
        leftPlaying |= m_Player.GetState() != DirectShowObject::kPlaying;
        return m_Player.GetPosition();
    };
    // Each lap waits for the position to pass 0.2 s of the 0.3 s file, then to fall below 0.1 s,
    // which only a jump back to the start can produce.
    for (int lap = 0; lap < 3; ++lap) {
        SCOPED_TRACE(lap);
        ASSERT_TRUE(WaitUntil([&] { return position() > 0.2f; }));
        ASSERT_TRUE(WaitUntil([&] { return position() < 0.1f; })) << "back to about 0 s";
    }
    EXPECT_FALSE(leftPlaying);
    ASSERT_TRUE(m_Player.Stop());
    EXPECT_EQ(m_Player.GetState(), DirectShowObject::kStopped);
    EXPECT_EQ(m_Player.GetPosition(), 0.0f);
}

TEST_F(DirectShowPlayback, TrackPlayedOnceEndsStoppedAtTheStart)
{
    struct CCase {
        const char* name;
        float duration;
    } cases[] = {{"blip300ms.wav", 0.3f}, {"tone10s.ogg", 10.0f}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.Open(FixturePath(c.name)));
        EXPECT_NEAR(player.GetDuration(), c.duration, 0.01f);
        ASSERT_TRUE(player.Play(false));
        EXPECT_TRUE(player.IsPlaying());
        ASSERT_TRUE(WaitUntil([&] { return player.GetPosition() > 0.1f; }));
        // Only the 10 s file is long enough to play again mid-track and see the position drop back
        // under 0.1 s. The 0.3 s file is left to end, and the worker must leave it stopped at 0.
        if (c.duration > 1) {
            ASSERT_TRUE(player.Play(false)) << "a play while playing starts again";
            EXPECT_LT(player.GetPosition(), 0.1f);
            ASSERT_TRUE(player.Stop());
            EXPECT_EQ(player.GetPosition(), 0.0f);
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return player.GetState() == DirectShowObject::kStopped; }));
        EXPECT_EQ(player.GetPosition(), 0.0f);
        EXPECT_FALSE(player.IsPlaying());
    }
}

TEST_F(DirectShowPlayback, PausedTrackResumesWhereItWas)
{
    Open("tone10s.ogg");
    ASSERT_TRUE(m_Player.Play(false));
    ASSERT_TRUE(WaitUntil([&] { return m_Player.GetPosition() > 0.2f; }));
    ASSERT_TRUE(m_Player.Pause());
    EXPECT_EQ(m_Player.GetState(), DirectShowObject::kPaused);
    float paused = m_Player.GetPosition();
    EXPECT_GT(paused, 0.2f);
    ASSERT_TRUE(m_Player.Resume());
    EXPECT_TRUE(m_Player.IsPlaying());
    // Resume may not land more than 0.05 s before the paused position.
    EXPECT_GE(m_Player.GetPosition(), paused - 0.05f);
}

TEST_F(DirectShowPlayback, PlayerWaitEndsWithTheTrack)
{
    CMusicPlayer player;
    std::string blip = FixturePath("blip300ms.wav");
    ASSERT_TRUE(player.AddTrack({blip, 0, MusicTrackKind::kDirectShow, 0, 100}));
    ASSERT_TRUE(player.AddTrack({blip, 0, MusicTrackKind::kDirectShow, 0, 100}));
    // The player reports WaitWhilePlaying while track 0 plays, and only Update() notices the
    // track's end, so the wait calls Update() before checking track 1.
    player.Play(false, false);
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(player.GetState(), MusicCommandCode::WaitWhilePlaying);
    ASSERT_TRUE(WaitUntil([&] {
        player.Update();
        return player.GetTrack(1)->IsPlaying();
    })) << "the first track ended and the player went on to the second";
    EXPECT_FALSE(player.GetTrack(0)->IsPlaying());
}

TEST_F(DirectShowPlayback, FilesTheGraphCannotRenderFailTheAdd)
{
    Bytes noise(8192);
    // The bytes depend only on the index, so the file is the same on every run. Each case searches
    // the log only from where that case began.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = BYTE((i * 2654435761u) >> 13);
    CScratchFile file("noise.mp3", noise);
    struct CCase {
        const char* name;
        std::string path;
    } cases[] = {{"random bytes", file.path}, {"missing file", "no such track.wav"}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t logStart = g_Log.GetText().size();
        CMusicPlayer player;
        EXPECT_FALSE(player.AddTrack({c.path, 0, MusicTrackKind::kDirectShow, 0, 100}));
        EXPECT_EQ(player.GetTrack(0), nullptr);
        EXPECT_NE(g_Log.GetText().find("m_pGraphBuilder->RenderFile FAILED: ", logStart), std::string::npos);
    }
}

// A path longer than the 260 characters of a classic path buffer renders whole.
TEST_F(DirectShowPlayback, LongPathRenders)
{
    auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
    // The process id keeps separate runs apart, and three levels of 100 characters push the path
    // past 300. wide converts char by char, so it suits only ASCII paths.
    std::vector<std::string> folders = {FixturePath("") + "long-" + std::to_string(GetCurrentProcessId())};
    for (char level : {'a', 'b', 'c'})
        folders.push_back(folders.back() + "\\" + std::string(100, level));
    for (const std::string& folder : folders)
        ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
    std::string path = folders.back() + "\\blip300ms.wav";
    ASSERT_GT(path.size(), 300u);
    ASSERT_TRUE(CopyFileW(wide(FixturePath("blip300ms.wav")).c_str(), wide(path).c_str(), FALSE));
    {
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        EXPECT_TRUE(player.Open(path));
        EXPECT_NEAR(player.GetDuration(), 0.3f, 0.01f);
    }
    DeleteFileW(wide(path).c_str());
    // Folders are removed deepest first, since a folder must be empty before RemoveDirectoryW can
    // delete it.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        RemoveDirectoryW(wide(*folder).c_str());
}

TEST_F(DirectShowPlayback, PlaysAndStopsRacingTheEndNeverHang)
{
    Open("click50ms.wav");
    // Even steps play, looping on every fourth; odd steps stop. Sleeps of 0 to 89 ms make calls
    // land before, during and after the worker's stop at the end of the 50 ms click, and
    // CompletesInTime fails the test on a hang.
    ASSERT_TRUE(CompletesInTime([&] {
        for (int i = 0; i < 200; ++i) {
            if (i % 2 == 0)
                m_Player.Play(i % 4 == 0);
            else
                m_Player.Stop();
            Sleep(DWORD(i * 7 % 90));
        }
    }));
    ASSERT_TRUE(m_Player.Play(false));
    ASSERT_TRUE(WaitUntil([&] { return m_Player.GetState() == DirectShowObject::kStopped; }))
        << "the worker still ends a track";
}

TEST_F(DirectShowVolume, VolumeAndMuteGoThroughTheGraph)
{
    Open("blip300ms.wav");
    // Volume starts at 100 after Open.
    EXPECT_EQ(m_Player.GetVolume(), 100);
    ASSERT_TRUE(m_Player.SetVolume(50));
    EXPECT_EQ(m_Player.GetVolume(), 50);
    m_Player.ToggleMute();
    EXPECT_EQ(m_Player.GetVolume(), 0);
    EXPECT_TRUE(m_Player.SetVolume(70)) << "kept for the unmute";
    EXPECT_EQ(m_Player.GetVolume(), 0);
    m_Player.ToggleMute();
    EXPECT_EQ(m_Player.GetVolume(), 70);
}

TEST(DirectShowRelease, ReleaseIsFinalAndDestructionOfAPlayingTrackEnds)
{
    // Release() leaves the object in kNone and refuses Play and Init afterwards. The second object
    // is destroyed while looping, so its destructor must end the worker within the time limit. The
    // object below never had Init, so Open and Play fail and position and volume read 0.
    ASSERT_TRUE(CompletesInTime([] {
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.Open(FixturePath("blip300ms.wav")));
        ASSERT_TRUE(player.Play(true));
        player.Release();
        EXPECT_EQ(player.GetState(), DirectShowObject::kNone);
        EXPECT_FALSE(player.Play(false));
        EXPECT_FALSE(player.Init()) << "the worker is gone";

        DirectShowObject playing;
        ASSERT_TRUE(playing.Init());
        ASSERT_TRUE(playing.Open(FixturePath("blip300ms.wav")));
        ASSERT_TRUE(playing.Play(true));
    }));
    DirectShowObject never;
    EXPECT_FALSE(never.Open("anything.wav")) << "no graph before Init";
    EXPECT_FALSE(never.Play(false));
    EXPECT_EQ(never.GetPosition(), 0.0f);
    EXPECT_EQ(never.GetVolume(), 0);
}
