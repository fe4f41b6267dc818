/*
 * Checks how the engine opens, reports and releases Wine's DirectSound device: the logged device
 * details, the primary buffer's format, the listener, primary mute, and the speaker texts.
 * CFailingDirectSound wraps the real device through CForwardingDirectSound and fails only the
 * calls picked by its static flags. A test sets a flag before InitDirectSound builds the wrapper
 * through the factory, then clears it at once, so the retry and later tests reach the real device.
 * Logged searches the shared log from an offset taken when the test starts, so output from earlier
 * tests never counts.
 */
#include "ForwardingDirectSound.h"
#include "SoundTestSupport.h"

#include "Engine/Utils/Log.h"

#include <gtest/gtest.h>

namespace {

// A DirectSound device over the real one that fails the calls a test names, so the failure
// paths Wine never takes can be seen.
class CFailingDirectSound : public CForwardingDirectSound {
public:
    // Static because InitDirectSound builds the wrapper through the factory and the test never
    // holds the instance; any failing code is returned in place of the real call, while any
    // success code lets the call through.
    static inline HRESULT s_CooperativeLevelResult = S_OK;
    // While true, buffer requests carrying DSBCAPS_CTRLVOLUME are refused; every other request
    // reaches the real device.
    static inline bool s_RefuseVolumeControl = false;

