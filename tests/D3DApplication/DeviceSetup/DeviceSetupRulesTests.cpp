// The device set-up's rules without a device: the widescreen band, the text factor, the
// custom frame limit, the loading screen's pacing on a clock of the test's, the gamma curves,
// and the timed screen messages on a clock of the test's.
#include "Engine/Graphics/BitmapFont.h"
#include "Engine/Graphics/GammaRamp.h"
#include "Engine/Screensaver/DeviceSetupRules.h"
#include "Engine/Screensaver/ScreenMessages.h"

#include <gtest/gtest.h>

#include <string>

// ---- Widescreen band ----

TEST(DeviceSetupRules, WidescreenBandOfTheMonitorShape)
{
    struct CCase {
        const char* name;
        DWORD width, height;
        float monitorAspect;
        DWORD x, y, bandWidth, bandHeight;
        float wide;
        bool forced;
    };
    const CCase cases[] = {
        {"4:3 screen, 16:10 band", 1024, 768, 4.0f / 3.0f, 0, 64, 1024, 640, 1.6f, false},
        {"16:9 screen, pillar box", 1920, 1080, 16.0f / 9.0f, 96, 0, 1728, 1080, 1.6f, false},
        {"beyond 32:9, forced", 3840, 1024, 3.75f, 100, 0, 3640, 1024, 32.0f / 9.0f, true},
        {"5:4 monitor at 4:3 pixels", 1024, 768, 1.25f, 0, 84, 1024, 600, 1.6f, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DVIEWPORT9 full = {0, 0, c.width, c.height, 0.0f, 1.0f};
        const CLetterbox band = ComputeLetterbox(full, c.monitorAspect, 1.6f);
        EXPECT_EQ(band.viewport.X, c.x);
        EXPECT_EQ(band.viewport.Y, c.y);
        EXPECT_EQ(band.viewport.Width, c.bandWidth);
        EXPECT_EQ(band.viewport.Height, c.bandHeight);
        EXPECT_FLOAT_EQ(band.wideAspectRatio, c.wide);
        EXPECT_EQ(band.forced, c.forced);
        EXPECT_EQ(band.viewport.MaxZ, 1.0f);
    }
}

// ---- Text factor ----

TEST(DeviceSetupRules, TextFactorOfTheBackBufferWidth)
{
    const float scaling[4] = {1.5f, 1.35f, 1.2f, 1.1f};
    const std::pair<UINT, float> cases[] = {{320, 1.5f},  {640, 1.5f}, {641, 1.35f}, {800, 1.35f}, {801, 1.2f},
                                            {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}, {3840, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(FontWidthFactor(scaling, c.first), c.second) << c.first;
}

// ---- Custom frame limit ----

TEST(DeviceSetupRules, CustomFrameLimit)
{
    struct CCase {
        const char* text;
        float refreshRate, expected; // the limit at window creation is 25
    };
    const CCase cases[] = {
        {"60", 0.0f, 60.0f},  {"  90fps", 60.0f, 90.0f}, {"0", 60.0f, 60.0f}, {"-5", 75.0f, 75.0f},
        {"0", 0.0f, 25.0f},   {"0", 1.0f, 25.0f},        {"abc", 60.0f, 25.0f}, {"", 60.0f, 25.0f},
    };
    for (const CCase& c : cases) {
        long value = 0;
        const float limit = ParseFrameLimit(c.text, value) ? CustomFrameLimit(value, c.refreshRate, 25.0f) : 25.0f;
        EXPECT_EQ(limit, c.expected) << '"' << c.text << "\" at " << c.refreshRate << " Hz";
    }
}

// ---- Loading screen pacing ----

TEST(LoadingPacing, DrawsNewPercentagesAtMostEveryTwentiethSecond)
{
    struct CStep {
        int steps;
        double now;
        CLoadingPacing::EAction action;
        int percentage; // of a drawn frame
    };
    // Ten items; the first step draws whatever the clock says.
    const CStep steps[] = {
        {1, 100.00, CLoadingPacing::kDraw, 10},
        {1, 100.03, CLoadingPacing::kSkip, 0},  // 20 %, too soon
        {0, 100.20, CLoadingPacing::kDraw, 20},
        {0, 100.40, CLoadingPacing::kSkip, 0},  // the same percentage, however late
        {1, 100.41, CLoadingPacing::kDraw, 30},
        {6, 100.42, CLoadingPacing::kSkip, 0},  // 90 %, too soon
        {1, 100.43, CLoadingPacing::kDraw, 100}, // 100 % always draws
        {0, 100.43, CLoadingPacing::kDraw, 100}, // and again
        {100000, 100.24, CLoadingPacing::kFinish, 0},
        {1, 200.00, CLoadingPacing::kFinish, 0},
    };
    CLoadingPacing pacing;
    unsigned loaded = 0;
    for (const CStep& step : steps) {
        SCOPED_TRACE(step.now);
        int percentage = -1;
        EXPECT_EQ(pacing.Step(loaded, 10, step.steps, step.now, percentage), step.action);
        if (step.action == CLoadingPacing::kDraw) {
            EXPECT_EQ(percentage, step.percentage);
        }
    }
}

TEST(LoadingPacing, PastTheEndShowsOneFullFrame)
{
    struct CCase {
        const char* name;
        unsigned total;
        int firstStep;
    };
    // No items (an empty scene) counts as complete: the full frame is drawn, not skipped.
    const CCase cases[] = {{"empty scene", 0, 1}, {"final call only", 0, 100000}, {"more calls than items", 3, 5}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLoadingPacing pacing;
        unsigned loaded = 0;
        int percentage = -1;
        EXPECT_EQ(pacing.Step(loaded, c.total, c.firstStep, 1.0, percentage), CLoadingPacing::kDraw);
        EXPECT_EQ(percentage, 100);
        EXPECT_EQ(pacing.Step(loaded, c.total, 100000, 1.0, percentage), CLoadingPacing::kFinish);
    }
}

// ---- Gamma curves ----

TEST(DeviceSetupRules, GammaCurvesOfTheSetting)
{
    struct CCase {
        int gammaControl;
        WORD entry;
        int expected;
    };
    // The set-up's gamma is setting / 100 + 0.5: 25 scales linearly by 0.75, 100 bends by 1.5.
    const CCase cases[] = {
        {25, 0, 0}, {25, 32768, 24576}, {25, 65535, 49151}, {100, 0, 0}, {100, 32768, 41284}, {100, 65535, 65535},
    };
    for (const CCase& c : cases) {
        const double gamma = c.gammaControl / 100.0f + 0.5f;
        const int value = gamma <= 1.0 ? GammaScaleLinear(c.entry, gamma) : GammaPowerCurve(c.entry, gamma);
        EXPECT_EQ(value, c.expected) << c.gammaControl << " at " << c.entry;
    }
}

// ---- Screen messages ----

class ScreenMessagesOnTestClock : public testing::Test {
protected:
    ScreenMessagesOnTestClock() : m_Messages(&m_Clock) {}

    // The opacity drawn at a clock time: -1 when not drawn, -2 when no longer listed.
    float OpacityAt(double time)
    {
        m_Clock.SetTime(float(time));
        m_Batch.Clear();
        m_Messages.Draw(m_Batch);
        if (m_Messages.GetMessages().empty())
            return -2.0f;
        if (m_Batch.GetEntries().empty())
            return -1.0f;
        return m_Batch.GetEntries().back().colour[3];
    }

    CGlobalDebugTimer m_Clock;
    ScreenMessages m_Messages;
    CachedText m_Batch;
    const float m_White[4] = {1, 1, 1, 1};
};

TEST_F(ScreenMessagesOnTestClock, WaitsFadesInStaysFadesOutAndGoes)
{
    m_Messages.Add("hello", 100, 50, m_White, 1.0f, 1.0f, 2.0f);
    const std::pair<double, float> cases[] = {{0.5, -1.0f}, {1.1, 0.4f},  {1.125, 0.5f}, {2.0, 1.0f},
                                              {2.9, 0.4f},  {3.0, -1.0f}, {3.1, -2.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(OpacityAt(c.first), c.second, 1e-4) << "at " << c.first;
}

TEST_F(ScreenMessagesOnTestClock, ShortMessageMultipliesBothFades)
{
    const float half[4] = {1.0f, 0.5f, 0.25f, 0.5f};
    m_Messages.Add("short", 100, 50, half, 1.0f, 0.0f, 0.3f);
    EXPECT_NEAR(OpacityAt(0.15), 0.6f * 0.6f * 0.5f, 1e-4);
    // The shadow is black at the same opacity, the text sits up and left of it in its colour.
    const CachedText::CEntry& shadow = m_Batch.GetEntries().at(0);
    const CachedText::CEntry& text = m_Batch.GetEntries().at(1);
    EXPECT_EQ(shadow.colour[0], 0.0f);
    EXPECT_EQ(shadow.colour[3], text.colour[3]);
    EXPECT_EQ(text.colour[1], 0.5f);
    EXPECT_LT(text.x, shadow.x);
    EXPECT_LT(text.y, shadow.y);
    EXPECT_EQ(m_Messages.GetMessages().front().alpha, int(0.18f * 255.0f));
}

TEST_F(ScreenMessagesOnTestClock, MessagesExpiringTogetherAllGoInOneFrame)
{
    for (const char* text : {"one", "two", "three"})
        m_Messages.Add(text, 0, 0, m_White, 1.0f, 0.0f, 1.0f);
    m_Messages.Add("later", 0, 0, m_White, 1.0f, 0.0f, 5.0f);
    OpacityAt(1.5);
    ASSERT_EQ(m_Messages.GetMessages().size(), 1u);
    EXPECT_EQ(m_Messages.GetMessages().front().text, "later");
}
