/*
 * Checks how the player in CPlayerRig loads bass.dll from a folder, starts it, loads its plug-ins,
 * and then either opens tracks through it or hands them to the rig's built-in back ends. Each test
 * first loads a variant folder's bass.dll through CStandIn and sets its answers. It then builds a
 * rig on the same folder, so the player gets the module already holding those answers. The library
 * records every call as a text line, which Calls() returns and clears, and CLogWatch compares only
 * log lines written after it was made. Leaving a rig's scope is what produces the release calls.
 */
#include "PlayerRig.h"

#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

constexpr WORD kMusicResource = 300; // RCDATA of this test program
// Position answers are given in bytes: 3 * 176400 reads back as GetPosition() 3.0.
constexpr int64_t kBytesPerSecond = 176400;

std::string ProgramFolder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The stand-ins lie in folders of their own, never in the test program's folder.
std::string StandInFolder(const std::string& variant) { return ProgramFolder() + "AudioLibrary\\" + variant + "\\"; }

Strings Lines(const std::string& text)
{
    Strings lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The stand-in library, loaded by the test first so that its answers are set before the
// player loads it from the same path.
class CStandIn {
public:
    // m_Module's initializer reads folder, which works because folder is declared before m_Module.
    // With no bass.dll in the folder (the absent variant) the handle stays null, no exports are
    // looked up, and Calls() returns an empty list.
    explicit CStandIn(const std::string& variant = "full")
        : folder(StandInFolder(variant)), m_Module(LoadLibraryA((folder + "bass.dll").c_str()))
    {
        if (!m_Module)
            return;
        // Answer() calls m_SetAnswer without a check, so it needs a variant that exports
        // StandInSetAnswer.
        m_SetAnswer = reinterpret_cast<SetAnswer>(reinterpret_cast<void*>(GetProcAddress(m_Module, "StandInSetAnswer")));
        m_GetCalls = reinterpret_cast<GetCalls>(reinterpret_cast<void*>(GetProcAddress(m_Module, "StandInCalls")));
        m_ClearCalls = reinterpret_cast<ClearCalls>(reinterpret_cast<void*>(GetProcAddress(m_Module, "StandInClearCalls")));
    }
    // This drops only the test's reference; the player's own load of the same path keeps the
    // module mapped while a rig lives.
    ~CStandIn()
    {
        if (m_Module)
            FreeLibrary(m_Module);
    }

    // A plain key sets what that call returns, and a key ending in error sets the code reported
    // after it fails. A file name between the two limits the answer to one plug-in, as in
    // BASS_PluginLoad bassmidi.dll error.
    void Answer(const char* key, int64_t value) { m_SetAnswer(key, value); }
    // The calls since the last look.
    Strings Calls()
    {
        if (!m_Module)
            return {};
        // Clearing after reading makes each call a diff since the previous one; tests call it and
        // ignore the result to drop set-up calls.
        Strings calls = Lines(m_GetCalls());
        m_ClearCalls();
        return calls;
    }

    const std::string folder;

private:
    using SetAnswer = void (*)(const char*, int64_t);
    using GetCalls = const char* (*)();
    using ClearCalls = void (*)();

    HMODULE m_Module;
    SetAnswer m_SetAnswer = nullptr;
    GetCalls m_GetCalls = nullptr;
    ClearCalls m_ClearCalls = nullptr;
};

// The main log's lines from now on, without their time prefixes.
class CLogWatch {
public:
    // The mark set at construction hides everything logged earlier, such as a rig's start-up lines
    // when the watch is made after the rig.
    Strings Lines()
    {
        Strings lines;
        for (const std::string& line : ::Lines(g_Log.GetText().substr(m_Mark)))
            lines.push_back(line.substr(kPrefixLength));
        return lines;
    }

private:
    static constexpr size_t kPrefixLength = 16; // "hh:mm:ss:mmmm - "
    size_t m_Mark = g_Log.GetText().size();
};

// Formats the pointer as lower-case hex without 0x, the form the library records buffer addresses
// in.
std::string Hex(const void* pointer)
{
    char text[32];
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

} // namespace

// The full variant is started with GetVersion, then BASS_Init with these arguments, then one
// BASS_PluginLoad per plug-in by full path in this order. BASS_Free appears only once the rig's
// scope has ended.
TEST(AudioLibraryLoading, FullPathsInitialisationAndPlugins)
{
    CStandIn standIn;
    CLogWatch log;
    {
        CPlayerRig rig({}, standIn.folder);
        EXPECT_TRUE(rig.player.IsLibraryInUse());
        EXPECT_EQ(standIn.Calls(), (Strings{"BASS_GetVersion()", "BASS_Init(-1, 44100, 0, 0, 0)",
                                            "BASS_PluginLoad(" + standIn.folder + "basswma.dll, 0)",
                                            "BASS_PluginLoad(" + standIn.folder + "bassmidi.dll, 0)",
                                            "BASS_PluginLoad(" + standIn.folder + "bassflac.dll, 0)",
                                            "BASS_PluginLoad(" + standIn.folder + "bass_aac.dll, 0)"}));
    }
    EXPECT_EQ(standIn.Calls(), Strings{"BASS_Free()"});
    EXPECT_EQ(log.Lines(), Strings{"Using bass library 2041100"});
}

// An answer of 0 fails that plug-in's load, and its error answer becomes the logged code. The
// library stays in use, and the failures are logged in load order.
TEST(AudioLibraryLoading, PluginFailuresAreLoggedInOrder)
{
    CStandIn standIn;
    standIn.Answer("BASS_PluginLoad bassmidi.dll", 0);
    standIn.Answer("BASS_PluginLoad bassmidi.dll error", 21);
    standIn.Answer("BASS_PluginLoad bass_aac.dll", 0);
    standIn.Answer("BASS_PluginLoad bass_aac.dll error", 22);
    CLogWatch log;
    CPlayerRig rig({}, standIn.folder);
    EXPECT_TRUE(rig.player.IsLibraryInUse());
    EXPECT_EQ(log.Lines(), (Strings{"Using bass library 2041100", "Bass: FAILED to load bassmidi.dll with error: 21!",
                                    "Bass: FAILED to load bass_aac.dll with error: 22!"}));
}

// Each case ends with the built-in back ends: the item is opened by its kind, and the
// library, where it was loaded, is never initialised or freed.
TEST(AudioLibraryLoading, FallsBackToTheBuiltInBackEnds)
{
    struct CCase {
        const char* variant;
        bool initFails;
        Strings log;
        Strings calls;
    };
    // absent has no module, so it makes no calls. incomplete is refused after GetVersion alone.
    // full with init answered 0 fails BASS_Init and logs code 8, read through BASS_ErrorGetCode.
    const CCase cases[] = {
        {"absent", false, {"Loading bass library FAILED!"}, {}},
        {"incomplete", false, {"Can't use bass library 2041100"}, {"BASS_GetVersion()"}},
        {"full", true, {"Using bass library 2041100", "Bass init FAILED with error: 8!"},
         {"BASS_GetVersion()", "BASS_Init(-1, 44100, 0, 0, 0)", "BASS_ErrorGetCode()"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.variant);
        CStandIn standIn(c.variant);
        if (c.initFails) {
            standIn.Answer("BASS_Init", 0);
            standIn.Answer("BASS_Init error", 8);
        }
        CLogWatch log;
        {
            CPlayerRig rig({}, standIn.folder);
            EXPECT_FALSE(rig.player.IsLibraryInUse());
            EXPECT_TRUE(rig.player.AddTrack({"song.ogg", 0, MusicTrackKind::kOggStream}));
            ASSERT_EQ(rig.backEnds.requests.size(), 1u);
            EXPECT_EQ(rig.backEnds.requests[0].kind, MusicTrackKind::kOggStream);
        }
        EXPECT_EQ(log.Lines(), c.log);
        EXPECT_EQ(standIn.Calls(), c.calls);
    }
}

// Without the optional entry points the plug-ins are skipped and failures carry -1.
TEST(AudioLibraryLoading, OptionalEntryPointsMayBeMissing)
{
    // Answering 0 for BASS_StreamCreateFile makes the library refuse the kDirectShow item, so the
    // item reaches the back ends. The refusal is logged after the missing plug-in function.
    CStandIn standIn("minimal");
    standIn.Answer("BASS_StreamCreateFile", 0);
    CLogWatch log;
    CPlayerRig rig({}, standIn.folder);
    EXPECT_TRUE(rig.player.IsLibraryInUse());
    EXPECT_TRUE(rig.player.AddTrack({"song.mp3", 0, MusicTrackKind::kDirectShow}));
    EXPECT_EQ(rig.backEnds.requests.size(), 1u);
    EXPECT_EQ(log.Lines(), (Strings{"Using bass library 2041100", "Bass: no BASS_PluginLoad function found!",
                                    "BASS_StreamCreateFile FAILED with error: -1!"}));
}

// A "bass.dll" in the current folder (or anywhere on the search path) is not the program's.
TEST(AudioLibraryLoading, OnlyTheProgramsFolderIsSearched)
{
    // The current folder is set to the full variant's folder, which holds a bass.dll, and the rig
    // is given no folder. GetModuleHandleA returning null shows the player never loaded the
    // library from there. The old folder is restored after the rig is gone.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(StandInFolder("full").c_str()));
    CLogWatch log;
    {
        CPlayerRig rig({});
        EXPECT_FALSE(rig.player.IsLibraryInUse());
        EXPECT_EQ(GetModuleHandleA("bass.dll"), nullptr);
    }
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(log.Lines(), Strings{"Loading bass library FAILED!"});
}

// Both items open in the library, and none reaches the back ends. The resource item is passed with
// first argument 1 plus its locked address and size, the path item with 0 plus its path, and each
// is followed by a volume setting. The error answer 2 is used only once StreamCreateFile answers
// 0, at which point the refused item goes to its kind's back end.
TEST(AudioLibraryTracks, ItemsTheLibraryOpensHaveNoBuiltInBackEnd)
{
    CStandIn standIn;
    standIn.Answer("BASS_StreamCreateFile error", 2);
    CPlayerRig rig({}, standIn.folder);
    standIn.Calls();

    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kMusicResource), RT_RCDATA);
    ASSERT_NE(resource, nullptr);
    const void* data = LockResource(LoadResource(nullptr, resource));
    std::string size = std::to_string(SizeofResource(nullptr, resource));
    EXPECT_TRUE(rig.player.AddTrack({"music01.ogg", kMusicResource, MusicTrackKind::kOggStream}));
    EXPECT_TRUE(rig.player.AddTrack({"C:\\Music\\song.mp3", 0, MusicTrackKind::kDirectShow}));
    EXPECT_TRUE(rig.backEnds.requests.empty());
    EXPECT_EQ(standIn.Calls(), (Strings{"BASS_StreamCreateFile(1, " + Hex(data) + ", 0, " + size + ", 0)",
                                        "BASS_SetConfig(5, 0)", "BASS_StreamCreateFile(0, C:\\Music\\song.mp3, 0, 0, 0)",
                                        "BASS_SetConfig(5, 0)"}));

    standIn.Answer("BASS_StreamCreateFile", 0);
    CLogWatch log;
    EXPECT_TRUE(rig.player.AddTrack({"C:\\Music\\odd.ogg", 0, MusicTrackKind::kOggStream}));
    EXPECT_EQ(log.Lines(), Strings{"BASS_StreamCreateFile FAILED with error: 2!"});
    ASSERT_EQ(rig.backEnds.requests.size(), 1u) << "the item the library refused goes to its kind's back end";
    EXPECT_EQ(rig.backEnds.requests[0].path, "C:\\Music\\odd.ogg");
}

