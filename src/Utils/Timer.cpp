/*
 * Provides frame clocks: one on the performance counter, one on the multimedia timer, and a local
 * timer that scales another clock's progress. The global frame clock is created on first request,
 * as either a real clock or a debug clock depending on g_TestingClock. In testing mode every raw
 * time source reads the debug clock in milliseconds, and the date functions count from a fixed
 * start. The mode must be set before the first GetGlobalTimer, and DeleteGlobalTimer frees only
 * the clock of the mode current at that time.
 */
#include "Engine/Utils/Timer.h"

#include <mmsystem.h>

// Nonzero switches every testable time source to the debug frame clock.
int g_TestingClock = 0;

namespace {

CTimer* g_RealFrameClock = nullptr;
CGlobalDebugTimer* g_DebugFrameClock = nullptr;

// Milliseconds of the debug frame clock: "now" of every raw clock in testing mode.
int64_t TestingMilliseconds() { return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000); }

// 2022-08-01 01:35:25.000, the date every testing run starts at.
constexpr SYSTEMTIME kTestingStart = {2022, 8, 1, 1, 1, 35, 25, 0};

} // namespace

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    LARGE_INTEGER frequency;
    // A failed query falls back to a frequency of 1, so the inverse never divides by zero.
    m_Frequency = QueryPerformanceFrequencyTestable(&frequency) ? frequency.QuadPart : 1;
    m_InverseFrequency = 1.0 / static_cast<double>(m_Frequency);
    m_StartCount = Now();
}

int64_t CQueryPerformanceTimer::Now() const
{
    LARGE_INTEGER count;
    QueryPerformanceCounterTestable(&count);
    return count.QuadPart;
}

// Gives the seconds since the last start count plus the offset that SetTime stored.
double CQueryPerformanceTimer::GetTime() { return static_cast<double>(Now() - m_StartCount) * m_InverseFrequency + m_Offset; }

void CQueryPerformanceTimer::SetTime(float t)
{
    // Restarting the count makes GetTime read t at this moment.
    m_StartCount = Now();
    m_Offset = t;
}

CMultimediaTimer::CMultimediaTimer()
{
    TIMECAPS caps;
    // m_TimerPeriod is only replaced when the capabilities query succeeds.
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
        m_TimerPeriod = caps.wPeriodMin;
    m_Start = Now();
}

uint32_t CMultimediaTimer::Now() const
{
    if (g_TestingClock)
        return static_cast<uint32_t>(TestingMilliseconds());
    // The timer resolution is raised only around this one read.
    timeBeginPeriod(m_TimerPeriod);
    uint32_t now = timeGetTime();
    timeEndPeriod(m_TimerPeriod);
    return now;
}

double CMultimediaTimer::GetTime()
{
    // Going through int32 keeps the difference right across a wrap of the 32-bit millisecond
    // counter. For example, a start of 0xFFFFFF00 and a now of 0x100 give 512 ms.
    int32_t elapsed = static_cast<int32_t>(Now() - m_Start);
    return elapsed * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float t)
{
    m_Start = Now();
    m_Offset = t;
}

void CMultimediaTimer::SetSpeed(float s)
{
    // The clock is rebased on its current reading first, so changing the speed causes no jump. A
    // clock at 10 s switched to speed 2 carries on from 10 s.
    SetTime(static_cast<float>(GetTime()));
    m_Speed = s;
}

CLocalTimer::CLocalTimer(float speed, double startTime, CTimer* base)
    : m_Speed(speed), m_LocalTime(startTime), m_LastBaseTime(base->GetTime()), m_Base(base)
{
}

CLocalTimer::CLocalTimer(CTimer* base) : m_Speed(1), m_LocalTime(0), m_LastBaseTime(base->GetTime()), m_Base(base) {}

double CLocalTimer::GetTime()
{
    double now = m_Base->GetTime();
    // Local time only advances when read: each call adds the base clock's progress since the last
    // call, scaled by the speed.
    m_LocalTime += (now - m_LastBaseTime) * m_Speed;
    m_LastBaseTime = now;
    return m_LocalTime;
}

void CLocalTimer::SetTime(float t)
{
    m_LocalTime = t;
    m_LastBaseTime = m_Base->GetTime();
}

