// The renderer program's exports: the Lua C API of the LuaJIT it links, read from the export
// directory of the built "Lirabelle 3D Screensaver.exe" itself, so Lua C modules that import
// these names from the program bind to its interpreter.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// LuaJIT 2.1's lua.h, lauxlib.h, lualib.h and luajit.h, less the profiler entries and the
// lua_setlevel LuaJIT never implemented; luaJIT_version_2_0_0 is the program's own.
const std::set<std::string> kLuaApi = {
    // lua.h
    "lua_atpanic", "lua_call", "lua_checkstack", "lua_close", "lua_concat", "lua_copy", "lua_cpcall",
    "lua_createtable", "lua_dump", "lua_equal", "lua_error", "lua_gc", "lua_getallocf", "lua_getfenv",
    "lua_getfield", "lua_gethook", "lua_gethookcount", "lua_gethookmask", "lua_getinfo", "lua_getlocal",
    "lua_getmetatable", "lua_getstack", "lua_gettable", "lua_gettop", "lua_getupvalue", "lua_insert",
    "lua_iscfunction", "lua_isnumber", "lua_isstring", "lua_isuserdata", "lua_isyieldable", "lua_lessthan",
    "lua_load", "lua_loadx", "lua_newstate", "lua_newthread", "lua_newuserdata", "lua_next", "lua_objlen",
    "lua_pcall", "lua_pushboolean", "lua_pushcclosure", "lua_pushfstring", "lua_pushinteger",
    "lua_pushlightuserdata", "lua_pushlstring", "lua_pushnil", "lua_pushnumber", "lua_pushstring", "lua_pushthread",
    "lua_pushvalue", "lua_pushvfstring", "lua_rawequal", "lua_rawget", "lua_rawgeti", "lua_rawset", "lua_rawseti",
    "lua_remove", "lua_replace", "lua_resume", "lua_setallocf", "lua_setfenv", "lua_setfield", "lua_sethook",
    "lua_setlocal", "lua_setmetatable", "lua_settable", "lua_settop", "lua_setupvalue", "lua_status",
    "lua_toboolean", "lua_tocfunction", "lua_tointeger", "lua_tointegerx", "lua_tolstring", "lua_tonumber",
    "lua_tonumberx", "lua_topointer", "lua_tothread", "lua_touserdata", "lua_type", "lua_typename", "lua_upvalueid",
    "lua_upvaluejoin", "lua_version", "lua_xmove", "lua_yield",
    // lauxlib.h and luaL_openlibs
    "luaL_addlstring", "luaL_addstring", "luaL_addvalue", "luaL_argerror", "luaL_buffinit", "luaL_callmeta",
    "luaL_checkany", "luaL_checkinteger", "luaL_checklstring", "luaL_checknumber", "luaL_checkoption",
    "luaL_checkstack", "luaL_checktype", "luaL_checkudata", "luaL_error", "luaL_execresult", "luaL_fileresult",
    "luaL_findtable", "luaL_getmetafield", "luaL_gsub", "luaL_loadbuffer", "luaL_loadbufferx", "luaL_loadfile",
    "luaL_loadfilex", "luaL_loadstring", "luaL_newmetatable", "luaL_newstate", "luaL_openlib", "luaL_openlibs",
    "luaL_optinteger", "luaL_optlstring", "luaL_optnumber", "luaL_prepbuffer", "luaL_pushmodule", "luaL_pushresult",
    "luaL_ref", "luaL_register", "luaL_setfuncs", "luaL_setmetatable", "luaL_testudata", "luaL_traceback",
    "luaL_typerror", "luaL_unref", "luaL_where",
    // lualib.h
    "luaopen_base", "luaopen_bit", "luaopen_debug", "luaopen_ffi", "luaopen_io", "luaopen_jit", "luaopen_math",
    "luaopen_os", "luaopen_package", "luaopen_string", "luaopen_string_buffer", "luaopen_table",
    // luajit.h
    "luaJIT_setmode", "luaJIT_version_2_0_0",
};

