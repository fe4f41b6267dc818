/*
 * Chains storage sources so that one lookup tries each in turn; earlier sources win, and
 * AddStorage can put a new one first. Open records which source opened each file, so Close goes
 * back to that source, and RemoveStorage closes a source's open files before dropping it.
 * CMainStorage is such a chain, beginning with its m_Resources source, and is held as one
 * process-wide instance created on first GetInstance.
 */
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Storage/Storage.h"

#include <algorithm>

namespace Storage {

IStorageFile* CMetaStorage::Open(const char* name)
{
    for (IStorage* source : m_Chain) {
        if (IStorageFile* file = source->Open(name)) {
            m_OpenFiles[file] = source;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::Close(IStorageFile* file)
{
    auto entry = m_OpenFiles.find(file);
    if (entry == m_OpenFiles.end())
        return;
    IStorage* owner = entry->second;
    m_OpenFiles.erase(entry);
    owner->Close(file);
}

bool CMetaStorage::Find(const char* pattern, NameList* list)
{
    bool found = false;
    for (IStorage* source : m_Chain)
        found = source->Find(pattern, list) || found;
    return found;
}

int64_t CMetaStorage::GetModificationTime(const char* name)
{
    // A time of zero means not found, so the next source is tried.
    for (IStorage* source : m_Chain)
        if (int64_t time = source->GetModificationTime(name))
            return time;
    return 0;
}

void CMetaStorage::AddStorage(IStorage* source, bool atFront)
{
    m_Chain.insert(atFront ? m_Chain.begin() : m_Chain.end(), source);
}

void CMetaStorage::RemoveStorage(IStorage* source)
{
    for (auto entry = m_OpenFiles.begin(); entry != m_OpenFiles.end();) {
        if (entry->second == source) {
            source->Close(entry->first);
            entry = m_OpenFiles.erase(entry);
        } else {
            ++entry;
        }
    }
    auto member = std::find(m_Chain.begin(), m_Chain.end(), source);
    if (member != m_Chain.end())
        m_Chain.erase(member);
}

CMainStorage::CMainStorage()
{
    AddStorage(&m_Resources, false);
}

namespace {

LIRABELLE_GLOBAL(kGlobalRowMainStorage) std::unique_ptr<CMainStorage> g_MainStorage;

} // namespace

CMainStorage* CMainStorage::GetInstance()
{
    if (!g_MainStorage)
        g_MainStorage = std::make_unique<CMainStorage>();
    return g_MainStorage.get();
}

void CMainStorage::SetInstance(std::unique_ptr<CMainStorage> storage)
{
    g_MainStorage = std::move(storage);
}

CMainStorage* CMainStorage::PeekInstance()
{
    return g_MainStorage.get();
}

} // namespace Storage
