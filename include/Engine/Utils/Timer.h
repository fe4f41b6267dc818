#pragma once
// Clocks in seconds. GetGlobalTimer is the program-wide frame clock (advanced once per
// frame); local timers run on it with their own speed. In testing mode the frame clock
// advances by a fixed step per frame and every time source below follows it.

#include <windows.h>

#include <cstdint>
#include <ctime>

class CTimer {
public:
    virtual ~CTimer() = default;
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    virtual double GetDelta() { return 0; }
    virtual double GetAverageDelta() { return 0; }
    virtual void SetDelta(float) {}
    virtual void Pause() {}
    virtual void Resume() {}
};

class CQueryPerformanceTimer : public CTimer {
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float t) override;

private:
    int64_t Now() const;

    int64_t m_StartCount = 0;
    int64_t m_Frequency = 1;
    double m_InverseFrequency = 1;
    double m_Offset = 0;
};

class CMultimediaTimer : public CTimer {
public:
    CMultimediaTimer();
    void SetSpeed(float s) override;
    double GetTime() override;
    void SetTime(float t) override;

private:
    uint32_t Now() const;

    uint32_t m_Start = 0;
    uint32_t m_TimerPeriod = 1;
    float m_Offset = 0;
    float m_Speed = 1;
};

// The frame clock in testing mode: a fixed step per Update.
class CGlobalDebugTimer : public CTimer {
public:
    void SetSpeed(float s) override { m_Step = s; }
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(float t) override { m_Time = t; }
    double GetDelta() override { return m_Step; }

private:
    double m_Step = 0.01f;
    double m_Time = 0;
};

// The real frame clock over a raw clock T.
template <class T>
class CGlobalRealTimer : public CTimer {
public:
    CGlobalRealTimer() { m_LastBaseTime = m_Base.GetTime(); }

    void SetSpeed(float s) override { m_Speed = s; }
    double GetSpeed() override { return m_Speed; }
    void Update() override
    {
        if (m_Paused)
            return;
        double now = m_Base.GetTime();
        ++m_FrameCount;
        m_Delta = (now - m_LastBaseTime) * m_Speed;
        m_LastBaseTime = now;
        m_Total += m_Delta;
    }
    double GetTime() override { return m_Total; }
    void SetTime(float t) override
    {
        m_Total = t;
        m_AverageStart = t;
        m_Delta = 0;
        m_LastBaseTime = m_Base.GetTime();
        m_FrameCount = 0;
        m_PausedAt = 0;
    }
    double GetDelta() override { return m_Delta; }
    double GetAverageDelta() override
    {
        return m_FrameCount ? (m_Total - m_AverageStart) / m_FrameCount : 0;
    }
    void SetDelta(float d) override { m_Delta = d; }
    void Pause() override
    {
        m_Paused = true;
        m_Delta = 0;
        m_PausedAt = m_Base.GetTime();
    }
    // The paused span never enters the total, so the average needs no correction.
    void Resume() override
    {
        m_Paused = false;
        m_LastBaseTime = m_Base.GetTime();
    }

    T& Base() { return m_Base; }

private:
    double m_Speed = 1;
    double m_Total = 0;
    double m_LastBaseTime = 0;
    double m_Delta = 0;
    T m_Base;
    double m_PausedAt = 0;
    bool m_Paused = false;
    uint32_t m_FrameCount = 0;
    double m_AverageStart = 0;
};

class CLocalTimer : public CTimer {
public:
    CLocalTimer(float speed, double startTime, CTimer* base);
    void SetSpeed(float s) override;
    double GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(float t) override;
    double GetDelta() override { return m_Base->GetDelta() * m_Speed; }
    double GetAverageDelta() override { return m_Base->GetAverageDelta() * m_Speed; }

protected:
    CLocalTimer(CTimer* base);
    float m_Speed;
    double m_LocalTime;
    double m_LastBaseTime;
    CTimer* m_Base;
};

// A local timer whose speed change also applies to the span since its last reading.
class CAdjustableLocalTimer : public CLocalTimer {
public:
    explicit CAdjustableLocalTimer(CTimer* base) : CLocalTimer(base) {}
    void SetSpeed(float s) override { m_Speed = s; }
    double GetAverageDelta() override { return 0; }
    void AddTime(float seconds) { m_LocalTime += seconds; }
};

extern int g_TestingClock;

CTimer* GetGlobalTimer();
// Deletes the frame clock of the current mode and forgets it; the next GetGlobalTimer makes a
// new one. The application object does this when it is destroyed.
void DeleteGlobalTimer();

// Drop-ins for the Windows and C library time functions that follow the testing clock.
void GetLocalTimeTestable(SYSTEMTIME* localTime);
void GetSystemTimeTestable(SYSTEMTIME* systemTime);
void GetSystemTimeAsFileTimeTestable(FILETIME* fileTime);
int64_t TimeTestable(int64_t* time);
DWORD TimeGetTimeTestable();
BOOL QueryPerformanceCounterTestable(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequencyTestable(LARGE_INTEGER* frequency);
