/*
 * Packs many small vertex or index buffers into a few shared Direct3D 9 buffers. Each
 * CManagedBuffer keeps its own 16-byte-aligned system-memory copy. CreateManagedBuffer hands it to
 * Place, which appends it to a TBufferInfo record with the same format, usage and pool that still
 * has room, or else opens a new record. UpdateManagedBuffers grows a record's device buffer once
 * the record outgrows it, then copies changed entries in and gives each its offset. ReleaseBuffer
 * and OnLostDevice drop the device buffers so that the next update rebuilds them.
 */
#include "Engine/Graphics/BufferManager.h"

#include "Engine/Graphics/DeviceStateManager.h"
#include "Engine/Graphics/DeviceUtilities.h"
#include "Engine/Utils/DxErr.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <new>

LIRABELLE_GLOBAL(kGlobalRowVertexBufferPool) CVertexBufferManager::CHolder g_VertexBufferPoolHolder;
LIRABELLE_GLOBAL(kGlobalRowIndexBufferPool) CIndexBufferManager::CHolder g_IndexBufferPoolHolder;

namespace {

// Alignment of each managed buffer's system-memory copy.
constexpr size_t kDataAlignment = 16;

// What differs between the vertex and the index pool: creation, counters and the name in
// the failure message.
HRESULT CreatePooledBuffer(UINT length, DWORD usage, unsigned long fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer)
{
    return DeviceStateManager::GetInstance()->CreateVertexBuffer(length, usage, fvf, pool, buffer);
}

HRESULT CreatePooledBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer)
{
    return DeviceStateManager::GetInstance()->CreateIndexBuffer(length, usage, format, pool, buffer);
}

void ReleasePooledMemory(IDirect3DVertexBuffer9*, uint32_t bytes)
{
    DeviceStateManager::GetInstance()->ReleaseVertexBufferMemory(bytes);
}

void ReleasePooledMemory(IDirect3DIndexBuffer9*, uint32_t bytes)
{
    DeviceStateManager::GetInstance()->ReleaseIndexBufferMemory(bytes);
}

uint32_t ElementSizeOf(unsigned long fvf)
{
    return D3DXGetFVFVertexSize(fvf);
}

uint32_t ElementSizeOf(D3DFORMAT format)
{
    return GetIndexSize(format);
}

const char* UpdateFunctionName(IDirect3DVertexBuffer9*)
{
    // Names the vertex pool in the message logged when buffer creation fails.
    return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
           "UpdateManagedBuffers";
}

