#pragma once
// RCDATA resources of the program's own image, read in place.

#include <windows.h>

#include <cstdint>
#include <string>

struct CProgramResource {
    const BYTE* data = nullptr;
    DWORD size = 0;
    HGLOBAL handle = nullptr;
};

enum class EResourceLookup { kFound, kMissing, kUnreadable };

// Looks the resource up by the low 16 bits of resourceId when it is not 0, else by name.
// kUnreadable: it exists but could not be loaded or locked.
EResourceLookup FindProgramResource(uint32_t resourceId, const std::string& name, CProgramResource& resource);

// How log lines name a sound: as its owner named it, else by its resource id.
std::string SoundSourceName(uint32_t resourceId, const std::string& name);