void CLocalTimer::SetSpeed(float s)
{
    // Banks the time elapsed at the old speed before the new speed takes effect.
    GetTime();
    m_Speed = s;
}

CTimer* GetGlobalTimer()
{
    if (g_TestingClock) {
        if (!g_DebugFrameClock)
            g_DebugFrameClock = new CGlobalDebugTimer;
        return g_DebugFrameClock;
    }
    if (!g_RealFrameClock) {
        LARGE_INTEGER frequency;
        // The real frequency query is used here, not the testable one, because this branch only
        // runs outside testing mode.
        if (QueryPerformanceFrequency(&frequency))
            g_RealFrameClock = new CGlobalRealTimer<CQueryPerformanceTimer>;
        else
            g_RealFrameClock = new CGlobalRealTimer<CMultimediaTimer>;
    }
    return g_RealFrameClock;
}

void DeleteGlobalTimer()
{
    if (g_TestingClock) {
        delete g_DebugFrameClock;
        g_DebugFrameClock = nullptr;
    } else {
        delete g_RealFrameClock;
        g_RealFrameClock = nullptr;
    }
}

void GetLocalTimeTestable(SYSTEMTIME* localTime)
{
    if (!g_TestingClock) {
        GetLocalTime(localTime);
        return;
    }
    FILETIME start;
    SystemTimeToFileTime(&kTestingStart, &start);
    ULARGE_INTEGER units;
    units.LowPart = start.dwLowDateTime;
    units.HighPart = start.dwHighDateTime;
    // FILETIME counts 100 ns units, so seconds of the debug clock are multiplied by 10,000,000.
    units.QuadPart = static_cast<uint64_t>(static_cast<double>(units.QuadPart) + GetGlobalTimer()->GetTime() * 10000000.0);
    FILETIME now;
    now.dwLowDateTime = units.LowPart;
    now.dwHighDateTime = units.HighPart;
    FileTimeToSystemTime(&now, localTime);
}

void GetSystemTimeTestable(SYSTEMTIME* systemTime)
{
    // In testing mode, system time is the same as testing local time, with no time-zone shift.
    if (g_TestingClock)
        GetLocalTimeTestable(systemTime);
    else
        GetSystemTime(systemTime);
}

void GetSystemTimeAsFileTimeTestable(FILETIME* fileTime)
{
    if (!g_TestingClock) {
        GetSystemTimeAsFileTime(fileTime);
        return;
    }
    SYSTEMTIME now;
    GetLocalTimeTestable(&now);
    SystemTimeToFileTime(&now, fileTime);
}

int64_t TimeTestable(int64_t* time)
{
    if (!g_TestingClock)
        return _time64(reinterpret_cast<__time64_t*>(time));
    std::tm start = {};
    start.tm_year = kTestingStart.wYear - 1900;
    start.tm_mon = kTestingStart.wMonth - 1;
    start.tm_mday = kTestingStart.wDay;
    start.tm_hour = kTestingStart.wHour;
    start.tm_min = kTestingStart.wMinute;
    start.tm_sec = kTestingStart.wSecond;
    start.tm_isdst = 0;
    // _mktime64 reads the start as local time and returns seconds since the epoch.
    int64_t converted = _mktime64(&start);
    // The testing milliseconds are added at 100 ns scale and the result is cut back to whole
    // seconds; for example, S seconds plus 2500 ms gives S+2.
    int64_t result = (converted * 10000000 + TestingMilliseconds() * 10000) / 10000000;
    if (time)
        *time = result;
    return result;
}

DWORD TimeGetTimeTestable()
{
    return g_TestingClock ? static_cast<DWORD>(TestingMilliseconds()) : timeGetTime();
}

BOOL QueryPerformanceCounterTestable(LARGE_INTEGER* count)
{
    if (!g_TestingClock)
        return QueryPerformanceCounter(count);
    // In testing mode the counter is in milliseconds, which matches the frequency of 1000 reported
    // below.
    count->QuadPart = TestingMilliseconds();
    return TRUE;
}

BOOL QueryPerformanceFrequencyTestable(LARGE_INTEGER* frequency)
{
    if (!g_TestingClock)
        return QueryPerformanceFrequency(frequency);
    frequency->QuadPart = 1000;
    return TRUE;
}
