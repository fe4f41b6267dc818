// The screensaver application's sound on the real DirectSound device (an ALSA null device
// under Wine): the two halves of InitSound and what the settings allow, the distance unit from
// the scene's metre markers, the sounds it loads with their kinds, volumes and the silent
// priming, the listener at the current camera, and the wallpaper's sound switches in the tree
// and the registry. The object runs under names of its own, so its registry key is the tests'.
#include "SoundAppTestSupport.h"
#include "SoundTestSupport.h"
#include "TestFiles.h"
#include "TextChecks.h"

#include "ChildProcess.h"

#include "Engine/Scene/Camera.h"
#include "Engine/Scene/Scene.h"
#include "Engine/Screensaver/ScreensaverApp.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Registry key under HKEY_LOCAL_MACHINE that holds this object's settings. The fixture deletes it
// before and after each test, so values written by the switches or by the failure test never reach
// the next test's ReadSettings.
constexpr const char* kTestKey = "Software\\Quillbyte\\AppSoundTest 3D Screensaver";

// DeleteMachineKey also removes every value and subkey, so a new CSoundTestApp starts with no
// stored settings at all.
void DeleteTestKey() { DeleteMachineKey(kTestKey); }

// The stored text of a value of the test key; "(missing)" without one.
std::string StoredValue(const char* name)
{
    // A failed read, including one for a value that was never written, gives "(missing)". The
    // tests compare against that text to show that nothing was stored.
    std::string text;
    return SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kTestKey, name, text, true)) ? text : "(missing)";
}

// The screensaver layer with a hidden window of its own, its settings read from the tests' key.
class CSoundTestApp : public CScreensaverApp {
public:
    // The names are assigned before ReadSettings is called, so the settings are read under these
    // names rather than under the base class's.
    CSoundTestApp() : CScreensaverApp("")
    {
        m_strShortName = "AppSoundTest";
        m_strScreensaverName = "AppSoundTest 3D Screensaver";
        m_strWallpaperName = "AppSoundTest 3D Animated Wallpaper";
        m_strLowerCaseName = "appsoundtest";
        // A 16 by 16 popup that is never shown; it gives the object a window handle of its own,
        // which the destructor destroys.
        m_hWnd = CreateWindowA("STATIC", "sound application", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
        ReadSettings();
    }
    // Sounds are released first, while DirectSound still exists, and DirectSound after them. The
    // scene pointer is cleared because tests point it at a Scene on their own stack.
    ~CSoundTestApp() override
    {
        ReleaseSounds();
        m_pMainScene = nullptr;
        ReleaseDirectSound();
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }

    // The frame, scene and animation hooks do nothing, so only the sound paths of CScreensaverApp
    // run in these tests.
    HRESULT UpdateFrame() override { return S_OK; }
    void LoadScene() override {}
    void ReleaseProductObjects() override {}
    void AnimateScene() override {}
};

class ScreensaverSound : public testing::Test {
protected:
    // m_LogMark takes the log length at construction, so LogSince shows only what this test wrote.
    // The key is deleted here so that ReadSettings in any application made later finds nothing
    // stored.
    ScreensaverSound() : m_LogMark(g_Log.GetText().size()) { DeleteTestKey(); }
    ~ScreensaverSound() override { DeleteTestKey(); }

    // Used as the failure message text, so a failed expectation prints what the sound code logged
    // during this test.
    std::string LogSince() const { return WithoutLogPrefixes(g_Log.GetText().substr(m_LogMark)); }

    // An application whose sounds are ready on the real device.
    std::unique_ptr<CSoundTestApp> StartSound(int soundsVolume = 100)
    {
        // The percentage goes into the settings before InitSound, so sounds loaded later start at
        // it; with StartSound(50) each loaded sound reports volume 50.
        auto application = std::make_unique<CSoundTestApp>();
        application->m_Settings.At("SoundsVolumePercentage") = soundsVolume;
        application->InitSound();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A device
        // that is not ready still returns the application, and its log is printed.
        EXPECT_TRUE(application->m_bSoundReady) << LogSince();
        return application;
    }

    size_t m_LogMark;
};

} // namespace

// ---- Starting DirectSound ----

