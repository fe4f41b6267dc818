#pragma once
// The Lua state in which the <lua> blocks of meta effects run, and the functions those blocks
// call. Effects only generate text: each state opens the base, table, math, string and os
// libraries, without the functions that reach the disk or other programs (dofile, loadfile,
// os.execute, os.remove, os.rename, os.exit, os.getenv, os.tmpname).
//
// The Lua functions share one process-wide context (what "require" searches, the variables
// "Variable" reads, what "print" collected), so one expansion runs at a time, on the main
// thread. Lua errors and C++ exceptions never cross each other's frames: every entry into Lua
// is protected, and the C functions raise Lua errors only after their C++ objects are gone.

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Storage {
class IStorage;
}

// A material's integer variables as the blocks read them: name to value, or to nothing (read
// as 0). The values belong to the material.
using LuaVariableTable = std::map<std::string, const int32_t*>;
using LuaNameSet = std::set<std::string>;

class LuaScriptHost {
public:
    LuaScriptHost();
    ~LuaScriptHost();
    LuaScriptHost(const LuaScriptHost&) = delete;
    LuaScriptHost& operator=(const LuaScriptHost&) = delete;

    // Sets the global of that name in this state and in every state that Reset opens.
    void RegisterFunction(lua_CFunction function, const std::string& name);
    // Names the table whose missing fields are looked up in the current variables; empty: none.
    void SetVariableTableName(const std::string& name);
    void CreateVariableTable();
    // Closes the state and opens a new one with the same libraries, table and functions.
    void Reset();
    // Null when Lua could not open a state.
    lua_State* GetState() const { return m_State; }

private:
    struct CFunction {
        lua_CFunction function;
        std::string name;
    };

    void OpenState();
    bool RunProtected(lua_CFunction step);
    static int OpenLibraries(lua_State* state);
    static int PublishVariableTable(lua_State* state);
    static int PublishFunctions(lua_State* state);
    static int PublishLastFunction(lua_State* state);

    lua_State* m_State = nullptr;
    std::vector<CFunction> m_Functions;
    std::string m_VariableTableName;
};

// The process-wide context of the Lua functions.
void SetRequireStorage(Storage::IStorage* storage);
void AddRequirePattern(const std::string& pattern);
void ClearLoadedPaths();
// The table "Variable" reads; null reads as an empty table.
void SetCurrentVariables(const LuaVariableTable* variables);
// Names "Variable" was asked for that the current variables lack, since the last clear.
const LuaNameSet& GetMissingVariables();
void ClearMissingVariables();
void SetCurrentEffectPath(const std::string& path);
void SetCurrentBlockIndex(int index);
// What "print" has collected since the last clear.
const std::string& GetPrintBuffer();
void ClearPrintBuffer();

// The functions of effect blocks. "print" appends its arguments to the print buffer;
// "PrintToLog" logs them with the effect path and block index; "require" runs Lua files of the
// require storage by name ("?.lua", then "?"), each at most once between clears of the loaded
// paths. Every argument must be a string or a number, else the error "incorrect argument".
int LuaPrint(lua_State* state);
int PrintToLog(lua_State* state);
int LoadLuaLibraries(lua_State* state);
// The "__index" metamethod of the variable table.
int LuaVariableIndex(lua_State* state);

// Makes the host the one effects are expanded in: "require" searches the storage, the table
// "Variable" reads the current variables, and "PrintToLog", "require" and "print" are set.
void SetUpEffectLuaHost(LuaScriptHost& host, Storage::IStorage* storage);
