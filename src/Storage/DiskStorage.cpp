#include "Engine/Storage/DiskStorage.h"
#include "NameMatcher.h"

#include "Engine/Utils/Log.h"

#include <sys/stat.h>

#include <algorithm>

namespace Storage {

namespace {

// Windows drops the trailing dots and blanks of a path part, so ".. " and "..." climb up as
// ".." does; a part of dots and blanks alone with two dots or more is taken as a climb.
bool ClimbsUp(const std::string& part)
{
    return part.find_first_not_of(". ") == std::string::npos && std::count(part.begin(), part.end(), '.') >= 2;
}

// Names come from scene files and effect scripts: one naming a drive, a stream, the root, a
// network share or a parent folder would read a file outside the source's folder.
bool StaysInFolder(const std::string& name)
{
    if (name.empty() || name.front() == '\\' || name.front() == '/' || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("\\/", start), name.size());
        if (ClimbsUp(name.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

bool IsNameOfThisFolder(const char* name)
{
    if (!IsWithinNameLength(name, "name"))
        return false;
    if (StaysInFolder(name))
        return true;
    LogPrint("Storage: the name \"%s\" leaves its folder and is refused\n", name);
    return false;
}

} // namespace

CDiskFile::~CDiskFile()
{
    std::fclose(m_Stream);
}

uint32_t CDiskFile::Size()
{
    int64_t position = _ftelli64(m_Stream);
    _fseeki64(m_Stream, 0, SEEK_END);
    int64_t size = _ftelli64(m_Stream);
    _fseeki64(m_Stream, position, SEEK_SET);
    return static_cast<uint32_t>(size);
}

void CDiskFile::Read(void* destination, uint32_t n)
{
    std::fread(destination, 1, n, m_Stream);
}

uint32_t CDiskFile::Tell()
{
    return static_cast<uint32_t>(_ftelli64(m_Stream));
}

void CDiskFile::Seek(uint32_t position)
{
    _fseeki64(m_Stream, position, SEEK_SET);
}

const void* CDiskFile::GetData(uint32_t n)
{
    m_Data.reset(new uint8_t[n]()); // zeros where the file ends before n bytes
    uint32_t position = Tell();
    Read(m_Data.get(), n);
    Seek(position);
    return m_Data.get();
}

void CDiskFile::ReleaseData()
{
    m_Data.reset();
}

void CDiskStorage::SetPath(const std::string& path)
{
    m_Path = path;
    if (m_Path.empty() || m_Path.back() != '\\')
        m_Path += '\\';
}

IStorageFile* CDiskStorage::Open(const char* name)
{
    if (!IsNameOfThisFolder(name))
        return nullptr;
    std::string path = m_Path + name;
    // A folder opens as a stream on some C runtimes; only regular files are files here.
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0 || !(info.st_mode & _S_IFREG))
        return nullptr;
    FILE* stream = std::fopen(path.c_str(), "rb");
    return stream ? new CDiskFile(stream) : nullptr;
}

void CDiskStorage::Close(IStorageFile* file)
{
    delete file;
}

bool CDiskStorage::Find(const char* pattern, NameList* list)
{
    CNameMatcher matcher(pattern, list);
    if (!matcher.IsValid())
        return false;
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA((m_Path + "*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return false;
    while (matcher.Offer(entry.cFileName) && FindNextFileA(listing, &entry)) {
    }
    FindClose(listing);
    return matcher.Found();
}

int64_t CDiskStorage::GetModificationTime(const char* name)
{
    if (!IsNameOfThisFolder(name))
        return 0;
    struct _stat64 info;
    if (_stat64((m_Path + name).c_str(), &info) != 0)
        return 0;
    return info.st_mtime;
}

} // namespace Storage
