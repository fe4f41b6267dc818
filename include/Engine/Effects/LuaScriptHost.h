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
//
// An effect file must not be able to hang or exhaust the renderer, so every block runs within
// limits: a budget of Lua instructions and of time (checked by a count hook; the JIT is off in
// these states, since compiled code never calls hooks; the pattern functions, whose matching
// runs in C, are our own and count their steps; pcall and xpcall charge each error they catch,
// since the hook is skipped at the Lua stack's limit), a ceiling on the state's memory (a wrapper
// around LuaJIT's own allocator), bounds on what a block prints and logs, and on the C stack
// that calls from C back into Lua take (callbacks of the pattern functions, sort and load,
// metamethods that library functions call, nested coroutines and required files; each is
// refused where it starts, and the hook checks too). A block that reaches one ends with a Lua
// error; the host says which limit it was.

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Storage {
class IStorage;
}

// What one block may use. Real shader-generating blocks print a few KB of assembly and run
// some hundred thousand instructions.
constexpr uint32_t kLuaInstructionBudget = 50000000;
constexpr uint32_t kLuaTimeBudgetSeconds = 10;
constexpr size_t kLuaMemoryCeiling = 64u << 20; // for the whole state, every block's globals included
constexpr size_t kLuaPrintLimit = 1u << 20;     // bytes "print" collects per block
constexpr size_t kLuaLogLimit = 64u << 10;      // bytes "PrintToLog" writes per block
constexpr size_t kLuaRequireNameLimit = 260;    // a path's length (MAX_PATH)
constexpr size_t kLuaCStackLimit = 256u << 10;  // C stack a block's nested callbacks may use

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
    // Takes over a state opened elsewhere (null: none) as it stands, libraries and globals
    // included, and puts it under the block limits; the host closes it when it is replaced or
    // the host goes. The state held before is closed.
    void SetState(lua_State* state);

    // Gives the next block a full budget of instructions and time.
    void RestartBudget();
    // Which limit ended the last block, or null when none did.
    const char* LimitReached() const;
    // Counts work a C function does for the running block as that many instructions; answers
    // the text of the limit reached, which the caller raises as a Lua error, or null.
    static const char* ChargeInstructions(lua_State* state, uint32_t instructions);
    // Whether a C function may still call back into Lua: callbacks that call their caller
    // again nest C frames of some KB each, and the thread's stack is small. No room means the
    // block reached its C-stack limit; the caller raises its own text.
    static bool HasCStackRoom(lua_State* state);

private:
    struct CFunction {
        lua_CFunction function;
        std::string name;
    };
    // The limits of the state the host holds; the state's allocator and hook reach them as the
    // allocator's data, so they live at a fixed place as long as the host.
    struct CLimits {
        lua_Alloc allocate = nullptr; // LuaJIT's own allocator, which the wrapper calls
        void* allocatorData = nullptr;
        size_t bytesInUse = 0;
        bool memoryRefused = false;
        uint32_t instructionsLeft = 0;
        uint64_t deadline = 0; // GetTickCount64 milliseconds
        uintptr_t stackBase = 0; // the C stack where the block started
        const char* reached = nullptr;
    };

    void OpenState();
    void CloseState();
    void InstallLimits();
    static CLimits* LimitsOf(lua_State* state);
    static void Reach(lua_State* state, CLimits& limits, const char* limit);
    static void* LimitedAllocate(void* data, void* block, size_t oldSize, size_t newSize);
    static void CountInstructions(lua_State* state, lua_Debug* debug);
    bool RunProtected(lua_CFunction step);
    static int OpenLibraries(lua_State* state);
    static int PublishVariableTable(lua_State* state);
    static int PublishFunctions(lua_State* state);
    static int PublishLastFunction(lua_State* state);

    lua_State* m_State = nullptr;
    CLimits m_Limits;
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
// paths; a name longer than a path is logged and passed over. Every argument must be a string
// or a number, else the error "incorrect argument".
int LuaPrint(lua_State* state);
int PrintToLog(lua_State* state);
int LoadLuaLibraries(lua_State* state);
// The "__index" metamethod of the variable table.
int LuaVariableIndex(lua_State* state);

// Makes the host the one effects are expanded in: "require" searches the storage, the table
// "Variable" reads the current variables, and "PrintToLog", "require" and "print" are set.
void SetUpEffectLuaHost(LuaScriptHost& host, Storage::IStorage* storage);
