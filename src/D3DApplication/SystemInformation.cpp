/*
 * Collects facts about the machine for the log and formats Direct3D details as text.
 * LogSystemInformation writes the local time, the processor (cpuid vendor, brand and feature bits,
 * then per-core clocks from the power API or a measured estimate), the Windows name, administrator
 * membership and the screensaver settings, in that order. The Windows name comes from
 * RunningOsFacts, which reads the live system, and ComposeOsName, which turns a COsFacts into
 * text; BuildOsName and GetOsName join the two. The remaining functions answer single queries or
 * turn adapter identifiers and caps into lines, and no state is kept between calls.
 */
#include "Engine/D3DApplication/SystemInformation.h"

#include "Engine/Utils/FormatString.h"
#include "Engine/Utils/Log.h"
#include "Engine/Utils/Registry.h"
#include "Engine/Utils/Timer.h"

#include <cpuid.h>
#include <powrprof.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// ---- Processor ----

struct CCpuid {
    // The four registers one cpuid call fills, zeroed until then.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CCpuid Cpuid(unsigned function)
{
    CCpuid r;
    // __cpuid from cpuid.h is a macro that assigns the four registers to the named lvalues.
    __cpuid(function, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

std::string CpuVendor(const CCpuid& basic)
{
    // Twelve vendor characters come from ebx, edx and ecx in that order; the thirteenth byte stays
    // zero as the terminator.
    char vendor[13] = {};
    std::memcpy(vendor, &basic.ebx, 4);
    std::memcpy(vendor + 4, &basic.edx, 4);
    std::memcpy(vendor + 8, &basic.ecx, 4);
    return vendor;
}

std::string CpuBrand()
{
    // Leaves 0x80000002 to 0x80000004 give 16 bytes each, copied in eax, ebx, ecx, edx member
    // order; byte 48 stays zero.
    char brand[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
        const CCpuid r = Cpuid(0x80000002 + i);
        std::memcpy(brand + i * 16, &r, 16);
    }
    std::string text(brand);
    // Trailing spaces are cut; an all-space brand makes find_last_not_of return npos, and npos + 1
    // wraps to 0, leaving an empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string CpuFeatures(const std::string& vendor, unsigned highestExtended)
{
    const CCpuid r = Cpuid(1);
    // SSSE3 and EST are reported only when the vendor string is "GenuineIntel".
    const bool intel = vendor == "GenuineIntel";
    std::string words;
    auto add = [&](bool present, const char* word) {
        if (present)
            words += word;
    };
    // Each present feature adds its word and a space, so FPU, MMX and SSE give "FPU MMX SSE " with
    // a trailing space.
    add(r.edx & (1u << 0), "FPU ");
    add(r.edx & (1u << 23), "MMX ");
    add(r.edx & (1u << 25), "SSE ");
    add(r.edx & (1u << 26), "SSE2 ");
    add(r.ecx & (1u << 0), "SSE3 ");
    add(intel && (r.ecx & (1u << 9)), "SSSE3 ");
    add(intel && (r.ecx & (1u << 7)), "EST ");
    add(r.edx & (1u << 28), "HTT ");
    // The extended feature bits are read only for the "AuthenticAMD" vendor and only if leaf
    // 0x80000001 exists.
    if (vendor == "AuthenticAMD" && highestExtended >= 0x80000001) {
        const CCpuid e = Cpuid(0x80000001);
        add(e.edx & (1u << 31), "3DNow! ");
        add(e.edx & (1u << 30), "Ex3DNow! ");
        add(e.edx & (1u << 22), "MmxExt ");
    }
    return words;
}

// The record CallNtPowerInformation fills per processor.
struct CProcessorPower {
    ULONG number;
    ULONG maxMhz;
    ULONG currentMhz;
    ULONG mhzLimit;
    ULONG maxIdleState;
    ULONG currentIdleState;
};
// The buffer passed below is sized as count times this record, so the layout must stay six ULONGs.
static_assert(sizeof(CProcessorPower) == 24, "one processor's power record is 24 bytes");

void LogProcessor()
{
    const CCpuid basic = Cpuid(0);
    const std::string vendor = CpuVendor(basic);
    // The highest extended leaf; the brand string needs leaves up to 0x80000004, otherwise only
    // the vendor is logged.
    const unsigned highestExtended = Cpuid(0x80000000).eax;
    if (highestExtended >= 0x80000004)
        LogPrint("CPU: %s (%s)\n", CpuBrand().c_str(), vendor.c_str());
    else
        LogPrint("CPU: %s\n", vendor.c_str());
    // Leaf 1 is read only when the basic leaf count reported in eax reaches it.
    if (basic.eax >= 1) {
        const std::string features = CpuFeatures(vendor, highestExtended);
        if (!features.empty())
            LogPrint(" features: %s\n", features.c_str());
    }

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // One record per reported processor, and at least one, so a zero count still gives a non-empty
    // buffer.
    std::vector<CProcessorPower> processors(system.dwNumberOfProcessors ? system.dwNumberOfProcessors : 1);
    const LONG status = CallNtPowerInformation(ProcessorInformation, nullptr, 0, processors.data(),
                                               ULONG(processors.size() * sizeof(CProcessorPower)));
    // Zero is success; any other status logs its code and falls back to MeasureCpuMhz for one
    // approximate figure.
    if (status == 0) {
        for (size_t i = 0; i < processors.size(); ++i)
            LogPrint(" core %i frequency: current %u Mhz, maximum %u Mhz\n", int(i),
                     unsigned(processors[i].currentMhz), unsigned(processors[i].maxMhz));
    } else {
        LogPrint("CallNtPowerInformation call failed (error: %x).\n", unsigned(status));
        LogPrint("CPU ~ %i Mhz.\n", int(MeasureCpuMhz()));
    }
}

// ---- Operating system ----

const char* Windows10Edition(DWORD edition)
{
    // Maps the product type from GetProductInfo to an edition name; unlisted values give an empty
    // string, so ComposeOsName appends nothing.
    switch (edition) {
    case 4: return "Enterprise";
    case 27: return "Enterprise N";
    case 48: return "Pro";
    case 49: return "Pro N";
    case 70: return "Enterprise E";
    case 72: return "Enterprise Evaluation ";
    case 84: return "Enterprise N Evaluation ";
    case 98: return "Home N";
    case 99: return "Home China";
    case 100: return "Home Single Language";
    case 101: return "Home";
    case 121: return "Education";
    case 122: return "Education N";
    case 123: return "IoT Core";
    case 125: return "Enterprise 2015 LTSB ";
    case 126: return "Enterprise 2015 LTSB N";
    case 129: return "Enterprise 2015 LTSB Evaluation";
    case 130: return "Enterprise 2015 LTSB N Evaluation";
    case 161: return "Pro for Workstations";
    case 162: return "Pro for Workstations N";
    default: return "";
    }
}

const char* Windows6Edition(DWORD edition)
{
    // Values 4 and 10 share one name; unlisted values give an empty string.
    switch (edition) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4:
    case 10: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
    }
}

std::string Windows6Name(const COsFacts& f, bool workstation)
{
    // Minors 0 to 3 are named, with separate workstation and server names; any other minor gives
    // an empty string.
    switch (f.minor) {
    case 0: return workstation ? "Windows Vista " : "Windows Server 2008 ";
    case 1: return workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
    case 2: return workstation ? "Windows 8 " : "Windows Server 2012 ";
    case 3: return workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
    default: return "";
    }
}

std::string Windows2003Server(const COsFacts& f)
{
    // Suite flags are tested in priority order: on AMD64 a Datacenter flag wins over Enterprise
    // and anything else is Standard; on IA64 with neither flag the text is empty.
    const WORD suite = f.suiteMask;
    if (f.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
        return suite & VER_SUITE_DATACENTER ? "Datacenter Edition for Itanium-based Systems"
                                            : suite & VER_SUITE_ENTERPRISE ? "Enterprise Edition for Itanium-based Systems"
                                                                           : "";
    if (f.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
        return suite & VER_SUITE_DATACENTER   ? "Datacenter x64 Edition"
               : suite & VER_SUITE_ENTERPRISE ? "Enterprise x64 Edition"
                                              : "Standard x64 Edition";
    return suite & VER_SUITE_COMPUTE_SERVER ? "Compute Cluster Edition"
           : suite & VER_SUITE_DATACENTER   ? "Datacenter Edition"
           : suite & VER_SUITE_ENTERPRISE   ? "Enterprise Edition"
           : suite & VER_SUITE_BLADE        ? "Web Edition"
                                            : "Standard Edition";
}

std::string Windows5Name(const COsFacts& f, bool workstation)
{
    // Minor 2 tests R2 first, then storage server, home server and x64 XP; only server products
    // get the edition appended, so R2 Enterprise on AMD64 reads "Windows Server 2003 R2,
    // Enterprise x64 Edition".
    if (f.minor == 2) {
        std::string name;
        if (f.serverR2)
            name = "Windows Server 2003 R2, ";
        else if (f.suiteMask & VER_SUITE_STORAGE_SERVER)
            name = "Windows Storage Server 2003";
        else if (f.suiteMask & VER_SUITE_WH_SERVER)
            name = "Windows Home Server";
        else if (workstation && f.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            name = "Windows XP Professional x64 Edition";
        else
            name = "Windows Server 2003, ";
        if (!workstation)
            name += Windows2003Server(f);
        return name;
    }
    if (f.minor == 1)
        return std::string("Windows XP ") + (f.suiteMask & VER_SUITE_PERSONAL ? "Home Edition" : "Professional");
    if (f.minor == 0) {
        if (workstation)
            return "Windows 2000 Professional";
        return std::string("Windows 2000 ") + (f.suiteMask & VER_SUITE_DATACENTER   ? "Datacenter Server"
                                               : f.suiteMask & VER_SUITE_ENTERPRISE ? "Advanced Server"
                                                                                    : "Server");
    }
    return "";
}

// The native system's record: GetNativeSystemInfo where kernel32 has it (from XP on).
SYSTEM_INFO NativeSystemInfo()
{
    SYSTEM_INFO system = {};
    using GetNativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);
    // GetNativeSystemInfo is looked up at run time so the program loads without it; the
    // GetSystemInfo fallback reports the architecture as the running process sees it.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (auto getNative = reinterpret_cast<GetNativeSystemInfoFunction>(
            reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "GetNativeSystemInfo") : nullptr)))
        getNative(&system);
    else
        GetSystemInfo(&system);
    return system;
}

COsFacts RunningOsFacts(bool& known)
{
    COsFacts facts;
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // The extended structure is passed through the basic pointer type, with its size set so the
    // extra fields are filled; on failure the facts stay default and known is false.
    known = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)) != FALSE;
    if (!known)
        return facts;
    facts.major = version.dwMajorVersion;
    facts.minor = version.dwMinorVersion;
    facts.build = version.dwBuildNumber;
    facts.platformId = version.dwPlatformId;
    facts.servicePack = version.szCSDVersion;
    facts.productType = version.wProductType;
    facts.suiteMask = version.wSuiteMask;
    // The native architecture, so a 32-bit process on 64-bit Windows still reports AMD64.
    facts.processorArchitecture = NativeSystemInfo().wProcessorArchitecture;
    facts.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    using GetProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
    // GetProductInfo is also looked up at run time; without it edition keeps its COsFacts default.
    // It is given the major and minor version with service pack 0.0.
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll"))
        if (auto getProductInfo =
                reinterpret_cast<GetProductInfoFunction>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo"))))
            getProductInfo(version.dwMajorVersion, version.dwMinorVersion, 0, 0, &facts.edition);
    return facts;
}

