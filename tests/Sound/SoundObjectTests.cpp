// Static sounds on Wine's DirectSound device: creation from the readers, volume, repeated
// plays, the 3-D parameters in DirectSound's axes, following an object, the virtual stop on the
// test's clock, and lost buffers through a forwarding device.

#include "ForwardingDirectSound.h"
#include "SoundTestSupport.h"

#include "Engine/Scene/Object.h"
#include "Engine/Sound/MusicPlayer.h"
#include "Engine/Sound/SoundObject.h"
#include "Engine/Sound/Volume.h"
#include "Engine/Utils/Log.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

namespace {

// SoundObject's time source for the whole suite, in milliseconds: the virtual-stop tests advance
// it by hand, and 1000 units move a sound one second.
DWORD g_Now = 0;
// Handed to SoundObject::SetClock in SetUp and removed again in TearDown.
DWORD WINAPI TestClock() { return g_Now; }

// A gain curve that answers what the test sets, and remembers what it was asked.
class CSetGain : public SoundObject::CDistanceGain {
public:
    // Records the distance it is asked about, so a test can check what SoundObject measured; the
    // two range distances are ignored.
    float Gain(float distance, float minimumDistance, float maximumDistance) override
    {
        lastDistance = distance;
        return gain;
    }
    // Returned for every distance; 0 makes a sound inaudible, which the virtual-stop tests use to
    // stop a buffer.
    float gain = 1.0f;
    // -1 means Gain has not been called yet.
    float lastDistance = -1.0f;
};

// Anything with a world position can be followed; this one moves when the test says.
class CStandInObject : public IWorldPosition {
public:
    // Read only when the sound attaches or updates, so a move shows up at the next update.
    D3DXVECTOR3 GetWorldPosition() const override { return position; }
    D3DXVECTOR3 position{0, 0, 0};
};

class CCountingHandler : public SoundObject::CLoadingProgressHandler {
public:
    void OnLoadingProgress(int item, int total) override
    {
        ++calls;
        // Latches to true if any call passes a nonzero item or total; the creation test expects
        // every call to pass (0, 0).
        arguments |= item != 0 || total != 0;
    }
    int calls = 0;
    bool arguments = false;
};

// EXPECT_FLOAT_EQ allows a difference of up to four units in the last place.
void ExpectVector(const D3DVECTOR& actual, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.y, y);
    EXPECT_FLOAT_EQ(actual.z, z);
}

// Reads DirectSound's own 3-D buffer, so the result is in DirectSound's axes, with y and z
// exchanged relative to sound.GetPosition; a failed call leaves zeros.
D3DVECTOR BufferPosition(SoundObject& sound)
{
    D3DVECTOR position = {};
    sound.GetSoundBuffer3D()->GetPosition(&position);
    return position;
}

// Hundredths of a decibel as the buffer holds them; 0 if GetVolume fails.
LONG BufferVolume(SoundObject& sound)
{
    LONG volume = 0;
    sound.GetSoundBuffer()->GetVolume(&volume);
    return volume;
}

// The buffer's own status, unlike SoundObject::IsPlaying, which still counts a virtually stopped
// sound as playing.
bool BufferPlays(SoundObject& sound)
{
    DWORD status = 0;
    sound.GetSoundBuffer()->GetStatus(&status);
    return status & DSBSTATUS_PLAYING;
}

