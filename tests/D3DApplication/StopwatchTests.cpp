// The framework's stopwatch on the testing clock, which a test moves by hand. It runs in a
// program of its own: the stopwatch picks its time source at its first use in the process.
#include "Engine/Graphics/DXUtil.h"
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

namespace {

class Stopwatch : public testing::Test {
protected:
    static void SetUpTestSuite() { g_TestingClock = 1; }
    void At(double seconds) { GetGlobalTimer()->SetTime(float(seconds)); }
    float AppTime() { return DXUtil::Timer(DXUtil::kTimerGetAppTime); }
};

} // namespace

TEST_F(Stopwatch, FirstStartZeroesAndStopsFreezeUntilTheNextStart)
{
    At(100);
    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerStart), 0.0f);
    EXPECT_FLOAT_EQ(AppTime(), 0.0f) << "the first start makes the application time 0";
    At(103);
    EXPECT_FLOAT_EQ(AppTime(), 3.0f);

    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerStop), 0.0f);
    At(105);
    EXPECT_FLOAT_EQ(AppTime(), 3.0f);
    // A second stop keeps the time of the first: the pause counts from the first stop.
    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerStop), 0.0f);
    At(110);
    EXPECT_FLOAT_EQ(AppTime(), 3.0f);

    EXPECT_EQ(DXUtil::Timer(DXUtil::kTimerStart), 0.0f);
    EXPECT_FLOAT_EQ(AppTime(), 3.0f);
    At(112);
    EXPECT_FLOAT_EQ(AppTime(), 5.0f);
}

TEST_F(Stopwatch, UnknownCommandsAnswerMinusOneAndChangeNothing)
{
    At(200);
    const float before = AppTime();
    for (int command : {0, 3, 4, 6, -1, 1000}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(DXUtil::Timer(command), -1.0f);
    }
    EXPECT_FLOAT_EQ(AppTime(), before);
    At(201);
    EXPECT_FLOAT_EQ(AppTime(), before + 1.0f) << "still running";
}
