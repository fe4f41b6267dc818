/*
 * A thread started at construction polls every 10 ms for visible dialog-class windows, stores each
 * one's caption and text under the mutex and posts OK to it. Boxes() copies that list, and
 * destruction stops and joins the thread.
 */
#include "BoxWatcher.h"

#include "ChildProcess.h"

#include <algorithm>

namespace {

// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

std::string WindowText(HWND window)
{
    char text[4096] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

} // namespace

// m_Thread is declared last, so the mutex and the list exist before Watch starts running.
CBoxWatcher::CBoxWatcher(EScope scope) : m_Scope(scope), m_Thread([this] { Watch(); }) {}

CBoxWatcher::~CBoxWatcher()
{
    m_Stop = true;
    m_Thread.join();
}

std::vector<CBoxWatcher::CBox> CBoxWatcher::Boxes()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Boxes;
}

void CBoxWatcher::Watch()
{
    std::vector<HWND> closed;
    while (!m_Stop) {
        for (HWND box : FindTopLevelWindows(m_Scope == kThisProcess ? GetCurrentProcessId() : 0, "#32770")) {
            // A box stays listed until the posted OK closes it, so handles already read are
            // skipped.
            if (!IsWindowVisible(box) || std::find(closed.begin(), closed.end(), box) != closed.end())
                continue;
            closed.push_back(box);
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Boxes.push_back({WindowText(box), WindowText(GetDlgItem(box, kMessageBoxTextId))});
            }
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        Sleep(10);
    }
}
