/*
 * Finds the adapter that drives a monitor and asks Windows how much memory it has. The monitor's
 * DirectDraw driver name is matched against EnumDisplayDevices to get a device id.
 * QueryVideoMemory then searches for that id in WMI's Win32_VideoController list or DxDiag's
 * display devices, inside its own COM scope. The file also reads total video memory from
 * DirectDraw and turns a surface's pixel format masks into per-channel shift, max and loss values
 * for building colour keys.
 */
#include "Engine/Graphics/AdapterQueries.h"

#include "Engine/Utils/ComHolder.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
// The provider's class and interface identifiers are in no import library.
#include <initguid.h>
#include <dxdiag.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Carries the monitor to look for into the enumeration callback, and the driver name and adapter
// it finds back out.
struct CDisplayDeviceSearch {
    GUID adapter;
    HMONITOR monitor;
    char driverName[kDisplayDeviceIdLength];
    bool found;
};

// Keeps enumerating after a match, so the last matching device wins. A null GUID leaves adapter
// unchanged, and lstrcpynA truncates long names but always terminates them.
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
    // Loaded at run time and freed after the enumeration, so nothing links against DirectDraw.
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
    // The class name string is freed as soon as the call returns, and the holder releases the
    // enumerator.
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
    // Impersonation is the level WMI needs to answer queries. The result is not checked, and the
    // query below is tried either way.
    CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    return FindControllerMemory(services.Get(), deviceId, bytes);
}

// The container's text property, empty when it has none.
std::wstring TextProperty(IDxDiagContainer* container, const WCHAR* name)
{
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(container->GetProp(name, &value)) && value.vt == VT_BSTR && value.bstrVal)
        text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// Bytes of a memory text such as "256.0 MB"; false when it starts with no number.
bool MegabyteTextBytes(const std::wstring& text, DWORD& bytes)
{
    const WCHAR* start = text.c_str();
    WCHAR* end = nullptr;
    // For "256.0 MB" wcstod stops at the space, giving 256.0 and 268435456 bytes after rounding to
    // nearest. The test !(x >= 0.0) rejects negatives and NaN, and 4096 MB clamps to 0xFFFFFFFF.
    const double megabytes = std::wcstod(start, &end);
    if (end == start || !(megabytes >= 0.0))
        return false;
    // 4 GB and more do not fit the answer: the largest figure it holds, never a wrapped one.
    const double exact = std::floor(megabytes * 1024.0 * 1024.0 + 0.5);
    bytes = exact >= 4294967295.0 ? 0xFFFFFFFFu : DWORD(exact);
    return true;
}

// Asks DxDiag's display devices; every interface is released before COM ends.
bool FindDisplayMemoryDxDiag(const WCHAR* deviceId, DWORD& bytes)
{
    CComHolder<IDxDiagProvider> provider;
    if (FAILED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                reinterpret_cast<void**>(provider.Receive()))))
        return false;
    DXDIAG_INIT_PARAMS parameters = {};
    parameters.dwSize = sizeof(parameters);
    parameters.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    parameters.bAllowWHQLChecks = FALSE; // no network look-ups
    CComHolder<IDxDiagContainer> root, displayDevices;
    if (FAILED(provider->Initialize(&parameters)) || FAILED(provider->GetRootContainer(root.Receive())) ||
        FAILED(root->GetChildContainer(L"DxDiag_DisplayDevices", displayDevices.Receive())))
        return false;
    return FindDisplayMemory(displayDevices.Get(), deviceId, bytes);
}

// Asks find for the monitor's adapter inside a COM scope of its own.
HRESULT QueryVideoMemory(HMONITOR monitor, DWORD& bytes, bool (*find)(const WCHAR* deviceId, DWORD& bytes))
{
    // Zeroed first so every failure reports 0 bytes.
    bytes = 0;
    WCHAR deviceId[kDisplayDeviceIdLength] = {};
    // Without an identifier every device would match the empty text.
    if (FAILED(QueryDisplayDeviceId(monitor, deviceId)) || deviceId[0] == 0)
        return E_FAIL;

    // A CoInitialize that returns S_FALSE still counts as success and gets its matching
    // CoUninitialize. When it fails, for example because the thread already uses another apartment
    // mode, find still runs and nothing is uninitialized.
    const bool comStarted = SUCCEEDED(CoInitialize(nullptr));
    const bool found = find(deviceId, bytes);
    if (comStarted)
        CoUninitialize();
    if (!found)
        bytes = 0;
    return found ? S_OK : E_FAIL;
}

// Clears the lowest set bit each round, e.g. 0xF800 gives 5.
unsigned CountBits(DWORD mask)
{
    unsigned count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// Index of the lowest set bit, e.g. 0xF800 gives 11; an empty mask gives 0.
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

// For a 565 red mask 0xF800 this gives 5 bits, shift 11, max 31 and loss 3, the bits an 8-bit
// channel drops. An empty mask gives shift 0, max 0 and loss 8.
void DescribeChannel(DWORD mask, BYTE& shift, BYTE& max, BYTE& loss)
{
    const unsigned bits = CountBits(mask);
    shift = LowestBit(mask);
    max = BYTE((1u << bits) - 1);
    loss = BYTE(8 - bits);
}

} // namespace

