#include "SoundTestSupport.h"

#include "Engine/Sound/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

enum class EWork { kSleeps, kSpins };

// Sleeps between wakes, or spins until asked to end, as a stream's worker does while idle or
// while filling its buffer.
class CWorker : public CThreadImpl<CWorker> {
public:
    explicit CWorker(EWork work) : m_Work(work) {}
    ~CWorker() override { EndThread(); }

    unsigned Run()
    {
        ++runs;
        if (m_Work == EWork::kSpins) {
            while (SleepUnlessEnding(0))
                ++spins;
            return 2;
        }
        while (WaitForWake())
            ++wakes;
        return 1;
    }

    std::atomic<int> runs{0};
    std::atomic<int> wakes{0};
    std::atomic<long> spins{0};

private:
    EWork m_Work;
};

} // namespace

TEST(ThreadWrapper, RunStartsAtTheFirstWakeAndEndsWhenAsked)
{
    CWorker worker(EWork::kSleeps);
    Sleep(50);
    EXPECT_EQ(worker.runs, 0) << "Run started before the first wake";

    worker.WakeThread();
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 1; }));
    worker.WakeThread();
    ASSERT_TRUE(WaitUntil([&] { return worker.wakes >= 1; }));

    worker.EndThread();
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(worker.GetHandle(), &exitCode));
    EXPECT_EQ(exitCode, 1u) << "Run's result is the thread's exit code";
    worker.WakeThread();
    EXPECT_EQ(worker.runs, 1) << "a finished thread does not run again";
}

// Owners end their worker whether it was never woken, sleeps, or is busy.
TEST(ThreadWrapper, OwnersEndIdleAndBusyWorkers)
{
    for (int round = 0; round < 300; ++round) {
        bool ended = CompletesInTime([round] {
            CWorker never(EWork::kSleeps);
            CWorker idle(EWork::kSleeps);
            CWorker busy(EWork::kSpins);
            idle.WakeThread();
            busy.WakeThread();
            WaitUntil([&] { return idle.runs == 1 && busy.spins > 0; });
            if (round % 2)
                idle.WakeThread(); // a wake racing the end
        });
        ASSERT_TRUE(ended) << "round " << round;
    }
}