TEST_F(ScreensaverSound, InitSoundStartsWhatTheSettingsAllowAndRunsOnce)
{
    // The switches as the tree holds them; a value that is no int reads as 0.
    const auto makeSwitch = [](const char* value) {
        // A leading quote makes a text node of the rest, a leading 'f' makes the float 1.0f, and
        // anything else goes through atoi. For example, "\"1" gives the text "1", "f" gives 1.0f
        // and "1" gives the int 1.
        return value[0] == '"' ? Node(std::string(value + 1)) : value[0] == 'f' ? Node(1.0f) : Node(atoi(value));
    };
    struct CCase {
        const char* name;
        const char* disableSound; // an int, "\"text" or "f" for a float
        const char* disableMusic;
        bool soundReady, musicReady;
    };
    // In the last case, a text "1" and a float 1.0 both read as 0, so both halves start. The
    // second case shows that music alone still creates the device.
    const CCase cases[] = {
        {"both on", "0", "0", true, true},
        {"sound off: the music starts the device itself", "1", "0", false, true},
        {"music off", "0", "1", true, false},
        {"both off", "1", "1", false, false},
        {"switches that are no ints", "\"1", "f", true, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own log mark, so a warning from an earlier case cannot make this case
        // fail.
        const size_t mark = g_Log.GetText().size();
        CSoundTestApp application;
        application.m_Settings.At("DisableSound") = makeSwitch(c.disableSound);
        application.m_Settings.At("DisableMusic") = makeSwitch(c.disableMusic);
        application.InitSound();
        EXPECT_EQ(application.m_bSoundReady, c.soundReady);
        EXPECT_EQ(application.m_bMusicReady, c.musicReady);
        // The player is expected after every case, and the device exactly when at least one half
        // became ready.
        EXPECT_NE(application.m_pMusicPlayer, nullptr) << "the player exists whatever the settings";
        EXPECT_EQ(GetDirectSound() != nullptr, c.soundReady || c.musicReady);
        // InitSound leaves the switches as they were written: same node type and same int reading
        // as makeSwitch gives.
        EXPECT_EQ(application.m_Settings.At("DisableSound").GetType(), makeSwitch(c.disableSound).GetType());
        EXPECT_EQ(application.m_Settings.At("DisableSound").GetInt(), makeSwitch(c.disableSound).GetInt());
        EXPECT_EQ(application.m_Settings.At("DisableMusic").GetType(), makeSwitch(c.disableMusic).GetType());
        EXPECT_EQ(application.m_Settings.At("DisableMusic").GetInt(), makeSwitch(c.disableMusic).GetInt());
        EXPECT_FALSE(Contains(g_Log.GetText().substr(mark), "Warning: DirectSound init failed!"));

        // Once each half has run, later calls change nothing, whatever the settings say now.
        CMusicPlayer* player = application.m_pMusicPlayer;
        IDirectSound8* device = GetDirectSound();
        // Both switches are now enabled, yet the player, the device and the ready flags must stay
        // as they were. For example, "both off" remains false and false, which shows that each
        // half runs at most once.
        application.m_Settings.At("DisableSound") = 0;
        application.m_Settings.At("DisableMusic") = 0;
        application.InitSound();
        EXPECT_EQ(application.m_pMusicPlayer, player);
        EXPECT_EQ(GetDirectSound(), device);
        EXPECT_EQ(application.m_bSoundReady, c.soundReady);
        EXPECT_EQ(application.m_bMusicReady, c.musicReady);
    }
}

// ---- The distance unit ----

TEST_F(ScreensaverSound, MetreMarkersSetTheDistanceFactor)
{
    struct CCase {
        const char* name;
        bool scene, first, second;
        D3DXVECTOR3 secondPosition;
        // The worked case: the markers at (1, 2, 3) and (1.3, 2.0, 3.4) are sqrt(0.09 + 0 + 0.16)
        // = 0.5 apart, and 1 / 0.5 gives the expected factor 2.
        float factor; // 1: DirectSound's default, left as it is
        const char* logged;
    };
    // Coincident markers would give a distance of 0, so the factor stays at 1 and a message is
    // logged instead. A missing marker or a missing scene leaves the factor at 1 and logs nothing
    // about it.
    const CCase cases[] = {
        {"half a unit apart", true, true, true, {1.3f, 2.0f, 3.4f}, 2.0f, " SetDistanceFactor: 2.000000\n"},
        {"coincident", true, true, true, {1.0f, 2.0f, 3.0f}, 1.0f, "coincide: the distance factor is left as it is\n"},
        {"second missing", true, true, false, {}, 1.0f, nullptr},
        {"first missing", true, false, true, {1.3f, 2.0f, 3.4f}, 1.0f, nullptr},
        {"no scene", false, false, false, {}, 1.0f, nullptr},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = g_Log.GetText().size();
        Scene scene(nullptr);
        // The marker's translation goes into its world matrix and is copied to its local matrix,
        // so both describe the same position.
        const auto addMarker = [&scene](const char* name, const D3DXVECTOR3& position) {
            auto* marker = new Object(name);
            D3DXMatrixTranslation(&marker->GetWorldMatrix(), position.x, position.y, position.z);
            marker->GetLocalMatrix() = marker->GetWorldMatrix();
            EXPECT_TRUE(scene.AddObject(marker));
        };
        if (c.first)
            addMarker("Dummy_meter01", {1.0f, 2.0f, 3.0f});
        if (c.second)
            addMarker("Dummy_meter02", c.secondPosition);
        CSoundTestApp application;
        // The scene is set before InitSound, because the expected factor is read by
        // GetDistanceFactor right after that call.
        application.m_pMainScene = c.scene ? &scene : nullptr;
        application.InitSound();
        ASSERT_TRUE(application.m_bSoundReady);
        EXPECT_NEAR(GetDistanceFactor(), c.factor, 1e-5f);
        const std::string log = g_Log.GetText().substr(mark);
        // The name "SetDistanceFactor" is expected in the log only when the factor moved away from
        // 1.
        EXPECT_EQ(Contains(log, "SetDistanceFactor"), c.factor != 1.0f) << log;
        if (c.logged) {
            EXPECT_TRUE(Contains(log, c.logged)) << log;
        }
    }
}

// ---- Sounds ----

TEST_F(ScreensaverSound, OnlyTheTwoWaveSuffixesReadWave)
{
    struct CCase {
        const char* name;
        const char* content; // a fixture file
        bool created;
    };
    // Every name holds the content the suffix rule does not expect, or the one it does.
    const CCase cases[] = {
        {"a.wav", "mono1s.wav", true},
        {"a.WAV", "mono1s.wav", true},
        {"b.Wav", "short.ogg", true},   // mixed case: read as Ogg
        {"c.Wav", "mono1s.wav", false}, // ... so a wave file of that name fails
        {".wav", "short.ogg", true},    // four characters: too short for the wave suffix
        {"x.wav", "short.ogg", false},  // an Ogg file named like a wave file is read as wave
    };
    // The working directory moves to a temporary folder, so LoadSound receives bare names that
    // resolve to the copies made below. The previous directory is kept so it can be restored at
    // the end.
    CTempFolder folder("application-sound-kinds");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
    auto application = StartSound();
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case copies its fixture under that case's name, so the suffix alone decides how the
        // content is read.
        ASSERT_TRUE(CopyFileA(FixturePath(c.content).c_str(), c.name, FALSE));
        const size_t mark = g_Log.GetText().size();
        SoundObject* sound = application->LoadSound(c.name, false, false);
        const std::string log = WithoutLogPrefixes(g_Log.GetText().substr(mark));
        EXPECT_TRUE(Contains(log, std::string("Loading sound ") + c.name + "\n")) << log;
        EXPECT_EQ(sound->GetSoundBuffer() != nullptr, c.created) << log;
        // The error line is expected exactly when no buffer was created.
        EXPECT_EQ(Contains(log, "Error in Src\\D3DApplication\\ScreensaverAppInclude, line 2844\n"), !c.created) << log;
        // A failed sound is still appended, so m_Sounds ends with one entry per case.
        EXPECT_EQ(application->m_Sounds.back(), sound) << "kept, created or not";
    }
    EXPECT_EQ(application->m_Sounds.size(), std::size(cases));
    // The application and its sounds are released before the previous directory is restored.
    application.reset();
    SetCurrentDirectoryA(previous);
}

