// The effect manager at process exit, with and without the application's shutdown.
#include "ChildProcess.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

// The child loads one effect through the effect manager and exits, once leaving the manager alive
// and once deleting it first. In both modes the child must exit with 0, and its late reporter must
// find the manager gone.
TEST(EffectsTearDown, ManagerLeftAliveEndsAfterTheMainStorage)
{
    CTestFolder folder("ExitEffects");
    // One technique with a vertex and a pixel shader, so loading the effect builds shaders on the
    // child's device.
    folder.Write("Shaded.xml",
                 "<Effect><Name>Shaded</Name><Condition><Texture>Diffuse</Texture></Condition><Technique><Name>T"
                 "</Name><Pass><VertexShader><Declaration><Stream><Register Number=\"0\" Type=\"Float3\" "
                 "Semantics=\"Position\"/></Stream></Declaration><Code>vs_2_0\ndcl_position v0\nmov oPos, v0\n</Code>"
                 "</VertexShader><PixelShader><Code>ps_2_0\nmov oC0, c0\n</Code></PixelShader></Pass></Technique>"
                 "</Effect>");
    struct CCase {
        const char* mode;
        const char* lines;
    };
    const CCase cases[] = {
        {"no-clean-up", "Effect loaded: 1 technique(s)\nLeaving the program\n"},
        {"clean-up", "Effect loaded: 1 technique(s)\nDeleting the effect manager\nLeaving the program\n"},
    };
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string logPath = std::string(temp) + "lirabelle-effects-exit-" + c.mode + ".log";
        // Old logs are removed, so a child that writes nothing cannot pass on an earlier run's
        // files.
        DeleteFileA(logPath.c_str());
        DeleteFileA((logPath + ".late").c_str());

        EXPECT_EQ(RunChildProgram("EffectsExitChild.exe", "\"" + logPath + "\" \"" + folder.Path() + "\" " + c.mode),
                  0u);
        EXPECT_EQ(WithoutLogPrefixes(ReadWholeFile(logPath)), c.lines);
        // The ".late" file holds what the reporter saw after the tear-down.
        EXPECT_EQ(ReadWholeFile(logPath + ".late"), "effect manager gone\n");
    }
}
