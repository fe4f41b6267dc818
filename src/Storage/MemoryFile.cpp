/*
 * Reads and seeks over bytes in memory, clamped at their end: reading 10 bytes with 4 left copies
 * 4.
 */
#include "Engine/Storage/Storage.h"

#include <algorithm>
#include <cstring>

namespace Storage {

void CMemoryFile::Read(void* destination, uint32_t n)
{
    uint32_t count = std::min(n, m_Size - m_Position);
    std::memcpy(destination, m_Data + m_Position, count);
    m_Position += count;
}

void CMemoryFile::Seek(uint32_t position)
{
    m_Position = std::min(position, m_Size);
}

} // namespace Storage
