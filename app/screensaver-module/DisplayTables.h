#pragma once
// The settings dialog's tables of Direct3D adapters, the full-screen modes each adapter's
// hardware device runs with a depth buffer, and the monitor each adapter drives, filled once
// when the dialog opens. Entries keep the Direct3D ordinal of their adapter: after an adapter
// that is skipped (no usable mode), entry k describes adapter k + 1, and everything the
// renderer reads ("CurMonitor", the per-monitor names) speaks of ordinals, never of entries.
//
// The adapter, device and mode records are the framework's (AdapterTables.h); the monitor
// records are the dialog's own.
//
// Ownership: the tables are plain records inside the object; the Direct3D object is only
// borrowed during Enumerate. Nothing here lives on a device.

#include "Engine/D3DApplication/AdapterTables.h"
#include "Engine/Utils/SettingsTree.h"

#include <d3d9.h>
#include <oaidl.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

// The sort order of collected modes: wider first, then taller first, then the smaller format
// code first; the refresh rate takes no part. Negative when a comes first.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

// The first depth/stencil format (D32, D24X8, D24S8, D24X4S4, D16) the device offers and
// matches with the display format; false when none does.
bool ChooseDepthStencilFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                              D3DFORMAT& depthStencilFormat);

// The second backslash-separated token ("MONITOR\GSM5B08\{...}" gives "GSM5B08"); empty when
// the text has fewer than two.
std::wstring GetSecondPathToken(const std::wstring& text);

// A WMI monitor's "UserFriendlyName" as text: the low byte of each element, up to the length
// and at most kMaxFriendlyNameLength characters; empty when the length is 0 or either is null.
constexpr size_t kMaxFriendlyNameLength = 63;
std::string DecodeFriendlyName(const VARIANT& length, const VARIANT& name);

// The monitor's name from WMI's WmiMonitorID whose instance carries the monitor device's
// hardware id (the second token of its DeviceID); empty when WMI has none. Needs COM.
std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitorDevice);

// 32 for A8R8G8B8 and X8R8G8B8, 16 for R5G6B5 and X1R5G5B5, 0 for every other format.
unsigned GetFormatBitsPerPixel(D3DFORMAT format);

// The GDI calls a monitor table is built from: the system's, or in tests machines the test
// display cannot show (mirroring drivers, devices not attached, more than nine displays).
class IDisplayDevices {
public:
    virtual ~IDisplayDevices() = default;
    // EnumDisplayDevicesA: the display devices (device null) or the monitors of one.
    virtual bool EnumDevice(const char* device, DWORD index, DISPLAY_DEVICEA& info) const = 0;
    // EnumDisplaySettingsA with ENUM_CURRENT_SETTINGS.
    virtual bool CurrentSettings(const char* device, DEVMODEA& settings) const = 0;
};
const IDisplayDevices& SystemDisplayDevices();

class CDisplayTables {
public:
    static constexpr DWORD kMaxDistinctModes = 100; // per adapter while collecting
    static constexpr DWORD kMaxFormats = 20;        // per adapter while collecting
    static constexpr size_t kTextLength = 128;

    // Entry k belongs to adapter entry k.
    struct MonitorEntry {
        char description[kTextLength] = {}; // the adapter's description
        char name[kTextLength] = {};        // the monitor's display name
        HMONITOR monitor = nullptr;
        RECT rect = {}; // virtual-screen coordinates
        int index = -1;
    };

    // May veto a device's vertex processing (behaviour 0x40 or 0x20) for a display format.
    using DeviceCheck = std::function<HRESULT(const D3DCAPS9& caps, DWORD behavior, D3DFORMAT format)>;

    // Fills the tables from the Direct3D object: one entry per adapter (at most kMaxMonitors)
    // whose hardware device runs at least one mode of 640 x 480 or more in X8R8G8B8 (else
    // R5G6B5) with a depth/stencil format. Each device's current mode is the one its monitor's
    // settings store. Then a "CurMonitor" naming no recorded adapter becomes the first
    // entry's. E_FAIL when nothing was recorded (the settings are left alone).
    HRESULT Enumerate(IDirect3D9* direct3D, SettingsTree& settings, const DeviceCheck& check);

    DWORD AdapterCount() const { return m_NumAdapters; }
    DWORD MonitorCount() const { return m_NumMonitors; }
    const AdapterEntry& Adapter(DWORD entry) const { return m_Adapters[entry]; }
    const MonitorEntry& Monitor(DWORD entry) const { return m_Monitors[entry]; }
    // The recorded entry of an adapter ordinal; -1 when there is none.
    int EntryOfOrdinal(int ordinal) const;
    // The entry's hardware device; null for an entry index out of range or without one.
    DeviceEntry* Device(int entry);
    const DeviceEntry* Device(int entry) const;

    // The index of the mode of that width, height and format in the entry's device; 0 when
    // there is none (or no such entry).
    DWORD FindModeIndex(int entry, const D3DDISPLAYMODE& mode) const;

    // The first adapter entry whose identifier's DeviceName is the text exactly; -1 when none.
    int FindAdapterByDeviceName(const char* deviceName) const;

    // A monitor table from GDI instead of Direct3D: one entry per display device attached to
    // the desktop that is no mirroring driver (at most kMaxMonitors), described by the device
    // and its first monitor, placed by its current settings (the primary at 0, 0), with the
    // index of the adapter entry of the same device name (-1 when none).
    std::vector<MonitorEntry> EnumerateMonitors(const IDisplayDevices& devices) const;

private:
    bool RecordAdapter(IDirect3D9* direct3D, UINT ordinal, SettingsTree& settings, const DeviceCheck& check);
    void RecordMonitor(IDirect3D9* direct3D, UINT ordinal);

    std::array<AdapterEntry, kMaxAdapters> m_Adapters;
    DWORD m_NumAdapters = 0;
    std::array<MonitorEntry, kMaxMonitors> m_Monitors;
    DWORD m_NumMonitors = 0;
};