Bytes BufferBytes(SoundObject& sound)
{
    void* data = nullptr;
    DWORD size = 0;
    // DSBLOCK_ENTIREBUFFER ignores the offset and size and hands back the whole buffer as one
    // region; on failure an empty result makes any comparison fail.
    if (FAILED(sound.GetSoundBuffer()->Lock(0, 0, &data, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
        return {};
    Bytes bytes(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
    sound.GetSoundBuffer()->Unlock(data, size, nullptr, 0);
    return bytes;
}

// The reference bytes come straight from the wave reader, independent of SoundObject's loading.
Bytes WaveData(uint32_t resourceId)
{
    CWaveSoundRead reader;
    if (FAILED(reader.Open(resourceId, "")))
        return {};
    Bytes data(reader.GetSize());
    UINT read = 0;
    reader.Read(UINT(data.size()), data.data(), &read);
    // Shrunk to what was actually read, in case the reader gives less than it announced.
    data.resize(read);
    return data;
}

// Counts the plays that UpdateAll starts: a play begins only inside UpdateAll, on a sound that
// was not playing.
struct CPlayCounter {
    explicit CPlayCounter(SoundObject& sound) : sound(sound) {}
    bool Frame()
    {
        bool before = sound.IsPlaying();
        SoundObject::UpdateAll();
        bool after = sound.IsPlaying();
        // A play counts only when one UpdateAll takes the sound from stopped to playing.
        plays += !before && after;
        // Reports whether the sound plays after this frame, for the wait conditions.
        return after;
    }
    SoundObject& sound;
    int plays = 1; // the one the test started
};

class SoundObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The rig is a member, so the device is already open here; the assertion stops any test
        // that has no device.
        ASSERT_EQ(m_Rig.result, S_OK);
        SoundObject::SetClock(TestClock);
    }
    void TearDown() override
    {
        // The globals are reset so that the next test sees the defaults; the default gain curve
        // set by a test points to a local that no longer exists.
        SoundObject::SetClock(nullptr);
        SoundObject::SetDefaultDistanceGain(nullptr);
        SetSoundLoadingProgressHandler(nullptr);
    }

    CSoundDeviceRig m_Rig;
};

using SoundObjectCreation = SoundObjectTest;
using SoundObjectVolume = SoundObjectTest;
using SoundObjectRepeats = SoundObjectTest;
using SoundObjectVirtualStop = SoundObjectTest;
using SoundObject3D = SoundObjectTest;

// A reader that announces twice the data it has, as a damaged file can.
class CShortReader : public CWaveSoundRead {
public:
    // Announces double the real size: one second of mono data, 88200 bytes, is announced as
    // 176400.
    UINT GetSize() override { return 2 * CWaveSoundRead::GetSize(); }
};

} // namespace

TEST(SoundObjectWithoutDevice, CreationFailsAndTheSoundStaysListed)
{
    // The count covers every living SoundObject, since a sound is listed as soon as it is
    // constructed, before Create.
    size_t before = SoundObject::GetCount();
    SoundObject sound;
    EXPECT_EQ(SoundObject::GetCount(), before + 1);
    size_t logStart = g_Log.GetText().size();
    EXPECT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, false, false), E_FAIL);
    EXPECT_NE(g_Log.GetText().find("  SoundObject error: No DirectSound interface\n", logStart), std::string::npos);
    EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
    EXPECT_EQ(sound.SetVolume(50), E_FAIL);
    EXPECT_FALSE(sound.IsPlaying());
    // UpdateAll has to cope with a listed sound that has no buffer.
    SoundObject::UpdateAll();
}

TEST_F(SoundObjectCreation, ReadsWholeInPiecesTellingTheLoadingHandler)
{
    CCountingHandler handler;
    SetSoundLoadingProgressHandler(&handler);
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono4sResource, "", kSoundFormatWave, false, false), S_OK);
    // 352800 bytes is 4 s × 44100 frames × 2 bytes of mono, read as 100000 + 100000 + 100000 +
    // 52800, so four pieces.
    EXPECT_EQ(handler.calls, 4) << "352800 bytes in pieces of 100000";
    EXPECT_FALSE(handler.arguments) << "told (0, 0)";
    // With an empty path the name is built from the resource id.
    EXPECT_EQ(sound.GetName(), "Sound id 313");
    EXPECT_NEAR(sound.GetDuration(), 4.0f, 1e-4f);
    EXPECT_EQ(sound.GetCreationFrequency(), 44100u);
    EXPECT_TRUE(sound.IsInSoftware());
    EXPECT_FALSE(sound.Is3D());
    EXPECT_EQ(sound.GetCaps().dwBufferBytes, 352800u);
    // The buffer holds exactly the wave's data bytes.
    EXPECT_EQ(BufferBytes(sound), WaveData(kMono4sResource));

    SoundObject ogg;
    ASSERT_EQ(ogg.Create(kShortResource, "short.ogg", kSoundFormatOgg, false, false), S_OK);
    // An Ogg sound is decoded whole into the buffer; its name is the path it was given.
    EXPECT_EQ(BufferBytes(ogg), DecodeAll(kShortResource, ""));
    EXPECT_EQ(ogg.GetName(), "short.ogg");
}

