#pragma once
// A QPK pack file as a storage source: an index of named, typed members followed by their
// data. All integers are little-endian:
//   u32 index size, then the index: u16 count, count entries of
//     u16 name length, name, u16 type length, type, u64 offset of the member record;
//   member record at its offset: u32 size, then the data.
// A member opens under its name with a suffix chosen by its type ("GO" "+object", "C"
// "+camera", "L" "+light", "M" "+material", "Env" "+environment"; any other type none),
// compared exactly.

#include "Engine/Storage/Storage.h"

namespace Storage {

// A member read whole into memory.
class CQPKFile : public CMemoryFile {
public:
    CQPKFile(std::unique_ptr<uint8_t[]> bytes, uint32_t size);

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
};

class CQPKFileStorage : public IStorage {
public:
    struct CEntry {
        std::string name;
        std::string type;
        uint64_t offset;
    };

    CQPKFileStorage() = default;
    ~CQPKFileStorage() override;
    CQPKFileStorage(const CQPKFileStorage&) = delete;
    CQPKFileStorage& operator=(const CQPKFileStorage&) = delete;

    // Opens the pack through the parent and reads its index. A pack whose index or member
    // offsets do not fit in the file is refused whole (logged, closed again): false.
    bool OpenPack(IStorage* parent, const char* packName);

    // Reads the member anew on every call; a member whose size runs past the pack is
    // refused (logged) and gives null.
    IStorageFile* Open(const char* key) override;
    void Close(IStorageFile* file) override;
    bool Find(const char* pattern, NameList* list) override;

    static std::string MakeKey(const std::string& name, const std::string& type);

private:
    bool ReadIndex(const char* packName);
    void ClosePack();

    IStorageFile* m_Pack = nullptr;
    IStorage* m_Parent = nullptr;
    std::string m_PackName;
    std::map<std::string, CEntry> m_Index;
};

} // namespace Storage
