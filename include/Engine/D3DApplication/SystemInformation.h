#pragma once
// The machine description every start writes into the log, so that a user's log can be read
// without asking: date, processor, operating system, rights, screensaver settings, adapters
// and the capabilities of the device in use. Texts and their order are fixed.

#include <windows.h>

#include <d3d9.h>

#include <string>

// What the operating-system name is made of.
struct COsFacts {
    DWORD major = 0, minor = 0, build = 0;
    DWORD platformId = 0;
    std::string servicePack;
    BYTE productType = 0;      // VER_NT_WORKSTATION, VER_NT_SERVER, ...
    WORD suiteMask = 0;
    WORD processorArchitecture = 0; // of the native system
    DWORD edition = 0;         // GetProductInfo's product type
    bool serverR2 = false;     // GetSystemMetrics(SM_SERVERR2) is not 0
};

// The name for the facts, at most 255 characters: "Microsoft ", the version and edition,
// the service pack, " (build n)" and, from Vista on, the bitness. False for anything but an
// NT system of version 5 or later.
bool ComposeOsName(const COsFacts& facts, std::string& name);

// ComposeOsName of the running system into a 256-character buffer.
bool BuildOsName(char (&buffer)[256]);

// The running system's name, or "Unsupported Windows version".
std::string GetOsName();

// ---- Offered system queries (nothing in the program calls them) ----

struct COsVersion {
    DWORD major = 0, minor = 0, build = 0;
    DWORD platformId = 0;
    std::string servicePack;
};

// The version as the kernel knows it (RtlGetVersion of "ntdll.dll"): unlike GetVersionExA it
// is not made older for a program without a compatibility manifest. False when the library or
// the function is missing.
bool ReadOsVersion(COsVersion& version);
// GetVersionExA reports an NT system later than 6.0 (Vista).
bool IsWindows7OrLater();
// The native processor architecture is AMD64, also for a 32-bit program under WOW64.
bool Is64BitWindows();
// The folder of the program file with its trailing backslash, at most size characters with the
// terminator. False and an empty text when the path has no backslash or does not fit whole.
bool GetModuleDirectory(char* buffer, DWORD size);

// "D3DFMT_" and the constant's name, or "UNKNOWN FORMAT".
const char* GetFormatName(D3DFORMAT format);

// Date, processor, operating system, administrator rights and screensaver settings.
void LogSystemInformation();

// One adapter's identifier as log lines, with its video memory in bytes.
std::string AdapterIdentifierLines(const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemory);

// One "Name = value" line per field of the caps, in the fixed order, then an empty line.
std::string CapsLines(const D3DCAPS9& caps);
