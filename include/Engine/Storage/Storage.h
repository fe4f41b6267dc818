#pragma once
// Read-only virtual file system: sources of named files, the files they open, and the
// program-wide chain of sources through which every data file is opened.

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage {

// One open file with a current byte position. It belongs to the source that opened it,
// which alone closes it.
class IStorageFile {
public:
    virtual uint32_t Size() = 0;
    // Copies n bytes from the current position and advances past them. Callers size their
    // reads from Size and Tell; a memory file copies only what lies before its end.
    virtual void Read(void* destination, uint32_t n) = 0;
    virtual uint32_t Tell() = 0;
    // Sets the absolute position from the start of the file.
    virtual void Seek(uint32_t position) = 0;
    // The bytes from the current position on, valid until ReleaseData, the next GetData or
    // the close; the position does not move. n is how many bytes the caller will read.
    virtual const void* GetData(uint32_t n) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};

using NameList = std::vector<std::string>;

// The longest name or Find pattern a source accepts: nothing longer names a file (a path holds
// at most MAX_PATH characters with its terminator), and compiling a pattern of many thousand
// characters takes the C++ library minutes. Longer ones are refused with a log line.
constexpr size_t kMaxNameLength = MAX_PATH - 1;
// Whether the text is short enough for a name; logs the refusal of one that is not.
bool IsWithinNameLength(const char* text, const char* role);

// A source of named read-only files.
class IStorage {
public:
    // The named file, or null when this source has none. The file stays the source's.
    virtual IStorageFile* Open(const char* name) = 0;
    // Closes and destroys a file that this source opened; null is ignored.
    virtual void Close(IStorageFile* file) = 0;
    // Whether any name matches the whole pattern (ECMAScript, case ignored). With a list,
    // appends every matching name to it; without, stops at the first match. A pattern that
    // does not compile matches nothing.
    virtual bool Find(const char* pattern, NameList* list) = 0;
    // Seconds since 1970-01-01 UTC; 0 when the source cannot tell.
    virtual int64_t GetModificationTime(const char* name) { return 0; }
    virtual ~IStorage() = default;
};

// A file over bytes held in memory. Reads, seeks and hand-outs stop at the end.
class CMemoryFile : public IStorageFile {
public:
    uint32_t Size() override { return m_Size; }
    void Read(void* destination, uint32_t n) override;
    uint32_t Tell() override { return m_Position; }
    void Seek(uint32_t position) override;
    const void* GetData(uint32_t n) override { return m_Data + m_Position; }
    void ReleaseData() override {}

protected:
    CMemoryFile(const uint8_t* data, uint32_t size) : m_Data(data), m_Size(size) {}

private:
    const uint8_t* m_Data;
    uint32_t m_Size;
    uint32_t m_Position = 0;
};

// A locked RCDATA resource of a module.
class CResourceFile : public CMemoryFile {
public:
    CResourceFile(HGLOBAL resource, const void* data, uint32_t size);
    ~CResourceFile() override;

private:
    HGLOBAL m_Resource;
};

// Files from the RCDATA resources of a module (null: the program's own). Names are looked
// up without regard to case; Find lists the names of every resource type.
class CResourceStorage : public IStorage {
public:
    explicit CResourceStorage(HMODULE module = nullptr) : m_Module(module) {}

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    bool Find(const char* pattern, NameList* list) override;

private:
    void ListNames();

    HMODULE m_Module;
    NameList m_Names;
};

// A source made of other sources, asked in chain order. It does not own its members, and
// remembers which member opened each file it handed out.
class CMetaStorage : public IStorage {
public:
    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    bool Find(const char* pattern, NameList* list) override;
    int64_t GetModificationTime(const char* name) override;

    // Inserts the source at the front of the chain or appends it at the back.
    void AddStorage(IStorage* source, bool atFront);
    // Closes every file the source opened through the chain and takes it out of the chain.
    // The source itself stays its owner's.
    void RemoveStorage(IStorage* source);

private:
    std::vector<IStorage*> m_Chain;
    std::map<IStorageFile*, IStorage*> m_OpenFiles;
};

// The program-wide chain; its first member is the program's own resources.
class CMainStorage : public CMetaStorage {
public:
    CMainStorage();

    // The main storage, created on first use and destroyed at process exit.
    static CMainStorage* GetInstance();
    // Puts the given main storage in place of the current one, which is destroyed.
    static void SetInstance(std::unique_ptr<CMainStorage> storage);
    // The current main storage without creating one.
    static CMainStorage* PeekInstance();

private:
    CResourceStorage m_Resources;
};

} // namespace Storage
