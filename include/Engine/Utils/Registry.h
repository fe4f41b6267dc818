#pragma once
// Registry access shared by the renderer, the analytics code and the screensaver module.
// Every function answers S_OK or E_FAIL. A "64-bit view" flag adds KEY_WOW64_64KEY when the
// process runs under WOW64, so 32-bit and 64-bit builds meet in the same keys.

#include <windows.h>

#include <cstdint>
#include <string>

// True when the process is a 32-bit process on 64-bit Windows.
bool IsWow64();

// Reads a REG_SZ value. Data stored with or without a terminating zero reads back whole;
// an empty value leaves text unchanged.
HRESULT RegReadString(HKEY root, const char* subkey, const char* name, std::string& text, bool use64BitView);

// The text of REG_SZ data as the registry handed it over: the bytes up to the first zero
// within the returned size. Data stored without a terminator reads whole, and nothing past
// the returned size is read, whatever the buffer holds there.
std::string RegistryText(const BYTE* data, DWORD size);

// Reads a REG_DWORD value of exactly four bytes; on failure value is left unchanged.
HRESULT RegReadDword(HKEY root, const char* subkey, const char* name, DWORD& value, bool use64BitView);
// The renderer's form: HKEY_LOCAL_MACHINE, 64-bit view.
HRESULT RegReadDword(const char* subkey, const char* name, DWORD& value);

// Writes a REG_SZ value (with its terminating zero), creating missing keys on the way.
HRESULT RegWriteString(HKEY root, const char* subkey, const char* name, const std::string& text, bool use64BitView);

// The processor clock in MHz, measured over about 50 ms of busy waiting.
int32_t MeasureCpuMhz();

// The access-mask bit that selects the 64-bit registry view, or 0.
REGSAM RegistryViewFlag(bool use64BitView);
