#pragma once
// A desktop of the test's own, so window searches, broadcasts and the windows of started
// programs stay apart from the other tests sharing the display. Wine gives a desktop the size
// named for it under HKCU\Software\Wine\Explorer\Desktops.
//
// All window work of the test process happens on one thread of the desktop, which lives as
// long as the object: Wine gives each thread its own X connection, and threads that end and
// others that join after them have been seen to end the process on an X error. The desktop
// is a window on the shared screen until Wine's process that shows it ends, which the object
// waits for when it goes.

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CTestDesktop {
public:
    CTestDesktop(const std::string& name, int width, int height);
    ~CTestDesktop();
    CTestDesktop(const CTestDesktop&) = delete;
    CTestDesktop& operator=(const CTestDesktop&) = delete;

    // The name a child's STARTUPINFO lpDesktop takes.
    const std::string& Name() const { return m_Name; }

    // Runs the work on the desktop's thread and waits for it; false, with the work not run,
    // when the desktop could not be made or joined.
    bool Run(const std::function<void()>& work);

private:
    void ThreadMain();

    std::string m_Name;
    HDESK m_Desktop = nullptr;
    HANDLE m_DesktopProcess = nullptr; // Wine's process that shows the desktop
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Ready = false;  // the thread has joined the desktop, or failed to
    bool m_Joined = false;
    bool m_Stopping = false;
    const std::function<void()>* m_Work = nullptr; // waiting to run; null once done
    std::thread m_Thread;
};
