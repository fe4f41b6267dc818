#pragma once
// Pools of vertex and index buffers. A caller creates a managed buffer (a piece of a pooled
// Direct3D buffer backed by a CPU copy of its bytes), fills the copy, and asks for the
// Direct3D buffer and byte offset only when it draws. Managed buffers of equal format, usage
// and pool share one Direct3D buffer that grows in whole steps; only what changed is
// uploaded to static buffers; after a device reset, or on the device that follows a cleared
// one, every buffer is re-created and refilled from the CPU copies on next use; a released managed buffer is dropped at the next upload
// of its shared buffer and the ones behind it move down.

#include "Engine/Graphics/DeviceObject.h"
#include "Engine/Utils/Singleton.h"

#include <d3d9.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
class CBufferManager;

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
class CManagedBuffer {
public:
    using Manager = CBufferManager<Buffer, Format, MaxElements, Step>;
    using TBufferInfo = typename Manager::TBufferInfo;

    CManagedBuffer(Manager* manager, uint32_t size, Format format, uint32_t usage, D3DPOOL pool, bool dedicated,
                   const char* name);
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // The CPU copy; opening it for writing marks the buffer for upload. The pointer stays
    // valid for the life of the managed buffer.
    uint8_t* GetData(bool forWriting)
    {
        if (forWriting)
            m_Uploaded = false;
        return m_Data.get();
    }

    void EnsureUploaded()
    {
        if (!m_Uploaded)
            if (std::shared_ptr<TBufferInfo> record = m_Record.lock())
                record->UpdateManagedBuffers();
    }
    // The Direct3D buffer holding the bytes (null while there is none) and their byte offset.
    Buffer GetBuffer()
    {
        EnsureUploaded();
        return m_Record.expired() ? nullptr : m_Buffer;
    }
    uint32_t GetOffset()
    {
        EnsureUploaded();
        return m_Offset;
    }

    // Still placed in a pool buffer of a living manager (a destroyed manager leaves its
    // buffers unplaced for good).
    bool IsPlaced() const { return !m_Record.expired(); }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetCount() const { return m_ElementCount; }
    uint32_t GetElementSize() const { return m_ElementSize; }
    Format GetFormat() const { return m_Format; }
    uint32_t GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    bool IsDedicated() const { return m_Dedicated; }
    bool IsUploaded() const { return m_Uploaded; }
    const std::string& GetName() const { return m_Name; }

private:
    friend Manager;
    friend TBufferInfo;

    struct CAlignedFree {
        void operator()(uint8_t* data) const;
    };

    std::unique_ptr<uint8_t[], CAlignedFree> m_Data;
    uint32_t m_Size;
    Manager* m_Manager;
    std::weak_ptr<TBufferInfo> m_Record;
    Buffer m_Buffer = nullptr;
    uint32_t m_Offset = 0;
    bool m_Uploaded = false;
    bool m_Dedicated;
    Format m_Format;
    uint32_t m_Usage;
    D3DPOOL m_Pool;
    uint32_t m_ElementSize;
    uint32_t m_ElementCount;
    std::string m_Name;
};

template <class Buffer, class Format, unsigned long MaxElements, unsigned Step>
class CBufferManager : public singleton<CBufferManager<Buffer, Format, MaxElements, Step>>, public CDeviceObject {
public:
    using ManagedBuffer = CManagedBuffer<Buffer, Format, MaxElements, Step>;

    // One Direct3D buffer and the managed buffers placed in it, in buffer order.
    struct TBufferInfo {
        TBufferInfo() = default;
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;
        ~TBufferInfo();

        // Grows, re-creates and refills the Direct3D buffer from the entries' CPU copies.
        void UpdateManagedBuffers();
        // Gives the Direct3D buffer back and takes its bytes off the counters; every entry
        // must be uploaded again.
        void ReleaseBuffer();

        uint32_t m_Size = 0;
        uint32_t m_Capacity = 0;
        uint32_t m_Usage = 0;
        D3DPOOL m_Pool = D3DPOOL_DEFAULT;
        Format m_Format = Format();
        Buffer m_Buffer = nullptr;
        uint32_t m_ElementSize = 0;
        uint32_t m_ElementCount = 0;
        std::list<std::weak_ptr<ManagedBuffer>> m_Entries;
    };

    static uint32_t ElementSize(Format format);

    std::shared_ptr<ManagedBuffer> CreateManagedBuffer(uint32_t size, Format format, uint32_t usage, D3DPOOL pool,
                                                       bool dedicated, const char* name);
    void OnLostDevice() override;

    const std::vector<std::shared_ptr<TBufferInfo>>& GetRecords() const { return m_Records; }

private:
    friend class singleton<CBufferManager>;
    CBufferManager() = default;
    ~CBufferManager() override = default;

    void Place(const std::shared_ptr<ManagedBuffer>& managed);

    std::vector<std::shared_ptr<TBufferInfo>> m_Records;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
using CVertexManagedBuffer = CVertexBufferManager::ManagedBuffer;
using CIndexManagedBuffer = CIndexBufferManager::ManagedBuffer;

extern template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
extern template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
