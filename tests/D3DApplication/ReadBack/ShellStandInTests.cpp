// The shell stand-in the wallpaper's tests run against: its windows, the 0x52C record, the
// worker pair in the order FindWindowExA gives them, its variants, and its end on request.
#include "ChildProcess.h"
#include "DesktopStandIns.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CMessages = std::vector<std::pair<unsigned long long, long long>>;

void SendDesktopWorkerRequests(HWND progman)
{
    for (LPARAM lParam : {0, 1}) {
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(progman, 0x52C, 13, lParam, SMTO_NORMAL, 1000, &answer);
    }
}

HWND Worker(HWND after) { return FindWindowExA(nullptr, after, "WorkerW", nullptr); }

// Every top-level worker window, whatever their order at this instant (Wine may restack the
// pair between two searches, and the stand-in puts it back).
size_t WorkerCount()
{
    size_t count = 0;
    EnumWindows(
        [](HWND window, LPARAM counted) -> BOOL {
            char name[16] = {};
            if (GetClassNameA(window, name, sizeof(name)) && std::string(name) == "WorkerW")
                ++*reinterpret_cast<size_t*>(counted);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

bool HasIconView(HWND window) { return FindWindowExA(window, nullptr, "SHELLDLL_DefView", nullptr) != nullptr; }

} // namespace

TEST(ShellStandIn, WorkerPairComesBehindTheIconsInSearchOrder)
{
    CTempFolder folder("shell-stand-in");
    CShellStandIn shell(folder.Path());
    ASSERT_TRUE(shell.Ready()) << shell.Problem();
    HWND progman = shell.Progman();
    ASSERT_NE(progman, nullptr);
    HWND view = FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr);
    EXPECT_NE(FindWindowExA(view, nullptr, "SysListView32", nullptr), nullptr);
    EXPECT_EQ(Worker(nullptr), nullptr) << "no worker before the request";

    SendDesktopWorkerRequests(progman);
    EXPECT_EQ(shell.Messages(), (CMessages{{13, 0}, {13, 1}}));
    // Wine may restack the pair for a moment after the stand-in placed it; the stand-in puts
    // the order back within milliseconds, as a shell keeps it.
    EXPECT_TRUE(WaitFor([] {
        const HWND first = Worker(nullptr);
        const HWND second = first ? Worker(first) : nullptr;
        return second && HasIconView(first) && !HasIconView(second);
    })) << "the worker holding the icons, then the empty one";
    EXPECT_EQ(WorkerCount(), 2u) << "one pair, however many requests";

    EXPECT_TRUE(shell.DestroyWindows());
    EXPECT_EQ(FindWindowA("Progman", nullptr), nullptr);
    EXPECT_EQ(Worker(nullptr), nullptr);
}

TEST(ShellStandIn, Variants)
{
    struct CCase {
        const char* name;
        CShellStandIn::EVariant variant;
        bool progman;
        bool pairAtOnce;
        bool pairLater;
    };
    const CCase cases[] = {
        {"without pair", CShellStandIn::kShellWithoutPair, true, false, false},
        {"late pair", CShellStandIn::kShellWithLatePair, true, false, true},
        {"without Progman", CShellStandIn::kShellWithoutProgman, false, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempFolder folder("shell-stand-in");
        CShellStandIn shell(folder.Path(), c.variant, 300);
        ASSERT_TRUE(shell.Ready()) << shell.Problem();
        EXPECT_EQ(shell.Progman() != nullptr, c.progman);
        if (!c.progman)
            continue;
        SendDesktopWorkerRequests(shell.Progman());
        EXPECT_EQ(Worker(nullptr) != nullptr, c.pairAtOnce);
        EXPECT_EQ(WaitFor([] { return Worker(nullptr) != nullptr; }, 2000), c.pairLater);
    }
}
