// The machine as the framework finds it: the monitors, the adapters with their display modes,
// and the formats each mode supports for rendering, depth and stencil.
#include "Engine/D3DApplication/D3DApp.h"

#include "Engine/Utils/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A depth-stencil format with its depth and stencil bit counts, which ChooseDepthStencilFormat
// compares against the minimum bits asked for.
struct CDepthCandidate {
    D3DFORMAT format;
    DWORD depthBits;
    DWORD stencilBits;
};

// In order of preference; a candidate serves when it has at least the depth bits asked for and
// room for the stencil bits.
constexpr CDepthCandidate kDepthCandidates[] = {
    {D3DFMT_D32, 32, 0},  {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},  {D3DFMT_D15S1, 15, 1},
};

// Packs the major version (bits 8–15) and the minor version (low byte) into one number to compare
// with m_dwMinPixelShaderVersion. For example, a version whose low bytes are 0x0104 gives 1*10+4 =
// 14.
DWORD ShaderModel(DWORD version) { return ((version >> 8) & 0xFF) * 10 + (version & 0xFF); }

} // namespace

// Orders modes by width ascending, then height ascending, then by the larger D3DFORMAT value
// first. For example, 800x600 comes before 1024x768.
bool CompareAdapterModes(const ModeEntry& a, const ModeEntry& b)
{
    if (a.width != b.width)
        return a.width < b.width;
    if (a.height != b.height)
        return a.height < b.height;
    return a.format > b.format;
}

// ---- Monitors ----

void CD3DApplication::EnumerateMonitors()
{
    // count is the next free slot in m_Monitors, while index walks every display device. Skipped
    // devices therefore use no slot. The loop ends when kMaxMonitors slots are filled or
    // EnumDisplayDevicesA finds no more devices.
    DWORD count = 0;
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    for (DWORD index = 0; count < kMaxMonitors && EnumDisplayDevicesA(nullptr, index, &display, 0); ++index) {
        if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DISPLAY_DEVICEA attached = {};
        attached.cb = sizeof(attached);
        // Enumerating under the adapter's device name yields the attached monitor. When there is
        // none, the monitor description becomes an empty string.
        if (!EnumDisplayDevicesA(display.DeviceName, 0, &attached, 0))
            attached.DeviceString[0] = 0;

        MonitorEntry& entry = m_Monitors[count];
        // Resets the slot so that nothing from an earlier entry survives. When no adapter name
        // matches, adapterOrdinal keeps the MonitorEntry default.
        entry = MonitorEntry();
        std::snprintf(entry.adapterDescription, sizeof(entry.adapterDescription), "%s", display.DeviceString);
        std::snprintf(entry.monitorDescription, sizeof(entry.monitorDescription), "%s", attached.DeviceString);
        // Matches against identifiers stored by EnumerateDevices, so ordinals are found only for
        // adapters already kept there. The ordinal is the index into m_Adapters.
        for (DWORD a = 0; a < m_dwNumAdapters; ++a)
            if (std::strcmp(m_Adapters[a].identifier.DeviceName, display.DeviceName) == 0) {
                entry.adapterOrdinal = int(a);
                break;
            }
        // A device that is not on the desktop is written into the slot but not counted, so the
        // next device overwrites it.
        if (!(display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;

        DEVMODEA settings = {};
        settings.dmSize = sizeof(settings);
        EnumDisplaySettingsA(display.DeviceName, ENUM_CURRENT_SETTINGS, &settings);
        const bool primary = display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE;
        // The primary monitor is placed at the origin and the others at their dmPosition. For
        // example, a 1280x1024 monitor at x=1920 gives the rect {1920, 0, 3200, 1024}.
        const LONG left = primary ? 0 : settings.dmPosition.x;
        const LONG top = primary ? 0 : settings.dmPosition.y;
        entry.rect = {left, top, left + LONG(settings.dmPelsWidth), top + LONG(settings.dmPelsHeight)};
        entry.monitor = MonitorFromRect(&entry.rect, MONITOR_DEFAULTTONULL);
        entry.refreshRate = settings.dmDisplayFrequency;
        LogPrint("Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", unsigned(count), int(entry.rect.left),
                 int(entry.rect.right), int(entry.rect.top), int(entry.rect.bottom), unsigned(entry.refreshRate));
        ++count;
    }
    m_dwNumMonitors = count;
}

// Returns the window of the first monitor entry with this adapter ordinal, or null when no entry
// has it.
HWND CD3DApplication::MonitorWindow(int adapterOrdinal) const
{
    for (DWORD i = 0; i < m_dwNumMonitors; ++i)
        if (m_Monitors[i].adapterOrdinal == adapterOrdinal)
            return m_Monitors[i].window;
    return nullptr;
}

// ---- Adapters and modes ----

void CD3DApplication::CollectModes(UINT adapter, AdapterEntry& entry, std::vector<ModeEntry>& modes,
                                   std::vector<D3DFORMAT>& formats)
{
    // The desktop format is always at index 0, even if no mode uses it; EnumerateDevices reads
    // behaviors[0] to decide windowed support.
    formats.assign(1, entry.desktopMode.Format);
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
        const UINT count = m_pD3D->GetAdapterModeCount(adapter, format);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode;
            // Modes smaller than 640x480 are dropped.
            if (FAILED(m_pD3D->EnumAdapterModes(adapter, format, i, &mode)) || mode.Width < 640 || mode.Height < 480)
                continue;
            // Entries with the same size and format, such as one resolution at several refresh
            // rates, collapse into one, because the refresh rate is not kept.
            const bool known = std::any_of(modes.begin(), modes.end(), [&](const ModeEntry& m) {
                return m.width == mode.Width && m.height == mode.Height && m.format == mode.Format;
            });
            if (known)
                continue;
            ModeEntry collected;
            collected.width = mode.Width;
            collected.height = mode.Height;
            collected.format = mode.Format;
            modes.push_back(collected);
            // formats keeps the order in which formats are first seen and holds no duplicates.
            if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end())
                formats.push_back(mode.Format);
        }
    }
    std::sort(modes.begin(), modes.end(), CompareAdapterModes);
}

