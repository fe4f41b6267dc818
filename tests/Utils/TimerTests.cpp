/*
 * Tests the frame clocks and timers of Timer.h: the real frame clock, the testing clock that
 * g_TestingClock switches on, the raw performance and multimedia clocks, and local timers over a
 * base clock. CFakeClock lets a test set the base time through one static value, so frame and
 * local timers run on exact numbers. CTestingClockScope turns the testing clock on at time 0 with
 * a step of 0.01 and turns the flag off on leaving, so later tests get the real clock again.
 */
#include "Engine/Utils/Timer.h"

#include <gtest/gtest.h>

namespace {

// A base clock the test moves by hand.
struct CFakeClock : CTimer {
    // Shared by every CFakeClock, so one assignment moves each fake clock and every timer built
    // over one.
    static double s_Now;
    double GetTime() override { return s_Now; }
};
double CFakeClock::s_Now = 0;

struct CTestingClockScope {
    CTestingClockScope()
    {
        // Must come first: with the flag set, GetGlobalTimer returns the testing clock, so the
        // next two calls reset it rather than the real clock.
        g_TestingClock = 1;
        GetGlobalTimer()->SetTime(0);
        // In testing mode the speed is the fixed step each Update adds, as the later
        // SetSpeed(0.04f) case shows.
        GetGlobalTimer()->SetSpeed(0.01f);
    }
    // Only the flag is reset; the testing clock keeps its time, and the next scope sets it again.
    ~CTestingClockScope() { g_TestingClock = 0; }
};

} // namespace

// Runs before any other test touches the frame clocks: the first request builds each clock.
TEST(FrameClockCreation, OneClockPerModeFromFirstUse)
{
    CTimer* real = GetGlobalTimer();
    EXPECT_EQ(GetGlobalTimer(), real);
    EXPECT_NE(dynamic_cast<CGlobalRealTimer<CQueryPerformanceTimer>*>(real), nullptr);

    // With the flag set, GetGlobalTimer builds a separate testing clock starting at 0 and returns
    // that same one afterwards.
    g_TestingClock = 1;
    CTimer* debug = GetGlobalTimer();
    EXPECT_NE(debug, real);
    EXPECT_EQ(GetGlobalTimer(), debug);
    EXPECT_EQ(debug->GetTime(), 0.0);
    EXPECT_EQ(debug->GetDelta(), 0.009999999776482582) << "the default step is the single-precision 0.01";
    for (int i = 0; i < 3; ++i)
        debug->Update();
    // Each Update adds exactly one step: 3 × 0.01f taken as double.
    EXPECT_EQ(debug->GetTime(), 3 * 0.009999999776482582);
    // The testing clock reports speed and average delta as 0 even after stepping.
    EXPECT_EQ(debug->GetSpeed(), 0.0);
    EXPECT_EQ(debug->GetAverageDelta(), 0.0);
    g_TestingClock = 0;
    // Clearing the flag gives back the original real clock, not a new one.
    EXPECT_EQ(GetGlobalTimer(), real);
}

