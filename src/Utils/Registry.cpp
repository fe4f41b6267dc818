/*
 * Reads and writes registry string and DWORD values under a chosen root and subkey, using the
 * 64-bit view only for a 32-bit process on 64-bit Windows. ReadValue opens the key, checks the
 * stored type and reads the bytes; RegReadString and RegReadDword then convert them. MeasureCpuMhz
 * counts time-stamp ticks across a fixed wait on the performance counter, then subtracts the ticks
 * the same calls take without the wait.
 */
#include "Engine/Utils/Registry.h"

#include <x86intrin.h>

#include <cstring>
#include <vector>

// Looks both functions up by name at run time. It answers false when kernel32 or either function
// is missing, or when IsWow64Process fails.
bool IsWow64()
{
    HMODULE kernel = GetModuleHandleA("kernel32");
    if (!kernel)
        return false;
    using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
    auto getNativeSystemInfo = reinterpret_cast<GetNativeSystemInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (!getNativeSystemInfo)
        return false;
    SYSTEM_INFO info;
    getNativeSystemInfo(&info);

    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
    auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

REGSAM RegistryViewFlag(bool use64BitView)
{
    // Gives KEY_WOW64_64KEY only when the 64-bit view is asked for and the process runs under
    // WOW64; otherwise it gives no flag, which means the default view.
    return use64BitView && IsWow64() ? KEY_WOW64_64KEY : 0;
}

namespace {

// Reads a value of the expected type into data (resized to the stored byte count).
HRESULT ReadValue(HKEY root, const char* subkey, const char* name, DWORD expectedType, bool use64BitView,
                  std::vector<BYTE>& data)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ | RegistryViewFlag(use64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    // The first query learns the type and size without reading data. The second reads into a
    // buffer of that size, and the resize keeps the byte count actually returned.
    LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS && type == expectedType) {
        data.resize(size);
        result = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    // A failed query, a type other than expectedType or a failed close gives E_FAIL.
    return result == ERROR_SUCCESS && type == expectedType && closed ? S_OK : E_FAIL;
}

} // namespace

std::string RegistryText(const BYTE* data, DWORD size)
{
    const char* chars = reinterpret_cast<const char*>(data);
    // Stops at the first null within size, so a stored terminator is dropped and text without a
    // terminator still ends at size.
    return std::string(chars, strnlen(chars, size));
}

HRESULT RegReadString(HKEY root, const char* subkey, const char* name, std::string& text, bool use64BitView)
{
    std::vector<BYTE> data;
    if (FAILED(ReadValue(root, subkey, name, REG_SZ, use64BitView, data)))
        return E_FAIL;
    // An empty value still succeeds but leaves text unchanged.
    if (!data.empty())
        text = RegistryText(data.data(), static_cast<DWORD>(data.size()));
    return S_OK;
}

HRESULT RegReadDword(HKEY root, const char* subkey, const char* name, DWORD& value, bool use64BitView)
{
    std::vector<BYTE> data;
    // Only a value of exactly four bytes counts as a DWORD.
    if (FAILED(ReadValue(root, subkey, name, REG_DWORD, use64BitView, data)) || data.size() != sizeof(DWORD))
        return E_FAIL;
    memcpy(&value, data.data(), sizeof(DWORD));
    return S_OK;
}

HRESULT RegReadDword(const char* subkey, const char* name, DWORD& value)
{
    // A shortcut for HKEY_LOCAL_MACHINE through the 64-bit view, where that view exists.
    return RegReadDword(HKEY_LOCAL_MACHINE, subkey, name, value, true);
}

HRESULT RegWriteString(HKEY root, const char* subkey, const char* name, const std::string& text, bool use64BitView)
{
    HKEY key;
    // Creates the subkey when it is missing.
    if (RegCreateKeyExA(root, subkey, 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | RegistryViewFlag(use64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // The size counts the terminating null as part of the REG_SZ data.
    LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1));
    // Only the result of the write decides the returned code.
    RegFlushKey(key);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? S_OK : E_FAIL;
}

namespace {

// Spins on the performance counter for the given milliseconds; returns at once without one.
// Without fullWait it only does the set-up and the first counter reads: the cost to subtract.
// The real counter is read on purpose: the testing clock stands still.
void SpinOnCounter(int milliseconds, bool fullWait)
{
    LARGE_INTEGER frequency, start, now;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    // Counter ticks for the wait: a 10 MHz counter gives 10,000 ticks per millisecond, or 500,000
    // for 50 ms.
    const LONGLONG target = frequency.QuadPart / 1000 * milliseconds;
    QueryPerformanceCounter(&start);
    do
        QueryPerformanceCounter(&now);
    while (fullWait ? now.QuadPart - start.QuadPart < target : now.QuadPart - start.QuadPart == target);
}

int64_t TimeStampTicks(int milliseconds, bool fullWait)
{
    // The time-stamp counter is read right before and after the spin, so the difference holds the
    // wait plus the cost of the calls themselves.
    uint64_t before = __rdtsc();
    SpinOnCounter(milliseconds, fullWait);
    return static_cast<int64_t>(__rdtsc() - before);
}

} // namespace

// Every x86-64 processor has the time-stamp counter and Windows leaves it readable from user
// mode, so the reads need no fault guard.
int32_t MeasureCpuMhz()
{
    constexpr int kMilliseconds = 50;
    int64_t waited = TimeStampTicks(kMilliseconds, true);
    int64_t overhead = TimeStampTicks(kMilliseconds, false);
    // Ticks per microsecond equal millions per second: 150,000,000 net ticks over 50 ms, divided
    // by 50,000, gives 3000 MHz.
    return static_cast<int32_t>((waited - overhead) / (kMilliseconds * 1000));
}
