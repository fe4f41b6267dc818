// The scene graph's process-wide objects at exit: the object records outlive the objects and
// are freed in the global order, and both free-fly cameras are destroyed there, each writing
// its states, the orbiting one (the lower row) last.
#include "ChildProcess.h"
#include "StorageTestSupport.h"

#include "Engine/Scene/ControlledCamera.h"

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
    const std::string states = ReadWholeFile(folder.Path() + "\\" + kControlledCameraStatesFile);
    ASSERT_EQ(states.size(), kControlledCameraStateCount * sizeof(ControlledCameraState));
    ControlledCameraState records[kControlledCameraStateCount];
    std::memcpy(records, states.data(), states.size());
    EXPECT_EQ(records[3].valid, 1) << "the orbiting camera's states, written last";
    EXPECT_EQ(records[3].position[2], 20000.0f);
    EXPECT_EQ(records[3].lookAxis[1], 1.0f);
    EXPECT_EQ(records[5].valid, 0);
}
