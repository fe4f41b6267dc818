#pragma once
// The records of Direct3D adapters, their hardware devices and the full-screen modes each
// device runs, as the framework enumerates them at start and the screensaver module's
// settings dialog when it opens. Plain records: nothing here owns an interface or lives on a
// device.

#include <d3d9.h>

#include <array>

constexpr DWORD kMaxAdapters = 10;
constexpr DWORD kMaxDevicesPerAdapter = 5;
constexpr DWORD kMaxModesPerDevice = 150;
constexpr DWORD kMaxMonitors = 9;

struct ModeEntry {
    DWORD width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD behavior = 0; // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

struct DeviceEntry {
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DCAPS9 caps = {};
    const char* name = "HAL";
    bool canDoWindowed = false;
    DWORD numModes = 0;
    std::array<ModeEntry, kMaxModesPerDevice> modes;
    DWORD currentMode = 0;
    bool windowed = false;
    D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
};

struct AdapterEntry {
    UINT ordinal = 0; // the Direct3D adapter this entry describes
    D3DADAPTER_IDENTIFIER9 identifier = {};
    D3DDISPLAYMODE desktopMode = {};
    DWORD numDevices = 0;
    std::array<DeviceEntry, kMaxDevicesPerAdapter> devices;
    DWORD currentDevice = 0;
};
