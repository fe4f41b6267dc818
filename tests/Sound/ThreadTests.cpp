#include "Engine/Sound/Thread.h"

#include <gtest/gtest.h>

#include <process.h>

#include <atomic>
#include <functional>

namespace {

constexpr DWORD kBoundedWait = 30000; // far beyond any healthy run; only a hang reaches it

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

bool WaitUntil(const std::function<bool()>& condition)
{
    for (DWORD waited = 0; waited < kBoundedWait; waited += 5) {
        if (condition())
            return true;
        Sleep(5);
    }
    return condition();
}

// Runs the action on a thread of its own and waits for it, bounded.
bool CompletesInTime(std::function<void()> action)
{
    auto procedure = [](void* parameter) -> unsigned {
        (*static_cast<std::function<void()>*>(parameter))();
        return 0;
    };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, &action, 0, nullptr));
    if (!thread)
        return false;
    bool done = WaitForSingleObject(thread, kBoundedWait) == WAIT_OBJECT_0;
    if (done)
        CloseHandle(thread);
    return done;
}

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
