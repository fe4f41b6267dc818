// The product's music: the built-in track or the tracks of the "PlayList" value with their
// kinds, and the fade of the picture, the sounds and the music over the first three seconds on
// the testing clock. The player's back ends record what the product asks of them; sounds play
// on the real DirectSound device. The object runs under names of its own, so its registry key
// is the tests'.
#include "RecordingBackEnds.h"
#include "SoundAppTestSupport.h"
#include "SoundTestSupport.h"
#include "TestFiles.h"
#include "TextChecks.h"

#include "LirabelleApp.h"

#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The last part matches the screensaver name the test object takes below. Each test deletes this
// key before and after it runs, so no "PlayList" value written by one test reaches the next.
constexpr const char* kTestKey = "Software\\Quillbyte\\ProductMusicTest 3D Screensaver";

// The tests write their playlist values under HKEY_LOCAL_MACHINE at kTestKey, and this clears that
// key.
void DeleteTestKey() { DeleteMachineKey(kTestKey); }

// The product on the testing clock, with a hidden window and recording music back ends.
class CMusicTestProduct : public CLirabelleApp {
public:
    explicit CMusicTestProduct(CRecordingBackEnds& backEnds) : CLirabelleApp("/TESTINGMODE=1,0,0")
    {
        // All four names are replaced in the constructor, before InitSound or any frame can read
        // them, so the product's registry reads land on kTestKey.
        m_strShortName = "ProductMusicTest";
        m_strScreensaverName = "ProductMusicTest 3D Screensaver";
        m_strWallpaperName = "ProductMusicTest 3D Animated Wallpaper";
        m_strLowerCaseName = "productmusictest";
        // A 16 by 16 popup without WS_VISIBLE, so it is never shown. It gives the sound setup a
        // window handle; the last test passes it to InitDirectSound. The destructor destroys it.
        m_hWnd = CreateWindowA("STATIC", "product music", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
        // The player sends its calls to the fixture's recorder instead of opening streams. The
        // last test clears m_MusicPlayerSetup to get the real ones.
        m_MusicPlayerSetup.backEnds = &backEnds;
        // Full volumes with sound and music on, so each case changes only the setting it tests.
        // The cases set their own values after construction and before InitSound.
        m_Settings.At("SoundsVolumePercentage") = 100;
        m_Settings.At("MusicVolumePercentage") = 100;
        m_Settings.At("DisableSound") = 0;
        m_Settings.At("DisableMusic") = 0;
    }
    ~CMusicTestProduct() override
    {
        // Sounds are released before DirectSound, whose device they play on, and the window goes
        // last.
        ReleaseSounds();
        ReleaseDirectSound();
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

    // One frame at the frame clock's time.
    void FrameAt(double seconds)
    {
        // The time is absolute, so frames can jump (0, then 1.5, then 3 seconds) and the fade is
        // read at exactly those times.
        m_pGlobalTimer->SetTime(float(seconds));
        EXPECT_EQ(UpdateFrame(), S_OK);
    }
};

class ProductMusic : public testing::Test {
protected:
    // Every test is a fresh start of the program: the music not started, the full volumes not
    // applied.
    ProductMusic()
    {
        DeleteTestKey();
        // These flags are static, so they outlive each product object. They are set here, and
        // again per case in the tests that build several products, so every product starts its
        // music and applies the full volumes as a fresh program would.
        CLirabelleApp::s_bStartMusicPending = true;
        CLirabelleApp::s_bFullVolumePending = true;
    }
    ~ProductMusic() override { DeleteTestKey(); }

    // Every product shares the fixture's one recorder, so its requests and journal build up across
    // products unless a test clears them.
    std::unique_ptr<CMusicTestProduct> MakeProduct() { return std::make_unique<CMusicTestProduct>(m_BackEnds); }

    // The volumes the track's back end was given in the calls since the last look.
    std::vector<int> MusicVolumes()
    {
        std::vector<int> volumes;
        // TakeJournal empties the journal, so a later call sees only newer calls. The prefix test
        // keeps the volume calls to the built-in track. The prefix is 19 characters, so
        // "music01.ogg volume 70" gives 70.
        for (const std::string& call : m_BackEnds.TakeJournal())
            if (call.rfind("music01.ogg volume ", 0) == 0)
                volumes.push_back(std::stoi(call.substr(19)));
        return volumes;
    }

    CRecordingBackEnds m_BackEnds;
};

std::string Describe(const MusicTrackDesc& desc)
{
    // For example, the built-in track reads "music01.ogg 200 kind 1 0..100": path, resource id,
    // kind, then the low and high bounds.
    return desc.path + " " + std::to_string(desc.resourceId) + " kind " + std::to_string(int(desc.kind)) + " " +
           std::to_string(desc.low) + ".." + std::to_string(desc.high);
}

Strings Requests(const CRecordingBackEnds& backEnds)
{
    Strings described;
    // Kept in request order, so the comparisons also check the order of the playlist.
    for (const MusicTrackDesc& desc : backEnds.requests)
        described.push_back(Describe(desc));
    return described;
}

} // namespace

// ---- What the product plays ----

TEST_F(ProductMusic, BuiltInTrackUnlessMusicIsOff)
{
    struct CCase {
        const char* name;
        int disableMusic;
        Strings requests;
        bool musicReady;
    };
    const CCase cases[] = {
        {"music on", 0, {"music01.ogg 200 kind 1 0..100"}, true},
        {"music off", 1, {}, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder outlives each product, so the previous case's requests are dropped first.
        m_BackEnds.requests.clear();
        auto product = MakeProduct();
        product->m_Settings.At("DisableMusic") = c.disableMusic;
        product->InitSound();
        EXPECT_EQ(product->m_bMusicReady, c.musicReady);
        // Even with music off, InitSound still creates a player; it just gets no request.
        ASSERT_NE(product->m_pMusicPlayer, nullptr);
        EXPECT_EQ(Requests(m_BackEnds), c.requests);
    }
}

TEST_F(ProductMusic, PlaylistEntriesThatExistWithTheirKinds)
{
    // The entries only need to exist on disk; the contents are never read.
    CTempFolder folder("product-playlist");
    for (const char* name : {"a.ogg", "b.OGG", "c.mp3", "og", "commented.ogg"})
        folder.Write(name, "tracks are not opened here");
    // Relative entries such as "b.OGG" are found in the folder only while it is the current
    // directory. The previous directory is put back after the cases.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
    struct CCase {
        const char* name;
        const char* playList; // none: no value
        Strings requests;
    };
    const std::string a = folder.Path("a.ogg");
    // The list holds a comment, an absolute .ogg path, a blank line, a missing file, an upper-case
    // extension, a commented-out file that exists, an .mp3 and a name with no extension.
    const std::string playList = "# the user's music\n" + a + "\n\n" + folder.Path("missing.ogg") + "\nb.OGG\n#" +
                                 folder.Path("commented.ogg") + "\nc.mp3\nog\n";
    // Only the lower-case "a.ogg" gets kind 1; "b.OGG", "c.mp3" and "og" get kind 2. Playlist
    // entries carry resource id 0, where the built-in track has 200.
    const CCase cases[] = {
        {"comments, blank lines and missing files", playList.c_str(),
         {a + " 0 kind 1 0..100", "b.OGG 0 kind 2 0..100", "c.mp3 0 kind 2 0..100", "og 0 kind 2 0..100"}},
        {"no usable entry: no fallback to the built-in track", "# nothing\n\nmissing.ogg\n", {}},
        {"no value", nullptr, {}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleted per case, so the "no value" case really finds none.
        DeleteTestKey();
        if (c.playList)
            RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "PlayList", c.playList, true);
        m_BackEnds.requests.clear();
        auto product = MakeProduct();
        // Set after construction because InitSound is what reads it.
        product->m_Settings.At("UsePlaylist") = 1;
        product->InitSound();
        EXPECT_EQ(Requests(m_BackEnds), c.requests);
    }
    SetCurrentDirectoryA(previous);
}

TEST_F(ProductMusic, PlaylistWhoseFilesAreGoneRunsSilently)
{
    CTempFolder folder("product-playlist-gone");
    // The file exists when its path goes into the list but is deleted before the product starts.
    // InitSound checks that an entry exists, so it drops this one.
    const std::string track = folder.Write("gone.ogg", "deleted before the start");
    RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "PlayList", track + "\n", true);
    DeleteFileA(track.c_str());
    auto product = MakeProduct();
    product->m_Settings.At("UsePlaylist") = 1;
    product->InitSound();
    EXPECT_TRUE(m_BackEnds.requests.empty());
    // These frames cover the start time, the middle and end of the fade, and later. With no track,
    // none of them reaches the back ends.
    for (double seconds : {0.0, 1.0, 3.0, 4.0})
        product->FrameAt(seconds);
    EXPECT_EQ(product->m_pMusicPlayer->GetTrack(0), nullptr);
    EXPECT_TRUE(m_BackEnds.TakeJournal().empty());
}

// ---- The fade and the start ----

TEST_F(ProductMusic, FadeFollowsAQuarterSineOverThreeSeconds)
{
    struct CFrame {
        double seconds;
        float level;
        int soundsVolume, musicVolume; // none: not set in that frame
    };
    struct CCase {
        int soundsPercentage, musicPercentage;
        std::vector<CFrame> frames;
    };
    // sin(π/4) ≈ 0.7071 is the level at 1.5 s on the curve sin(t/3 · π/2). At 2.96 s this gives
    // sin(0.9867 · π/2) ≈ 0.99978.
    const float rising = std::sin(float(D3DX_PI) / 4);
    // Volumes are the percentage times the level, truncated. At 1.5 s: 100 · 0.7071 gives 70, 50 ·
    // 0.7071 gives 35, and 80 · 0.7071 = 56.57 gives 56. At 2.96 s: 99.98 gives 99 and 79.98 gives
    // 79.
    const std::vector<CCase> cases = {
        {100, 100, {{0.0, 0.0f, 0, 0}, {1.5, rising, 70, 70}, {2.96, 0.99978f, 99, 99}, {3.0, 1.0f, 100, 100}}},
        // The sounds' own percentage is applied once, by SetSoundsVolume: half volume is 50,
        // never 50 % of 50 %.
        {50, 80, {{0.0, 0.0f, 0, 0}, {1.5, rising, 35, 56}, {2.96, 0.99978f, 49, 79}, {3.0, 1.0f, 50, 80}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE("sounds " + std::to_string(c.soundsPercentage) + ", music " + std::to_string(c.musicPercentage));
        CLirabelleApp::s_bStartMusicPending = true;
        CLirabelleApp::s_bFullVolumePending = true;
        auto product = MakeProduct();
        product->m_Settings.At("SoundsVolumePercentage") = c.soundsPercentage;
        product->m_Settings.At("MusicVolumePercentage") = c.musicPercentage;
        product->InitSound();
        // A real buffer on the DirectSound device is needed before GetVolume says anything.
        SoundObject* sound = product->LoadSound(FixturePath("mono1s.wav"), false, false);
        ASSERT_NE(sound->GetSoundBuffer(), nullptr);
        // Calls made during InitSound are dropped, so MusicVolumes sees only the frames' calls.
        m_BackEnds.TakeJournal();
        for (const CFrame& frame : c.frames) {
            SCOPED_TRACE("at " + std::to_string(frame.seconds) + " s");
            product->FrameAt(frame.seconds);
            EXPECT_NEAR(product->m_FadeInLevel, frame.level, 1e-4f) << "the picture fades with the sound";
            EXPECT_EQ(sound->GetVolume(), frame.soundsVolume);
            // The last volume given to the track in this frame is the one that counts.
            EXPECT_EQ(MusicVolumes().back(), frame.musicVolume);
        }

        // After the fade the full volumes are not applied again: later changes stay.
        sound->SetVolume(10);
        // The sound was set to 10 after the fade. A frame at 4 s leaves it at 10 and gives the
        // track no volume, so the full volumes were applied only once.
        product->FrameAt(4.0);
        EXPECT_EQ(product->m_FadeInLevel, 1.0f);
        EXPECT_EQ(sound->GetVolume(), 10);
        EXPECT_TRUE(MusicVolumes().empty());
    }
}

TEST_F(ProductMusic, MusicStartsOnceLoopingOnlyForTheBuiltInTrack)
{
    CTempFolder folder("product-playlist-start");
    const std::string track = folder.Write("first.ogg", "not opened here");
    RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "PlayList", track + "\n", true);
    struct CCase {
        int usePlaylist;
        std::string item, start;
    };
    // The built-in track is started looped; a playlist track is started once.
    const CCase cases[] = {{0, "music01.ogg", "music01.ogg play looped"}, {1, track, track + " play once"}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.item);
        CLirabelleApp::s_bStartMusicPending = true;
        CLirabelleApp::s_bFullVolumePending = true;
        auto product = MakeProduct();
        product->m_Settings.At("UsePlaylist") = c.usePlaylist;
        product->InitSound();
        m_BackEnds.TakeJournal();
        // Ten frames, from 0 to 4.5 s, cover the start and the whole fade. Only one call may
        // contain " play ".
        for (double seconds = 0; seconds < 5; seconds += 0.5)
            product->FrameAt(seconds);
        const Strings calls = m_BackEnds.TakeJournal();
        const auto starts = std::count_if(calls.begin(), calls.end(),
                                          [](const std::string& call) { return Contains(call, " play "); });
        EXPECT_EQ(starts, 1);
        EXPECT_TRUE(std::find(calls.begin(), calls.end(), c.start) != calls.end());
    }
}

TEST_F(ProductMusic, WithMusicOffTheFadeStillRuns)
{
    auto product = MakeProduct();
    product->m_Settings.At("DisableMusic") = 1;
    product->InitSound();
    SoundObject* sound = product->LoadSound(FixturePath("mono1s.wav"), false, false);
    product->FrameAt(1.5);
    EXPECT_NEAR(product->m_FadeInLevel, std::sin(float(D3DX_PI) / 4), 1e-4f);
    EXPECT_EQ(sound->GetVolume(), 70);
    product->FrameAt(3.5);
    EXPECT_EQ(sound->GetVolume(), 100);
    EXPECT_TRUE(m_BackEnds.TakeJournal().empty()) << "the player holds no track";
}

// ---- On the real stream ----

namespace {

size_t ThreadsOfThisProcess()
{
    // The snapshot holds every thread on the machine, so each entry is kept only if its owner is
    // this process.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

} // namespace

TEST_F(ProductMusic, BuiltInTrackStreamsUntilTheRelease)
{
    auto product = MakeProduct();
    // An empty setup has no recording back ends, so the real stream plays the program's built-in
    // track.
    product->m_MusicPlayerSetup = {};
    // The device's own threads live until DirectSound goes; only the stream's must end here.
    ASSERT_EQ(InitDirectSound(product->m_hWnd), S_OK);
    // Counted once DirectSound is up, so the rise measured later belongs to the stream alone.
    const size_t threadsBefore = ThreadsOfThisProcess();
    product->InitSound();
    ASSERT_NE(product->m_pMusicPlayer->GetTrack(0), nullptr) << "the program's RCDATA 200";
    MusicTrack* track = product->m_pMusicPlayer->GetTrack(0);
    product->FrameAt(0.0);
    product->FrameAt(3.0);
    ASSERT_TRUE(track->IsPlaying());
    EXPECT_EQ(track->GetVolume(), 100);
    // WaitUntil polls. A position past half a second shows the stream moving in real time, not
    // just marked as playing.
    EXPECT_TRUE(WaitUntil([&] { return track->GetPosition() > 0.5f; })) << "the stream plays on";
    EXPECT_GT(ThreadsOfThisProcess(), threadsBefore);
    product->ReleaseSounds();
    // ReleaseSounds also drops the player.
    EXPECT_EQ(product->m_pMusicPlayer, nullptr);
    // Polled, because the stream's thread may end some time after the release returns.
    EXPECT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() <= threadsBefore; })) << "no stream thread is left";
}
