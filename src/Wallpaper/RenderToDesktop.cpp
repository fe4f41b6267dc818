// The read-back output's owner of the renderers, and the desktop settings it saves, applies,
// keys and restores, with the per-user record that outlives a run that dies.
#include "Engine/Wallpaper/RenderToDesktop.h"

#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Per-user desktop settings, opened under HKEY_CURRENT_USER; its style value is what gets saved,
// replaced and given back.
constexpr const char* kDesktopKey = "Control Panel\\Desktop";
constexpr const char* kStyleValue = "WallpaperStyle";
constexpr const char* kProgramStyle = "2";

// Clears style first, so a failed read leaves it empty. The result tells whether the value exists,
// and SaveDesktop keeps it as hasStyle.
bool ReadWallpaperStyle(std::string& style)
{
    style.clear();
    return SUCCEEDED(RegReadString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, style, false));
}

// Does nothing when the key cannot be opened for writing. The flush puts the removal on disk
// before the key is closed.
void DeleteRegistryValue(HKEY root, const char* subkey, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name);
    RegFlushKey(key);
    RegCloseKey(key);
}

// The style as it was: its text, or no value at all when there was none.
void WriteWallpaperStyle(bool hasStyle, const std::string& style)
{
    // A style that was absent is given back by deleting the value, not by writing an empty string.
    if (hasStyle)
        RegWriteString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, style, false);
    else
        DeleteRegistryValue(HKEY_CURRENT_USER, kDesktopKey, kStyleValue);
}

// The picture for this session only: the user's "WallPaper" value keeps their own, so the
// wallpaper watch sees no change of theirs.
void SetDesktopWallpaper(const std::string& path)
{
    // SystemParametersInfoA takes a non-const pointer, hence the cast.
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), SPIF_SENDCHANGE);
}

bool SamePath(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

bool SetBackgroundColour(COLORREF colour)
{
    const int element = COLOR_BACKGROUND;
    return SetSysColors(1, &element, &colour) != FALSE;
}

// ---- The record ----

// A process by its id and creation time, so a reused id is told apart.
struct CProcessIdentity {
    DWORD id = 0;
    uint64_t created = 0;
    bool operator==(const CProcessIdentity& other) const { return id == other.id && created == other.created; }
};

// Joins the two FILETIME halves into one 64-bit count. It gives 0 when the times cannot be read,
// and 0 then matches no recorded owner that has a real time.
uint64_t CreationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

CProcessIdentity ThisProcess() { return {GetCurrentProcessId(), CreationTime(GetCurrentProcess())}; }

// Reports whether the recorded owner is still alive. Any OpenProcess failure other than access
// denied means the owner is gone.
bool IsRunning(const CProcessIdentity& owner)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, owner.id);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // it exists, but is not ours to look at
    // A zero-timeout wait that times out means the process has not exited. The creation time must
    // also match, so a new process that reused the id is not taken for the owner.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && CreationTime(process) == owner.created;
    CloseHandle(process);
    return running;
}

struct CDesktopRecord {
    CProcessIdentity owner;
    CSavedDesktop desktop;
};

// Writes one name=value line per field, in the order owner, style (only when it existed),
// wallpaper, colour, picture. For id 1234, creation time 0xabc and colour 0x00ff00 this gives
// owner=1234 0000000000000abc and colour=00ff00.
std::string FormatRecord(const CDesktopRecord& record)
{
    char owner[64], colour[16];
    std::snprintf(owner, sizeof owner, "%lu %016llx", static_cast<unsigned long>(record.owner.id),
                  static_cast<unsigned long long>(record.owner.created));
    std::snprintf(colour, sizeof colour, "%06lx", static_cast<unsigned long>(record.desktop.backgroundColour));
    std::string text = std::string("owner=") + owner + "\n";
    if (record.desktop.hasStyle)
        text += "style=" + record.desktop.style + "\n";
    text += "wallpaper=" + record.desktop.wallpaper + "\ncolour=" + colour + "\npicture=" + record.desktop.picture +
            "\n";
    return text;
}

// Accepts 1 to 16 hex digits, so strtoull cannot overflow, and then only values up to largest.
// With largest 0xFFFFFF, ff gives 255, but 1000000 gives 16777216 and fails.
bool ParseHex(const std::string& text, uint64_t& value, uint64_t largest)
{
    if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 16);
    return value <= largest;
}

// Wants a decimal id, one blank, then a hex time. The blank must sit at 1 to 10, which also
// rejects npos, and it must be the first non-digit. Ten digits can pass 32 bits, hence the range
// check.
bool ParseOwner(const std::string& value, CProcessIdentity& owner)
{
    const size_t blank = value.find(' ');
    if (blank == 0 || blank > 10 || value.find_first_not_of("0123456789") != blank)
        return false;
    const uint64_t id = std::strtoull(value.c_str(), nullptr, 10);
    owner.id = DWORD(id);
    return id <= 0xFFFFFFFFu && ParseHex(value.substr(blank + 1), owner.created, ~0ull);
}

