#pragma once
// Shared pieces of the application's sound tests: their registry keys and the sound tests'
// fixture files.

#include <windows.h>

#include <string>

// Removes a key of HKEY_LOCAL_MACHINE with everything under it.
inline void DeleteMachineKey(const char* key)
{
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &handle) == ERROR_SUCCESS) {
        RegDeleteTreeA(handle, nullptr);
        RegCloseKey(handle);
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

// A file the sound tests' fixture script wrote (tests/Sound/make_sound_fixtures.py).
inline std::string FixturePath(const std::string& name) { return std::string(SOUND_FIXTURES_DIR) + name; }
