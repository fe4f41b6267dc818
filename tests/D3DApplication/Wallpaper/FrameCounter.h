#pragma once
// The count of frames a wallpaper test program rendered, shared through a named mapping that
// carries the program's process id: the test sees rendering start, stop and resume without
// reading the screen (the picture of a child window does not reach a screen read under Wine).
#include <windows.h>

#include <string>

inline std::string FrameCounterName(DWORD processId) { return "LirabelleWallpaperFrames-" + std::to_string(processId); }

class CFrameCounter {
public:
    // The program's own counter (created), or another process's (opened; none until it exists).
    explicit CFrameCounter(DWORD processId = GetCurrentProcessId())
    {
        const std::string name = FrameCounterName(processId);
        m_Mapping = processId == GetCurrentProcessId()
                        ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG),
                                             name.c_str())
                        : OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
        if (m_Mapping)
            m_Count = static_cast<volatile LONG*>(MapViewOfFile(
                m_Mapping, processId == GetCurrentProcessId() ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, sizeof(LONG)));
    }
    ~CFrameCounter()
    {
        if (m_Count)
            UnmapViewOfFile(const_cast<LONG*>(m_Count));
        if (m_Mapping)
            CloseHandle(m_Mapping);
    }
    CFrameCounter(const CFrameCounter&) = delete;
    CFrameCounter& operator=(const CFrameCounter&) = delete;

    bool Exists() const { return m_Count != nullptr; }
    void Add()
    {
        if (m_Count)
            InterlockedIncrement(m_Count);
    }
    LONG Count() const { return m_Count ? *m_Count : -1; }

private:
    HANDLE m_Mapping = nullptr;
    volatile LONG* m_Count = nullptr;
};
