/*
 * Builds the display tables for the screensaver module. For each Direct3D adapter it gathers the
 * distinct modes of at least 640 x 480 in X8R8G8B8, or R5G6B5 when there are none, and sorts them
 * largest first. It then checks each mode's format for a hardware device, a vertex-processing
 * behaviour and a depth/stencil format, and keeps the accepted modes as one device beside a
 * monitor entry of the same index. Enumerate must run before the lookups, which read its counts,
 * and it also corrects the saved current monitor. EnumerateMonitors separately lists the desktop's
 * display devices through an IDisplayDevices source and ties each one to an adapter entry by
 * device name. Monitor names come from WMI's friendly name where one matches.
 */
#include "DisplayTables.h"

#include "Engine/Utils/ComHolder.h"
#include "Engine/Utils/ScreensaverSettings.h"

#include <oleauto.h>
#include <wbemidl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kSmallestWidth = 640;
constexpr DWORD kSmallestHeight = 480;

// Depth/stencil formats in the order of preference.
constexpr D3DFORMAT kDepthStencilFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};

// What one display format of an adapter's hardware device allows.
struct CFormatChoice {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Set only when a hardware device, a vertex-processing behaviour and a depth/stencil format
    // were all found.
    bool accepted = false;
    // The D3DCREATE vertex-processing flag that passed the check, or 0 when neither passed.
    DWORD behavior = 0;
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN;
};

bool SameSizeAndFormat(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// The distinct modes of at least 640 x 480 in one format, at most kMaxDistinctModes of them;
// refresh rates are dropped.
std::vector<D3DDISPLAYMODE> CollectModes(IDirect3D9* direct3D, UINT ordinal, D3DFORMAT format)
{
    std::vector<D3DDISPLAYMODE> modes;
    const UINT count = direct3D->GetAdapterModeCount(ordinal, format);
    // The cap counts kept modes, not enumerated ones, so enumeration stops once kMaxDistinctModes
    // distinct modes are kept.
    for (UINT i = 0; i < count && modes.size() < CDisplayTables::kMaxDistinctModes; ++i) {
        D3DDISPLAYMODE mode;
        if (FAILED(direct3D->EnumAdapterModes(ordinal, format, i, &mode)))
            continue;
        if (mode.Width < kSmallestWidth || mode.Height < kSmallestHeight)
            continue;
        // With the refresh rate zeroed, modes that differ only in refresh become duplicates and
        // only the first of each is kept.
        mode.RefreshRate = 0;
        if (std::none_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& taken) { return SameSizeAndFormat(taken, mode); }))
            modes.push_back(mode);
    }
    return modes;
}