// ---- Machine description ----

void LogLocalTime()
{
    SYSTEMTIME now;
    GetLocalTimeTestable(&now);
    // Prints day, month and year, then the weekday number, where 0 is Sunday, then the time.
    LogPrint("Local date/time: %02u.%02u.%02u %02u %02u:%02u:%02u\n", now.wDay, now.wMonth, now.wYear,
             now.wDayOfWeek, now.wHour, now.wMinute, now.wSecond);
}

bool IsAdministrator()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Builds the SID of the built-in Administrators group from two sub-authorities; if that fails,
    // the user counts as not an administrator.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // A null token checks the caller's own token; a failed check counts as not a member, and the
    // SID is freed on both paths.
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

void LogScreensaverSettings()
{
    BOOL active = FALSE;
    // Each value is logged only when its query succeeds; the timeout is in seconds.
    if (SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0))
        LogPrint("Screensaver active: %s\n", active ? "yes" : "no");
    int timeout = 0;
    if (SystemParametersInfoA(SPI_GETSCREENSAVETIMEOUT, 0, &timeout, 0))
        LogPrint("Screensaver timeout: %i\n", timeout);
}

// ---- Caps ----

std::string UnsignedLine(const char* name, DWORD value) { return FormatString("%s = %u\n", name, unsigned(value)); }
std::string SignedLine(const char* name, INT value) { return FormatString("%s = %i\n", name, int(value)); }
std::string FloatLine(const char* name, float value) { return FormatString("%s = %f\n", name, double(value)); }
// Shader versions keep the major in bits 8-15 and the minor in bits 0-7, so 0xFFFF0300 prints as
// "3.0".
std::string VersionLine(const char* name, DWORD version)
{
    return FormatString("%s = %u.%u\n", name, unsigned((version >> 8) & 0xFF), unsigned(version & 0xFF));
}

} // namespace