std::string RendererProgramPath()
{
    std::string path = "Z:" RENDERER_PROGRAM; // Wine shows the build machine's root as Z:
    // Turns each slash of the build's path into a backslash, so "/work/out/app.exe" becomes
    // "Z:\work\out\app.exe", the form the program opens under Wine.
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A PE32+ file read from its bytes; every read is checked against the file's size.
class CPeFile {
public:
    // The constructor reads the DOS header, then the 64-bit headers at e_lfanew, then the section
    // table. Any missing signature, any 32-bit image or any short read throws std::runtime_error,
    // so a built object always has its headers and sections.
    explicit CPeFile(std::string bytes) : m_Bytes(std::move(bytes))
    {
        const auto dos = At<IMAGE_DOS_HEADER>(0);
        if (dos.e_magic != IMAGE_DOS_SIGNATURE)
            throw std::runtime_error("no MZ header");
        m_Headers = At<IMAGE_NT_HEADERS64>(dos.e_lfanew);
        if (m_Headers.Signature != IMAGE_NT_SIGNATURE || m_Headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            throw std::runtime_error("not a PE32+ file");
        // The section table follows the optional header. Its offset comes from the size the file
        // header states, not from the size of the struct.
        const size_t sections = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                m_Headers.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < m_Headers.FileHeader.NumberOfSections; ++i)
            m_Sections.push_back(At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER)));
    }

    // The index is used as it stands, so callers pass one of the IMAGE_DIRECTORY_ENTRY_ constants.
    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return m_Headers.OptionalHeader.DataDirectory[index]; }

    // The section holding the address; null when none does.
    const IMAGE_SECTION_HEADER* SectionOf(DWORD rva) const
    {
        // A linear search over half-open ranges [VirtualAddress, VirtualAddress + VirtualSize);
        // the first section that holds the address wins.
        for (const IMAGE_SECTION_HEADER& section : m_Sections)
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
                return &section;
        return nullptr;
    }

    template <typename T>
    T AtRva(DWORD rva) const
    {
        // Maps the address to a file offset first, so an address with no file bytes behind it
        // throws instead of reading unrelated data.
        return At<T>(FileOffset(rva));
    }

    std::string TextAtRva(DWORD rva) const
    {
        // Names are NUL-terminated. The search starts at the name itself, and when no terminator
        // follows before the end of the file it throws rather than returning the rest of the file.
        const size_t start = FileOffset(rva);
        const size_t end = m_Bytes.find('\0', start);
        if (end == std::string::npos)
            throw std::runtime_error("unterminated name");
        return m_Bytes.substr(start, end - start);
    }

private:
    template <typename T>
    T At(size_t offset) const
    {
        // The check avoids subtracting past zero. With 100 bytes, offset 96 and an 8-byte T, 100 −
        // 96 = 4 < 8, so it throws.
        if (offset > m_Bytes.size() || m_Bytes.size() - offset < sizeof(T))
            throw std::runtime_error("read past the end of the file");
        T value;
        // Copying into a local value avoids any alignment rule on the header structs.
        std::memcpy(&value, m_Bytes.data() + offset, sizeof(T));
        return value;
    }

    size_t FileOffset(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER* section = SectionOf(rva);
        // Part of a section's memory image can lie beyond its raw data, which exists only in
        // memory. With VirtualAddress 0x1000 and SizeOfRawData 0x200, address 0x1300 throws even
        // when VirtualSize is larger.
        if (!section || rva - section->VirtualAddress >= section->SizeOfRawData)
            throw std::runtime_error("address outside the file's sections");
        // Widening before the add keeps the sum from wrapping in 32 bits.
        return size_t(section->PointerToRawData) + (rva - section->VirtualAddress);
    }

    std::string m_Bytes;
    IMAGE_NT_HEADERS64 m_Headers = {};
    std::vector<IMAGE_SECTION_HEADER> m_Sections;
};

