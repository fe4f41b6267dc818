#pragma once
// A Direct3D 9 object over the real one that shows a machine the test display cannot: more
// adapters, other display modes, identifiers and caps, refused formats, multisampling levels
// and device creations that fail. It starts as a copy of the real adapter 0; every adapter it
// shows is answered by the real adapter 0 where the test changed nothing, and a device it
// lets through is a real HAL device on adapter 0 whatever was asked. Every CreateDevice call
// is recorded. It is reference counted like the real object and releases it when it goes.

#include "AdapterTableDirect3D.h"

#include <functional>
#include <set>
#include <vector>

class CForwardingDirect3D : public CAdapterTableDirect3D<CShownAdapter> {
public:
    using CAdapter = CShownAdapter;

    struct CCreateCall {
        UINT adapter;
        D3DDEVTYPE deviceType;
        HWND focus;
        DWORD flags;
        D3DPRESENT_PARAMETERS parameters;
    };

    // Takes over a reference to the real object.
    explicit CForwardingDirect3D(IDirect3D9* real) : m_Real(real)
    {
        CAdapter first;
        real->GetAdapterIdentifier(0, 0, &first.identifier);
        real->GetAdapterDisplayMode(0, &first.desktop);
        real->GetDeviceCaps(0, D3DDEVTYPE_HAL, &first.caps);
        for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
            const UINT count = real->GetAdapterModeCount(0, format);
            for (UINT i = 0; i < count; ++i) {
                D3DDISPLAYMODE mode;
                if (SUCCEEDED(real->EnumAdapterModes(0, format, i, &mode)))
                    first.modes.push_back(mode);
            }
        }
        m_Adapters.push_back(first);
    }
    ~CForwardingDirect3D() override { m_Real->Release(); }

    // ---- What the test changes ----
    using CAdapterTableDirect3D::m_Adapters;
    std::set<D3DFORMAT> m_RefusedDeviceTypes;  // CheckDeviceType fails for these display formats
    std::set<D3DFORMAT> m_RefusedDepthFormats; // CheckDeviceFormat fails for these depth formats
    bool m_OverrideMultisample = false;
    HRESULT m_MultisampleResult = D3D_OK;
    DWORD m_MultisampleLevels = 0;
    // Answers a CreateDevice call: a failure code, or D3D_OK to create the real device.
    std::function<HRESULT(const CCreateCall&)> m_CreateDevice;

    // ---- What the test reads ----
    std::vector<CCreateCall> m_CreateCalls;

    IDirect3D9* Real() const { return m_Real; }

    // IDirect3D9: what the table leaves to the real object
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initialize) override
    {
        return m_Real->RegisterSoftwareDevice(initialize);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                              WINBOOL windowed) override
    {
        if (adapter >= m_Adapters.size() || m_RefusedDeviceTypes.count(display))
            return D3DERR_NOTAVAILABLE;
        return m_Real->CheckDeviceType(0, type, display, backBuffer, windowed);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resource, D3DFORMAT format) override
    {
        if (adapter >= m_Adapters.size() || ((usage & D3DUSAGE_DEPTHSTENCIL) && m_RefusedDepthFormats.count(format)))
            return D3DERR_NOTAVAILABLE;
        return m_Real->CheckDeviceFormat(0, type, adapterFormat, usage, resource, format);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                         WINBOOL windowed, D3DMULTISAMPLE_TYPE samples,
                                                         DWORD* levels) override
    {
        if (m_OverrideMultisample) {
            if (levels)
                *levels = m_MultisampleLevels;
            return m_MultisampleResult;
        }
        return m_Real->CheckDeviceMultiSampleType(0, type, format, windowed, samples, levels);
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTarget, D3DFORMAT depth) override
    {
        if (m_RefusedDepthFormats.count(depth))
            return D3DERR_NOTAVAILABLE;
        return m_Real->CheckDepthStencilMatch(0, type, adapterFormat, renderTarget, depth);
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                          D3DFORMAT target) override
    {
        return m_Real->CheckDeviceFormatConversion(0, type, source, target);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (adapter >= m_Adapters.size())
            return D3DERR_INVALIDCALL;
        *caps = m_Adapters[adapter].caps;
        return D3D_OK;
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override { return m_Real->GetAdapterMonitor(0); }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                           D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override
    {
        m_CreateCalls.push_back({adapter, type, focus, flags, *parameters});
        const HRESULT answer = m_CreateDevice ? m_CreateDevice(m_CreateCalls.back()) : D3D_OK;
        if (FAILED(answer)) {
            *device = nullptr;
            return answer;
        }
        const DWORD realFlags = flags & ~DWORD(D3DCREATE_ADAPTERGROUP_DEVICE);
        return m_Real->CreateDevice(0, D3DDEVTYPE_HAL, focus, realFlags, parameters, device);
    }

private:
    IDirect3D9* m_Real;
};
