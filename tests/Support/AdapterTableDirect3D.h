#pragma once
// The common part of the tests' own Direct3D 9 objects that show adapters from a table: COM's
// reference counting and the adapter queries (the count, identifiers, desktop modes and display
// modes), all answered from the table. The derived object answers the device checks, caps,
// monitors and device creation. It is reference counted and deletes itself on the last release.
//
// Header only, with no GUIDs from import libraries: the stand-in d3d9.dll is built on it too.

#include <d3d9.h>

#include <utility>
#include <vector>

// What a table adapter shows of itself; a derived object's record may add more.
struct CShownAdapter {
    D3DADAPTER_IDENTIFIER9 identifier = {};
    D3DDISPLAYMODE desktop = {};
    std::vector<D3DDISPLAYMODE> modes; // every format, in the order EnumAdapterModes gives them
    D3DCAPS9 caps = {};
};

template <class TAdapter>
class CAdapterTableDirect3D : public IDirect3D9 {
public:
    CAdapterTableDirect3D(const CAdapterTableDirect3D&) = delete;
    CAdapterTableDirect3D& operator=(const CAdapterTableDirect3D&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDirect3D9)) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_References;
        if (left == 0)
            delete this;
        return left;
    }

    // IDirect3D9: the adapters
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return UINT(m_Adapters.size()); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *identifier = m_Adapters[adapter].identifier;
        return D3D_OK;
    }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return UINT(Modes(adapter, format).size());
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) override
    {
        const std::vector<D3DDISPLAYMODE> modes = Modes(adapter, format);
        if (index >= modes.size())
            return D3DERR_INVALIDCALL;
        *mode = modes[index];
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *mode = m_Adapters[adapter].desktop;
        return D3D_OK;
    }

protected:
    explicit CAdapterTableDirect3D(std::vector<TAdapter> adapters = {}) : m_Adapters(std::move(adapters)) {}
    virtual ~CAdapterTableDirect3D() = default;

    std::vector<TAdapter> m_Adapters;

private:
    std::vector<D3DDISPLAYMODE> Modes(UINT adapter, D3DFORMAT format) const
    {
        std::vector<D3DDISPLAYMODE> modes;
        if (adapter < m_Adapters.size())
            for (const D3DDISPLAYMODE& mode : m_Adapters[adapter].modes)
                if (mode.Format == format)
                    modes.push_back(mode);
        return modes;
    }

    ULONG m_References = 1;
};
