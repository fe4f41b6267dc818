/*
 * Runs all tests, calling Mark on the marker only once they return.
 */
#include "FinishedMarker.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const CFinishedMarker finished;
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    finished.Mark();
    return result;
}