TEST_F(ScreensaverSound, FirstCreatedSoundPrimesTheDeviceAndKeepsItsVolume)
{
    auto application = StartSound(50);
    // A first sound that could not be created has no buffer to prime with.
    SoundObject* missing = application->LoadSound(FixturePath("missing.ogg"), false, false);
    EXPECT_EQ(missing->GetSoundBuffer(), nullptr);
    // This is the first sound with a buffer; the true argument makes it 3-D, which is checked
    // below.
    SoundObject* first = application->LoadSound(FixturePath("mono1s.wav"), true, false);
    SoundObject* second = application->LoadSound(FixturePath("short.ogg"), false, true);
    ASSERT_NE(first->GetSoundBuffer(), nullptr) << LogSince();
    ASSERT_NE(second->GetSoundBuffer(), nullptr) << LogSince();
    for (SoundObject* sound : {first, second}) {
        EXPECT_EQ(sound->GetVolume(), 50) << sound->GetName();
        EXPECT_FALSE(sound->IsPlaying()) << sound->GetName();
        // ~0u is the starting value, so a position that was never written cannot pass as 0.
        DWORD position = ~0u;
        sound->GetSoundBuffer()->GetCurrentPosition(&position, nullptr);
        // After the silent priming, each buffer is expected to be stopped with its play position
        // at 0.
        EXPECT_EQ(position, 0u) << sound->GetName();
    }
    EXPECT_TRUE(first->Is3D());
    // The order of loading is kept, and the failed sound keeps its place.
    EXPECT_EQ(application->m_Sounds, (std::vector<SoundObject*>{missing, first, second}));
    EXPECT_FALSE(Contains(LogSince(), "SoundObject::GetVolume error")) << LogSince();
}

