#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kFinishedMarker = "LIRABELLE_TESTS_FINISHED";

} // namespace

int main(int argc, char** argv)
{
    // The runner names a file that this program creates once it got to the end of its tests:
    // under Wine a program can die on the way with exit code 0 (a stack overflow that leaves
    // no room for the exception handlers), which must not count as a pass
    // (scripts/wine-exec.sh). Child programs started by the tests do not inherit the name.
    const char* named = std::getenv(kFinishedMarker);
    const std::string marker = named ? named : "";
    _putenv((std::string(kFinishedMarker) + "=").c_str());

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!marker.empty()) {
        if (FILE* file = std::fopen(marker.c_str(), "w"))
            std::fclose(file);
    }
    return result;
}
