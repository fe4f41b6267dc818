/*
 * Serves the members of a pack file, read through a parent storage, as files in memory. OpenPack
 * opens the pack and reads its index: a 4-byte size, then a 2-byte entry count, then for each
 * entry a name, a type and an offset, all little-endian, with each text led by a 2-byte length.
 * Entries are keyed by name plus a suffix for their type, so members of different kinds can share
 * a name. Open seeks to a member's offset, reads its 4-byte size and copies that many bytes into a
 * CQPKFile that owns them.
 */
#include "Engine/Storage/QPKFileStorage.h"
#include "Engine/Utils/Log.h"
#include "NameMatcher.h"

#include <cstring>

namespace Storage {

namespace {

// Reads little-endian fields from a block, refusing any field that runs past its end.
class CFieldReader {
public:
    CFieldReader(const uint8_t* data, size_t size) : m_Data(data), m_Left(size) {}

    template <typename T>
    bool Number(T& value)
    {
        if (m_Left < sizeof(T))
            return false;
        value = 0;
        // Built from the lowest byte up, so the result is little-endian on any host: bytes 0x10
        // 0x02 give 0x0210.
        for (size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(m_Data[i]) << (8 * i);
        Advance(sizeof(T));
        return true;
    }

    bool Text(std::string& value)
    {
        uint16_t length;
        // The length comes first and must fit in what is left, so a text never reaches past the
        // block.
        if (!Number(length) || m_Left < length)
            return false;
        value.assign(reinterpret_cast<const char*>(m_Data), length);
        Advance(length);
        return true;
    }

private:
    void Advance(size_t n)
    {
        m_Data += n;
        m_Left -= n;
    }

    const uint8_t* m_Data;
    size_t m_Left;
};

constexpr uint32_t kSizeFieldBytes = 4;

uint32_t ReadSizeField(IStorageFile* file)
{
    uint8_t bytes[kSizeFieldBytes] = {}; // a read cut short leaves the rest zero
    file->Read(bytes, kSizeFieldBytes);
    uint32_t size = 0;
    CFieldReader(bytes, kSizeFieldBytes).Number(size);
    return size;
}

// Whether a member record's size field lies inside a pack of packSize bytes; logs it when not.
bool RecordStartsInside(const char* packName, const std::string& name, uint64_t offset, uint32_t packSize)
{
    // Tests packSize >= 4 first so that packSize - 4 cannot wrap; in a 100-byte pack, a record may
    // start at offset 96 at most.
    if (packSize >= kSizeFieldBytes && offset <= packSize - kSizeFieldBytes)
        return true;
    LogPrint("QPK pack %s: member %s at offset %llu lies outside the pack\n", packName, name.c_str(),
             static_cast<unsigned long long>(offset));
    return false;
}

} // namespace

CQPKFile::CQPKFile(std::unique_ptr<uint8_t[]> bytes, uint32_t size)
    : CMemoryFile(bytes.get(), size), m_Bytes(std::move(bytes))
{
}

CQPKFileStorage::~CQPKFileStorage()
{
    ClosePack();
}

std::string CQPKFileStorage::MakeKey(const std::string& name, const std::string& type)
{
    static const std::pair<const char*, const char*> kSuffixes[] = {
        {"GO", "+object"}, {"C", "+camera"}, {"L", "+light"}, {"M", "+material"}, {"Env", "+environment"},
    };
    for (const auto& [kind, suffix] : kSuffixes)
        if (type == kind)
            return name + suffix;
    return name;
}

void CQPKFileStorage::ClosePack()
{
    if (m_Pack && m_Parent)
        m_Parent->Close(m_Pack);
    m_Pack = nullptr;
    m_Index.clear();
}

bool CQPKFileStorage::OpenPack(IStorage* parent, const char* packName)
{
    ClosePack();
    // Kept so that ClosePack can hand the pack back to its parent and Open can log the pack by
    // name.
    m_Parent = parent;
    m_PackName = packName;
    m_Pack = parent->Open(packName);
    if (!m_Pack)
        return false;
    if (ReadIndex(packName))
        return true;
    ClosePack();
    return false;
}

bool CQPKFileStorage::ReadIndex(const char* packName)
{
    const uint32_t packSize = m_Pack->Size();
    if (packSize < kSizeFieldBytes) {
        LogPrint("QPK pack %s: too short for an index (%u bytes)\n", packName, packSize);
        return false;
    }
    const uint32_t indexSize = ReadSizeField(m_Pack);
    // Measured against what follows the size field, so an index claimed larger than the pack is
    // refused before anything is allocated.
    if (indexSize > packSize - kSizeFieldBytes) {
        LogPrint("QPK pack %s: index of %u bytes runs past the end of the pack (%u bytes)\n", packName,
                 indexSize, packSize);
        return false;
    }
    std::unique_ptr<uint8_t[]> index(new uint8_t[indexSize]);
    m_Pack->Read(index.get(), indexSize);

    CFieldReader reader(index.get(), indexSize);
    uint16_t count;
    if (!reader.Number(count)) {
        LogPrint("QPK pack %s: index too short for its entry count\n", packName);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        CEntry entry;
        if (!reader.Text(entry.name) || !reader.Text(entry.type) || !reader.Number(entry.offset)) {
            LogPrint("QPK pack %s: index entry %u runs past the index\n", packName, i);
            return false;
        }
        if (!RecordStartsInside(packName, entry.name, entry.offset, packSize))
            return false;
        std::string key = MakeKey(entry.name, entry.type);
        // A later entry with the same key replaces an earlier one.
        m_Index[key] = std::move(entry);
    }
    return true;
}

IStorageFile* CQPKFileStorage::Open(const char* key)
{
    auto found = m_Index.find(key);
    if (!m_Pack || found == m_Index.end())
        return nullptr;
    // The pack may have shrunk since its index was read: bound the record by its size now.
    const uint32_t packSize = m_Pack->Size();
    if (!RecordStartsInside(m_PackName.c_str(), found->second.name, found->second.offset, packSize))
        return nullptr;
    const uint32_t recordOffset = static_cast<uint32_t>(found->second.offset);
    // Cannot wrap, since RecordStartsInside held, so recordOffset + 4 <= packSize; a record at 96
    // in a 100-byte pack has 0 bytes available.
    const uint32_t available = packSize - recordOffset - kSizeFieldBytes;
    m_Pack->Seek(recordOffset);
    const uint32_t size = ReadSizeField(m_Pack);
    if (size > available) {
        LogPrint("QPK pack %s: member %s of %u bytes runs past the end of the pack\n", m_PackName.c_str(), key,
                 size);
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    m_Pack->Read(bytes.get(), size);
    // The CQPKFile owns its copy of the bytes, and Close deletes it.
    return new CQPKFile(std::move(bytes), size);
}

void CQPKFileStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CQPKFileStorage::Find(const char* pattern, NameList* list)
{
    return FindNames(pattern, list, m_Index, [](const auto& entry) -> const std::string& { return entry.first; });
}

} // namespace Storage