// Paths the desktop takes are shorter than MAX_PATH; anything else is not a record of ours.
bool ParseRecord(const std::string& text, CDesktopRecord& record)
{
    // Every record must hold these four fields; style is optional because it is written only when
    // the user had one.
    bool hasOwner = false, hasWallpaper = false, hasColour = false, hasPicture = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        // line.size() - equals is the value length plus one. So a 259-character value passes and a
        // 260-character one fails, as does a line with no equals sign.
        if (equals == std::string::npos || line.size() - equals > MAX_PATH)
            return false;
        const std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "owner") {
            // A later owner line replaces an earlier one, and a bad one clears hasOwner.
            hasOwner = ParseOwner(value, record.owner);
        } else if (name == "style") {
            record.desktop.hasStyle = true;
            record.desktop.style = value;
        } else if (name == "wallpaper") {
            hasWallpaper = true;
            record.desktop.wallpaper = value;
        } else if (name == "colour") {
            uint64_t colour = 0;
            hasColour = ParseHex(value, colour, 0xFFFFFF);
            record.desktop.backgroundColour = COLORREF(colour);
        } else if (name == "picture") {
            // An empty picture invalidates the record, while an empty wallpaper is kept as the
            // saved value.
            hasPicture = !value.empty();
            record.desktop.picture = value;
        } else {
            return false;
        }
    }
    return hasOwner && hasWallpaper && hasColour && hasPicture;
}

} // namespace

// ---- The desktop settings ----

std::string GetCurrentWallpaper()
{
    // A failed call gives an empty string. The last byte is forced to zero so an unterminated
    // result cannot run past the buffer.
    char path[MAX_PATH] = {};
    if (!SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0))
        return std::string();
    path[MAX_PATH - 1] = '\0';
    return path;
}

bool IsProgramWallpaperStyle()
{
    std::string style;
    return ReadWallpaperStyle(style) && style == kProgramStyle;
}

// Gives back only what still shows the program's changes. The style is restored only while it is
// still kProgramStyle, and the saved wallpaper only while the program picture is shown. The colour
// is restored only under colour handling while the background still has the key colour. Only a
// failed colour change gives E_FAIL.
HRESULT RestoreSavedDesktop(const CSavedDesktop& saved, bool colourHandling, COLORREF keyColour)
{
    // Read before WriteWallpaperStyle changes it, because the wallpaper step below needs the style
    // as the program left it.
    const bool styleIsProgram = IsProgramWallpaperStyle();
    if (styleIsProgram)
        WriteWallpaperStyle(saved.hasStyle, saved.style);
    const std::string current = GetCurrentWallpaper();
    if (SamePath(current, saved.picture))
        SetDesktopWallpaper(saved.wallpaper);
    else if (styleIsProgram)
        SetDesktopWallpaper(current); // the user's new picture, shown under the style given back
    if (colourHandling && GetSysColor(COLOR_BACKGROUND) == keyColour && !SetBackgroundColour(saved.backgroundColour))
        return E_FAIL;
    return S_OK;
}

// Stamps the record with this process, so a later run can tell whether its writer is still alive.
bool WriteDesktopRecord(const CSavedDesktop& saved)
{
    return SUCCEEDED(RegWriteString(HKEY_CURRENT_USER, kDesktopRecordKey, kDesktopRecordValue,
                                    FormatRecord({ThisProcess(), saved}), false));
}

void DeleteDesktopRecord() { DeleteRegistryValue(HKEY_CURRENT_USER, kDesktopRecordKey, kDesktopRecordValue); }

// Returns true only for a record that was found, belonged and was restored. A damaged record is
// logged and deleted. kDesktopRecordOfThisProcess takes only this process's own record; any other
// owner value takes a record whose writer has stopped.
bool RestoreRecordedDesktop(EDesktopRecordOwner owner)
{
    std::string text;
    if (FAILED(RegReadString(HKEY_CURRENT_USER, kDesktopRecordKey, kDesktopRecordValue, text, false)) || text.empty())
        return false;
    CDesktopRecord record;
    if (!ParseRecord(text, record)) {
        LogPrint("The saved desktop record is damaged; it is removed.\n");
        DeleteDesktopRecord();
        return false;
    }
    const bool belongs =
        owner == kDesktopRecordOfThisProcess ? record.owner == ThisProcess() : !IsRunning(record.owner);
    if (!belongs)
        return false;
    // The result is not checked: the record is deleted even if the colour could not be set back.
    RestoreSavedDesktop(record.desktop, true, kDesktopKeyColour);
    DeleteDesktopRecord();
    LogPrint("Restored the desktop saved by a run that ended without restoring it.\n");
    return true;
}

// ---- RenderToDesktop ----