TEST_F(ScreensaverSound, SoundsWaitForTheDevice)
{
    // With DisableSound at 1, InitSound leaves sounds without a device.
    CSoundTestApp application;
    application.m_Settings.At("DisableSound") = 1;
    application.InitSound();
    // The count is taken here to show that the buffer-less sound is still counted as one more.
    const size_t before = SoundObject::GetCount();
    SoundObject* sound = application.LoadSound(FixturePath("mono1s.wav"), false, false);
    EXPECT_EQ(sound->GetSoundBuffer(), nullptr);
    EXPECT_EQ(application.m_Sounds, std::vector<SoundObject*>{sound});
    EXPECT_EQ(SoundObject::GetCount(), before + 1) << "listed among the process's sounds all the same";
    // No "Loading sound" line appears, so no read of the file was attempted.
    EXPECT_FALSE(Contains(LogSince(), "Loading sound")) << LogSince();
}

TEST_F(ScreensaverSound, VolumeIsAShareOfTheSoundsPercentage)
{
    auto application = StartSound(50);
    SoundObject* flat = application->LoadSound(FixturePath("mono1s.wav"), false, false);
    SoundObject* spatial = application->LoadSound(FixturePath("mono1s.wav"), true, false);
    ASSERT_TRUE(spatial->Is3D());
    struct CCase {
        int percent;
        bool only3D;
        int flatVolume, spatialVolume;
    };
    const CCase cases[] = {{40, false, 20, 20}, {100, true, 20, 50}, {0, true, 20, 0}, {100, false, 50, 50}, {99, false, 49, 49}};
    for (const CCase& c : cases) {
        application->SetSoundsVolume(c.percent, c.only3D);
        EXPECT_EQ(flat->GetVolume(), c.flatVolume) << c.percent << (c.only3D ? " 3-D only" : "");
        EXPECT_EQ(spatial->GetVolume(), c.spatialVolume) << c.percent << (c.only3D ? " 3-D only" : "");
    }
}

TEST_F(ScreensaverSound, ReleaseStopsAndDeletesSoundsAndThePlayer)
{
    auto application = StartSound();
    // The count before loading; after ReleaseSounds it must return to this value, with one sound
    // still looping at the time of release.
    const size_t before = SoundObject::GetCount();
    SoundObject* looping = application->LoadSound(FixturePath("mono1s.wav"), false, false);
    application->LoadSound(FixturePath("short.ogg"), true, false);
    ASSERT_EQ(looping->PlayBuffer(true), S_OK);
    ASSERT_TRUE(looping->IsPlaying());
    application->ReleaseSounds();
    EXPECT_TRUE(application->m_Sounds.empty());
    EXPECT_EQ(application->m_pMusicPlayer, nullptr);
    EXPECT_EQ(SoundObject::GetCount(), before);
    // The second call meets an empty list and a null player and must pass without failing.
    application->ReleaseSounds(); // nothing left to release
}

// ---- The listener ----