// Takes up to ten controllers in one Next call with a five-second timeout, and each received
// object goes into a holder so all are released on return. The search stops at the first
// controller whose PNPDeviceID contains deviceId and whose AdapterRAM converts. A match with
// unreadable memory lets the search go on.
bool FindControllerMemory(IEnumWbemClassObject* controllers, const WCHAR* deviceId, DWORD& bytes)
{
    constexpr ULONG kMaxControllers = 10;
    constexpr LONG kTimeoutMilliseconds = 5000;
    // Rewinds so a reused enumerator starts from the first controller.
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

// Finds the DirectDraw driver name for the monitor, then walks EnumDisplayDevices until it fails,
// skipping mirroring drivers and devices not attached to the desktop. It returns the DeviceID of
// the first device whose DeviceName equals that name, ignoring case.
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
        // A failed conversion leaves an empty id, which QueryVideoMemory rejects; the last element
        // is zeroed so the id always ends in a terminator.
        if (!MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, int(kDisplayDeviceIdLength)))
            deviceId[0] = 0;
        deviceId[kDisplayDeviceIdLength - 1] = 0;
        return S_OK;
    }
}

// VT_I4 and VT_UI4 are read as their raw 32 bits, e.g. -1 in VT_I4 gives 4294967295. Any other
// type is converted to VT_UI4, and the call fails when that conversion does.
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
    return QueryVideoMemory(monitor, bytes, FindControllerMemoryWmi);
}

// Total video memory of the default DirectDraw device, with 0 on any failure; it does not depend
// on a monitor. The interface is released before FreeLibrary, since its code lives in that DLL.
DWORD QueryVideoMemoryDirectDraw()
{
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw)
        return 0;
    using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    DWORD total = 0;
    CComHolder<IDirectDraw7> directDraw;
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<void**>(directDraw.Receive()), IID_IDirectDraw7, nullptr))) {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD free = 0;
        if (FAILED(directDraw->GetAvailableVidMem(&caps, &total, &free)))
            total = 0;
    }
    directDraw.Reset();
    FreeLibrary(ddraw);
    return total;
}

HRESULT QueryVideoMemoryDxDiag(HMONITOR monitor, DWORD& bytes)
{
    return QueryVideoMemory(monitor, bytes, FindDisplayMemoryDxDiag);
}

// Compares the start of each display device's szKeyDeviceID with deviceId, ignoring case, and
// returns at the first device whose English memory text parses. An empty id finds nothing.
bool FindDisplayMemory(IDxDiagContainer* displayDevices, const WCHAR* deviceId, DWORD& bytes)
{
    const size_t idLength = std::wcslen(deviceId);
    DWORD count = 0;
    if (idLength == 0 || FAILED(displayDevices->GetNumberOfChildContainers(&count)))
        return false;
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[256];
        CComHolder<IDxDiagContainer> device;
        if (FAILED(displayDevices->EnumChildContainerNames(i, name, ARRAYSIZE(name))) ||
            FAILED(displayDevices->GetChildContainer(name, device.Receive())) || !device)
            continue;
        const std::wstring key = TextProperty(device.Get(), L"szKeyDeviceID");
        if (key.size() >= idLength && _wcsnicmp(key.c_str(), deviceId, idLength) == 0 &&
            MegabyteTextBytes(TextProperty(device.Get(), L"szDisplayMemoryEnglish"), bytes))
            return true;
    }
    return false;
}

void DescribePixelFormat(const DDPIXELFORMAT& format, PixelFormatInfo& info)
{
    info.format = format;
    DescribeChannel(format.dwRBitMask, info.redShift, info.redMax, info.redLoss);
    DescribeChannel(format.dwGBitMask, info.greenShift, info.greenMax, info.greenLoss);
    DescribeChannel(format.dwBBitMask, info.blueShift, info.blueMax, info.blueLoss);
    DescribeChannel(format.dwRGBAlphaBitMask, info.alphaShift, info.alphaMax, info.alphaLoss);
    // Whole bytes only, e.g. 16 bits give 2 and 24 give 3.
    info.bytesPerPixel = BYTE(format.dwRGBBitCount / 8);
}

HRESULT GetPixelFormatInfo(IDirectDrawSurface7* surface, PixelFormatInfo& info)
{
    // dwSize must be set before GetPixelFormat. info.format holds the returned format even on
    // failure, but the channel fields are filled only on success.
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

// Keeps each channel's top bits and shifts them into place, e.g. RGB(255,0,255) in a 565 format
// gives 31<<11 | 0 | 31 = 0xF81F. Alpha bits are never set.
DWORD MatchColour(const PixelFormatInfo& info, COLORREF colour)
{
    const auto channel = [](BYTE value, BYTE loss, BYTE shift) {
        return loss >= 8 ? 0u : DWORD(value >> loss) << shift; // a channel the format lacks adds nothing
    };
    return channel(GetRValue(colour), info.redLoss, info.redShift) |
           channel(GetGValue(colour), info.greenLoss, info.greenShift) |
           channel(GetBValue(colour), info.blueLoss, info.blueShift);
}

HRESULT SetSurfaceColourKey(IDirectDrawSurface7* surface, COLORREF colour)
{
    PixelFormatInfo info;
    HRESULT hr = surface ? GetPixelFormatInfo(surface, info) : E_POINTER;
    if (FAILED(hr))
        return hr;
    DDCOLORKEY key;
    // Low and high are equal, so exactly one colour is keyed out.
    key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = MatchColour(info, colour);
    return surface->SetColorKey(DDCKEY_SRCBLT, &key);
}