TEST(AudioLibraryTracks, PlayVolumePositionAndRelease)
{
    CStandIn standIn;
    {
        CPlayerRig rig({}, standIn.folder);
        rig.player.AddTrack({"a.mp3", 0, MusicTrackKind::kDirectShow});
        rig.player.AddTrack({"loud.mp3", 0, MusicTrackKind::kDirectShow, 0, 150});
        standIn.Calls();

        // Tracks get handles 1 and 2 in add order. Play(true, …) sets flag 4 on channel 1 before
        // playing, and track->Play(false) clears it. Volumes are written times 100, so 73 becomes
        // 7300.
        rig.player.Play(true, false);
        EXPECT_EQ(standIn.Calls(), (Strings{"BASS_ChannelFlags(1, 4, 4)", "BASS_ChannelPlay(1, 1)", "BASS_SetConfig(5, 10000)"}));
        rig.player.SetVolume(73);
        EXPECT_EQ(standIn.Calls(), Strings{"BASS_SetConfig(5, 7300)"});
        rig.player.GetTrack(1)->SetVolume(100);
        EXPECT_EQ(standIn.Calls(), Strings{"BASS_SetConfig(5, 10000)"}) << "150 % of a range is clamped";

        MusicTrack* track = rig.player.GetTrack(0);
        EXPECT_TRUE(track->IsPlaying());
        standIn.Answer("BASS_ChannelGetPosition", 3 * kBytesPerSecond);
        EXPECT_FLOAT_EQ(track->GetPosition(), 3.0f);
        EXPECT_FLOAT_EQ(track->GetDuration(), 180.0f);
        standIn.Answer("BASS_ChannelGetPosition", -1); // the library's error value
        // A position answer of -1 reads as 0 s rather than a negative time.
        EXPECT_EQ(track->GetPosition(), 0.0f);
        standIn.Calls();
        track->Stop();
        EXPECT_FALSE(track->IsPlaying());
        // Stop calls ChannelStop, and IsPlaying asks ChannelIsActive.
        EXPECT_EQ(standIn.Calls(), (Strings{"BASS_ChannelStop(1)", "BASS_ChannelIsActive(1)"}));
        track->Play(false);
        EXPECT_EQ(standIn.Calls(), (Strings{"BASS_ChannelFlags(1, 0, 4)", "BASS_ChannelPlay(1, 1)"}));
    }
    // Destruction stops and frees each stream in add order and calls BASS_Free last.
    EXPECT_EQ(standIn.Calls(), (Strings{"BASS_ChannelStop(1)", "BASS_StreamFree(1)", "BASS_ChannelStop(2)",
                                        "BASS_StreamFree(2)", "BASS_Free()"}));
}

