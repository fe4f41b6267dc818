#include "Engine/Storage/StorageFileInputStream.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kBufferAlignment = 32;

} // namespace

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_File(file), m_InPlace(dynamic_cast<Storage::CMemoryFile*>(file) != nullptr), m_Remaining(file->Size())
{
    if (m_InPlace)
        return;
    // No block is larger than the file: a small file gets a small buffer, not 10 MiB of fresh
    // pages that are zeroed and never read.
    const size_t bufferSize = std::max<uint32_t>(std::min(kBlockSize, m_Remaining), 1);
    m_Buffer = static_cast<uint8_t*>(_aligned_malloc(bufferSize, kBufferAlignment));
    if (!m_Buffer)
        throw std::bad_alloc();
    std::memset(m_Buffer, 0, bufferSize);
}

StorageFileInputStream::~StorageFileInputStream()
{
    _aligned_free(m_Buffer);
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    if (m_Remaining == 0)
        return false;
    uint32_t n = std::min(kBlockSize, m_Remaining);
    *data = NextBlock(n);
    if (n == 0) { // a memory file that was not at its start when the stream began
        m_Remaining = 0;
        return false;
    }
    *size = static_cast<int>(n);
    m_Position += n;
    m_Remaining -= n;
    m_LastBlockSize = n;
    return true;
}

const void* StorageFileInputStream::NextBlock(uint32_t& n)
{
    if (!m_InPlace) {
        m_File->Read(m_Buffer, n);
        return m_Buffer;
    }
    // A memory file's bytes stay put until it closes: hand them out where they are, never
    // past its end, and move the file on as a read would.
    const uint32_t position = m_File->Tell();
    n = std::min(n, m_File->Size() - position);
    const void* block = m_File->GetData(n);
    m_File->Seek(position + n);
    return block;
}

void StorageFileInputStream::BackUp(int count)
{
    const uint32_t n = std::min(static_cast<uint32_t>(std::max(count, 0)), m_LastBlockSize);
    m_File->Seek(m_File->Tell() - n);
    m_Position -= n;
    m_Remaining += n;
    m_LastBlockSize -= n;
}

bool StorageFileInputStream::Skip(int count)
{
    if (count < 0)
        return false;
    const uint32_t n = std::min(static_cast<uint32_t>(count), m_Remaining);
    m_File->Seek(m_File->Tell() + n);
    m_Position += n;
    m_Remaining -= n;
    m_LastBlockSize = 0;
    return n == static_cast<uint32_t>(count);
}
