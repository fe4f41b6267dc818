#pragma once
// The benchmarks' clocks: the wall clock is the performance counter itself, never the testing
// clock that the engine's timers follow in testing mode; the processor clock is the calling
// thread's.
#include <windows.h>

#include <cstdint>

inline double WallSeconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// The calling thread's user and kernel time in seconds: steadier than the wall clock on a busy
// machine.
inline double ThreadSeconds()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto toSeconds = [](const FILETIME& t) {
        return double(uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7;
    };
    return toSeconds(kernel) + toSeconds(user);
}
