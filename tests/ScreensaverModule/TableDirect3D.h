#pragma once
// A Direct3D 9 object that answers from a table: the adapters of a machine the test display
// cannot show (several or skipped adapters, groups, R5G6B5 only, no hardware transform and
// lighting, no depth format, refresh-rate duplicates, more modes or adapters than the tables
// hold, an adapter that is not capable). It creates no devices. Every adapter's monitor is the
// real primary monitor. The enumeration tests use it in process; the stand-in d3d9.dll hands
// one of the named machines (StandInMachines.h) to the built module.

#include "../Support/AdapterTableDirect3D.h"

#include <set>
#include <vector>

struct CTableAdapter : CShownAdapter {
    bool hardwareDevice = true;            // GetDeviceCaps of the HAL device succeeds
    std::set<D3DFORMAT> displayFormats;    // CheckDeviceType succeeds for these
    std::set<D3DFORMAT> depthFormats;      // CheckDeviceFormat and CheckDepthStencilMatch succeed for these
};

// An adapter as Wine shows its one: vendor 0x10DE, shader model 3, eight textures, hardware
// transform and lighting, full-screen gamma, a group of one; X8R8G8B8 and R5G6B5 displays with
// the depth formats D24X8, D24S8 and D16.
inline CTableAdapter CapableAdapter(const char* description, D3DDISPLAYMODE desktop,
                                    const std::vector<D3DDISPLAYMODE>& modes)
{
    CTableAdapter adapter;
    lstrcpynA(adapter.identifier.Description, description, sizeof adapter.identifier.Description);
    lstrcpynA(adapter.identifier.DeviceName, "\\\\.\\DISPLAY1", sizeof adapter.identifier.DeviceName);
    adapter.identifier.VendorId = 0x10DE;
    adapter.desktop = desktop;
    adapter.modes = modes;
    adapter.caps.DeviceType = D3DDEVTYPE_HAL;
    adapter.caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    adapter.caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    adapter.caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    adapter.caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    adapter.caps.MaxSimultaneousTextures = 8;
    adapter.caps.NumberOfAdaptersInGroup = 1;
    adapter.displayFormats = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    adapter.depthFormats = {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D16};
    return adapter;
}

inline D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8, UINT refreshRate = 60)
{
    return D3DDISPLAYMODE{width, height, refreshRate, format};
}

class CTableDirect3D : public CAdapterTableDirect3D<CTableAdapter> {
public:
    explicit CTableDirect3D(std::vector<CTableAdapter> adapters) : CAdapterTableDirect3D(std::move(adapters)) {}

    // The ordinals GetAdapterMonitor was asked for, in order.
    std::vector<UINT> m_MonitorQueries;

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                              BOOL) override
    {
        if (!HasDevice(adapter, type) || display != backBuffer || !m_Adapters[adapter].displayFormats.count(display))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                                                D3DFORMAT format) override
    {
        if (!HasDevice(adapter, type) || !(usage & D3DUSAGE_DEPTHSTENCIL) || !m_Adapters[adapter].depthFormats.count(format))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                                         DWORD*) override
    {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT,
                                                     D3DFORMAT depth) override
    {
        if (!HasDevice(adapter, type) || !m_Adapters[adapter].depthFormats.count(depth))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override
    {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (!HasDevice(adapter, type))
            return D3DERR_NOTAVAILABLE;
        *caps = m_Adapters[adapter].caps;
        return D3D_OK;
    }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override
    {
        m_MonitorQueries.push_back(adapter);
        return adapter < m_Adapters.size() ? MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY) : nullptr;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                           IDirect3DDevice9** device) override
    {
        *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }

private:
    bool HasDevice(UINT adapter, D3DDEVTYPE type) const
    {
        return adapter < m_Adapters.size() && type == D3DDEVTYPE_HAL && m_Adapters[adapter].hardwareDevice;
    }
};
