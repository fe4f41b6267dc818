/*
 * Serves a module's RCDATA resources as files in memory: Open finds, loads and locks one resource
 * and wraps its bytes. Find gathers the names of resources of every type once and matches the
 * pattern against them.
 */
#include "Engine/Storage/Storage.h"
#include "NameMatcher.h"

namespace Storage {

CResourceFile::CResourceFile(HGLOBAL resource, const void* data, uint32_t size)
    : CMemoryFile(static_cast<const uint8_t*>(data), size), m_Resource(resource)
{
}

CResourceFile::~CResourceFile()
{
    FreeResource(m_Resource);
}

IStorageFile* CResourceStorage::Open(const char* name)
{
    HRSRC info = FindResourceA(m_Module, name, RT_RCDATA);
    if (!info)
        return nullptr;
    HGLOBAL resource = LoadResource(m_Module, info);
    const void* data = resource ? LockResource(resource) : nullptr;
    if (!data)
        return nullptr;
    return new CResourceFile(resource, data, SizeofResource(m_Module, info));
}

void CResourceStorage::Close(IStorageFile* file)
{
    delete file;
}

namespace {

std::string ResourceName(LPCSTR name)
{
    // A resource named by a number carries it in the pointer itself, so it is written in decimal:
    // 101 becomes "101".
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

BOOL CALLBACK AddResourceName(HMODULE, LPCSTR, LPSTR name, LONG_PTR names)
{
    reinterpret_cast<NameList*>(names)->push_back(ResourceName(name));
    return TRUE;
}

BOOL CALLBACK AddNamesOfType(HMODULE module, LPSTR type, LONG_PTR names)
{
    EnumResourceNamesA(module, type, AddResourceName, names);
    return TRUE;
}

} // namespace

void CResourceStorage::ListNames()
{
    // The names are gathered once and kept; a module with no resources is enumerated again on each
    // call.
    if (m_Names.empty())
        EnumResourceTypesA(m_Module, AddNamesOfType, reinterpret_cast<LONG_PTR>(&m_Names));
}

bool CResourceStorage::Find(const char* pattern, NameList* list)
{
    ListNames();
    return FindNames(pattern, list, m_Names);
}

} // namespace Storage
