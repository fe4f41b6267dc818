// The device layer at process exit: the device state manager ends before the buffer pools,
// which are device objects that leave its list when they end.
#include "ChildProcess.h"

#include <gtest/gtest.h>

TEST(GraphicsTearDown, PoolsOutlivingTheManagerEndCleanly)
{
    struct CCase {
        const char* mode;
        const char* lines;
    };
    const CCase cases[] = {
        {"no-clean-up", "Device layer built: 60000 bytes of vertex buffers\nLeaving the program\n"},
        {"clean-up", "Device layer built: 60000 bytes of vertex buffers\nReleasing managers\nLeaving the program\n"},
    };
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string logPath = std::string(temp) + "lirabelle-graphics-exit-" + c.mode + ".log";
        DeleteFileA(logPath.c_str());
        DeleteFileA((logPath + ".late").c_str());

        EXPECT_EQ(RunChildProgram("GraphicsExitChild.exe", "\"" + logPath + "\" " + c.mode), 0u);
        EXPECT_EQ(WithoutLogPrefixes(ReadWholeFile(logPath)), c.lines);
        EXPECT_EQ(ReadWholeFile(logPath + ".late"), "manager gone, vertex pool gone, index pool gone\n");
    }
}
