#pragma once
// The one holder of Direct3D and other COM interfaces. It owns one reference: the destructor,
// Reset and assignment release it, copies add one. Functions that hand out an interface
// through an out parameter fill Receive(), which drops what was held first:
//
//     CComHolder<IDirect3DSurface9> surface;
//     if (SUCCEEDED(device->GetRenderTarget(0, surface.Receive())))
//         surface->GetDesc(&description);
//
// Members that own device resources hold them here, so release and re-create stay symmetric
// and a pointer is never left dangling after its release.

#include <cstddef>
#include <utility>

template <class T>
class CComHolder {
public:
    CComHolder() = default;
    CComHolder(std::nullptr_t) {}
    // Takes over a reference the caller already owns (what a Create call handed out).
    explicit CComHolder(T* owned) : m_Object(owned) {}
    CComHolder(const CComHolder& other) : m_Object(other.m_Object) { AddRef(); }
    CComHolder(CComHolder&& other) noexcept : m_Object(other.Detach()) {}
    ~CComHolder() { Reset(); }

    CComHolder& operator=(CComHolder other) noexcept
    {
        std::swap(m_Object, other.m_Object);
        return *this;
    }

    // A new reference to an interface the caller keeps owning.
    static CComHolder Share(T* object)
    {
        CComHolder holder(object);
        holder.AddRef();
        return holder;
    }

    // Releases the held reference (if any) and takes over the given one.
    void Reset(T* owned = nullptr)
    {
        T* old = m_Object;
        m_Object = owned;
        if (old)
            old->Release();
    }

    // Gives up ownership without releasing: the caller now owns the reference.
    T* Detach()
    {
        T* object = m_Object;
        m_Object = nullptr;
        return object;
    }

    // The out parameter for a call that hands out a reference; what was held is released.
    T** Receive()
    {
        Reset();
        return &m_Object;
    }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }

private:
    void AddRef()
    {
        if (m_Object)
            m_Object->AddRef();
    }

    T* m_Object = nullptr;
};
