// The machine description's texts: operating-system names for systems the test machine is
// not, format names, an adapter's lines and the caps lines' number forms.
#include "ChildProcess.h"

#include "Engine/D3DApplication/SystemInformation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the name table: the fields are copied one to one into COsFacts, edition is the number
// the edition text is chosen by, servicePack is the text added after the edition, and expected is
// compared exactly, spaces included.
struct COsCase {
    DWORD major, minor, build;
    BYTE productType;
    WORD suite;
    WORD architecture;
    DWORD edition;
    const char* servicePack;
    bool serverR2;
    const char* expected;
};

// Short names for the architecture and product-type constants, so each table row fits on a line or
// two.
constexpr WORD kAmd64 = PROCESSOR_ARCHITECTURE_AMD64;
constexpr WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr WORD kItanium = PROCESSOR_ARCHITECTURE_IA64;
constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kServer = VER_NT_SERVER;

} // namespace

TEST(OsName, NamesFollowVersionProductTypeEditionAndBitness)
{
    // The rows show the bitness rule: version 6.0 and later on x86 or AMD64 ends in ", 32-bit" or
    // ", 64-bit", while the Itanium row and every 5.x row have no such suffix; on 5.2 an AMD64
    // machine instead gets "x64" inside the edition text, as in the Datacenter and XP Professional
    // rows.
    const COsCase cases[] = {
        {10, 0, 22631, kWorkstation, 0, kAmd64, 48, "", false, "Microsoft Windows 11 Pro (build 22631), 64-bit"},
        {10, 0, 22000, kWorkstation, 0, kAmd64, 101, "", false, "Microsoft Windows 11 Home (build 22000), 64-bit"},
        {10, 0, 19045, kWorkstation, 0, kX86, 4, "", false, "Microsoft Windows 10 Enterprise (build 19045), 32-bit"},
        {10, 0, 17763, kWorkstation, 0, kAmd64, 130, "", false,
         "Microsoft Windows 10 Enterprise 2015 LTSB N Evaluation (build 17763), 64-bit"},
        {10, 0, 19041, kWorkstation, 0, kAmd64, 72, "", false,
         "Microsoft Windows 10 Enterprise Evaluation  (build 19041), 64-bit"},
        {10, 0, 14393, kServer, 0, kAmd64, 7, "", false, "Microsoft Windows Server 2016  (build 14393), 64-bit"},
        {6, 3, 9600, kWorkstation, 0, kAmd64, 48, "", false, "Microsoft Windows 8.1 Professional (build 9600), 64-bit"},
        {6, 3, 9600, kServer, 0, kAmd64, 8, "", false,
         "Microsoft Windows Server 2012 R2 Datacenter Edition (build 9600), 64-bit"},
        {6, 2, 9200, kServer, 0, kAmd64, 7, "", false,
         "Microsoft Windows Server 2012 Standard Edition (build 9200), 64-bit"},
        {6, 2, 9200, kWorkstation, 0, kX86, 0, "", false, "Microsoft Windows 8  (build 9200), 32-bit"},
        {6, 1, 7601, kWorkstation, 0, kX86, 1, "Service Pack 1", false,
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
        {6, 1, 7601, kServer, 0, kAmd64, 10, "Service Pack 1", false,
         "Microsoft Windows Server 2008 R2 Enterprise Edition Service Pack 1 (build 7601), 64-bit"},
        {6, 0, 6002, kWorkstation, 0, kX86, 3, "Service Pack 2", false,
         "Microsoft Windows Vista Home Premium Edition Service Pack 2 (build 6002), 32-bit"},
        {6, 0, 6001, kServer, 0, kItanium, 15, "", false,
         "Microsoft Windows Server 2008 Enterprise Edition for Itanium-based Systems (build 6001)"},
        {5, 2, 3790, kServer, VER_SUITE_ENTERPRISE, kX86, 0, "", true,
         "Microsoft Windows Server 2003 R2, Enterprise Edition (build 3790)"},
        {5, 2, 3790, kServer, VER_SUITE_DATACENTER, kAmd64, 0, "Service Pack 2", false,
         "Microsoft Windows Server 2003, Datacenter x64 Edition Service Pack 2 (build 3790)"},
        {5, 2, 3790, kServer, VER_SUITE_BLADE, kX86, 0, "", false, "Microsoft Windows Server 2003, Web Edition (build 3790)"},
        {5, 2, 3790, kServer, VER_SUITE_DATACENTER, kItanium, 0, "", false,
         "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790)"},
        {5, 2, 3790, kWorkstation, 0, kAmd64, 0, "", false, "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {5, 2, 3790, kServer, VER_SUITE_STORAGE_SERVER, kX86, 0, "", false,
         "Microsoft Windows Storage Server 2003Standard Edition (build 3790)"},
        {5, 1, 2600, kWorkstation, VER_SUITE_PERSONAL, kX86, 0, "Service Pack 3", false,
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {5, 1, 2600, kWorkstation, 0, kX86, 0, "", false, "Microsoft Windows XP Professional (build 2600)"},
        {5, 0, 2195, kServer, VER_SUITE_ENTERPRISE, kX86, 0, "", false, "Microsoft Windows 2000 Advanced Server (build 2195)"},
        {5, 0, 2195, kWorkstation, 0, kX86, 0, "", false, "Microsoft Windows 2000 Professional (build 2195)"},
    };
    // Every case sets the NT platform, because only NT systems get a name; SCOPED_TRACE labels a
    // failure with the expected text, and ASSERT_TRUE ends the test at the first case
    // ComposeOsName refuses.
    for (const COsCase& c : cases) {
        SCOPED_TRACE(c.expected);
        COsFacts facts;
        facts.major = c.major;
        facts.minor = c.minor;
        facts.build = c.build;
        facts.platformId = VER_PLATFORM_WIN32_NT;
        facts.productType = c.productType;
        facts.suiteMask = c.suite;
        facts.processorArchitecture = c.architecture;
        facts.edition = c.edition;
        facts.servicePack = c.servicePack;
        facts.serverR2 = c.serverR2;
        std::string name;
        ASSERT_TRUE(ComposeOsName(facts, name));
        EXPECT_EQ(name, c.expected);
    }
}

// An NT system with major version 4 and a version-5 system on the non-NT platform both make
// ComposeOsName return false, and a refused call must leave the output string exactly as it was.
TEST(OsName, OlderOrNonNtSystemsHaveNoName)
{
    COsFacts nt4;
    nt4.major = 4;
    nt4.platformId = VER_PLATFORM_WIN32_NT;
    COsFacts windows98;
    windows98.major = 5;
    windows98.platformId = VER_PLATFORM_WIN32_WINDOWS;
    std::string name = "unchanged";
    EXPECT_FALSE(ComposeOsName(nt4, name));
    EXPECT_FALSE(ComposeOsName(windows98, name));
    EXPECT_EQ(name, "unchanged");
}

TEST(OsName, RunningSystemIsNamed)
{
    // BuildOsName writes the running system's name into a 256-byte buffer, and GetOsName must
    // return the same text; rfind at position 0 works as a starts-with test.
    char buffer[256];
    ASSERT_TRUE(BuildOsName(buffer));
    EXPECT_EQ(GetOsName(), buffer);
    EXPECT_EQ(std::string(buffer).rfind("Microsoft Windows", 0), 0u) << buffer;
}

// ---- Offered system queries ----

// Wine pretends a Windows version per program; GetVersionExA then reports 6.2 for Windows 10,
// as Windows does for a program without a compatibility manifest, while the kernel's own
// answer stays 10.0.
TEST(SystemQueries, VersionsAsTheKernelAndAsGetVersionExReportThem)
{
    struct CCase {
        const char* pretended;
        const char* expected;
    };
    const CCase cases[] = {
        {"winxp64", "kernel 5.2 platform 2\nWindows 7 or later 0\n64-bit 1\n"},
        {"vista", "kernel 6.0 platform 2\nWindows 7 or later 0\n64-bit 1\n"},
        {"win7", "kernel 6.1 platform 2\nWindows 7 or later 1\n64-bit 1\n"},
        {"win10", "kernel 10.0 platform 2\nWindows 7 or later 1\n64-bit 1\n"},
    };
    // The per-program Wine key is named after the probe's file, so the pretended version applies
    // to OsVersionProbe.exe alone.
    const std::string key = "Software\\Wine\\AppDefaults\\OsVersionProbe.exe";
    const std::string answers = ProgramFolder() + "os-version-answers.txt";
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pretended);
        HKEY handle;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(handle, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.pretended),
                       DWORD(std::strlen(c.pretended) + 1));
        RegCloseKey(handle);
        // Deleting the answers file before each run keeps a file left by the previous case from
        // passing the comparison if the probe writes nothing.
        DeleteFileA(answers.c_str());
        // The answers path is passed in quotes so a folder with spaces stays one argument, and the
        // probe must exit with code 0.
        EXPECT_EQ(RunChildProgram("OsVersionProbe.exe", "\"" + answers + "\""), 0u);
        EXPECT_EQ(ReadWholeFile(answers), c.expected);
    }
    // The key is removed after the loop, so later programs in the prefix are no longer given the
    // last pretended version.
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    DeleteFileA(answers.c_str());
}