TEST_F(SoundObjectCreation, ExtensibleWaveKeepsItsWholeFormat)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(kExtensibleWaveResource, "", kSoundFormatWave, false, false), S_OK);
    WAVEFORMATEXTENSIBLE format = {};
    DWORD written = 0;
    ASSERT_EQ(sound.GetSoundBuffer()->GetFormat(&format.Format, sizeof format, &written), S_OK);
    // 40 bytes, the whole WAVEFORMATEXTENSIBLE, rather than the 18 bytes of a plain WAVEFORMATEX.
    EXPECT_EQ(written, sizeof format);
    EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // 22 is the extension past WAVEFORMATEX: 40 - 18.
    EXPECT_EQ(format.Format.cbSize, 22);
    EXPECT_EQ(format.Samples.wValidBitsPerSample, 16);
    // 3 is front left plus front right.
    EXPECT_EQ(format.dwChannelMask, 3u);
    const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    EXPECT_TRUE(IsEqualGUID(format.SubFormat, pcm)) << "the PCM sub-format";
}

TEST_F(SoundObjectCreation, FailuresLeaveNoBuffer)
{
    struct CCase {
        const char* name;
        uint32_t resourceId;
        const char* path;
        uint32_t format;
    } cases[] = {
        {"unknown format", kMono1sResource, "", 7},
        {"missing file", 0, "no such sound.wav", kSoundFormatWave},
        {"Ogg read as wave", kShortResource, "", kSoundFormatWave},
        {"wave read as Ogg", kMono1sResource, "", kSoundFormatOgg},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        SoundObject sound;
        // Any failure code passes, but no buffer may remain and a later play must fail.
        EXPECT_TRUE(FAILED(sound.Create(c.resourceId, c.path, c.format, false, false)));
        EXPECT_EQ(sound.GetSoundBuffer(), nullptr);
        EXPECT_EQ(sound.PlayBuffer(false), E_FAIL);
    }
}

TEST_F(SoundObjectCreation, ReaderShorterThanAnnouncedFailsWithoutHanging)
{
    // Opened here, then moved into Create, which takes ownership of the reader.
    auto reader = std::make_unique<CShortReader>();
    ASSERT_EQ(reader->Open(kMono1sResource, ""), S_OK);
    size_t logStart = g_Log.GetText().size();
    SoundObject sound;
    HRESULT hr = S_OK;
    // CompletesInTime fails the test if the read keeps waiting for bytes the reader never
    // delivers.
    ASSERT_TRUE(CompletesInTime([&] { hr = sound.Create(std::move(reader), "short", false, false); }));
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(sound.GetSoundBuffer(), nullptr) << "no unfilled buffer is left to play";
    EXPECT_NE(g_Log.GetText().find("the data of short ended after 88200 of 176400 bytes", logStart), std::string::npos);
}