RenderToDesktop::RenderToDesktop()
{
    // The picture is Background.bmp beside the executable. A length of MAX_PATH means truncation
    // and 0 means failure; either way module is empty, rfind gives npos, and npos + 1 is 0. The
    // picture then becomes the bare name Background.bmp.
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string module(path, length < MAX_PATH ? length : 0);
    m_Saved.picture = module.substr(0, module.rfind('\\') + 1) + "Background.bmp";
}

RenderToDesktop::~RenderToDesktop() = default;

// m_DesktopSaved stays false while capturing. picture keeps the constructor's value, and the
// result is always S_OK.
HRESULT RenderToDesktop::SaveDesktop()
{
    m_DesktopSaved = false;
    m_Saved.backgroundColour = GetSysColor(COLOR_BACKGROUND);
    m_Saved.hasStyle = ReadWallpaperStyle(m_Saved.style);
    m_Saved.wallpaper = GetCurrentWallpaper();
    m_DesktopSaved = true;
    return S_OK;
}

void RenderToDesktop::RecordDesktop()
{
    // Needs SaveDesktop first, and writes once until RestoreDesktop clears m_DesktopRecorded. A
    // failed write leaves the flag false, so the next call tries again.
    if (!m_DesktopSaved || m_DesktopRecorded)
        return;
    m_DesktopRecorded = WriteDesktopRecord(m_Saved);
    if (!m_DesktopRecorded)
        LogPrint("Failed to record the saved desktop.\n");
}

HRESULT RenderToDesktop::ApplyDesktop()
{
    // Recorded before any change, so a run that dies after this point leaves a record that
    // RestoreRecordedDesktop can give back.
    RecordDesktop();
    RegWriteString(HKEY_CURRENT_USER, kDesktopKey, kStyleValue, kProgramStyle, false);
    SetDesktopWallpaper(m_Saved.picture);
    // A null window repaints every window. Write failures are not reported.
    InvalidateRect(nullptr, nullptr, TRUE);
    return S_OK;
}

HRESULT RenderToDesktop::SetColourKey()
{
    // The overlay gets the key colour first; if that fails, the desktop background is left
    // untouched.
    if (!m_Renderer || !m_Initialised)
        return E_FAIL;
    m_KeyColour = kDesktopKeyColour;
    const HRESULT result = m_Renderer->UpdateOverlay(m_KeyColour);
    if (FAILED(result))
        return result;
    if (!m_ColourHandling)
        return S_OK;
    RecordDesktop();
    return SetBackgroundColour(m_KeyColour) ? S_OK : E_FAIL;
}

HRESULT RenderToDesktop::RestoreDesktop()
{
    if (!m_DesktopSaved)
        return E_FAIL;
    const HRESULT result = RestoreSavedDesktop(m_Saved, m_ColourHandling, m_KeyColour);
    // The record is deleted even when restoring failed, and the flag is cleared so the next save
    // is recorded afresh.
    DeleteDesktopRecord();
    m_DesktopRecorded = false;
    return result;
}

void RenderToDesktop::ReleaseRenderers()
{
    // Cleared first because it always points into one of the two owned renderers.
    m_Renderer = nullptr;
    m_OverlayRenderer.reset();
    m_OtherRenderer.reset();
}

HRESULT RenderToDesktop::Init(UINT width, UINT height)
{
    m_Initialised = false;
    auto overlay = std::make_unique<OverlayRenderer>();
    // The new overlay is built before the old renderer is released. A failed Init keeps the old
    // one owned, but m_Initialised stays false, so Render and SetColourKey refuse it.
    const HRESULT result = overlay->Init(width, height);
    if (SUCCEEDED(result)) {
        ReleaseRenderers();
        m_OverlayRenderer = std::move(overlay);
        m_Renderer = m_OverlayRenderer.get();
        m_Initialised = true;
    }
    m_ColourHandling = true;
    return result;
}

void RenderToDesktop::UseRenderer(std::unique_ptr<DesktopRenderer> renderer)
{
    ReleaseRenderers();
    m_OtherRenderer = std::move(renderer);
    m_Renderer = m_OtherRenderer.get();
    // A null renderer leaves none, not initialised.
    m_Initialised = m_Renderer && m_Renderer->IsInitialised();
    m_ColourHandling = true;
}

HRESULT RenderToDesktop::Render(const uint32_t* pixels)
{
    return m_Renderer && m_Initialised ? m_Renderer->Render(pixels) : E_FAIL;
}

void RenderToDesktop::EnableShaderInput()
{
    if (m_Renderer)
        m_Renderer->SetShaderInput(true);
}

bool RenderToDesktop::IsWallpaperChanged() const { return !SamePath(GetCurrentWallpaper(), m_Saved.picture); }

bool RenderToDesktop::IsWallpaperStyleChanged() const { return !IsProgramWallpaperStyle(); }

bool RenderToDesktop::IsBackgroundColourChanged() const { return GetSysColor(COLOR_BACKGROUND) != m_KeyColour; }