TEST_F(ScreensaverSound, ListenerFollowsTheCurrentCamera)
{
    // The camera stands at (1, 2, 3) of the scene (z up) and looks along +y at a target point,
    // so its up vector is +z. DirectSound receives every vector with y and z exchanged.
    struct CCase {
        bool swapYZ;
        D3DVECTOR position, front, top; // as DirectSound holds them
    };
    // Without the exchange: the position (1, 2, 3) becomes (1, 3, 2). The front (1, 12, 3) - (1,
    // 2, 3) = (0, 10, 0), normalised to +y, becomes (0, 0, 1). The +z up vector becomes (0, 1, 0).
    const CCase cases[] = {
        {false, {1, 3, 2}, {0, 0, 1}, {0, 1, 0}},
        // A camera with exchanged axes gives its position and up vector exchanged, which the
        // device's own exchange turns back.
        {true, {1, 2, 3}, {0, 0, 1}, {0, 0, 1}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.swapYZ ? "Y and Z exchanged" : "scene axes");
        Scene scene(nullptr);
        auto* camera = new Camera("Listening camera");
        D3DXMatrixTranslation(&camera->GetWorldMatrix(), 1, 2, 3);
        camera->SetTargetPoint({1, 12, 3});
        camera->SetSwapYZ(c.swapYZ);
        ASSERT_TRUE(scene.AddObject(camera));
        CSoundTestApp application;
        application.InitSound();
        ASSERT_NE(GetSoundListener(), nullptr);
        // A non-zero velocity is set first, so the zero velocity expected after the update must
        // come from UpdateSoundListener.
        ListenerVelocity() = {5, 5, 5};

        application.UpdateSoundListener(); // no scene yet: the listener stays
        DS3DLISTENER untouched = {};
        untouched.dwSize = sizeof untouched;
        ASSERT_EQ(GetSoundListener()->GetAllParameters(&untouched), DS_OK);
        // The position's x is still 0 while the camera stands at x 1, which shows that the call
        // without a scene wrote nothing.
        EXPECT_EQ(untouched.vPosition.x, 0.0f);

        // The scene and its current camera are both set before the update that is expected to move
        // the listener.
        application.m_pMainScene = &scene;
        scene.SetCurrentCamera(camera);
        application.UpdateSoundListener();
        DS3DLISTENER heard = {};
        heard.dwSize = sizeof heard;
        ASSERT_EQ(GetSoundListener()->GetAllParameters(&heard), DS_OK);
        const auto expectNear = [](const D3DVECTOR& actual, const D3DVECTOR& expected, const char* what) {
            EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
            EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
            EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
        };
        expectNear(heard.vPosition, c.position, "position");
        expectNear(heard.vOrientFront, c.front, "front");
        expectNear(heard.vOrientTop, c.top, "top");
        expectNear(heard.vVelocity, {0, 0, 0}, "velocity");
        // The update is also expected to leave the Doppler factor at 0.
        EXPECT_EQ(heard.flDopplerFactor, 0.0f);
    }
}

// ---- The wallpaper's switches ----

TEST_F(ScreensaverSound, SoundsSwitchIsStoredInTheTreeAndTheRegistry)
{
    CSoundTestApp application;
    // In the tree the switch is the int 1; the registry holds it as the text "2: 1". While the
    // application is not active, the muted-by-stop flag follows the switch.
    EXPECT_FALSE(application.IsSoundsInWallpaper()) << "missing reads as off";
    application.ToggleSoundsInWallpaper();
    EXPECT_TRUE(application.IsSoundsInWallpaper());
    EXPECT_EQ(application.m_Settings.At("SoundsInWallpaper").GetInt(), 1);
    EXPECT_EQ(StoredValue("SoundsInWallpaper"), "2: 1");
    EXPECT_TRUE(application.m_bSoundsMutedByStop) << "switched on while stopped: the next start unmutes";
    application.ToggleSoundsInWallpaper();
    EXPECT_FALSE(application.IsSoundsInWallpaper());
    EXPECT_EQ(StoredValue("SoundsInWallpaper"), "2: 0");
    EXPECT_FALSE(application.m_bSoundsMutedByStop) << "switched off while stopped: they stay muted";

    // A text value reads as off, so toggling it writes the int 1. A negative int also reads as
    // off.
    application.m_Settings.At("SoundsInWallpaper") = "1";
    EXPECT_FALSE(application.IsSoundsInWallpaper()) << "a text is no switch";
    application.ToggleSoundsInWallpaper();
    EXPECT_EQ(StoredValue("SoundsInWallpaper"), "2: 1");
    application.m_Settings.At("SoundsInWallpaper") = -3;
    EXPECT_FALSE(application.IsSoundsInWallpaper());
    // Both menu items are expected to be shown for this object.
    EXPECT_TRUE(application.GetShowSoundsItem());
    EXPECT_TRUE(application.GetShowMusicItem());
}

