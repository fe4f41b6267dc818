#pragma once
// Real folders and files for tests that read through the storage.

#include "Engine/Storage/Storage.h"

#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the current directory, removed again with everything in it.
class CTestFolder {
public:
    explicit CTestFolder(const std::string& name) : m_Path(std::filesystem::current_path() / name)
    {
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path);
    }
    ~CTestFolder() { std::filesystem::remove_all(m_Path); }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_Path / name, std::ios::binary) << bytes;
    }
    void MakeFolder(const std::string& name) const { std::filesystem::create_directories(m_Path / name); }
    std::string Path() const { return m_Path.string(); }

private:
    std::filesystem::path m_Path;
};

// The file's bytes from its current position to its end.
inline std::string ReadRest(Storage::IStorageFile* file)
{
    std::string bytes(file->Size() - file->Tell(), '\0');
    file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}