TEST_F(SoundObjectVolume, RangeGainAndMute)
{
    struct CCase {
        const char* name;
        int low, high;
        // A gain of 0 means no curve is attached.
        float gain; // 0: no curve
        int volume;
        LONG expected;
    } cases[] = {
        {"whole range", 0, 100, 0, 40, -1990},
        {"range 50..100", 50, 100, 0, 40, VolumeToDecibels(70)},
        {"half gain", 0, 100, 0.5f, 80, VolumeToDecibels(40)},
        {"range and gain", 50, 100, 0.5f, 40, VolumeToDecibels(35)},
        {"inaudible", 0, 100, 0, 0, -10000},
    };
    CSetGain curve;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        SoundObject sound;
        ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, false, false), S_OK);
        sound.SetVolumeRange(c.low, c.high);
        // The curve is only consulted by Update, so Update has to run before SetVolume for the
        // gain to apply.
        if (c.gain > 0) {
            curve.gain = c.gain;
            sound.SetDistanceGain(&curve);
            sound.Update();
        }
        EXPECT_EQ(sound.SetVolume(c.volume), S_OK);
        EXPECT_EQ(BufferVolume(sound), c.expected);
    }

    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, false, false), S_OK);
    sound.SetVolume(80);
    sound.ToggleMute();
    EXPECT_EQ(BufferVolume(sound), -10000);
    // While muted, SetVolume returns E_FAIL and leaves the buffer silent, yet the 60 asked for is
    // kept and applied on unmuting.
    EXPECT_EQ(sound.SetVolume(60), E_FAIL) << "muted";
    EXPECT_EQ(BufferVolume(sound), -10000);
    sound.ToggleMute();
    EXPECT_EQ(BufferVolume(sound), VolumeToDecibels(60)) << "the volume asked for while muted";
    EXPECT_EQ(sound.GetVolume(), 60);
    // The new range is applied to the stored 60: 50 + 60% of 50 = 80.
    sound.SetVolumeRangeAndApply(50, 100);
    EXPECT_EQ(BufferVolume(sound), VolumeToDecibels(80));
}

TEST_F(SoundObjectRepeats, PlayTimesPlaysThatOftenThenStaysStopped)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, false, false), S_OK);
    // PlayTimes starts the first play itself, which the counter's starting value of 1 accounts
    // for.
    ASSERT_EQ(sound.PlayTimes(3), S_OK);
    CPlayCounter counter(sound);
    // Waits until the sound is stopped after at least three plays.
    ASSERT_TRUE(WaitUntil([&] { return !counter.Frame() && counter.plays >= 3; }));
    // Twenty more frames must start nothing, so the count holds at exactly three.
    for (int frame = 0; frame < 20; ++frame)
        EXPECT_FALSE(counter.Frame());
    EXPECT_EQ(counter.plays, 3);
}

TEST_F(SoundObjectRepeats, StopEndsTheRepeats)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, false, false), S_OK);
    ASSERT_EQ(sound.PlayTimes(3), S_OK);
    CPlayCounter counter(sound);
    // Waits until the second play is under way, then stops it.
    ASSERT_TRUE(WaitUntil([&] { return counter.Frame() && counter.plays == 2; }));
    ASSERT_EQ(sound.Stop(), S_OK);
    for (int frame = 0; frame < 20; ++frame)
        EXPECT_FALSE(counter.Frame());
    // Stop cancels the plays still to come, so the count stays at two.
    EXPECT_EQ(counter.plays, 2);
}

