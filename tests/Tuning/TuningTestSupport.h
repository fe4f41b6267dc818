#pragma once
// Helpers of the tuning tests: the Cyrillic code page the diagnostics are written in and a
// tree built from parameter lines; CLogWatch shows what the program log received.

#include "LogWatch.h"

#include "Engine/Tuning/TuningControl.h"

#include <windows.h>

#include <string>
#include <vector>

// A UTF-8 text in code page 1251, as the diagnostics reach the log.
inline std::string Cp1251(const std::string& utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                    static_cast<int>(wide.size())));
    std::string bytes(wide.size() * 2, '\0');
    bytes.resize(WideCharToMultiByte(1251, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                                     static_cast<int>(bytes.size()), nullptr, nullptr));
    return bytes;
}

// Parses each line with the given load mode; false when any line failed.
inline bool ParseLines(TuningControl& control, const std::vector<std::string>& lines, int loadMode = 1)
{
    bool ok = true;
    for (const std::string& line : lines)
        ok = control.GetLoader().ParseLine(line, loadMode) && ok;
    return ok;
}

inline TuningControl::CLeaf* FindLeaf(TuningControl& control, const std::string& name)
{
    return control.GetRoot().FindLeafByPath(TuningControl::SplitName(name));
}

inline TuningControl::CBranch* FindBranch(TuningControl& control, const std::string& name)
{
    return control.GetRoot().FindBranchByPath(TuningControl::SplitName(name));
}

// A temporary folder of the test's own, emptied when the test ends.
class CScratchFolder {
public:
    explicit CScratchFolder(const std::string& name)
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        m_Path = std::string(temp) + name;
        Remove();
        CreateDirectoryA(m_Path.c_str(), nullptr);
    }
    ~CScratchFolder() { Remove(); }
    std::string File(const std::string& name) const { return m_Path + "\\" + name; }

private:
    void Remove()
    {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((m_Path + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string path = m_Path + "\\" + data.cFileName;
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryA(path.c_str());
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        RemoveDirectoryA(m_Path.c_str());
    }

    std::string m_Path;
};
