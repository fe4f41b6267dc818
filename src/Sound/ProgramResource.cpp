/*
 * Finds RCDATA resources in the running program's own image and hands out their bytes in place.
 * Also builds the name that log lines use for a sound.
 */
#include "ProgramResource.h"

#include "Engine/Utils/FormatString.h"

EResourceLookup FindProgramResource(uint32_t resourceId, const std::string& name, CProgramResource& resource)
{
    // Cleared first, so a missing resource leaves data null and size 0.
    resource = {};
    if (resourceId == 0 && name.empty())
        return EResourceLookup::kMissing;
    HMODULE module = GetModuleHandleA(nullptr);
    const char* key = resourceId != 0 ? MAKEINTRESOURCEA(resourceId & 0xFFFF) : name.c_str();
    HRSRC found = FindResourceA(module, key, RT_RCDATA);
    if (!found)
        return EResourceLookup::kMissing;
    resource.handle = LoadResource(module, found);
    resource.data = resource.handle ? static_cast<const BYTE*>(LockResource(resource.handle)) : nullptr;
    resource.size = SizeofResource(module, found);
    return resource.data ? EResourceLookup::kFound : EResourceLookup::kUnreadable;
}

std::string SoundSourceName(uint32_t resourceId, const std::string& name)
{
    // An unnamed sound shows the low 16 bits of its id, e.g. 0x10005 gives "resource 5".
    return name.empty() ? FormatString("resource %u", unsigned(resourceId & 0xFFFF)) : name;
}
