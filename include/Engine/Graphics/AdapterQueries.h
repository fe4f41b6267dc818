#pragma once
// Facts about display adapters and surfaces: the Plug and Play identifier and video memory of
// the adapter that drives a monitor (through WMI or DxDiag), the default device's video memory
// through DirectDraw, and DirectDraw pixel-format layouts.

#include <windows.h>

#include <ddraw.h>
#include <oaidl.h>
#include <wbemidl.h>

// dxdiag.h undefines the window-property GetProp macro: only the query's own file includes it.
struct IDxDiagContainer;

constexpr size_t kDisplayDeviceIdLength = 512;

// The Plug and Play device identifier (DeviceID of EnumDisplayDevices) of the display device
// that DirectDraw reports for the monitor; E_FAIL when none is found.
HRESULT QueryDisplayDeviceId(HMONITOR monitor, WCHAR (&deviceId)[kDisplayDeviceIdLength]);

// The AdapterRAM that WMI reports for the video controller whose PNPDeviceID contains the
// monitor's device identifier. E_FAIL with 0 bytes when the identifier or the controller cannot
// be found: never the figure of some other controller.
HRESULT QueryVideoMemoryWmi(HMONITOR monitor, DWORD& bytes);

// The total video memory DirectDraw reports for the default display device, asked through a
// DirectDraw object of its own; 0 when DDRAW.DLL, the object or the figure cannot be had.
DWORD QueryVideoMemoryDirectDraw();

// The AdapterRAM of the first of at most ten Win32_VideoController rows of the enumeration
// whose PNPDeviceID contains the device identifier (a row whose AdapterRAM holds no number is
// passed over); false when none has it.
bool FindControllerMemory(IEnumWbemClassObject* controllers, const WCHAR* deviceId, DWORD& bytes);

// The byte count of an AdapterRAM value as WMI hands it over; false when it holds no number.
bool AdapterRamBytes(const VARIANT& value, DWORD& bytes);

// The same question through the DxDiag provider: the display memory ("szDisplayMemoryEnglish",
// in megabytes) of the "DxDiag_DisplayDevices" entry whose "szKeyDeviceID" is the monitor's
// device identifier. E_FAIL with 0 bytes when the identifier or the entry cannot be found.
HRESULT QueryVideoMemoryDxDiag(HMONITOR monitor, DWORD& bytes);

// The display memory of the first child of DxDiag's display-device container whose
// szKeyDeviceID begins with the device identifier (ignoring case) and whose memory text holds
// a number; false when none has it. 4 GB and more give 0xFFFFFFFF.
bool FindDisplayMemory(IDxDiagContainer* displayDevices, const WCHAR* deviceId, DWORD& bytes);

struct PixelFormatInfo {
    DDPIXELFORMAT format;
    BYTE redShift, greenShift, blueShift, alphaShift;  // lowest set bit of the mask; 0 for none
    BYTE redMax, greenMax, blueMax, alphaMax;          // (1 << bit count) - 1, in 8 bits
    BYTE redLoss, greenLoss, blueLoss, alphaLoss;      // 8 - bit count
    BYTE bytesPerPixel;
};

// The derived fields of a pixel format.
void DescribePixelFormat(const DDPIXELFORMAT& format, PixelFormatInfo& info);

// Asks the surface for its pixel format and describes it; the surface's error when it fails.
HRESULT GetPixelFormatInfo(IDirectDrawSurface7* surface, PixelFormatInfo& info);

// The surface pixel value of an RGB colour in the described format: each channel cut to the
// format's width and moved to its place.
DWORD MatchColour(const PixelFormatInfo& info, COLORREF colour);

// Makes the colour the surface's source colour key (pixels of that colour are not drawn when
// the surface is blitted or overlaid with DDBLT_KEYSRC or DDOVER_KEYSRC); the failing call's
// error otherwise.
HRESULT SetSurfaceColourKey(IDirectDrawSurface7* surface, COLORREF colour);