// The library's stream volume is one global setting: muting all tracks saves it once, and
// unmuting them all puts it back, including a volume set meanwhile.
TEST(AudioLibraryTracks, MuteAndUnmuteRestoreTheGlobalVolume)
{
    CStandIn standIn;
    CPlayerRig rig({}, standIn.folder);
    for (const char* item : {"a.mp3", "b.mp3", "c.mp3"})
        rig.player.AddTrack({item, 0, MusicTrackKind::kDirectShow});
    rig.player.Play(true, false);
    rig.player.SetVolume(60);
    standIn.Calls();

    // Muting reads the global setting once (6000 after SetVolume(60)) and zeroes it; unmuting
    // writes the saved value back without reading it again.
    rig.player.ToggleMute();
    EXPECT_EQ(standIn.Calls(), (Strings{"BASS_GetConfig(5)", "BASS_SetConfig(5, 0)"}));
    rig.player.ToggleMute();
    EXPECT_EQ(standIn.Calls(), Strings{"BASS_SetConfig(5, 6000)"});

    rig.player.ToggleMute();
    rig.player.SetVolume(30);
    standIn.Calls();
    rig.player.ToggleMute();
    // The 3000 comes from SetVolume(30), made while muted, not from the 6000 read when the mute
    // began.
    EXPECT_EQ(standIn.Calls(), Strings{"BASS_SetConfig(5, 3000)"});
}