// The sounds play at the device's lowest rate, so the buffer hardly moves while the test looks.
TEST_F(SoundObjectVirtualStop, LoopingSoundResumesWhereItWouldBe)
{
    CSetGain curve;
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono4sResource, "", kSoundFormatWave, true, true), S_OK);
    sound.SetDistanceGain(&curve);
    DSCAPS caps = GetSoundDeviceBufferCaps();
    // A rate of 1 is raised to the device's lowest supported rate.
    ASSERT_EQ(sound.SetFrequency(1), S_OK);
    EXPECT_EQ(sound.GetFrequency(), caps.dwMinSecondarySampleRate);
    ASSERT_EQ(sound.PlayBuffer(true), S_OK);

    // The moment of the virtual stop, as far as the sound's clock is concerned.
    g_Now = 5000;
    curve.gain = 0;
    // With gain 0, Update stops the buffer yet keeps the sound counted as playing.
    sound.Update();
    EXPECT_TRUE(sound.IsVirtuallyStopped());
    EXPECT_FALSE(BufferPlays(sound));
    EXPECT_TRUE(sound.IsPlaying()) << "still counted as playing";
    ASSERT_EQ(sound.SetPositionSeconds(3.5f), S_OK) << "the stop position and time follow";

    // One second later on the sound's clock.
    g_Now += 1000;
    curve.gain = 1;
    sound.Update();
    EXPECT_FALSE(sound.IsVirtuallyStopped());
    EXPECT_TRUE(BufferPlays(sound));
    // A 4 s loop stopped at 3.5 s resumes 1 s later at 4.5 mod 4 = 0.5 s.
    EXPECT_NEAR(sound.GetPositionSeconds(), 0.5f, 0.02f);
    // With gain 1 the buffer is back at full volume, 0 hundredths of a decibel.
    EXPECT_EQ(BufferVolume(sound), 0);
}

TEST_F(SoundObjectVirtualStop, OneShotThatWouldHaveEndedStaysStopped)
{
    CSetGain curve;
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono4sResource, "", kSoundFormatWave, true, true), S_OK);
    sound.SetDistanceGain(&curve);
    sound.SetFrequency(1);
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    // An arbitrary start time; only the difference to the later time matters.
    g_Now = 70000;
    curve.gain = 0;
    sound.Update();
    ASSERT_EQ(sound.SetPositionSeconds(3.0f), S_OK);

    // From 3.0 s, two more seconds would reach 5.0 s, past the end of the 4 s one-shot.
    g_Now += 2000;
    curve.gain = 1;
    sound.Update();
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_FALSE(BufferPlays(sound));
    EXPECT_EQ(sound.GetPositionSeconds(), 0.0f) << "rewound, so the next play is heard whole";
    ASSERT_EQ(sound.PlayBuffer(false), S_OK);
    EXPECT_TRUE(BufferPlays(sound));
}

TEST_F(SoundObjectVirtualStop, FrequencyIsClampedToTheDevice)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, false, true), S_OK);
    // A rate above the device's range is lowered to its highest rate.
    ASSERT_EQ(sound.SetFrequency(1000000), S_OK);
    EXPECT_EQ(sound.GetFrequency(), GetSoundDeviceBufferCaps().dwMaxSecondarySampleRate);
    EXPECT_EQ(sound.GetCreationFrequency(), 44100u);
    // The fourth argument of Create was false, so there is no 3-D buffer to take a position in
    // time.
    EXPECT_EQ(sound.SetPositionSeconds(0.5f), E_FAIL) << "only 3-D sounds are positioned in time";
    EXPECT_EQ(sound.GetPositionSeconds(), -1.0f);
}