TEST(SystemQueries, ModuleDirectoryKeepsItsBackslashAndNeverATruncatedPath)
{
    char program[MAX_PATH];
    // length counts the characters of the full module path without its terminator, and the cases
    // are built around it: for a 20-character path, size 21 must succeed and size 20 must fail.
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string folder = ProgramFolder();
    struct CCase {
        DWORD size;
        std::string expected;
    };
    const CCase cases[] = {
        {MAX_PATH, folder},
        {length + 1, folder},                 // the whole path just fits
        {length, ""},                         // one short: the path would be cut
        {DWORD(folder.size()), ""},           // room for the folder, not for the path
        {1, ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer is prefilled with 'x' so a refused size can be told apart from an emptied
        // buffer: the expected empty string means the function has put a terminator at the start
        // even when it fails.
        std::string buffer(MAX_PATH, 'x');
        // The return value must be true exactly for the cases that expect a folder.
        EXPECT_EQ(GetModuleDirectory(buffer.data(), c.size), !c.expected.empty());
        EXPECT_EQ(std::string(buffer.c_str()), c.expected);
    }
}

TEST(FormatName, KnownConstantsAndTheRest)
{
    struct CCase {
        D3DFORMAT format;
        const char* name;
    };
    // Constants outside the function's list, here the lockable float depth format, A2R10G10B10 and
    // an arbitrary large value, all fall back to the one text "UNKNOWN FORMAT".
    const CCase cases[] = {
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"},
        {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},
        {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
        {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
        {D3DFMT_D32F_LOCKABLE, "UNKNOWN FORMAT"},
        {D3DFMT_A2R10G10B10, "UNKNOWN FORMAT"},
        {D3DFORMAT(0x7FFFFFFF), "UNKNOWN FORMAT"},
    };
    for (const CCase& c : cases)
        EXPECT_STREQ(GetFormatName(c.format), c.name);
}

TEST(AdapterLines, IdentifierFieldsInDecimalHexAndVersionParts)
{
    // Zeroing the identifier first leaves every unset field empty or zero; the expected text uses
    // only the fields set below.
    D3DADAPTER_IDENTIFIER9 id = {};
    std::strcpy(id.Description, "Test Adapter");
    std::strcpy(id.Driver, "test.dll");
    id.VendorId = 0x10DE;
    id.DeviceId = 0x6CD;
    id.SubSysId = 0x12345678;
    id.Revision = 0xA1;
    id.WHQLLevel = 1;
    // HighPart packs the product id 8 in its upper 16 bits and 17 in its lower 16, and LowPart
    // packs 12 above the build 6658, which gives the lines Product ID 8, Version 17.12 and Build
    // 6658.
    id.DriverVersion.HighPart = (8 << 16) | 17;
    id.DriverVersion.LowPart = (12u << 16) | 6658;
    // The free memory is 256 MB plus 1048575 bytes, one byte short of 257 MB, yet the line shows
    // 256MB, so the megabyte count is rounded down; the ids print in decimal with an unpadded
    // lowercase hex form in brackets, as 0x6CD gives 1741(6cd).
    EXPECT_EQ(AdapterIdentifierLines(id, 256u * 1048576 + 1048575),
              "Adapter description: Test Adapter\n"
              "Free video memory: 256MB\n"
              "Chipset VendorId: 4318(10de)\n"
              "Chipset DeviceId: 1741(6cd)\n"
              "Chipset SubSysId: 305419896(12345678)\n"
              "Chipset Revision: 161(a1)\n"
              "Driver description: test.dll\n"
              "Driver WHQLLevel: 1\n"
              "Product ID: 8\n"
              "Version: 17.12\n"
              "Build: 6658\n");
}

TEST(CapsLines, NumberFormsByField)
{
    // The caps structure is zeroed so every field not set below prints as zero, which is why the
    // text must begin with "Caps = 0".
    D3DCAPS9 caps = {};
    caps.MaxVertexW = 1.5f;
    caps.GuardBandLeft = -2;
    caps.GuardBandBottom = 4;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 1);
    caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    caps.VS20Caps.NumTemps = -1;
    caps.MaxPixelShader30InstructionSlots = 4294967295u;
    const std::string lines = CapsLines(caps);
    // Each expected line is searched with a newline on both sides, so it must match a whole line
    // and not the tail of a longer field; floats print with six decimals, shader versions as
    // major.minor, NumTemps signed and the slot count unsigned.
    for (const char* line : {"\nMaxVertexW = 1.500000\n", "\nGuardBand Left,Top,Right,Botton = -2.000000,0.000000,0.000000,4.000000\n",
                             "\nVertexShaderVersion = 3.1\n", "\nPixelShaderVersion = 1.4\n", "\nVS20Caps.NumTemps = -1\n",
                             "\nMaxPixelShader30InstructionSlots = 4294967295\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line;
    // The text must begin with the Caps line and its last two characters must be newlines, so the
    // block ends with an empty line.
    EXPECT_EQ(lines.rfind("Caps = 0\n", 0), 0u);
    EXPECT_EQ(lines.substr(lines.size() - 2), "\n\n");
}
