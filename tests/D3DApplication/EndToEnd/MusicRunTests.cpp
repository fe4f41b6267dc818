// The renderer's music as the sound device heard it: testing runs whose ALSA default device
// writes what Wine played to a WAVE file (tests/D3DApplication/EndToEnd/CMakeLists.txt). The
// testing mode renders faster than real time, so the capture tells whether music sounded, not
// how the fade ran; the fade is tested on the clock by the product's music tests.
#include "RunFolder.h"
#include "SoundTestSupport.h"
#include "TextChecks.h"

#include "Engine/Utils/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The runs render the product's scene in software on a machine that may be loaded.
constexpr DWORD kRunTime = 900000;

// A value of the renderer's settings key for the length of a test; what was there before
// comes back.
class CProductValue {
public:
    CProductValue(const char* name, const char* value)
        : m_Name(name), m_Existed(SUCCEEDED(RegReadString(HKEY_LOCAL_MACHINE, kRendererProductKey, name, m_Saved, true)))
    {
        SetProductValue(name, value);
    }
    ~CProductValue() { SetProductValue(m_Name, m_Existed ? m_Saved.c_str() : nullptr); }

private:
    const char* m_Name;
    std::string m_Saved;
    bool m_Existed;
};

// Samples louder than about -30 dB of full scale.
size_t LoudSamples(const std::vector<int16_t>& samples)
{
    return size_t(std::count_if(samples.begin(), samples.end(), [](int16_t sample) { return std::abs(sample) > 1000; }));
}

class RendererMusicRun : public testing::Test {
protected:
    void SetUp() override
    {
        if (SoundCaptureFile().empty())
            GTEST_SKIP() << "runs under its capture configuration only";
        DeleteFileA(SoundCaptureFile().c_str());
    }

    // A testing run of 3 s, 1 s and 1 s of scene time with a shot after each; its exit code.
    DWORD Run(CRunFolder& folder)
    {
        auto renderer = folder.StartRenderer("/TESTINGMODE=3,3,1");
        if (!renderer->Started())
            return ~0u;
        return renderer->Wait(kRunTime);
    }
};

} // namespace

TEST_F(RendererMusicRun, BuiltInTrackIsHeard)
{
    CProductValue music("DisableMusic", "2: 0");
    CProductValue playlist("UsePlaylist", "2: 0");
    CRunFolder folder("renderer-music");
    // Ending with 0 in time also tells that the music's stream thread ended with the run.
    EXPECT_EQ(Run(folder), 0u) << folder.Log();
    const std::vector<int16_t> samples = WaveDataSamples(ReadFileBytes(SoundCaptureFile()));
    EXPECT_GT(LoudSamples(samples), 44100u) << "half a second of music at least, of " << samples.size() / 2 << " frames";
    EXPECT_FALSE(Contains(folder.Log(), "Warning: DirectSound init failed!")) << folder.Log();
    EXPECT_TRUE(folder.Exists("Lirabelle03.jpg"));
}

TEST_F(RendererMusicRun, DisabledMusicStaysSilent)
{
    CProductValue music("DisableMusic", "2: 1");
    CRunFolder folder("renderer-no-music");
    EXPECT_EQ(Run(folder), 0u) << folder.Log();
    const std::vector<int16_t> samples = WaveDataSamples(ReadFileBytes(SoundCaptureFile()));
    // The sounds' device was open the whole run and played silence.
    EXPECT_GT(samples.size(), 44100u * 2) << "a second of output at least";
    EXPECT_EQ(LoudSamples(samples), 0u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t sample) { return sample == 0; }));
    EXPECT_TRUE(folder.Exists("Lirabelle03.jpg"));
}