// behaviors[i] is the vertex processing format i was confirmed with, 0 when it was not.
void CD3DApplication::ConfirmFormats(UINT adapter, DeviceEntry& device, const std::vector<D3DFORMAT>& formats,
                                     std::vector<DWORD>& behaviors, std::vector<D3DFORMAT>& depthFormats)
{
    // Both outputs run parallel to formats, so index i describes formats[i].
    behaviors.assign(formats.size(), 0);
    depthFormats.assign(formats.size(), D3DFMT_UNKNOWN);
    // Hardware vertex processing is tried only when the device reports hardware transform and
    // lighting and a vertex shader major version of at least 1.
    const bool hardwareTransform = (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                                   ((device.caps.VertexShaderVersion >> 8) & 0xFF) >= 1;
    for (size_t i = 0; i < formats.size(); ++i) {
        const D3DFORMAT format = formats[i];
        if (FAILED(m_pD3D->CheckDeviceType(adapter, device.deviceType, format, format, FALSE)))
            continue;
        DWORD behavior = 0;
        // Hardware vertex processing is preferred; software is tried when hardware is unavailable
        // or AcceptDevice rejects it.
        if (hardwareTransform &&
            SUCCEEDED(AcceptDevice(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        else if (SUCCEEDED(AcceptDevice(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
            behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        // When a depth buffer is required but no candidate fits, the format is treated as
        // unusable.
        if (behavior && m_bUseDepthBuffer && !ChooseDepthStencilFormat(adapter, device.deviceType, format, depthFormats[i]))
            behavior = 0;
        behaviors[i] = behavior;
    }
}

HRESULT CD3DApplication::EnumerateDevices()
{
    m_dwNumAdapters = 0;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT adapter = 0; adapter < adapterCount; ++adapter) {
        AdapterEntry entry;
        entry.ordinal = adapter;
        m_pD3D->GetAdapterIdentifier(adapter, 0, &entry.identifier);
        m_pD3D->GetAdapterDisplayMode(adapter, &entry.desktopMode);

        std::vector<ModeEntry> modes;
        std::vector<D3DFORMAT> formats;
        CollectModes(adapter, entry, modes, formats);

        // Only one HAL device per adapter is recorded.
        DeviceEntry& device = entry.devices[0];
        device.deviceType = D3DDEVTYPE_HAL;
        m_pD3D->GetDeviceCaps(adapter, device.deviceType, &device.caps);
        // For example, with a minimum of 20, an adapter with pixel shader 1.4 (14) is skipped.
        if (ShaderModel(device.caps.PixelShaderVersion) < m_dwMinPixelShaderVersion)
            continue;

        std::vector<DWORD> behaviors;
        std::vector<D3DFORMAT> depthFormats;
        ConfirmFormats(adapter, device, formats, behaviors, depthFormats);

        // Matching modes beyond kMaxModesPerDevice are counted here and logged, not kept.
        DWORD leftOut = 0;
        for (const ModeEntry& mode : modes) {
            // A mode matches at most one entry, because formats holds no duplicates.
            for (size_t f = 0; f < formats.size(); ++f) {
                if (formats[f] != mode.format || !behaviors[f])
                    continue;
                if (device.numModes == kMaxModesPerDevice) {
                    ++leftOut;
                    continue;
                }
                ModeEntry& kept = device.modes[device.numModes++];
                kept = mode;
                kept.behavior = behaviors[f];
                kept.depthStencilFormat = depthFormats[f];
            }
        }
        if (leftOut)
            LogPrint("Adapter %u: %u display modes left out, the table holds %u\n", adapter, unsigned(leftOut),
                     unsigned(kMaxModesPerDevice));
        // Index 0 is the desktop format, so windowed use depends on it having been confirmed.
        if (behaviors[0]) {
            device.canDoWindowed = true;
            device.windowed = true;
        }
        if (device.numModes == 0)
            continue;
        entry.numDevices = 1;
        if (m_dwNumAdapters == kMaxAdapters) {
            LogPrint("Adapter %u left out, the table holds %u adapters\n", adapter, unsigned(kMaxAdapters));
            continue;
        }
        // m_Adapters indices close up over skipped adapters; the Direct3D ordinal stays in
        // entry.ordinal.
        m_Adapters[m_dwNumAdapters++] = entry;
    }
    if (m_dwNumAdapters == 0)
        return kErrorNoUsableAdapter;

    AdapterEntry& first = m_Adapters[0];
    first.currentDevice = 0;
    // FindModeIndex returns 0 when the desktop mode is missing, which selects the smallest mode
    // after sorting.
    first.devices[0].currentMode =
        FindModeIndex(0, first.desktopMode.Width, first.desktopMode.Height, first.desktopMode.Format);
    m_bWindowed = true;
    return S_OK;
}

bool CD3DApplication::ChooseDepthStencilFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                               D3DFORMAT& depthStencilFormat)
{
    // The first candidate in table order that passes wins. For example, with minimums of 24 depth
    // and 8 stencil bits, D32 and D24X8 fail the stencil test, so D24S8 is checked first.
    for (const CDepthCandidate& candidate : kDepthCandidates) {
        if (m_dwMinDepthBits > candidate.depthBits || m_dwMinStencilBits > candidate.stencilBits)
            continue;
        // The format must be creatable as a depth-stencil surface and must also match the render
        // target, which here is the same adapter format.
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapter, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, candidate.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, adapterFormat,
                                                     candidate.format))) {
            depthStencilFormat = candidate.format;
            return true;
        }
    }
    return false;
}

// Returns the index within the device where the mode is found. A miss also returns 0, which
// callers cannot tell apart from a match at index 0.
DWORD CD3DApplication::FindModeIndex(DWORD adapter, DWORD width, DWORD height, D3DFORMAT format) const
{
    const AdapterEntry& entry = m_Adapters[adapter];
    for (DWORD d = 0; d < entry.numDevices; ++d)
        for (DWORD m = 0; m < entry.devices[d].numModes; ++m) {
            const ModeEntry& mode = entry.devices[d].modes[m];
            if (mode.width == width && mode.height == height && mode.format == format)
                return m;
        }
    return 0;
}

// A mode is taken only when it is strictly larger in both width and height. For example, after
// 1280x1024, a 1600x900 mode is not taken; with no modes the result is 0.
DWORD CD3DApplication::FindLargestModeIndex(DWORD adapter) const
{
    const AdapterEntry& entry = m_Adapters[adapter];
    DWORD largest = 0, width = 0, height = 0;
    for (DWORD d = 0; d < entry.numDevices; ++d)
        for (DWORD m = 0; m < entry.devices[d].numModes; ++m) {
            const ModeEntry& mode = entry.devices[d].modes[m];
            if (mode.width > width && mode.height > height) {
                largest = m;
                width = mode.width;
                height = mode.height;
            }
        }
    return largest;
}
