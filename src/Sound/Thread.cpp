/*
 * Wraps one worker thread and two events: an auto-reset wake event, where each SetEvent releases
 * one wait, and a manual-reset end event, which stays set once set. The owner starts the thread,
 * wakes it and ends it. The thread's procedure loops on WaitForWake or SleepUnlessEnding and stops
 * once either answers false.
 */
#include "Engine/Sound/Thread.h"

#include "Engine/Utils/Log.h"

#include <process.h>

#include <cerrno>

CThreadT::CThreadT()
    : m_WakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_EndEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
    if (!m_WakeEvent || !m_EndEvent)
        LogPrint("CThreadT: CreateEvent FAILED: %lu\n", GetLastError());
}

// CThreadImpl has joined the thread by now.
CThreadT::~CThreadT()
{
    for (HANDLE handle : {m_Thread, m_WakeEvent, m_EndEvent})
        if (handle)
            CloseHandle(handle);
}

void CThreadT::StartThread(Procedure procedure, void* parameter)
{
    if (!m_WakeEvent || !m_EndEvent)
        return;
    m_Thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, procedure, parameter, 0, &m_ThreadId));
    if (!m_Thread)
        LogPrint("CThreadT: _beginthreadex FAILED: %d\n", errno);
}

void CThreadT::WakeThread()
{
    if (m_WakeEvent)
        SetEvent(m_WakeEvent);
}

void CThreadT::EndThread()
{
    if (m_EndEvent)
        SetEvent(m_EndEvent);
    // A thread waiting on its own handle would never return, so a thread that ends itself only
    // sets the event.
    if (m_Thread && GetCurrentThreadId() != m_ThreadId)
        WaitForSingleObject(m_Thread, INFINITE);
}

bool CThreadT::WaitForWake()
{
    if (!m_WakeEvent || !m_EndEvent)
        return false;
    // The end event comes first, so an owner that wakes and ends at once gets its end.
    HANDLE handles[] = {m_EndEvent, m_WakeEvent};
    return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

bool CThreadT::SleepUnlessEnding(DWORD milliseconds)
{
    // True only when the whole time passed with the end event still unset.
    return m_EndEvent && WaitForSingleObject(m_EndEvent, milliseconds) == WAIT_TIMEOUT;
}

bool CThreadT::IsThreadEnding() const { return !m_EndEvent || WaitForSingleObject(m_EndEvent, 0) == WAIT_OBJECT_0; }