TEST_F(SoundObject3D, ParametersReachTheBufferInDirectSoundAxes)
{
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, true, false), S_OK);
    ASSERT_TRUE(sound.Is3D());
    // Position, velocity, then minimum distance 0 and maximum distance 50.
    ASSERT_EQ(sound.SetObjectProperties({1, 2, 3}, {4, 5, 6}, 0, 50), S_OK);
    DS3DBUFFER parameters = {};
    parameters.dwSize = sizeof parameters;
    ASSERT_EQ(sound.GetSoundBuffer3D()->GetAllParameters(&parameters), S_OK);
    // The scene's y and z are exchanged: (1, 2, 3) arrives as (1, 3, 2), and the velocity
    // likewise.
    ExpectVector(parameters.vPosition, 1, 3, 2);
    ExpectVector(parameters.vVelocity, 4, 6, 5);
    // The minimum distance of 0 reaches DirectSound as FLT_EPSILON.
    EXPECT_EQ(parameters.flMinDistance, 1.1920929e-7f);
    EXPECT_EQ(parameters.flMaxDistance, 50.0f);
    EXPECT_EQ(parameters.dwMode, DWORD(DS3DMODE_NORMAL));
    // The sound reports its position in the scene's axes.
    ExpectVector(sound.GetPosition(), 1, 2, 3);
    ExpectVector(sound.GetVelocity(), 4, 5, 6);

    sound.SetPosition({7, 8, 9});
    sound.SetVelocity({-1, -2, -3});
    ExpectVector(BufferPosition(sound), 7, 9, 8);
    ExpectVector(sound.GetVelocity(), -1, -2, -3);
    // Changing the distances leaves the position where it was.
    ASSERT_EQ(sound.SetDistances(2, 30), S_OK);
    ExpectVector(BufferPosition(sound), 7, 9, 8);
    float minimum = 0, maximum = 0;
    sound.GetSoundBuffer3D()->GetMinDistance(&minimum);
    sound.GetSoundBuffer3D()->GetMaxDistance(&maximum);
    // Without a gain curve the distances reach the buffer unchanged.
    EXPECT_EQ(minimum, 2.0f);
    EXPECT_EQ(maximum, 30.0f);
}

TEST_F(SoundObject3D, GainCurveTakesTheDistancesFromDirectSound)
{
    CSetGain curve;
    SoundObject::SetDefaultDistanceGain(&curve);
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, true, false), S_OK);
    ASSERT_EQ(sound.SetObjectProperties({0, 0, 0}, {0, 0, 0}, 2, 30), S_OK);
    float minimum = 0, maximum = 0;
    sound.GetSoundBuffer3D()->GetMinDistance(&minimum);
    sound.GetSoundBuffer3D()->GetMaxDistance(&maximum);
    // With a gain curve the buffer holds FLT_MAX for both distances, so DirectSound's own rolloff,
    // which begins at the minimum distance, never starts.
    EXPECT_EQ(minimum, 3.4028235e38f);
    EXPECT_EQ(maximum, 3.4028235e38f);
    // The distances the caller gave are kept on the sound and reported by GetParameters.
    EXPECT_EQ(sound.GetDistances(), std::make_pair(2.0f, 30.0f));
    DS3DBUFFER parameters = {};
    ASSERT_EQ(sound.GetParameters(parameters), S_OK);
    EXPECT_EQ(parameters.flMinDistance, 2.0f);
    EXPECT_EQ(parameters.flMaxDistance, 30.0f);

    SoundObject flat;
    ASSERT_EQ(flat.Create(kMono1sResource, "", kSoundFormatWave, false, false), S_OK);
    flat.SetVolume(100);
    curve.gain = 0;
    flat.Update();
    // Even with the default curve answering 0, a sound without a 3-D buffer keeps full volume.
    EXPECT_EQ(BufferVolume(flat), 0) << "a sound without a 3-D buffer takes no default curve";
}