TEST(TestingClock, FixedStepsAndDatesFromTheStart)
{
    CTestingClockScope testing;
    CTimer* clock = GetGlobalTimer();
    for (int i = 0; i < 150; ++i)
        clock->Update();
    // Adds the float step 150 times, as a running sum would, instead of multiplying;
    // EXPECT_DOUBLE_EQ absorbs the last-bit differences left.
    double expected = 0;
    for (int i = 0; i < 150; ++i)
        expected += 0.009999999776482582;
    EXPECT_DOUBLE_EQ(clock->GetTime(), expected);
    EXPECT_EQ(clock->GetDelta(), 0.009999999776482582);

    // The local date follows the testing time: the start is 1:35:25.000 on the date checked below,
    // so 1.5 s later the second reads 26 and the milliseconds 500.
    clock->SetTime(1.5f);
    SYSTEMTIME local;
    GetLocalTimeTestable(&local);
    EXPECT_EQ(local.wYear, 2022);
    EXPECT_EQ(local.wMonth, 8);
    EXPECT_EQ(local.wDay, 1);
    EXPECT_EQ(local.wDayOfWeek, 1);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wMinute, 35);
    EXPECT_EQ(local.wSecond, 26);
    EXPECT_EQ(local.wMilliseconds, 500);

    // The raw counters derive from the testing time too: 1500 ms, and 1500 ticks at 1000 ticks per
    // second.
    EXPECT_EQ(TimeGetTimeTestable(), 1500u);
    LARGE_INTEGER count, frequency;
    EXPECT_TRUE(QueryPerformanceCounterTestable(&count));
    EXPECT_TRUE(QueryPerformanceFrequencyTestable(&frequency));
    EXPECT_EQ(count.QuadPart, 1500);
    EXPECT_EQ(frequency.QuadPart, 1000);

    // Here SetSpeed changes the step, so one Update adds 0.04f: 1.5 + 0.04.
    clock->SetSpeed(0.04f);
    clock->Update();
    EXPECT_DOUBLE_EQ(clock->GetTime(), 1.5 + static_cast<double>(0.04f));
}

TEST(TestingClock, TimeFillsItsOutValue)
{
    CTestingClockScope testing;
    GetGlobalTimer()->SetTime(61.5f);
    std::tm start = {};
    start.tm_year = 122;
    start.tm_mon = 7;
    start.tm_mday = 1;
    start.tm_hour = 1;
    start.tm_min = 35;
    start.tm_sec = 25;
    // tm counts years from 1900 and months from 0; 61.5 s after the start adds 61 whole seconds,
    // the half second dropped.
    int64_t expected = _mktime64(&start) + 61;
    int64_t out = 0;
    EXPECT_EQ(TimeTestable(&out), expected);
    EXPECT_EQ(out, expected);
    // A null out pointer is allowed and the value is still returned.
    EXPECT_EQ(TimeTestable(nullptr), expected);
}

TEST(TestingClock, RawClocksFollowTheFrameClock)
{
    CTestingClockScope testing;
    CQueryPerformanceTimer performance;
    CMultimediaTimer multimedia;
    GetGlobalTimer()->SetTime(2.5f);
    EXPECT_DOUBLE_EQ(performance.GetTime(), 2.5);
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 2.5);
    // Speed 2 doubles the frame clock's later advance: 2.5 + 2 × (3.5 − 2.5) = 4.5.
    multimedia.SetSpeed(2);
    GetGlobalTimer()->SetTime(3.5f);
    EXPECT_DOUBLE_EQ(multimedia.GetTime(), 4.5);
}

TEST(FrameClock, DeltaAverageAndPause)
{
    // The frame clock measures from the base time at construction, so 100 reads as 0.
    CFakeClock::s_Now = 100;
    CGlobalRealTimer<CFakeClock> clock;
    EXPECT_EQ(clock.GetAverageDelta(), 0);

    CFakeClock::s_Now = 101;
    clock.Update();
    CFakeClock::s_Now = 103;
    clock.Update();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 3);
    EXPECT_DOUBLE_EQ(clock.GetDelta(), 2);
    // Average of the two frames: (1 + 2) / 2 = 1.5.
    EXPECT_DOUBLE_EQ(clock.GetAverageDelta(), 1.5);

    // Pausing zeroes the delta at once, and the update at 150 adds nothing.
    clock.Pause();
    EXPECT_EQ(clock.GetDelta(), 0);
    CFakeClock::s_Now = 150;
    clock.Update();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 3);
    clock.Resume();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 3);
    // Resume dropped the paused span from 103 to 150: only 150 to 154 counts, so 3 + 4 = 7.
    CFakeClock::s_Now = 154;
    clock.Update();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 7);
    EXPECT_DOUBLE_EQ(clock.GetDelta(), 4);
    // Three frames over seven seconds of unpaused time.
    EXPECT_DOUBLE_EQ(clock.GetAverageDelta(), 7.0 / 3);

    // Half speed: 2 s of base time adds 1, giving 8.
    clock.SetSpeed(0.5f);
    CFakeClock::s_Now = 156;
    clock.Update();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 8);

    // SetTime restarts the statistics: delta and average read 0, and the next frame alone sets the
    // average: (160 − 156) × 0.5 = 2.
    clock.SetTime(20);
    EXPECT_EQ(clock.GetAverageDelta(), 0);
    EXPECT_EQ(clock.GetDelta(), 0);
    CFakeClock::s_Now = 160;
    clock.Update();
    EXPECT_DOUBLE_EQ(clock.GetTime(), 22);
    EXPECT_DOUBLE_EQ(clock.GetAverageDelta(), 2);
}

