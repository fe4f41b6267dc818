// The frame limiter on a clock the test moves, and the limit a refresh rate gives.
#include "Engine/D3DApplication/D3DApp.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Restartable like the multimedia timer: time = now - start + offset, the offset a float.
class CFakeClock : public CTimer {
public:
    explicit CFakeClock(const double& now) : m_Now(now), m_Start(now) {}
    double GetTime() override { return m_Now - m_Start + m_Offset; }
    void SetTime(float t) override
    {
        m_Start = m_Now;
        m_Offset = t;
    }

private:
    const double& m_Now;
    double m_Start;
    float m_Offset = 0;
};

} // namespace

TEST(FrameLimiter, PresentsAtTheLimitOnAverageAndNeverEarly)
{
    double now = 0;
    CFrameLimiter limiter([&now] { return std::make_unique<CFakeClock>(now); });
    std::mt19937 random(29);
    // Passes of 0.2 to 6 ms, as sleeps of 1 ms and frames of a few ms give them.
    std::uniform_real_distribution<double> pass(0.0002, 0.006);
    const double interval = 1.0 / 30;
    unsigned presents = 0;
    limiter.IsDue(30); // the clock starts at the first question
    while (now < 10.0) {
        now += pass(random);
        if (now < 10.0 && limiter.IsDue(30)) {
            ++presents;
            ASSERT_GE(now, presents * interval - 1e-6) << "present " << presents << " early";
        }
    }
    EXPECT_NEAR(int(presents), 300, 1) << "late passes carry their overdue part";
}

TEST(FrameLimiter, StallGivesOneFrameNotABurst)
{
    double now = 0;
    CFrameLimiter limiter([&now] { return std::make_unique<CFakeClock>(now); });
    limiter.IsDue(25);
    now = 0.130; // three and a quarter intervals late
    EXPECT_TRUE(limiter.IsDue(25));
    EXPECT_FALSE(limiter.IsDue(25));
    EXPECT_NEAR(limiter.SecondsUntilDue(25), 0.030, 1e-6) << "what the loop may wait";
    now = 0.159;
    EXPECT_FALSE(limiter.IsDue(25));
    now = 0.1605; // the quarter interval carried over
    EXPECT_TRUE(limiter.IsDue(25));
}

TEST(FrameLimiter, LateWithoutJitterStillKeepsTheRate)
{
    double now = 0;
    CFrameLimiter limiter([&now] { return std::make_unique<CFakeClock>(now); });
    limiter.IsDue(25);
    unsigned presents = 0;
    // Every pass is 7 ms: no interval of 40 ms is a whole number of passes.
    for (now = 0.007; now < 10.0; now += 0.007)
        presents += limiter.IsDue(25);
    EXPECT_NEAR(int(presents), 250, 1);
}

TEST(FrameLimiter, RefreshRateGivesTheLimit)
{
    struct CCase {
        DWORD refreshRate;
        float limit;
    };
    for (const CCase& c : {CCase{0, 25}, CCase{50, 25}, CCase{75, 25}, CCase{100, 25}, CCase{60, 30},
                           CCase{144, 30}, CCase{59, 30}, CCase{120, 30}}) {
        SCOPED_TRACE(c.refreshRate);
        EXPECT_EQ(FrameLimitForRefreshRate(c.refreshRate), c.limit);
    }
}