CFormatChoice ChooseFormat(IDirect3D9* direct3D, UINT ordinal, const D3DCAPS9& caps, D3DFORMAT format,
                           const CDisplayTables::DeviceCheck& check)
{
    CFormatChoice choice;
    choice.format = format;
    // The format must serve as both display and back-buffer format for a full-screen HAL device,
    // since Windowed is FALSE. Otherwise the choice stays unaccepted with behavior 0.
    if (FAILED(direct3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
        return choice;
    // Hardware vertex processing is tried only when the caps report hardware transform and
    // lighting, with software as the fallback. The caller's check decides both.
    if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
        SUCCEEDED(check(caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
        choice.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else if (SUCCEEDED(check(caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
        choice.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    else
        return choice;
    // A behaviour is kept even when no depth/stencil format is found, but then the format is not
    // accepted.
    choice.accepted = ChooseDepthStencilFormat(direct3D, ordinal, D3DDEVTYPE_HAL, format, choice.depthStencilFormat);
    return choice;
}

DWORD FindModeIn(const DeviceEntry& device, DWORD width, DWORD height, D3DFORMAT format)
{
    // A match is searched only within both the count and the vector's size. No match returns 0,
    // the first and largest mode, which looks the same as a match at index 0.
    for (DWORD i = 0; i < device.numModes && i < device.modes.size(); ++i) {
        const ModeEntry& mode = device.modes[i];
        if (mode.width == width && mode.height == height && mode.format == format)
            return i;
    }
    return 0;
}

// Copies at most the field's size less one character and ends it.
template <size_t N>
void CopyText(char (&field)[N], const char* text)
{
    // strncpy leaves no terminator when the text fills N − 1 characters, hence the explicit one.
    strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// The display name of a monitor: its active monitor device's WMI name or device string, else
// the display device's own name.
std::string MonitorName(const char* displayDevice)
{
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof(monitor);
    // The display device's monitors are walked by index until the call fails, and the first active
    // one is named.
    for (DWORD i = 0; EnumDisplayDevicesA(displayDevice, i, &monitor, 0); ++i) {
        if (monitor.StateFlags & DISPLAY_DEVICE_ACTIVE) {
            const std::string friendly = GetMonitorFriendlyName(monitor);
            return friendly.empty() ? std::string(monitor.DeviceString) : friendly;
        }
        // The structure is cleared and its cb set again before the next call.
        monitor = {};
        monitor.cb = sizeof(monitor);
    }
    return displayDevice;
}

// This source gives the real system's devices and current settings. EnumerateMonitors accepts any
// IDisplayDevices, so another source can be passed in its place.
class CSystemDisplayDevices : public IDisplayDevices {
public:
    bool EnumDevice(const char* device, DWORD index, DISPLAY_DEVICEA& info) const override
    {
        return EnumDisplayDevicesA(device, index, &info, 0) != FALSE;
    }
    bool CurrentSettings(const char* device, DEVMODEA& settings) const override
    {
        return EnumDisplaySettingsA(device, ENUM_CURRENT_SETTINGS, &settings) != FALSE;
    }
};

DISPLAY_DEVICEA EmptyDisplayDevice()
{
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    return device;
}

// Where an attached display device shows on the virtual screen; the primary is at 0, 0
// whatever its settings say.
RECT DesktopRect(const IDisplayDevices& devices, const DISPLAY_DEVICEA& display)
{
    DEVMODEA settings = {};
    settings.dmSize = sizeof(settings);
    // Unreadable settings are zeroed, which leaves a zero-size rectangle.
    if (!devices.CurrentSettings(display.DeviceName, settings))
        settings = {};
    const bool primary = display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE;
    const LONG left = primary ? 0 : settings.dmPosition.x;
    const LONG top = primary ? 0 : settings.dmPosition.y;
    // For example, a secondary display at (1920, 0) sized 1280 x 1024 gives {1920, 0, 3200, 1024}.
    return RECT{left, top, left + LONG(settings.dmPelsWidth), top + LONG(settings.dmPelsHeight)};
}

// ---- WMI ----

class CBstr {
public:
    // Owns an allocated BSTR copy for the WMI calls and frees it once. Copying is deleted so no
    // second owner can free it again.
    explicit CBstr(const wchar_t* text) : m_Text(SysAllocString(text)) {}
    ~CBstr() { SysFreeString(m_Text); }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;
    operator BSTR() const { return m_Text; }

private:
    BSTR m_Text;
};

class CVariant {
public:
    CVariant() { VariantInit(&m_Value); }
    ~CVariant() { VariantClear(&m_Value); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    // operator& returns the inner VARIANT, so &variant passes straight to out-parameters such as
    // IWbemClassObject::Get, and the destructor clears what they filled.
    VARIANT* operator&() { return &m_Value; }
    const VARIANT& Get() const { return m_Value; }

private:
    VARIANT m_Value;
};

std::wstring WideFromAnsi(const char* text)
{
    // The first call only measures, counting the terminator. A length of 1 is an empty string and
    // 0 is a failure, and both give an empty result.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return std::wstring();
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    // The terminator counted in length is dropped.
    wide.resize(length - 1);
    return wide;
}

// Connects to ROOT\WMI and runs a forward-only query over every WmiMonitorID instance. services is
// filled for the caller, who holds it while the results are read. Any failed step returns an empty
// holder.
CComHolder<IEnumWbemClassObject> QueryMonitorIds(CComHolder<IWbemServices>& services)
{
    CComHolder<IWbemLocator> locator;
    CComHolder<IEnumWbemClassObject> results;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.Receive()))))
        return results;
    const CBstr space(L"ROOT\\WMI");
    if (FAILED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.Receive())))
        return results;
    // Sets the proxy to impersonation level so the calls on services run as the caller.
    if (FAILED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return results;
    const CBstr language(L"WQL");
    const CBstr query(L"SELECT * FROM WmiMonitorID");
    services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                        results.Receive());
    return results;
}

} // namespace

const IDisplayDevices& SystemDisplayDevices()
{
    // One process-wide instance, built on first use.
    static const CSystemDisplayDevices devices;
    return devices;
}

// Only these four formats are known, and any other gives 0.
unsigned GetFormatBitsPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

// Wider modes come first, then taller ones, then the lower format value. So 1920 x 1080 comes
// before 1280 x 1024, and two 1280 x 1024 modes are ordered by format value.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width > b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height > b.Height ? -1 : 1;
    const int formatA = static_cast<int>(a.Format), formatB = static_cast<int>(b.Format);
    return formatA < formatB ? -1 : (formatA > formatB ? 1 : 0);
}

bool ChooseDepthStencilFormat(IDirect3D9* direct3D, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT displayFormat,
                              D3DFORMAT& depthStencilFormat)
{
    // Takes the first candidate that is usable as a depth/stencil surface and matches the display
    // format as render target. When none does, depthStencilFormat is left untouched and the result
    // is false.
    for (D3DFORMAT candidate : kDepthStencilFormats) {
        if (SUCCEEDED(direct3D->CheckDeviceFormat(adapter, deviceType, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, candidate)) &&
            SUCCEEDED(direct3D->CheckDepthStencilMatch(adapter, deviceType, displayFormat, displayFormat, candidate))) {
            depthStencilFormat = candidate;
            return true;
        }
    }
    return false;
}

// Returns the text between the first and second backslash, or up to the end when there is no
// second one. "A\B\C" gives "B", and text with no backslash gives an empty string.
std::wstring GetSecondPathToken(const std::wstring& text)
{
    const size_t first = text.find(L'\\');
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t second = text.find(L'\\', first + 1);
    return text.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

std::string DecodeFriendlyName(const VARIANT& length, const VARIANT& name)
{
    // The name needs both a length and an array of character codes, and anything else gives an
    // empty name.
    if (length.vt == VT_NULL || length.vt == VT_EMPTY || !(name.vt & VT_ARRAY) || !name.parray)
        return std::string();
    VARIANT count;
    VariantInit(&count);
    // The length becomes an unsigned 32-bit count whatever integer type it arrives as.
    if (FAILED(VariantChangeType(&count, const_cast<VARIANT*>(&length), 0, VT_UI4)))
        return std::string();
    SAFEARRAY* array = name.parray;
    LONG lower = 0, upper = -1;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return std::string();
    const VARTYPE elementType = static_cast<VARTYPE>(name.vt & VT_TYPEMASK);
    // The name is limited by the reported length capped at kMaxFriendlyNameLength, and also by the
    // array's end.
    const size_t wanted = std::min<size_t>(count.ulVal, kMaxFriendlyNameLength);
    std::string text;
    for (LONG i = lower; i <= upper && text.size() < wanted; ++i) {
        // Each element as a variant of its own, so every integer type converts alike.
        VARIANT element;
        VariantInit(&element);
        HRESULT read = E_FAIL;
        if (elementType == VT_VARIANT) {
            read = SafeArrayGetElement(array, &i, &element);
        } else if (SafeArrayGetElemsize(array) <= sizeof(element.llVal) && elementType != VT_BSTR) {
            read = SafeArrayGetElement(array, &i, &element.llVal);
            element.vt = elementType;
        }
        VARIANT code;
        VariantInit(&code);
        // A failed read or conversion ends the name with the characters decoded so far.
        const bool number = SUCCEEDED(read) && SUCCEEDED(VariantChangeType(&code, &element, 0, VT_UI4));
        VariantClear(&element);
        if (!number)
            break;
        // Each code keeps only its low byte as a char, so 0x41 and 0x141 both give 'A'.
        text.push_back(static_cast<char>(code.ulVal & 0xFF));
    }
    return text;
}

std::string GetMonitorFriendlyName(const DISPLAY_DEVICEA& monitorDevice)
{
    // A WMI instance belongs to this monitor when the second backslash-separated token of its
    // InstanceName equals that of the monitor's DeviceID.
    const std::wstring key = GetSecondPathToken(WideFromAnsi(monitorDevice.DeviceID));
    CComHolder<IWbemServices> services;
    CComHolder<IEnumWbemClassObject> results = QueryMonitorIds(services);
    std::string name;
    if (!results)
        return name;
    // Every instance is read, and each later match replaces the name taken from an earlier one.
    for (;;) {
        CComHolder<IWbemClassObject> monitor;
        ULONG returned = 0;
        // Any result but WBEM_S_NO_ERROR, including WBEM_S_FALSE at the end of the results, stops
        // the loop.
        if (results->Next(WBEM_INFINITE, 1, monitor.Receive(), &returned) != WBEM_S_NO_ERROR || returned == 0)
            break;
        CVariant instance, length, friendly;
        if (FAILED(monitor->Get(L"InstanceName", 0, &instance, nullptr, nullptr)) || instance.Get().vt != VT_BSTR ||
            GetSecondPathToken(instance.Get().bstrVal ? instance.Get().bstrVal : L"") != key)
            continue;
        if (SUCCEEDED(monitor->Get(L"UserFriendlyNameLength", 0, &length, nullptr, nullptr)) &&
            SUCCEEDED(monitor->Get(L"UserFriendlyName", 0, &friendly, nullptr, nullptr)))
            name = DecodeFriendlyName(length.Get(), friendly.Get());
    }
    return name;
}

// ---- CDisplayTables ----

HRESULT CDisplayTables::Enumerate(IDirect3D9* direct3D, SettingsTree& settings, const DeviceCheck& check)
{
    // The counts are reset first, so a failed run leaves empty tables.
    m_NumAdapters = 0;
    m_NumMonitors = 0;
    if (!direct3D)
        return E_FAIL;
    const UINT count = direct3D->GetAdapterCount();
    // At most kMaxMonitors adapters are kept. A rejected adapter takes no slot, so the entries
    // stay packed and adapter entry i pairs with monitor entry i.
    for (UINT ordinal = 0; ordinal < count && m_NumAdapters < kMaxMonitors; ++ordinal) {
        if (!RecordAdapter(direct3D, ordinal, settings, check))
            continue;
        // This runs before the counts grow, because it reads the adapter entry at m_NumAdapters
        // that RecordAdapter has just filled.
        RecordMonitor(direct3D, ordinal);
        ++m_NumAdapters;
        ++m_NumMonitors;
    }
    if (m_NumAdapters == 0)
        return E_FAIL;
    Node& current = settings.At(ScreensaverSetting::kCurMonitor);
    // A saved current monitor that names no kept adapter is reset to the first kept adapter's
    // ordinal.
    if (EntryOfOrdinal(current.GetInt()) < 0)
        current = static_cast<int>(m_Adapters[0].ordinal);
    return S_OK;
}

bool CDisplayTables::RecordAdapter(IDirect3D9* direct3D, UINT ordinal, SettingsTree& settings,
                                   const DeviceCheck& check)
{
    // Writes into the next free slot. A rejected adapter leaves the slot uncounted for the next
    // adapter to overwrite.
    AdapterEntry& entry = m_Adapters[m_NumAdapters];
    entry = AdapterEntry();
    entry.ordinal = ordinal;
    direct3D->GetAdapterIdentifier(ordinal, 0, &entry.identifier);
    direct3D->GetAdapterDisplayMode(ordinal, &entry.desktopMode);

    // The 16-bit list is used only when the adapter has no 32-bit mode of 640 x 480 or more.
    std::vector<D3DDISPLAYMODE> modes = CollectModes(direct3D, ordinal, D3DFMT_X8R8G8B8);
    if (modes.empty())
        modes = CollectModes(direct3D, ordinal, D3DFMT_R5G6B5);
    std::sort(modes.begin(), modes.end(),
              [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return CompareDisplayModes(a, b) < 0; });

    DeviceEntry& device = entry.devices[0];
    // An adapter without HAL caps is rejected.
    if (FAILED(direct3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.caps)))
        return false;
    // The desktop's format first, then each format the modes bring.
    std::vector<CFormatChoice> formats;
    // Each format is checked once. The desktop's is added first, so formats.front() is the desktop
    // format that decides windowed use below. At most kMaxFormats are checked, and modes in an
    // unchecked format are dropped.
    const auto addFormat = [&](D3DFORMAT format) {
        const bool known = std::any_of(formats.begin(), formats.end(),
                                       [&](const CFormatChoice& choice) { return choice.format == format; });
        if (!known && formats.size() < kMaxFormats)
            formats.push_back(ChooseFormat(direct3D, ordinal, device.caps, format, check));
    };
    addFormat(entry.desktopMode.Format);
    for (const D3DDISPLAYMODE& mode : modes)
        addFormat(mode.Format);

    for (const D3DDISPLAYMODE& mode : modes) {
        const auto choice = std::find_if(formats.begin(), formats.end(),
                                         [&](const CFormatChoice& c) { return c.format == mode.Format; });
        // Only modes in an accepted format are kept, up to kMaxModesPerDevice, in the sorted
        // largest-first order.
        if (choice == formats.end() || !choice->accepted || device.numModes >= kMaxModesPerDevice)
            continue;
        device.modes[device.numModes++] = {mode.Width, mode.Height, mode.Format, choice->behavior,
                                           choice->depthStencilFormat};
    }
    // Windowed use follows whether the desktop format was accepted.
    device.canDoWindowed = device.windowed = formats.front().accepted;
    // An adapter with no usable mode is rejected, even if windowed use would work.
    if (device.numModes == 0)
        return false;
    entry.numDevices = 1;

    using namespace ScreensaverSetting;
    const int monitor = static_cast<int>(ordinal);
    // The saved per-monitor width, height and format pick the current mode. With no exact match it
    // falls back to index 0, the largest mode.
    device.currentMode = FindModeIn(device, DWORD(PerMonitorSettingToRead(settings, kModeWidth, monitor).GetInt()),
                                    DWORD(PerMonitorSettingToRead(settings, kModeHeight, monitor).GetInt()),
                                    D3DFORMAT(PerMonitorSettingToRead(settings, kModeFormat, monitor).GetInt()));
    return true;
}

void CDisplayTables::RecordMonitor(IDirect3D9* direct3D, UINT ordinal)
{
    MonitorEntry& monitor = m_Monitors[m_NumMonitors];
    monitor = MonitorEntry();
    CopyText(monitor.description, m_Adapters[m_NumAdapters].identifier.Description);
    monitor.monitor = direct3D->GetAdapterMonitor(ordinal);
    MONITORINFOEXA info = {};
    info.cbSize = sizeof(info);
    // Without a monitor handle or its info, the rect and the name stay as the reset above left
    // them.
    if (monitor.monitor && GetMonitorInfoA(monitor.monitor, &info)) {
        monitor.rect = info.rcMonitor;
        CopyText(monitor.name, MonitorName(info.szDevice).c_str());
    }
    // index is left at −1 here. EnumerateMonitors is where an entry's index is set to an adapter
    // entry.
    monitor.index = -1;
}

int CDisplayTables::EntryOfOrdinal(int ordinal) const
{
    // A linear search over the kept entries that returns −1 when the ordinal was not kept.
    for (DWORD entry = 0; entry < m_NumAdapters; ++entry)
        if (static_cast<int>(m_Adapters[entry].ordinal) == ordinal)
            return static_cast<int>(entry);
    return -1;
}

DeviceEntry* CDisplayTables::Device(int entry)
{
    // An index out of range, or an adapter with no device, gives null.
    if (entry < 0 || static_cast<DWORD>(entry) >= m_NumAdapters || m_Adapters[entry].numDevices == 0)
        return nullptr;
    return &m_Adapters[entry].devices[m_Adapters[entry].currentDevice];
}

const DeviceEntry* CDisplayTables::Device(int entry) const
{
    // The const overload reuses the non-const one, which changes nothing.
    return const_cast<CDisplayTables*>(this)->Device(entry);
}

DWORD CDisplayTables::FindModeIndex(int entry, const D3DDISPLAYMODE& mode) const
{
    const DeviceEntry* device = Device(entry);
    // A missing device gives 0, the same as a mode that is not found.
    return device ? FindModeIn(*device, mode.Width, mode.Height, mode.Format) : 0;
}

int CDisplayTables::FindAdapterByDeviceName(const char* deviceName) const
{
    for (DWORD entry = 0; entry < m_NumAdapters; ++entry) {
        const auto& name = m_Adapters[entry].identifier.DeviceName; // not always ended within its field
        // strncmp stops at the field's size, at the first difference or at a terminator, whichever
        // comes first.
        if (std::strncmp(name, deviceName, sizeof name) == 0)
            return static_cast<int>(entry);
    }
    return -1;
}

std::vector<CDisplayTables::MonitorEntry> CDisplayTables::EnumerateMonitors(const IDisplayDevices& devices) const
{
    std::vector<MonitorEntry> monitors;
    DISPLAY_DEVICEA display = EmptyDisplayDevice();
    // i counts every display device while the list is capped at kMaxMonitors entries. Enumeration
    // ends at the first index the source rejects.
    for (DWORD i = 0; monitors.size() < kMaxMonitors && devices.EnumDevice(nullptr, i, display); ++i) {
        // A device not attached to the desktop shows nothing: it takes no entry.
        const DWORD flags = display.StateFlags;
        // Mirroring drivers take no entry either.
        if (!(flags & DISPLAY_DEVICE_MIRRORING_DRIVER) && (flags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)) {
            DISPLAY_DEVICEA monitor = EmptyDisplayDevice();
            // The display's first monitor supplies the name, which is empty when there is none.
            if (!devices.EnumDevice(display.DeviceName, 0, monitor))
                monitor = EmptyDisplayDevice();
            MonitorEntry entry;
            CopyText(entry.description, display.DeviceString);
            CopyText(entry.name, monitor.DeviceString);
            // The result is −1 when no adapter entry has this device name, as when Enumerate has
            // not run or rejected that adapter.
            entry.index = FindAdapterByDeviceName(display.DeviceName);
            entry.rect = DesktopRect(devices, display);
            // MONITOR_DEFAULTTONULL gives a null handle for a rectangle that lies on no monitor.
            entry.monitor = MonitorFromRect(&entry.rect, MONITOR_DEFAULTTONULL);
            monitors.push_back(entry);
        }
        // display is cleared and its cb set again before the next index.
        display = EmptyDisplayDevice();
    }
    return monitors;
}
