#pragma once
// Files of one folder on disk as a storage source.

#include "Engine/Storage/Storage.h"

#include <cstdio>

namespace Storage {

class CDiskFile : public IStorageFile {
public:
    explicit CDiskFile(FILE* stream) : m_Stream(stream) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    uint32_t Size() override;
    // A short read at the end of the file is not reported.
    void Read(void* destination, uint32_t n) override;
    uint32_t Tell() override;
    void Seek(uint32_t position) override;
    // Reads n bytes from the current position into a buffer of the file's own.
    const void* GetData(uint32_t n) override;
    void ReleaseData() override;

private:
    FILE* m_Stream;
    std::unique_ptr<uint8_t[]> m_Data;
};

class CDiskStorage : public IStorage {
public:
    // The folder, relative to the current directory unless absolute; a backslash is added
    // unless the path already ends with one.
    void SetPath(const std::string& path);
    const std::string& GetPath() const { return m_Path; }

    // Names may reach into sub-folders; one that would leave the folder (a parent part, a
    // drive, a stream, the root or a network share) is refused with a log line, as is its time.
    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Matches the names of the folder's entries, files and folders alike.
    bool Find(const char* pattern, NameList* list) override;
    int64_t GetModificationTime(const char* name) override;

private:
    std::string m_Path;
};

} // namespace Storage