bool ComposeOsName(const COsFacts& f, std::string& name)
{
    // Only NT platforms from major version 5 are named; otherwise false is returned and name is
    // left as it was.
    if (f.platformId != VER_PLATFORM_WIN32_NT || f.major < 5)
        return false;
    const bool workstation = f.productType == VER_NT_WORKSTATION;
    name = "Microsoft ";
    // Major 10 with minor 0 is split by build: a workstation from build 22000 is Windows 11, and a
    // server is always Windows Server 2016 here. Build 22631, workstation, edition 48 on AMD64
    // gives "Microsoft Windows 11 Pro (build 22631), 64-bit".
    if (f.major == 10) {
        if (f.minor == 0)
            name += workstation ? (f.build >= 22000 ? "Windows 11 " : "Windows 10 ") : "Windows Server 2016 ";
        name += Windows10Edition(f.edition);
    } else if (f.major == 6) {
        name += Windows6Name(f, workstation);
        name += Windows6Edition(f.edition);
    } else if (f.major == 5) {
        name += Windows5Name(f, workstation);
    }
    if (!f.servicePack.empty())
        name += " " + f.servicePack;
    name += FormatString(" (build %d)", int(f.build));
    // Bitness is added only from major 6; other architectures add nothing.
    if (f.major >= 6) {
        if (f.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
            name += ", 64-bit";
        else if (f.processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
            name += ", 32-bit";
    }
    // The 255-character cap lets BuildOsName copy the name and its terminator into a 256-byte
    // buffer.
    if (name.size() > 255)
        name.resize(255);
    return true;
}

bool BuildOsName(char (&buffer)[256])
{
    // The buffer holds an empty string whenever false is returned.
    buffer[0] = 0;
    bool known = false;
    const COsFacts facts = RunningOsFacts(known);
    std::string name;
    if (!known || !ComposeOsName(facts, name))
        return false;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return true;
}

std::string GetOsName()
{
    char buffer[256];
    return BuildOsName(buffer) ? std::string(buffer) : std::string("Unsupported Windows version");
}

// ---- Offered system queries ----

bool ReadOsVersion(COsVersion& version)
{
    // RtlGetVersion is loaded from ntdll at run time; the library is released before the copied
    // values are used.
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return false;
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto rtlGetVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // Success needs the function to exist and return 0.
    const bool read = rtlGetVersion && rtlGetVersion(&info) == 0;
    FreeLibrary(ntdll);
    if (!read)
        return false;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.platformId = info.dwPlatformId;
    // The wide service-pack text is converted in the ANSI code page into a buffer of the same byte
    // size, and its last byte is forced to zero.
    char servicePack[sizeof(info.szCSDVersion)] = {};
    WideCharToMultiByte(CP_ACP, 0, info.szCSDVersion, -1, servicePack, sizeof(servicePack), nullptr, nullptr);
    servicePack[sizeof(servicePack) - 1] = '\0';
    version.servicePack = servicePack;
    return true;
}

bool IsWindows7OrLater()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    // Compares major * 100 + minor with 600: 6.0 gives 600 and fails, while 6.1 gives 601 and 10.0
    // gives 1000 and pass, using the version GetVersionExA reports.
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion > 600;
}

// Only AMD64 counts as 64-bit here; other native architectures return false.
bool Is64BitWindows() { return NativeSystemInfo().wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64; }

bool GetModuleDirectory(char* buffer, DWORD size)
{
    // A zero size returns false without touching the buffer.
    if (size == 0)
        return false;
    const DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    // A length equal to size means the path was truncated; that, a zero length or no backslash
    // empties the buffer and returns false. Otherwise the backslash is kept: "C:\App\saver.scr"
    // becomes "C:\App\".
    const bool whole = length > 0 && length < size;
    char* backslash = whole ? std::strrchr(buffer, '\\') : nullptr;
    if (!backslash) {
        buffer[0] = '\0';
        return false;
    }
    backslash[1] = '\0';
    return true;
}

const char* GetFormatName(D3DFORMAT format)
{
// Each listed format returns its own enumerator name, so D3DFMT_UNKNOWN gives "D3DFMT_UNKNOWN",
// while unlisted values give "UNKNOWN FORMAT".
#define FORMAT_NAME(name) \
    case D3DFMT_##name: return "D3DFMT_" #name;
    switch (format) {
        FORMAT_NAME(UNKNOWN)
        FORMAT_NAME(R8G8B8)
        FORMAT_NAME(A8R8G8B8)
        FORMAT_NAME(X8R8G8B8)
        FORMAT_NAME(R5G6B5)
        FORMAT_NAME(X1R5G5B5)
        FORMAT_NAME(A1R5G5B5)
        FORMAT_NAME(A4R4G4B4)
        FORMAT_NAME(R3G3B2)
        FORMAT_NAME(A8)
        FORMAT_NAME(A8R3G3B2)
        FORMAT_NAME(X4R4G4B4)
        FORMAT_NAME(A8P8)
        FORMAT_NAME(P8)
        FORMAT_NAME(L8)
        FORMAT_NAME(A8L8)
        FORMAT_NAME(A4L4)
        FORMAT_NAME(V8U8)
        FORMAT_NAME(L6V5U5)
        FORMAT_NAME(X8L8V8U8)
        FORMAT_NAME(Q8W8V8U8)
        FORMAT_NAME(V16U16)
        FORMAT_NAME(UYVY)
        FORMAT_NAME(YUY2)
        FORMAT_NAME(DXT1)
        FORMAT_NAME(DXT2)
        FORMAT_NAME(DXT3)
        FORMAT_NAME(DXT4)
        FORMAT_NAME(DXT5)
        FORMAT_NAME(D16_LOCKABLE)
        FORMAT_NAME(D32)
        FORMAT_NAME(D15S1)
        FORMAT_NAME(D24S8)
        FORMAT_NAME(D24X8)
        FORMAT_NAME(D24X4S4)
        FORMAT_NAME(D16)
        FORMAT_NAME(L16)
        FORMAT_NAME(D32_LOCKABLE)
        FORMAT_NAME(S8_LOCKABLE)
        FORMAT_NAME(VERTEXDATA)
        FORMAT_NAME(INDEX16)
        FORMAT_NAME(INDEX32)
        FORMAT_NAME(Q16W16V16U16)
        FORMAT_NAME(MULTI2_ARGB8)
        FORMAT_NAME(R16F)
        FORMAT_NAME(G16R16F)
        FORMAT_NAME(A16B16G16R16F)
        FORMAT_NAME(R32F)
        FORMAT_NAME(G32R32F)
        FORMAT_NAME(A32B32G32R32F)
        FORMAT_NAME(CxV8U8)
    default: return "UNKNOWN FORMAT";
    }
#undef FORMAT_NAME
}

void LogSystemInformation()
{
    LogLocalTime();
    LogProcessor();
    LogPrint("%s\n", GetOsName().c_str());
    LogPrint("User has administrative rights: %s\n", IsAdministrator() ? "yes" : "no");
    LogScreensaverSettings();
}

std::string AdapterIdentifierLines(const D3DADAPTER_IDENTIFIER9& id, DWORD videoMemory)
{
    // The driver version is split by words: HighPart 0x0006000E and LowPart 0x000B0C8A give
    // product 6, version 14.11 and build 3210.
    const DWORD high = id.DriverVersion.HighPart, low = id.DriverVersion.LowPart;
    std::string lines;
    lines += FormatString("Adapter description: %s\n", id.Description);
    // Bytes become whole megabytes by integer division: 268435456 gives 256.
    lines += FormatString("Free video memory: %uMB\n", unsigned(videoMemory / 1048576));
    lines += FormatString("Chipset VendorId: %u(%x)\n", unsigned(id.VendorId), unsigned(id.VendorId));
    lines += FormatString("Chipset DeviceId: %u(%x)\n", unsigned(id.DeviceId), unsigned(id.DeviceId));
    lines += FormatString("Chipset SubSysId: %u(%x)\n", unsigned(id.SubSysId), unsigned(id.SubSysId));
    lines += FormatString("Chipset Revision: %u(%x)\n", unsigned(id.Revision), unsigned(id.Revision));
    lines += FormatString("Driver description: %s\n", id.Driver);
    lines += FormatString("Driver WHQLLevel: %u\n", unsigned(id.WHQLLevel));
    lines += FormatString("Product ID: %u\n", unsigned(HIWORD(high)));
    lines += FormatString("Version: %u.%u\n", unsigned(LOWORD(high)), unsigned(HIWORD(low)));
    lines += FormatString("Build: %u\n", unsigned(LOWORD(low)));
    return lines;
}

std::string CapsLines(const D3DCAPS9& c)
{
    std::string lines;
// Each macro stringizes the field name, so a line reads "MaxTextureWidth = 4096" and nested fields
// keep their dotted names.
#define CAPS_UNSIGNED(field) lines += UnsignedLine(#field, c.field);
#define CAPS_SIGNED(field) lines += SignedLine(#field, c.field);
#define CAPS_FLOAT(field) lines += FloatLine(#field, c.field);
    CAPS_UNSIGNED(Caps)
    CAPS_UNSIGNED(Caps2)
    CAPS_UNSIGNED(Caps3)
    CAPS_UNSIGNED(CursorCaps)
    CAPS_UNSIGNED(DevCaps)
    CAPS_UNSIGNED(PrimitiveMiscCaps)
    CAPS_UNSIGNED(RasterCaps)
    CAPS_UNSIGNED(ZCmpCaps)
    CAPS_UNSIGNED(SrcBlendCaps)
    CAPS_UNSIGNED(DestBlendCaps)
    CAPS_UNSIGNED(AlphaCmpCaps)
    CAPS_UNSIGNED(ShadeCaps)
    CAPS_UNSIGNED(TextureCaps)
    CAPS_UNSIGNED(TextureFilterCaps)
    CAPS_UNSIGNED(CubeTextureFilterCaps)
    CAPS_UNSIGNED(VolumeTextureFilterCaps)
    CAPS_UNSIGNED(TextureAddressCaps)
    CAPS_UNSIGNED(VolumeTextureAddressCaps)
    CAPS_UNSIGNED(LineCaps)
    CAPS_UNSIGNED(MaxTextureWidth)
    CAPS_UNSIGNED(MaxTextureHeight)
    CAPS_UNSIGNED(MaxVolumeExtent)
    CAPS_UNSIGNED(MaxTextureRepeat)
    CAPS_UNSIGNED(MaxTextureAspectRatio)
    CAPS_UNSIGNED(MaxAnisotropy)
    CAPS_FLOAT(MaxVertexW)
    lines += FormatString("GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", double(c.GuardBandLeft),
                          double(c.GuardBandTop), double(c.GuardBandRight), double(c.GuardBandBottom));
    CAPS_FLOAT(ExtentsAdjust)
    CAPS_UNSIGNED(StencilCaps)
    CAPS_UNSIGNED(FVFCaps)
    CAPS_UNSIGNED(TextureOpCaps)
    CAPS_UNSIGNED(MaxTextureBlendStages)
    CAPS_UNSIGNED(MaxSimultaneousTextures)
    CAPS_UNSIGNED(VertexProcessingCaps)
    CAPS_UNSIGNED(MaxActiveLights)
    CAPS_UNSIGNED(MaxUserClipPlanes)
    CAPS_UNSIGNED(MaxVertexBlendMatrices)
    CAPS_UNSIGNED(MaxVertexBlendMatrixIndex)
    CAPS_FLOAT(MaxPointSize)
    CAPS_UNSIGNED(MaxPrimitiveCount)
    CAPS_UNSIGNED(MaxVertexIndex)
    CAPS_UNSIGNED(MaxStreams)
    CAPS_UNSIGNED(MaxStreamStride)
    lines += VersionLine("VertexShaderVersion", c.VertexShaderVersion);
    CAPS_UNSIGNED(MaxVertexShaderConst)
    lines += VersionLine("PixelShaderVersion", c.PixelShaderVersion);
    CAPS_FLOAT(PixelShader1xMaxValue)
    CAPS_UNSIGNED(DevCaps2)
    CAPS_UNSIGNED(MasterAdapterOrdinal)
    CAPS_UNSIGNED(AdapterOrdinalInGroup)
    CAPS_UNSIGNED(NumberOfAdaptersInGroup)
    CAPS_UNSIGNED(DeclTypes)
    CAPS_UNSIGNED(NumSimultaneousRTs)
    CAPS_UNSIGNED(StretchRectFilterCaps)
    CAPS_UNSIGNED(VS20Caps.Caps)
    CAPS_SIGNED(VS20Caps.DynamicFlowControlDepth)
    CAPS_SIGNED(VS20Caps.NumTemps)
    CAPS_SIGNED(VS20Caps.StaticFlowControlDepth)
    CAPS_UNSIGNED(PS20Caps.Caps)
    CAPS_SIGNED(PS20Caps.DynamicFlowControlDepth)
    CAPS_SIGNED(PS20Caps.NumTemps)
    CAPS_SIGNED(PS20Caps.StaticFlowControlDepth)
    CAPS_SIGNED(PS20Caps.NumInstructionSlots)
    CAPS_UNSIGNED(VertexTextureFilterCaps)
    CAPS_UNSIGNED(MaxVShaderInstructionsExecuted)
    CAPS_UNSIGNED(MaxPShaderInstructionsExecuted)
    CAPS_UNSIGNED(MaxVertexShader30InstructionSlots)
    CAPS_UNSIGNED(MaxPixelShader30InstructionSlots)
#undef CAPS_UNSIGNED
#undef CAPS_SIGNED
#undef CAPS_FLOAT
    return lines + "\n";
}