const char* UpdateFunctionName(IDirect3DIndexBuffer9*)
{
    return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
           "UpdateManagedBuffers";
}

} // namespace

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
void CManagedBuffer<Buffer, Format, MaxElements, Step>::CAlignedFree::operator()(uint8_t* data) const
{
    _aligned_free(data);
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
CManagedBuffer<Buffer, Format, MaxElements, Step>::CManagedBuffer(Manager* manager, uint32_t size, Format format,
                                                                  uint32_t usage, D3DPOOL pool, bool dedicated,
                                                                  const char* name)
    : m_Data(static_cast<uint8_t*>(_aligned_malloc(std::max<size_t>(size, 1), kDataAlignment))),
      m_Size(size),
      m_Manager(manager),
      m_Dedicated(dedicated),
      m_Format(format),
      m_Usage(usage),
      m_Pool(pool),
      m_ElementSize(Manager::ElementSize(format)),
      m_ElementCount(m_ElementSize ? size / m_ElementSize : 0),
      m_Name(name ? name : "")
{
    // Allocation failure is reported as std::bad_alloc, the same way operator new reports it.
    if (!m_Data)
        throw std::bad_alloc();
    std::memset(m_Data.get(), 0, size);
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
uint32_t CBufferManager<Buffer, Format, MaxElements, Step>::ElementSize(Format format)
{
    return ElementSizeOf(format);
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
std::shared_ptr<CManagedBuffer<Buffer, Format, MaxElements, Step>>
CBufferManager<Buffer, Format, MaxElements, Step>::CreateManagedBuffer(uint32_t size, Format format, uint32_t usage,
                                                                       D3DPOOL pool, bool dedicated, const char* name)
{
    const D3DCAPS9& caps = DeviceStateManager::GetInstance()->GetDeviceCaps();
    // Without stream offsets a draw cannot start partway into a shared buffer, so every buffer
    // gets its own record.
    if (!(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        dedicated = true;
    auto managed = std::make_shared<ManagedBuffer>(this, size, format, usage, pool, dedicated, name);
    Place(managed);
    return managed;
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
void CBufferManager<Buffer, Format, MaxElements, Step>::Place(const std::shared_ptr<ManagedBuffer>& managed)
{
    std::shared_ptr<TBufferInfo> record;
    // Dedicated buffers skip the search and always open a new record.
    if (!managed->m_Dedicated) {
        for (const std::shared_ptr<TBufferInfo>& candidate : m_Records) {
            if (candidate->m_Format == managed->m_Format && candidate->m_Usage == managed->m_Usage &&
                candidate->m_Pool == managed->m_Pool &&
                uint64_t(candidate->m_ElementCount) + managed->m_ElementCount <= MaxElements) {
                record = candidate;
                break;
            }
        }
    }
    if (!record) {
        record = std::make_shared<TBufferInfo>();
        record->m_Usage = managed->m_Usage;
        record->m_Pool = managed->m_Pool;
        record->m_Format = managed->m_Format;
        record->m_ElementSize = managed->m_ElementSize;
        m_Records.push_back(record);
    }
    // Only the totals grow here. The device buffer is resized later, when UpdateManagedBuffers
    // sees m_Size exceed m_Capacity.
    record->m_Size += managed->m_Size;
    record->m_ElementCount += managed->m_ElementCount;
    record->m_Entries.push_back(managed);
    managed->m_Record = record;
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
void CBufferManager<Buffer, Format, MaxElements, Step>::OnLostDevice()
{
    // Each record's entries are marked not uploaded, so every record is recreated and refilled on
    // its next update.
    for (const std::shared_ptr<TBufferInfo>& record : m_Records)
        record->ReleaseBuffer();
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
CBufferManager<Buffer, Format, MaxElements, Step>::TBufferInfo::~TBufferInfo()
{
    if (m_Buffer)
        m_Buffer->Release();
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
void CBufferManager<Buffer, Format, MaxElements, Step>::TBufferInfo::ReleaseBuffer()
{
    // Returns the byte count to the state manager's tally before the buffer is released.
    if (m_Capacity)
        ReleasePooledMemory(m_Buffer, m_Capacity);
    m_Capacity = 0;
    if (m_Buffer) {
        m_Buffer->Release();
        m_Buffer = nullptr;
    }
    // Entries that are still alive lose their buffer pointer and must be uploaded again.
    for (const std::weak_ptr<ManagedBuffer>& weak : m_Entries) {
        if (std::shared_ptr<ManagedBuffer> entry = weak.lock()) {
            entry->m_Uploaded = false;
            entry->m_Buffer = nullptr;
        }
    }
}

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
void CBufferManager<Buffer, Format, MaxElements, Step>::TBufferInfo::UpdateManagedBuffers()
{
    bool fresh = false;
    if (m_Size > m_Capacity) {
        ReleaseBuffer();
        // Capacity is rounded up to whole steps of Step elements, with one step always spare. For
        // 2-byte indices a step is 80000 bytes, so 100000 bytes becomes 160000, and exactly 80000
        // also becomes 160000.
        const uint32_t stepBytes = m_ElementSize * Step;
        const uint32_t capacity = (m_Size / stepBytes + 1) * stepBytes;
        const HRESULT hr = CreatePooledBuffer(capacity, m_Usage, m_Format, m_Pool, &m_Buffer);
        // On failure the record is left with no buffer and zero capacity, so a later update with
        // data pending tries again.
        if (FAILED(hr) || !m_Buffer) {
            m_Buffer = nullptr;
            LogPrint("FAILED to create buffer: %s (%s)\n", UpdateFunctionName(m_Buffer), DXGetErrorString(hr));
            return;
        }
        m_Capacity = capacity;
        fresh = true;
    }
    if (!m_Buffer)
        return;

    // The range to rewrite: everything for a new or dynamic buffer, otherwise from the first
    // changed or new entry to the last changed one, or to the end when an entry is new or
    // was released.
    const bool dynamic = (m_Usage & D3DUSAGE_DYNAMIC) != 0;
    auto start = m_Entries.end();
    uint32_t begin = 0;
    uint32_t end = m_Size;
    if (!fresh && !dynamic) {
        end = 0;
        uint32_t offset = 0;
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            const std::shared_ptr<ManagedBuffer> entry = it->lock();
            if (!entry || !entry->m_Buffer) {
                if (entry && start == m_Entries.end()) {
                    start = it;
                    begin = offset;
                }
                // An expired or unplaced entry forces a rewrite to the end, because removing or
                // placing it moves every entry after it.
                end = m_Size;
                break;
            }
            if (!entry->m_Uploaded) {
                if (start == m_Entries.end()) {
                    start = it;
                    begin = offset;
                }
                // Example: entries of 100, 50 and 30 bytes with only the middle one changed give
                // begin 100 and end 150.
                end = offset + entry->m_Size;
            }
            offset += entry->m_Size;
        }
    }
    // When the scan finds nothing to rewrite, or its first gap is an expired entry, the whole
    // buffer is rewritten from the first entry.
    if (start == m_Entries.end()) {
        start = m_Entries.begin();
        begin = 0;
        end = m_Size;
    }

    void* locked = nullptr;
    // Dynamic buffers are locked with discard, which drops their old contents; this is why they
    // always get the full range.
    if (FAILED(m_Buffer->Lock(begin, end - begin, &locked, dynamic ? D3DLOCK_DISCARD : 0)) || !locked)
        return;
    uint8_t* bytes = static_cast<uint8_t*>(locked);
    bool dropped = false;
    uint32_t offset = begin;
    for (auto it = start; it != m_Entries.end();) {
        const std::shared_ptr<ManagedBuffer> entry = it->lock();
        if (!entry) {
            // Expired entries are removed here, so the entries after them are copied to lower
            // offsets.
            it = m_Entries.erase(it);
            dropped = true;
            continue;
        }
        // Copying stops at the end of the chosen range, and entries past it keep their current
        // place.
        if (offset + entry->m_Size > end)
            break;
        std::memcpy(bytes + (offset - begin), entry->m_Data.get(), entry->m_Size);
        entry->m_Offset = offset;
        entry->m_Buffer = m_Buffer;
        entry->m_Uploaded = true;
        offset += entry->m_Size;
        ++it;
    }
    m_Buffer->Unlock();

    // After removals the totals are recounted from live entries so that Place can fill the freed
    // room. Capacity is kept.
    if (dropped) {
        m_Size = 0;
        m_ElementCount = 0;
        for (const std::weak_ptr<ManagedBuffer>& weak : m_Entries) {
            if (std::shared_ptr<ManagedBuffer> entry = weak.lock()) {
                m_Size += entry->m_Size;
                m_ElementCount += entry->m_ElementCount;
            }
        }
    }
}

// Only these two pool configurations are compiled.
template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
