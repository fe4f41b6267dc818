#pragma once
// A folder of the test's own under the temporary folder, removed with its files afterwards.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

class CTempFolder {
public:
    explicit CTempFolder(const std::string& name)
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        m_Path = std::string(temp) + "LirabelleTests-" + name;
        Remove();
        std::filesystem::create_directories(m_Path);
    }
    ~CTempFolder() { Remove(); }

    // The folder's path with a trailing backslash.
    std::string Path() const { return m_Path + "\\"; }
    std::string Path(const std::string& file) const { return Path() + file; }

    // Writes the bytes unchanged (binary), creating the subfolders the file name holds.
    std::string Write(const std::string& file, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(file)).parent_path());
        std::ofstream(Path(file), std::ios::binary) << bytes;
        return Path(file);
    }

private:
    void Remove() const
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }

    std::string m_Path;
};
