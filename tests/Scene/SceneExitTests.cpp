// The scene graph's process-wide objects at exit: the object records outlive the objects and
// are freed in the global order, and both free-fly cameras are destroyed there, each writing
// its own states file, so the orbiting one (the lower row, last) keeps nothing of the other's
// from being written.
#include "ChildProcess.h"
#include "StorageTestSupport.h"

#include "Engine/Scene/RoundControlledCamera.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SceneTearDown, RecordsAndCamerasEndInTheGlobalOrder)
{
    CTestFolder folder("ExitScene");
    ASSERT_EQ(RunChildProgram("SceneExitChild.exe", "\"" + folder.Path() + "\""), 0u);
    EXPECT_EQ(ReadWholeFile(folder.Path() + "\\report.txt"), "records before the list ends: 1\n"
                                                             "record list left: 0\n"
                                                             "free-fly camera left: 0\n"
                                                             "orbiting camera left: 0\n");
    struct CCase {
        const char* file;
        int saved, empty;
        float positionZ, lookAxisY; // of the saved record
    } cases[] = {
        {kControlledCameraStatesFile, 5, 3, 0.0f, 0.0f},
        {kRoundControlledCameraStatesFile, 3, 5, 20000.0f, 1.0f},
    };
    for (const CCase& c : cases) {
        const std::string states = ReadWholeFile(folder.Path() + "\\" + c.file);
        ASSERT_EQ(states.size(), kControlledCameraStateCount * sizeof(ControlledCameraState)) << c.file;
        ControlledCameraState records[kControlledCameraStateCount];
        std::memcpy(records, states.data(), states.size());
        EXPECT_EQ(records[c.saved].valid, 1) << c.file;
        EXPECT_EQ(records[c.saved].position[2], c.positionZ) << c.file;
        EXPECT_EQ(records[c.saved].lookAxis[1], c.lookAxisY) << c.file;
        EXPECT_EQ(records[c.empty].valid, 0) << c.file;
    }
}