    using CForwardingDirectSound::CForwardingDirectSound;

    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                                LPUNKNOWN outer) override
    {
        // Only requests that ask for volume control are refused, so a second primary-buffer
        // request without the flag succeeds, which the WithoutPrimaryVolumeControl test relies on.
        if (s_RefuseVolumeControl && (description->dwFlags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        return m_Real->CreateSoundBuffer(description, buffer, outer);
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override
    {
        return FAILED(s_CooperativeLevelResult) ? s_CooperativeLevelResult : m_Real->SetCooperativeLevel(window, level);
    }
};

// Text logged before the offset, such as output from earlier tests, is ignored.
bool Logged(const std::string& text, size_t from) { return g_Log.GetText().find(text, from) != std::string::npos; }

} // namespace

TEST(SoundDevice, InitialisationLogsTheDeviceAndSetsThePrimaryFormat)
{
    // The log only grows, so its current length marks where this test's output begins.
    size_t logStart = g_Log.GetText().size();
    {
        CSoundDeviceRig rig;
        ASSERT_EQ(rig.result, S_OK);
        ASSERT_NE(GetDirectSound(), nullptr);
        // Each prefix must appear somewhere after the offset; the values that follow it depend on
        // the device and are not checked.
        for (const char* line : {" Sound device: ", " Device module: ", " Sound device parameters:\n",
                                 "  supports sample rates from ", "  number of unallocated static buffers ",
                                 "  maximum number of static buffers ", "  number of unallocated 3-D buffers ",
                                 "  maximum number of static 3-D buffers "})
            EXPECT_TRUE(Logged(line, logStart)) << line;
        std::string speakers = GetSoundDeviceSpeakerConfig();
        // Only the first line is compared, because a stereo configuration adds a second line about
        // its geometry.
        EXPECT_TRUE(Logged(speakers.substr(0, speakers.find('\n')), logStart));
        // 96 is sizeof(DSCAPS), 24 DWORD fields.
        EXPECT_EQ(GetSoundDeviceBufferCaps().dwSize, 96u);

        WAVEFORMATEX format = {};
        ASSERT_EQ(GetPrimarySoundBuffer()->GetFormat(&format, sizeof format, nullptr), S_OK);
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 44100u);
        EXPECT_EQ(format.wBitsPerSample, 16);
        // A second initialisation while the device is open returns S_OK without replacing it.
        EXPECT_EQ(InitDirectSound(rig.window), S_OK) << "a second call keeps the device";
    }
    // The rig has gone out of scope, so the device is released and both getters read null again.
    EXPECT_EQ(GetDirectSound(), nullptr);
    EXPECT_EQ(GetPrimarySoundBuffer(), nullptr);
    // Logged checks only that each release line is present, not their order.
    EXPECT_TRUE(Logged(" Release g_pDSBPrimary\n", logStart));
    EXPECT_TRUE(Logged(" Release g_pDSListener\n", logStart));
    EXPECT_TRUE(Logged(" Release g_pDS\n", logStart));
}

TEST(SoundDevice, ListenerTakesDirectSoundAxesAndKeepsTheScenePosition)
{
    DS3DLISTENER before = GetListenerParameters();
    // Before any device there is no listener: the setters return E_FAIL and store nothing, and the
    // getter reads 0.
    EXPECT_EQ(SetDistanceFactor(3.0f), E_FAIL) << "no listener before the device";
    EXPECT_EQ(SetRolloffFactor(3.0f), E_FAIL);
    EXPECT_EQ(GetListenerParameters().flDistanceFactor, before.flDistanceFactor) << "nothing stored";
    EXPECT_EQ(GetDistanceFactor(), 0.0f);

    CSoundDeviceRig rig;
    ASSERT_EQ(rig.result, S_OK);
    EXPECT_EQ(SetDistanceFactor(2.5f), S_OK);
    EXPECT_EQ(GetDistanceFactor(), 2.5f);
    EXPECT_EQ(SetRolloffFactor(0.5f), S_OK);

    // Scene coordinates, with z up.
    ListenerPosition() = {1, 2, 3};
    ListenerVelocity() = {0, 0, 0};
    D3DVECTOR front = {0, 1, 0}; // looking along the scene's y
    D3DVECTOR top = {0, 0, 1};   // the scene's z is up
    ASSERT_EQ(SetListenerParameters(front, top, 0.0f), S_OK);

    D3DVECTOR position = {};
    ASSERT_EQ(GetDirectSound() ? S_OK : E_FAIL, S_OK);
    CComHolder<IDirectSound3DListener8> listener;
    // The listener is queried from the primary buffer so the test reads what DirectSound itself
    // holds.
    ASSERT_EQ(GetPrimarySoundBuffer()->QueryInterface(IID_IDirectSound3DListener8,
                                                      reinterpret_cast<void**>(listener.Receive())),
              S_OK);
    ASSERT_EQ(listener->GetPosition(&position), S_OK);
    // The scene's y and z are exchanged on the way to DirectSound: the scene's (1, 2, 3) arrives
    // as (1, 3, 2).
    EXPECT_EQ(position.x, 1);
    EXPECT_EQ(position.y, 3);
    EXPECT_EQ(position.z, 2);
    D3DVECTOR sentFront = {}, sentTop = {};
    ASSERT_EQ(listener->GetOrientation(&sentFront, &sentTop), S_OK);
    // Front (0, 1, 0) becomes (0, 0, 1) and top (0, 0, 1) becomes (0, 1, 0).
    EXPECT_EQ(sentFront.z, 1) << "forward is DirectSound's z";
    EXPECT_EQ(sentTop.y, 1) << "up is DirectSound's y";
    // The caller's front now holds DirectSound's axes.
    EXPECT_EQ(front.z, 1) << "the caller's vectors were exchanged in place";

    // The scene position is kept unexchanged next to the one sent to DirectSound.
    D3DVECTOR scene = GetListenerScenePosition();
    EXPECT_EQ(scene.x, 1);
    EXPECT_EQ(scene.y, 2);
    EXPECT_EQ(scene.z, 3);
    EXPECT_EQ(GetListenerParameters().flDistanceFactor, 2.5f);
    EXPECT_EQ(GetListenerParameters().flRolloffFactor, 0.5f);
}

TEST(SoundDevice, PrimaryMuteTwiceRestoresTheVolume)
{
    CSoundDeviceRig rig;
    ASSERT_EQ(rig.result, S_OK);
    // 1 lies above DSBVOLUME_MAX (0), so a value that GetVolume never wrote cannot pass the
    // comparisons.
    LONG original = 1, volume = 1;
    ASSERT_EQ(GetPrimarySoundBuffer()->GetVolume(&original), S_OK);
    TogglePrimaryMute();
    EXPECT_TRUE(IsPrimaryMuted());
    ASSERT_EQ(GetPrimarySoundBuffer()->GetVolume(&volume), S_OK);
    // Muting sets the primary buffer to DSBVOLUME_MIN, -10000 hundredths of a decibel.
    EXPECT_EQ(volume, DSBVOLUME_MIN);
    TogglePrimaryMute();
    EXPECT_FALSE(IsPrimaryMuted());
    ASSERT_EQ(GetPrimarySoundBuffer()->GetVolume(&volume), S_OK);
    // The second toggle puts back the volume read before muting.
    EXPECT_EQ(volume, original);
}

TEST(SoundDevice, FailedInitialisationLeavesNothingAndCanBeRetried)
{
    // Set before InitDirectSound, because the wrapper is built and SetCooperativeLevel is called
    // inside that call.
    CFailingDirectSound::s_CooperativeLevelResult = DSERR_INVALIDPARAM;
    size_t logStart = g_Log.GetText().size();
    // A window of the test's own, since no rig is used here.
    HWND window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(InitDirectSound(window, CForwardingDirectSound::Create<CFailingDirectSound>), DSERR_INVALIDPARAM);
    // Cleared at once, so the retry below and every later test get the real call.
    CFailingDirectSound::s_CooperativeLevelResult = S_OK;
    // The logged name is E_INVALIDARG because DSERR_INVALIDPARAM is defined with the same value.
    EXPECT_TRUE(Logged("  InitDirectSound error: SetCooperativeLevel returned E_INVALIDARG\n", logStart));
    EXPECT_EQ(GetDirectSound(), nullptr);
    // No wrapper is still alive, so the device created by the failed call was released.
    EXPECT_EQ(CFailingDirectSound::s_Alive, 0) << "the device made by the failed call was released";

    // Without a factory the retry opens the real device directly.
    EXPECT_EQ(InitDirectSound(window), S_OK) << "the retry";
    EXPECT_NE(GetPrimarySoundBuffer(), nullptr);
    // Released and destroyed by hand, since no rig owns them.
    ReleaseDirectSound();
    DestroyWindow(window);
}

TEST(SoundDevice, WithoutPrimaryVolumeControlTheSecondRequestServes)
{
    // Set before the rig opens the device, and cleared once it has.
    CFailingDirectSound::s_RefuseVolumeControl = true;
    size_t logStart = g_Log.GetText().size();
    CSoundDeviceRig rig(CForwardingDirectSound::Create<CFailingDirectSound>);
    CFailingDirectSound::s_RefuseVolumeControl = false;
    ASSERT_EQ(rig.result, S_OK);
    // The refusal is logged, yet initialisation still returns S_OK.
    EXPECT_TRUE(Logged("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned DSERR_CONTROLUNAVAIL\n",
                       logStart));
    EXPECT_NE(GetPrimarySoundBuffer(), nullptr);
    // SetDistanceFactor returns E_FAIL without a listener, so S_OK shows a listener was taken from
    // the buffer created without volume control.
    EXPECT_EQ(SetDistanceFactor(1.0f), S_OK) << "the listener came from the second buffer";
}

TEST(SpeakerConfig, TextsByConfiguration)
{
    // Each stereo text starts with this line; a recognised geometry adds a second one.
    const std::string stereo = "The audio is played through stereo speakers.\n";
    struct CCase {
        DWORD config;
        std::string text;
    } cases[] = {
        {DSSPEAKER_DIRECTOUT, "The audio is passed through directly, without being configured for speakers."},
        {DSSPEAKER_HEADPHONE, "The audio is played through headphones."},
        {DSSPEAKER_MONO, "The audio is played through a single speaker."},
        {DSSPEAKER_QUAD, "The audio is played through quadraphonic speakers."},
        {DSSPEAKER_SURROUND, "The audio is played through surround speakers."},
        {DSSPEAKER_5POINT1, "The audio is played through a speaker arrangement of five surround speakers with a subwoofer."},
        {DSSPEAKER_7POINT1, "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE), stereo + "The speakers are directed over an arc of 20 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_NARROW), stereo + "The speakers are directed over an arc of 10 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_MIN), stereo + "The speakers are directed over an arc of 5 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_MAX), stereo + "The speakers are directed over an arc of 180 degrees."},
        {DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 45), stereo},
        {DSSPEAKER_STEREO, stereo},
        {8, "unknown speaker config"},
        {DSSPEAKER_COMBINED(DSSPEAKER_HEADPHONE, DSSPEAKER_GEOMETRY_WIDE), "The audio is played through headphones."},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(SpeakerConfigText(c.config), c.text) << std::hex << c.config;
}
