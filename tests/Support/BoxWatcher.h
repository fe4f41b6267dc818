#pragma once
// Watches for message boxes of this process (or of every process) while it lives: each one
// found is read (caption and text) and closed with OK, so code that shows a box can run
// unattended in a test.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CBoxWatcher {
public:
    struct CBox {
        std::string caption;
        std::string text;
    };

    enum EScope { kThisProcess, kEveryProcess };
    explicit CBoxWatcher(EScope scope = kThisProcess);
    ~CBoxWatcher();
    CBoxWatcher(const CBoxWatcher&) = delete;
    CBoxWatcher& operator=(const CBoxWatcher&) = delete;

    // The boxes closed so far, in the order they appeared.
    std::vector<CBox> Boxes();

private:
    void Watch();

    const EScope m_Scope;
    std::atomic<bool> m_Stop{false};
    std::mutex m_Mutex;
    std::vector<CBox> m_Boxes;
    std::thread m_Thread;
};
