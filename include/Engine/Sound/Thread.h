#pragma once
// The worker thread of a streaming object (the DirectShow player, the Ogg stream, the
// DirectSound stream). The thread lives as long as its owner but runs the owner's Run only
// after the owner first wakes it.
//
// Nobody suspends or kills the worker from outside: a thread stopped that way inside the
// decoder, DirectShow or the heap would leave their locks held. Instead the worker sleeps in
// WaitForWake while it has nothing to do and leaves Run as soon as WaitForWake or
// SleepUnlessEnding answer false; a worker that blocks in a call of its own waits on
// GetEndEvent() beside it. The owner wakes the worker to play and ends it with EndThread,
// which signals and joins, idle or busy. Every owner calls EndThread first in its destructor,
// while the members Run uses still exist.
//
//     class COggStream : public CThreadImpl<COggStream> {
//     public:
//         ~COggStream() { EndThread(); ... }
//         unsigned Run();   // the worker's loop
//     };

#include <windows.h>

class CThreadT {
public:
    CThreadT();
    virtual ~CThreadT();
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    virtual HANDLE GetHandle() { return m_Thread; }

    // Owner: the first wake starts Run, later ones end a WaitForWake. A wake that comes while
    // the worker is busy is kept, so the worker's next WaitForWake returns at once.
    void WakeThread();
    // Owner: asks Run to return and waits until the thread has ended. Called on the worker
    // itself it only asks. Later calls do nothing.
    void EndThread();

    // Worker: sleeps until woken; false when the owner is ending the thread.
    bool WaitForWake();
    // Worker: sleeps for the given milliseconds; false when the owner is ending the thread.
    bool SleepUnlessEnding(DWORD milliseconds);
    bool IsThreadEnding() const;
    // Signalled from the owner's EndThread on; for a worker that waits on handles of its own.
    HANDLE GetEndEvent() const { return m_EndEvent; }

protected:
    using Procedure = unsigned(__stdcall*)(void*);
    void StartThread(Procedure procedure, void* parameter);

private:
    HANDLE m_Thread = nullptr;
    unsigned m_ThreadId = 0;
    HANDLE m_WakeEvent = nullptr; // auto-reset: one wake per WaitForWake
    HANDLE m_EndEvent = nullptr;  // manual reset: stays set once ending
};

// Gives Owner a worker that runs Owner::Run() (returning the thread's exit code) once woken.
template <class Owner>
class CThreadImpl : public CThreadT {
public:
    CThreadImpl() { StartThread(&ThreadProc, this); }
    // Owners end the thread themselves; this only covers an owner whose constructor failed.
    ~CThreadImpl() override { EndThread(); }

private:
    static unsigned __stdcall ThreadProc(void* parameter)
    {
        auto* self = static_cast<CThreadImpl*>(parameter);
        if (!self->WaitForWake())
            return 0;
        return static_cast<Owner*>(self)->Run();
    }
};
