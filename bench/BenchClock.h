#pragma once
// The benchmarks' wall clock: the performance counter itself, never the testing clock that the
// engine's timers follow in testing mode.
#include <windows.h>

inline double WallSeconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}