TEST_F(SoundObject3D, FollowsTheAttachedObject)
{
    CSetGain curve;
    CStandInObject object;
    object.position = {1, 2, 3};
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, true, false), S_OK);
    sound.SetDistanceGain(&curve);
    // Attaching reads the position at once: (1, 2, 3) reaches the buffer as (1, 3, 2).
    sound.Attach(&object);
    ExpectVector(BufferPosition(sound), 1, 3, 2);
    EXPECT_EQ(SoundObject::FindByObject(&object), &sound);
    CStandInObject other;
    EXPECT_EQ(SoundObject::FindByObject(&other), nullptr);

    object.position = {5, 6, 7};
    ExpectVector(BufferPosition(sound), 1, 3, 2); // until the next update
    D3DVECTOR front = {0, 1, 0}, top = {0, 0, 1};
    ListenerPosition() = {1, 2, 3};
    // Puts the listener at the scene's (1, 2, 3) for the distance measured below.
    ASSERT_EQ(SetListenerParameters(front, top, 1.0f), S_OK);
    SoundObject::UpdateAll();
    ExpectVector(BufferPosition(sound), 5, 7, 6);
    ExpectVector(sound.GetScenePosition(), 5, 6, 7);
    // From the listener at (1, 2, 3) to (5, 6, 7): the root of 4² + 4² + 4² = 48.
    EXPECT_FLOAT_EQ(curve.lastDistance, std::sqrt(48.0f)) << "measured in the scene's axes";

    // Detaching keeps the last position and removes the sound from the lookup by object.
    sound.Detach();
    object.position = {0, 0, 0};
    SoundObject::UpdateAll();
    ExpectVector(BufferPosition(sound), 5, 7, 6);
    EXPECT_EQ(SoundObject::FindByObject(&object), nullptr);
}

TEST_F(SoundObject3D, FollowsASceneObject)
{
    Object emitter("emitter");
    // The world matrix's translation gives the emitter's position in the scene.
    D3DXMatrixTranslation(&emitter.GetWorldMatrix(), 4, -2, 9);
    SoundObject sound;
    ASSERT_EQ(sound.Create(kMono1sResource, "", kSoundFormatWave, true, false), S_OK);
    sound.Attach(&emitter);
    ExpectVector(BufferPosition(sound), 4, 9, -2);
    D3DXMatrixTranslation(&emitter.GetWorldMatrix(), 0, 1, 2);
    // SetPositionScaleAll reads the attached object again and sends the new position, (0, 1, 2)
    // arriving as (0, 2, 1).
    SoundObject::SetPositionScaleAll(1.0f);
    ExpectVector(BufferPosition(sound), 0, 2, 1);
}

// ---- Lost buffers ----

namespace {

// Buffers that report themselves lost while the test says; a successful restore clears the
// data, as a real loss does, so only a refill brings the sound back.
class CLosingBuffer : public CForwardingSoundBuffer {
public:
    // Static because the wrappers are created inside the device; they steer every buffer at once.
    static inline bool s_Lost = false;
    static inline HRESULT s_RestoreResult = S_OK;
    static inline int s_Restores = 0;