TEST_F(ScreensaverSound, RunningWallpaperHearsTheSoundsSwitchAtOnce)
{
    auto application = StartSound();
    SoundObject* sound = application->LoadSound(FixturePath("mono1s.wav"), false, false);
    // m_bActive stands for a running wallpaper. The flag is cleared first, so the final check
    // shows that toggling while active leaves it unchanged.
    application->m_bActive = true;
    application->m_bSoundsMutedByStop = false;
    application->ToggleSoundsInWallpaper();
    EXPECT_TRUE(sound->IsMuted()) << "the sounds follow the switch";
    application->ToggleSoundsInWallpaper();
    EXPECT_FALSE(sound->IsMuted());
    // After two toggles from the missing value, the stored switch is 0 and the sound is no longer
    // muted.
    EXPECT_EQ(StoredValue("SoundsInWallpaper"), "2: 0");
    EXPECT_FALSE(application->m_bSoundsMutedByStop) << "only a stopped wallpaper remembers it";
}

TEST_F(ScreensaverSound, MusicSwitchNeedsThePlayer)
{
    // Before InitSound there is no player, so the toggle writes nothing to the tree or the
    // registry and leaves the flag alone.
    CSoundTestApp application;
    application.ToggleMusicInWallpaper();
    EXPECT_FALSE(application.m_Settings.HasType("MusicInWallpaper", Node::kInt));
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "(missing)");
    EXPECT_FALSE(application.m_bMusicMutedByStop);

    // Once InitSound has made the player, the music switch behaves like the sounds switch, under
    // its own value.
    application.InitSound();
    application.ToggleMusicInWallpaper();
    EXPECT_TRUE(application.IsMusicInWallpaper());
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "2: 1");
    EXPECT_TRUE(application.m_bMusicMutedByStop);
    application.ToggleMusicInWallpaper();
    EXPECT_EQ(StoredValue("MusicInWallpaper"), "2: 0");
    EXPECT_FALSE(application.m_bMusicMutedByStop);
    EXPECT_EQ(StoredValue("SoundsInWallpaper"), "(missing)") << "each switch has its own value";
}

// ---- Without a sound device ----

namespace {

// Runs under an ALSA configuration whose default device cannot be opened
// (tests/D3DApplication/CMakeLists.txt), so DirectSound has no device to make.
class DirectSoundFailure : public ScreensaverSound {
protected:
    void SetUp() override
    {
        // Without the variable this test is skipped, because a machine with a working device would
        // make its expectations false.
        if (!getenv("LIRABELLE_NO_SOUND_DEVICE"))
            GTEST_SKIP() << "runs under its configuration without a sound device only";
    }
};

} // namespace

TEST_F(DirectSoundFailure, DisablesSoundAndMusicInMemoryOnly)
{
    // The probe confirms that this environment really has no device before anything else is
    // concluded.
    CComHolder<IDirectSound8> probe;
    ASSERT_TRUE(FAILED(DirectSoundCreate8(nullptr, probe.Receive(), nullptr))) << "the configuration leaves no device";
    // Both switches are stored as enabled ints, so InitSound tries both halves.
    RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "DisableSound", "2: 0", true);
    RegWriteString(HKEY_LOCAL_MACHINE, kTestKey, "DisableMusic", "2: 0", true);
    CSoundTestApp application;
    ASSERT_EQ(application.m_Settings.At("DisableSound").GetType(), Node::kInt);
    application.InitSound();
    // One warning per half: sound and music each fail once.
    EXPECT_EQ(Count(LogSince(), "Warning: DirectSound init failed!\n"), 2u) << LogSince();
    // Both switches are set to 1 in memory only; the registry keeps the stored 0s.
    EXPECT_EQ(application.m_Settings.At("DisableSound").GetInt(), 1);
    EXPECT_EQ(application.m_Settings.At("DisableMusic").GetInt(), 1);
    EXPECT_NE(application.m_pMusicPlayer, nullptr);
    EXPECT_FALSE(application.m_bSoundReady);
    EXPECT_FALSE(application.m_bMusicReady);
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_EQ(StoredValue("DisableSound"), "2: 0") << "the user's choice stays";
    EXPECT_EQ(StoredValue("DisableMusic"), "2: 0");

    // Sounds asked for now are kept without a buffer and never touch the missing device.
    SoundObject* sound = application.LoadSound(FixturePath("mono1s.wav"), true, false);
    EXPECT_EQ(sound->GetSoundBuffer(), nullptr);
    application.UpdateSoundListener();

    // Calling InitSound again adds no warning, so neither half runs a second time.
    application.InitSound();
    EXPECT_EQ(Count(LogSince(), "Warning: DirectSound init failed!\n"), 2u) << "a second call does nothing";
}
