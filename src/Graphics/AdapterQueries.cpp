#include "Engine/Graphics/AdapterQueries.h"

#include "Engine/Utils/ComHolder.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>
#include <cwchar>

namespace {

struct CDisplayDeviceSearch {
    GUID adapter;
    HMONITOR monitor;
    char driverName[kDisplayDeviceIdLength];
    bool found;
};

BOOL WINAPI EnumDirectDrawDeviceCallback(GUID* guid, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    CDisplayDeviceSearch& search = *static_cast<CDisplayDeviceSearch*>(context);
    if (monitor == search.monitor) {
        search.found = true;
        lstrcpynA(search.driverName, driverName ? driverName : "", int(sizeof(search.driverName)));
        if (guid)
            search.adapter = *guid;
    }
    return TRUE;
}

// The DirectDraw driver name of the monitor's display device, empty when not found.
bool FindDirectDrawDriverName(HMONITOR monitor, CDisplayDeviceSearch& search)
{
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    if (!ddraw)
        return false;
    auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    if (enumerate)
        enumerate(EnumDirectDrawDeviceCallback, &search, DDENUM_ATTACHEDSECONDARYDEVICES);
    FreeLibrary(ddraw);
    return search.found;
}

// The AdapterRAM of the first of at most ten video controllers whose PNPDeviceID contains the id.
bool FindControllerMemory(IWbemServices* services, const WCHAR* deviceId, DWORD& bytes)
{
    CComHolder<IEnumWbemClassObject> controllers;
    BSTR className = SysAllocString(L"Win32_VideoController");
    HRESULT hr = services->CreateInstanceEnum(className, 0, nullptr, controllers.Receive());
    SysFreeString(className);
    return SUCCEEDED(hr) && controllers && FindControllerMemory(controllers.Get(), deviceId, bytes);
}

// Connects to WMI's root\cimv2 and asks it; every interface is released before COM ends.
bool FindControllerMemoryWmi(const WCHAR* deviceId, DWORD& bytes)
{
    CComHolder<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.Receive()))))
        return false;
    CComHolder<IWbemServices> services;
    BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
    const HRESULT hr = locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Receive());
    SysFreeString(space);
    if (FAILED(hr))
        return false;
    CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    return FindControllerMemory(services.Get(), deviceId, bytes);
}

unsigned CountBits(DWORD mask)
{
    unsigned count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

BYTE LowestBit(DWORD mask)
{
    if (!mask)
        return 0;
    BYTE bit = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

void DescribeChannel(DWORD mask, BYTE& shift, BYTE& max, BYTE& loss)
{
    const unsigned bits = CountBits(mask);
    shift = LowestBit(mask);
    max = BYTE((1u << bits) - 1);
    loss = BYTE(8 - bits);
}

} // namespace

bool FindControllerMemory(IEnumWbemClassObject* controllers, const WCHAR* deviceId, DWORD& bytes)
{
    constexpr ULONG kMaxControllers = 10;
    constexpr LONG kTimeoutMilliseconds = 5000;
    controllers->Reset();
    IWbemClassObject* received[kMaxControllers] = {};
    ULONG count = 0;
    controllers->Next(kTimeoutMilliseconds, kMaxControllers, received, &count);
    CComHolder<IWbemClassObject> objects[kMaxControllers];
    for (ULONG i = 0; i < count && i < kMaxControllers; ++i)
        objects[i].Reset(received[i]);
    bool found = false;
    for (ULONG i = 0; i < count && i < kMaxControllers && !found; ++i) {
        VARIANT pnp;
        VariantInit(&pnp);
        if (SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &pnp, nullptr, nullptr)) && pnp.vt == VT_BSTR &&
            pnp.bstrVal && std::wcsstr(pnp.bstrVal, deviceId)) {
            VARIANT memory;
            VariantInit(&memory);
            found = SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &memory, nullptr, nullptr)) &&
                    AdapterRamBytes(memory, bytes);
            VariantClear(&memory);
        }
        VariantClear(&pnp);
    }
    return found;
}

HRESULT QueryDisplayDeviceId(HMONITOR monitor, WCHAR (&deviceId)[kDisplayDeviceIdLength])
{
    CDisplayDeviceSearch search = {};
    search.monitor = monitor;
    if (!FindDirectDrawDriverName(monitor, search))
        return E_FAIL;
    DISPLAY_DEVICEA device;
    for (DWORD index = 0;; ++index) {
        std::memset(&device, 0, sizeof(device));
        device.cb = sizeof(device);
        if (!EnumDisplayDevicesA(nullptr, index, &device, 0))
            return E_FAIL;
        if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) ||
            !(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
            lstrcmpiA(device.DeviceName, search.driverName) != 0)
            continue;
        if (!MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, int(kDisplayDeviceIdLength)))
            deviceId[0] = 0;
        deviceId[kDisplayDeviceIdLength - 1] = 0;
        return S_OK;
    }
}

bool AdapterRamBytes(const VARIANT& value, DWORD& bytes)
{
    // WMI gives an unsigned 32-bit property as VT_I4, so 2 GB and more arrive negative, which
    // a conversion to VT_UI4 refuses as an overflow: the bits are the figure.
    if (value.vt == VT_I4 || value.vt == VT_UI4) {
        bytes = value.ulVal;
        return true;
    }
    VARIANT converted;
    VariantInit(&converted);
    const bool isNumber = SUCCEEDED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_UI4));
    if (isNumber)
        bytes = converted.ulVal;
    VariantClear(&converted);
    return isNumber;
}

HRESULT QueryVideoMemoryWmi(HMONITOR monitor, DWORD& bytes)
{
    bytes = 0;
    WCHAR deviceId[kDisplayDeviceIdLength] = {};
    // Without an identifier every PNPDeviceID would "contain" the empty text.
    if (FAILED(QueryDisplayDeviceId(monitor, deviceId)) || deviceId[0] == 0)
        return E_FAIL;

    const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
    const bool found = FindControllerMemoryWmi(deviceId, bytes);
    if (comStarted)
        CoUninitialize();
    if (!found)
        bytes = 0;
    return found ? S_OK : E_FAIL;
}

void DescribePixelFormat(const DDPIXELFORMAT& format, PixelFormatInfo& info)
{
    info.format = format;
    DescribeChannel(format.dwRBitMask, info.redShift, info.redMax, info.redLoss);
    DescribeChannel(format.dwGBitMask, info.greenShift, info.greenMax, info.greenLoss);
    DescribeChannel(format.dwBBitMask, info.blueShift, info.blueMax, info.blueLoss);
    DescribeChannel(format.dwRGBAlphaBitMask, info.alphaShift, info.alphaMax, info.alphaLoss);
    info.bytesPerPixel = BYTE(format.dwRGBBitCount / 8);
}

HRESULT GetPixelFormatInfo(IDirectDrawSurface7* surface, PixelFormatInfo& info)
{
    std::memset(&info.format, 0, sizeof(info.format));
    info.format.dwSize = sizeof(DDPIXELFORMAT);
    DDPIXELFORMAT format = info.format;
    HRESULT hr = surface->GetPixelFormat(&format);
    info.format = format;
    if (FAILED(hr))
        return hr;
    DescribePixelFormat(format, info);
    return S_OK;
}