    using CForwardingSoundBuffer::CForwardingSoundBuffer;

    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override
    {
        // The real status is passed on with the lost flag added while s_Lost is set.
        HRESULT hr = m_Real->GetStatus(status);
        if (s_Lost)
            *status |= DSBSTATUS_BUFFERLOST;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Restore() override
    {
        // Every call is counted, whether it fails or succeeds.
        ++s_Restores;
        if (FAILED(s_RestoreResult))
            return s_RestoreResult;
        // A successful restore ends the loss but zeroes the data, so the sound is only heard again
        // after a refill.
        s_Lost = false;
        void* data = nullptr;
        DWORD size = 0;
        if (SUCCEEDED(m_Real->Lock(0, 0, &data, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
            memset(data, 0, size);
            m_Real->Unlock(data, size, nullptr, 0);
        }
        return S_OK;
    }
};

class CLosingDirectSound : public CForwardingDirectSound {
public:
    using CForwardingDirectSound::CForwardingDirectSound;

    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                                LPUNKNOWN outer) override
    {
        HRESULT hr = m_Real->CreateSoundBuffer(description, buffer, outer);
        // Only secondary buffers are wrapped; the wrapper replaces the returned pointer and
        // forwards to the real buffer.
        if (SUCCEEDED(hr) && !(description->dwFlags & DSBCAPS_PRIMARYBUFFER))
            *buffer = new CLosingBuffer(*buffer);
        return hr;
    }
};

} // namespace

TEST(SoundObjectLostBuffer, RestoredAndRefilledBeforePlaying)
{
    struct CCase {
        const char* name;
        HRESULT restoreResult;
        HRESULT played;
        int restores;
    } cases[] = {
        {"restored", S_OK, S_OK, 1},
        {"stays lost", DSERR_BUFFERLOST, DSERR_BUFFERLOST, SoundObject::kRestoreAttempts},
        {"other failure", DSERR_OUTOFMEMORY, DSERR_OUTOFMEMORY, 1},
    };
    // Every secondary buffer on this device is a CLosingBuffer.
    CSoundDeviceRig rig(CForwardingDirectSound::Create<CLosingDirectSound>);
    ASSERT_EQ(rig.result, S_OK);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs from a resource and from a file, since the refill has to read the data
        // again from its source.
        for (const char* source : {"resource", "file"}) {
            SCOPED_TRACE(source);
            CScratchFile file("lost.wav", ReadFileBytes("fixtures\\mono1s.wav"));
            bool fromFile = strcmp(source, "file") == 0;
            SoundObject sound;
            // Resource id 0 with a path makes the sound read the scratch file.
            ASSERT_EQ(sound.Create(fromFile ? 0 : kMono1sResource, fromFile ? file.path : "", kSoundFormatWave, false,
                                   false),
                      S_OK);
            // Set only after Create, so creation and the first fill are unaffected; the restore
            // count starts again for each case.
            CLosingBuffer::s_Lost = true;
            CLosingBuffer::s_RestoreResult = c.restoreResult;
            CLosingBuffer::s_Restores = 0;
            HRESULT hr = S_OK;
            // CompletesInTime fails the test if the restore attempts never end.
            ASSERT_TRUE(CompletesInTime([&] { hr = sound.PlayBuffer(false); }));
            EXPECT_EQ(hr, c.played);
            EXPECT_EQ(CLosingBuffer::s_Restores, c.restores);
            if (SUCCEEDED(c.played)) {
                // The restore zeroed the data, so matching bytes show the buffer was refilled from
                // its source.
                EXPECT_EQ(BufferBytes(sound), WaveData(kMono1sResource));
            }
            // Cleared so the next iteration, and any later test, starts with buffers that are not
            // lost.
            CLosingBuffer::s_Lost = false;
        }
    }
}

// ---- Music tracks ----

TEST_F(SoundObjectCreation, StaticMusicTrackPlaysAndLeavesTheListWithItsTrack)
{
    // Every SoundObject created by the player has to be gone again once the player is destroyed.
    size_t before = SoundObject::GetCount();
    {
        CMusicPlayer player;
        ASSERT_FALSE(player.AddTrack({"", kMissingResource, MusicTrackKind::kStaticSound, 0, 100}));
        // The sound created for the failed track left the list together with its track.
        EXPECT_EQ(SoundObject::GetCount(), before) << "the failed sound went with its track";
        // The track's volume range is 20 to 80.
        ASSERT_TRUE(player.AddTrack({"", kMono1sResource, MusicTrackKind::kStaticSound, 20, 80}));
        EXPECT_EQ(SoundObject::GetCount(), before + 1);
        MusicTrack* track = player.GetTrack(0);
        EXPECT_NEAR(track->GetDuration(), 1.0f, 1e-4f);
        EXPECT_EQ(track->GetVolume(), 20) << "added at the low end of its range";
        player.Play(false, false);
        EXPECT_TRUE(track->IsPlaying());
        // Playing raises the track to the top of its range.
        EXPECT_EQ(track->GetVolume(), 80);
        EXPECT_EQ(track->GetPosition(), 0.0f);
        track->Stop();
        EXPECT_FALSE(track->IsPlaying());
        // Every listed sound is toggled and counted, the track's included.
        EXPECT_EQ(SoundObject::ToggleMuteAll(), int(before + 1));
        // Toggled back so no sound is left muted.
        SoundObject::ToggleMuteAll();
    }
    // Destroying the player removed its track's sound from the list.
    EXPECT_EQ(SoundObject::GetCount(), before);
}
