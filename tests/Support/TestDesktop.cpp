/*
 * Makes a Wine desktop of a given size and a thread joined to it, to which Run hands work one
 * piece at a time. The constructor blocks until the thread has joined or failed. Run and the
 * thread then trade a single pointer in m_Work under m_Mutex, waking each other through m_Changed.
 * The destructor sets m_Stopping, joins the thread and waits for Wine's desktop process to end.
 */
#include "TestDesktop.h"

#include "ChildProcess.h"

CTestDesktop::CTestDesktop(const std::string& name, int width, int height) : m_Name(name)
{
    // Width 800 and height 600 give "800x600", which is registered under the desktop's name before
    // the desktop is made.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Explorer\\Desktops", 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(size.c_str()),
                       static_cast<DWORD>(size.size() + 1));
        RegCloseKey(key);
    }
    m_Desktop = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    m_Thread = std::thread(&CTestDesktop::ThreadMain, this);
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Returns only once ThreadMain has set m_Ready, so Run never sees m_Joined undecided.
    m_Changed.wait(lock, [this] { return m_Ready; });
}

CTestDesktop::~CTestDesktop()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
    if (m_Desktop)
        CloseDesktop(m_Desktop);
    if (m_DesktopProcess) {
        // Waits at most ten seconds, so a desktop process that lingers cannot hold up the test
        // forever.
        WaitForSingleObject(m_DesktopProcess, 10000);
        CloseHandle(m_DesktopProcess);
    }
}

bool CTestDesktop::Run(const std::function<void()>& work)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Joined)
        return false;
    m_Work = &work;
    m_Changed.notify_all();
    // Waits until the thread has cleared m_Work, so the caller's function is never used after Run
    // returns.
    m_Changed.wait(lock, [this] { return m_Work == nullptr; });
    return true;
}

void CTestDesktop::ThreadMain()
{
    // Wine closes a thread's desktop handle when the thread ends: the thread opens its own.
    HDESK desktop = m_Desktop ? OpenDesktopA(m_Name.c_str(), 0, FALSE, GENERIC_ALL) : nullptr;
    const bool joined = desktop && SetThreadDesktop(desktop);
    if (joined) {
        // Asking for the desktop window starts Wine's process for the desktop; windows are
        // made once it has made the desktop's X window.
        const HWND desktopWindow = GetDesktopWindow();
        WaitFor([desktopWindow] { return GetPropW(desktopWindow, L"__wine_x11_whole_window") != nullptr; });
        DWORD processId = 0;
        GetWindowThreadProcessId(desktopWindow, &processId);
        m_DesktopProcess = OpenProcess(SYNCHRONIZE, FALSE, processId);
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Joined = joined;
    m_Ready = true;
    m_Changed.notify_all();
    for (;;) {
        m_Changed.wait(lock, [this] { return m_Stopping || m_Work; });
        if (m_Stopping)
            return;
        lock.unlock();
        (*m_Work)();
        lock.lock();
        m_Work = nullptr;
        m_Changed.notify_all();
    }
}