struct CExport {
    std::string name;
    // The function table's entry for this name: the address of the code, or of a forwarder string
    // inside the export directory.
    DWORD rva;
};

// The named exports in the order of the name table.
std::vector<CExport> NamedExports(const CPeFile& file, const IMAGE_EXPORT_DIRECTORY& directory)
{
    std::vector<CExport> exports;
    // The name table and the ordinal table run in parallel. Entry i of the ordinal table indexes
    // the function table directly, without the directory's Base.
    for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
        const DWORD nameRva = file.AtRva<DWORD>(directory.AddressOfNames + i * sizeof(DWORD));
        const WORD index = file.AtRva<WORD>(directory.AddressOfNameOrdinals + i * sizeof(WORD));
        // A bad ordinal throws rather than reading some other part of the file as an address.
        if (index >= directory.NumberOfFunctions)
            throw std::runtime_error("name ordinal beyond the function table");
        exports.push_back({file.TextAtRva(nameRva), file.AtRva<DWORD>(directory.AddressOfFunctions + index * sizeof(DWORD))});
    }
    return exports;
}

bool IsCode(const IMAGE_SECTION_HEADER* section)
{
    // A null section yields false. The section must be marked both as holding code and as
    // executable.
    return section && (section->Characteristics & IMAGE_SCN_CNT_CODE) && (section->Characteristics & IMAGE_SCN_MEM_EXECUTE);
}

} // namespace

// Exactly the API's names, each once, by name only, sorted as the loader's search needs, and
// each the address of code in the program (not a forwarder to another library).
TEST(RendererExports, TheLuaApiAndNothingElse)
{
    const std::string bytes = ReadWholeFile(RendererProgramPath());
    ASSERT_FALSE(bytes.empty()) << RendererProgramPath();
    const CPeFile file(bytes);
    const IMAGE_DATA_DIRECTORY& exportsEntry = file.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    // A zero address in the export entry means the program has no export table at all.
    ASSERT_NE(exportsEntry.VirtualAddress, 0u) << "the program exports nothing";
    const auto directory = file.AtRva<IMAGE_EXPORT_DIRECTORY>(exportsEntry.VirtualAddress);
    // The export directory records the module name the linker gave the image.
    EXPECT_EQ(file.TextAtRva(directory.Name), "Lirabelle 3D Screensaver.exe");
    // Equal counts mean every function slot has a name, provided no two names share an ordinal.
    EXPECT_EQ(directory.NumberOfFunctions, directory.NumberOfNames) << "exports without a name";

    const std::vector<CExport> exports = NamedExports(file, directory);
    std::set<std::string> names;
    for (const CExport& entry : exports) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
        // In the PE format an export whose address falls inside the export directory's own range
        // is a forwarder string of the form "Library.Function", not code.
        const bool forwarded =
            entry.rva >= exportsEntry.VirtualAddress && entry.rva < exportsEntry.VirtualAddress + exportsEntry.Size;
        EXPECT_FALSE(forwarded) << entry.name << " is forwarded to " << file.TextAtRva(entry.rva);
        // Forwarded entries are already reported just above, so the code check is skipped for them
        // and each fault is counted once.
        EXPECT_TRUE(forwarded || IsCode(file.SectionOf(entry.rva))) << entry.name << " is not in the program's code";
    }
    // The loader looks names up with a binary search, so the name table must be in ascending byte
    // order.
    EXPECT_TRUE(std::is_sorted(exports.begin(), exports.end(),
                               [](const CExport& a, const CExport& b) { return a.name < b.name; }));

    std::vector<std::string> missing, extra;
    // set_difference needs sorted ranges; both operands are std::set, which keeps its names sorted
    // and unique.
    std::set_difference(kLuaApi.begin(), kLuaApi.end(), names.begin(), names.end(), std::back_inserter(missing));
    std::set_difference(names.begin(), names.end(), kLuaApi.begin(), kLuaApi.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not part of the API: " << testing::PrintToString(extra);
}