TEST(LocalTimers, SpeedChanges)
{
    CFakeClock base;
    CFakeClock::s_Now = 10;
    // Starts at 5 with speed 2, so one base second later it reads 5 + 2 = 7; the adjustable timer
    // starts at 0 with speed 1.
    CLocalTimer local(2, 5, &base);
    CAdjustableLocalTimer adjustable(&base);

    CFakeClock::s_Now = 11;
    EXPECT_DOUBLE_EQ(local.GetTime(), 7);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 1);

    // A change between readings: the local timer counts the span at the old speed, the
    // adjustable one at the new speed.
    CFakeClock::s_Now = 13;
    local.SetSpeed(1);
    adjustable.SetSpeed(2);
    // Local: 7 + 2 × (13 − 11) = 11 at the old speed; adjustable: 1 + 2 × 2 = 5 at the new one.
    EXPECT_DOUBLE_EQ(local.GetTime(), 11);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 5);

    // Speed 0 freezes the local timer and its delta however far the base moves.
    local.SetSpeed(0);
    CFakeClock::s_Now = 20;
    EXPECT_DOUBLE_EQ(local.GetTime(), 11);
    EXPECT_EQ(local.GetDelta(), 0);

    // From 13 to 20 at speed 2 adds 14 to 5, then 0.5 more: 19.5; afterwards the average delta
    // reads 0.
    adjustable.AddTime(0.5f);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 19.5);
    EXPECT_EQ(adjustable.GetAverageDelta(), 0);
    // SetTime restarts from 1 at the current speed: one base second at speed 2 gives 3.
    adjustable.SetTime(1);
    CFakeClock::s_Now = 21;
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 3);
}

// Each clock is read against the source it counts: after its source has moved on by 60 ms it
// shows at least 60 ms, and the performance clock no more than the counter saw from before the
// clock started to after it was read, however long a loaded machine takes in between.
TEST(RealClocks, AdvanceWithWallTime)
{
    LARGE_INTEGER frequency;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    auto counter = [] {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return count.QuadPart;
    };
    // Taken before the clocks exist, so it bounds everything the performance clock can have
    // counted.
    const LONGLONG before = counter();
    CQueryPerformanceTimer performance;
    CMultimediaTimer multimedia;
    const DWORD multimediaStarted = TimeGetTimeTestable();
    CTimer* frame = GetGlobalTimer();
    frame->Update();
    const LONGLONG started = counter();
    const LONGLONG sixtyMilliseconds = frequency.QuadPart * 60 / 1000;
    // Waits until both the counter and the multimedia time have moved 60 ms, since each source
    // advances on its own.
    while (counter() - started < sixtyMilliseconds || TimeGetTimeTestable() - multimediaStarted < 60)
        Sleep(1);
    frame->Update();
    const double performanceTime = performance.GetTime();
    const double multimediaTime = multimedia.GetTime();
    // Seconds the counter saw from before the clocks were built until now: the upper bound.
    const double counted = double(counter() - before) / double(frequency.QuadPart);

    // The 1e-9 allows for rounding when ticks become seconds.
    EXPECT_GE(performanceTime, 0.06 - 1e-9);
    EXPECT_LE(performanceTime, counted);
    EXPECT_GE(multimediaTime, 0.06 - 1e-9);
    EXPECT_GE(frame->GetDelta(), 0.06 - 1e-9);
    EXPECT_LE(frame->GetDelta(), counted);
}
