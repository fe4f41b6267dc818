#include "Engine/Effects/LuaScriptHost.h"

#include "LuaPatterns.h"

#include "Engine/Storage/Storage.h"
#include "Engine/Utils/GlobalOrder.h"
#include "Engine/Utils/Log.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <new>

namespace {

LIRABELLE_GLOBAL(kGlobalRowLuaBindingFirstMap) LuaNameSet g_LoadedPaths;
LIRABELLE_GLOBAL(kGlobalRowLuaBindingSecondMap) LuaNameSet g_MissingVariables;
LIRABELLE_GLOBAL(kGlobalRowLuaBindingVector) std::vector<std::string> g_RequirePatterns;
LIRABELLE_GLOBAL(kGlobalRowLuaBindingFirstString) std::string g_PrintBuffer;
LIRABELLE_GLOBAL(kGlobalRowLuaBindingSecondString) std::string g_CurrentEffectPath;
Storage::IStorage* g_RequireStorage = nullptr;
const LuaVariableTable* g_CurrentVariables = nullptr;
int g_CurrentBlockIndex = 0;
size_t g_LoggedBytes = 0; // by "PrintToLog" in the running block

// Lua instructions between two calls of the budget hook.
constexpr int kHookInterval = 1000;

constexpr const char* kInstructionsReached = "the block ran past its budget of Lua instructions";
constexpr const char* kTimeReached = "the block ran past its time budget";
constexpr const char* kMemoryReached = "the block's Lua state reached its memory ceiling";
constexpr const char* kCStackReached = "the block's calls from C back into Lua nested past the room of the C stack";

struct CLibrary {
    const char* name;
    lua_CFunction open;
};

constexpr CLibrary kLibraries[] = {
    {"", luaopen_base},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_OSLIBNAME, luaopen_os},
};

// The library functions that call back into Lua, and what each says when it is refused for
// want of C stack.
struct CGuardedFunction {
    const char* table; // a global table
    const char* name;
    const char* refusal;
};

constexpr const char* kCallbacksTooDeep = "callbacks nest too deep";

constexpr CGuardedFunction kGuardedFunctions[] = {
    {LUA_COLIBNAME, "resume", "coroutines nest too deep"},
    {"_G", "load", kCallbacksTooDeep},
    {LUA_TABLIBNAME, "sort", kCallbacksTooDeep},
    {LUA_STRLIBNAME, "format", kCallbacksTooDeep},
    {LUA_OSLIBNAME, "time", kCallbacksTooDeep},
};

// Reach the disk, the environment or other programs, or end the process; the finalizers of
// newproxy's objects run with hooks off, out of the budget's reach. setlocale changes the C
// locale of the whole process: under one whose decimal sign is a comma the effect reader's
// strtof stops at the '.' of "0.5" in every effect read afterwards, and every number the
// program writes changes its decimal sign.
constexpr const char* kRemovedGlobals[] = {"dofile", "loadfile", "newproxy"};
constexpr const char* kRemovedOsFunctions[] = {"execute", "remove", "rename", "exit", "getenv", "tmpname", "setlocale"};

// LuaJIT runs precompiled bytecode without checking it, so a bytecode string that a block
// builds could crash the program: blocks, required files and what they load are source text.
constexpr const char* kTextOnlyLoaders =
    "local load = load\n"
    "_G.load = function(chunk, name) return load(chunk, name, 't') end\n"
    "_G.loadstring = function(text, name) return load(text, name or text, 't') end\n";

// Protected calls hand what they caught to a C function that charges it. Near the Lua stack's
// limit LuaJIT skips the count hook, which needs stack room of its own, so a block retrying a
// stack overflow there in a loop would otherwise run on past every budget.
constexpr const char* kChargedProtectedCalls =
    "local pcall, xpcall, settle = pcall, xpcall, ...\n"
    "_G.pcall = function(f, ...) return settle(pcall(f, ...)) end\n"
    "_G.xpcall = function(f, handler, ...) return settle(xpcall(f, handler, ...)) end\n";

// The C functions below follow one rule: Lua API calls that may raise an error happen only
// while no C++ object lives in the frame; C++ work happens in helpers that catch everything
// and answer whether it succeeded, and the Lua error is raised after they have returned.

bool IsTextArgument(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

int RaiseError(lua_State* state, const char* message)
{
    lua_pushstring(state, message);
    return lua_error(state);
}

int RaiseIncorrectArgument(lua_State* state)
{
    return RaiseError(state, "incorrect argument");
}

// What a C++ failure inside a C function is reported as in Lua.
const char* ExceptionText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (...) {
        return "unexpected C++ exception";
    }
}

// The error value on top of the stack as text, without converting it (a conversion may raise).
const char* ErrorText(lua_State* state)
{
    if (lua_type(state, -1) == LUA_TSTRING)
        return lua_tostring(state, -1);
    return "(the error value is not a string)";
}

// The helpers below do the C++ work of the C functions; each answers null on success or the
// text of the Lua error its caller raises.

const char* AppendPrinted(lua_State*, const char* text, size_t length)
{
    try {
        if (length > kLuaPrintLimit - g_PrintBuffer.size())
            return "the block printed more than its limit";
        g_PrintBuffer.append(text, length);
        return nullptr;
    } catch (...) {
        return ExceptionText(std::current_exception());
    }
}

const char* LogPrinted(lua_State*, const char* text, size_t length)
{
    try {
        if (length > kLuaLogLimit - g_LoggedBytes)
            return "the block logged more than its limit";
        g_LoggedBytes += length;
        LogPrint("%s(%i) ", g_CurrentEffectPath.c_str(), g_CurrentBlockIndex);
        LogPrint("- %s \n", text);
        return nullptr;
    } catch (...) {
        return ExceptionText(std::current_exception());
    }
}

const char* LookUpVariable(const char* key, size_t length, int32_t& value)
{
    try {
        const std::string name(key, length);
        if (g_CurrentVariables) {
            auto entry = g_CurrentVariables->find(name);
            if (entry != g_CurrentVariables->end()) {
                value = entry->second ? *entry->second : 0;
                return nullptr;
            }
        }
        g_MissingVariables.insert(name);
        value = 0;
        return nullptr;
    } catch (...) {
        return ExceptionText(std::current_exception());
    }
}

// Storage names are patterns; a required name is meant literally.
std::string EscapePattern(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

void RunLuaFile(lua_State* state, const std::string& name)
{
    Storage::IStorageFile* file = g_RequireStorage->Open(name.c_str());
    if (!file)
        return;
    std::vector<char> code(file->Size());
    file->Read(code.data(), static_cast<uint32_t>(code.size()));
    g_RequireStorage->Close(file);

    const int top = lua_gettop(state);
    const std::string chunkName = "@" + name;
    int result = luaL_loadbufferx(state, code.data(), code.size(), chunkName.c_str(), "t");
    if (result == 0)
        result = lua_pcall(state, 0, LUA_MULTRET, 0);
    if (result != 0) {
        LogPrint("Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
        LogPrint("Error message: %s\n", ErrorText(state));
    }
    lua_settop(state, top);
}

// Runs the files one required name stands for.
const char* RequireModule(lua_State* state, const char* text, size_t length)
{
    try {
        // Nothing that long names a file, and storages search names as patterns.
        if (length > kLuaRequireNameLimit) {
            LogPrint("Error LoadLuaLibraries: a required name of %u characters is longer than a path\n",
                     static_cast<unsigned>(length));
            return nullptr;
        }
        if (!LuaScriptHost::HasCStackRoom(state))
            return "required files nest too deep";
        const std::string module(text, length);
        for (const std::string& pattern : g_RequirePatterns) {
            const std::string path = ReplaceAll(pattern, "?", module);
            // Marked before loading, so a file that requires itself or fails is not tried again.
            if (!g_LoadedPaths.insert(path).second || !g_RequireStorage)
                continue;
            Storage::NameList files;
            g_RequireStorage->Find(EscapePattern(path).c_str(), &files);
            for (const std::string& file : files)
                RunLuaFile(state, file);
        }
        return nullptr;
    } catch (...) {
        return ExceptionText(std::current_exception());
    }
}

// Hands the text of every argument, in order, to the handler; an argument that is neither a
// string nor a number, or a handler's failure, ends the call with a Lua error.
int ForEachTextArgument(lua_State* state, const char* (*handler)(lua_State*, const char*, size_t))
{
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        if (!IsTextArgument(state, i))
            return RaiseIncorrectArgument(state);
        size_t length = 0;
        const char* text = lua_tolstring(state, i, &length);
        if (const char* failure = handler(state, text, length))
            return RaiseError(state, failure);
    }
    return 0;
}

// Returns what a protected call returned; a caught error costs as much as the instructions
// between two hook calls, and ends the block once a limit is reached.
int SettleProtectedCall(lua_State* state)
{
    if (!lua_toboolean(state, 1))
        if (const char* reached = LuaScriptHost::ChargeInstructions(state, kHookInterval))
            return RaiseError(state, reached);
    return lua_gettop(state);
}

// Runs a library function that calls back into Lua (upvalue 1; its callbacks may call it again,
// nesting C frames each time). Past the C stack's room the program would crash, so the call is
// refused there with the text of upvalue 2.
int GuardedCall(lua_State* state)
{
    if (!LuaScriptHost::HasCStackRoom(state)) {
        lua_pushvalue(state, lua_upvalueindex(2));
        return lua_error(state);
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// The function coroutine.wrap returns: resumes its coroutine (upvalue 2) with the library's
// resume (upvalue 1) and raises the coroutine's error, with its place, in the caller.
int ResumeWrapped(lua_State* state)
{
    if (!LuaScriptHost::HasCStackRoom(state))
        return RaiseError(state, "coroutines nest too deep");
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_insert(state, 1);
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    const bool resumed = lua_toboolean(state, 1);
    lua_remove(state, 1);
    if (resumed)
        return lua_gettop(state);
    lua_settop(state, 1);
    if (lua_isstring(state, 1)) {
        luaL_where(state, 1);
        lua_insert(state, 1);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

int GuardedWrap(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, 1);
    lua_call(state, 1, 1);
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_insert(state, -2);
    lua_pushcclosure(state, ResumeWrapped, 2);
    return 1;
}

} // namespace

int LuaPrint(lua_State* state)
{
    return ForEachTextArgument(state, AppendPrinted);
}

int PrintToLog(lua_State* state)
{
    return ForEachTextArgument(state, LogPrinted);
}

int LoadLuaLibraries(lua_State* state)
{
    return ForEachTextArgument(state, RequireModule);
}

int LuaVariableIndex(lua_State* state)
{
    if (!IsTextArgument(state, 2)) {
        lua_pushvalue(state, 2);
        return 1;
    }
    size_t length = 0;
    const char* key = lua_tolstring(state, 2, &length);
    int32_t value = 0;
    if (const char* failure = LookUpVariable(key, length, value))
        return RaiseError(state, failure);
    lua_pushnumber(state, value);
    return 1;
}

void SetRequireStorage(Storage::IStorage* storage) { g_RequireStorage = storage; }
// Every effect manager sets its host up; a pattern is searched once however often it is added.
void AddRequirePattern(const std::string& pattern)
{
    if (std::find(g_RequirePatterns.begin(), g_RequirePatterns.end(), pattern) == g_RequirePatterns.end())
        g_RequirePatterns.push_back(pattern);
}
void ClearLoadedPaths() { g_LoadedPaths.clear(); }
void SetCurrentVariables(const LuaVariableTable* variables) { g_CurrentVariables = variables; }
const LuaNameSet& GetMissingVariables() { return g_MissingVariables; }
void ClearMissingVariables() { g_MissingVariables.clear(); }
void SetCurrentEffectPath(const std::string& path) { g_CurrentEffectPath = path; }
void SetCurrentBlockIndex(int index) { g_CurrentBlockIndex = index; }
const std::string& GetPrintBuffer() { return g_PrintBuffer; }
void ClearPrintBuffer()
{
    g_PrintBuffer.clear();
    g_LoggedBytes = 0;
}

LuaScriptHost::LuaScriptHost() { OpenState(); }

LuaScriptHost::~LuaScriptHost() { CloseState(); }

void LuaScriptHost::SetState(lua_State* state)
{
    if (state == m_State)
        return;
    CloseState();
    m_State = state;
}

void LuaScriptHost::CloseState()
{
    if (!m_State)
        return;
    // LuaJIT frees its own allocator's arena only when it finds that allocator at closing.
    if (lua_getallocf(m_State, nullptr) == LimitedAllocate)
        lua_setallocf(m_State, m_Limits.allocate, m_Limits.allocatorData);
    lua_close(m_State);
    m_State = nullptr;
    m_Limits = CLimits{};
}

void LuaScriptHost::Reset()
{
    CloseState();
    OpenState();
    CreateVariableTable();
    RunProtected(PublishFunctions);
}

void LuaScriptHost::OpenState()
{
    m_State = luaL_newstate();
    if (!m_State) {
        LogPrint("LuaScriptHost: Lua could not open a state\n");
        return;
    }
    RunProtected(OpenLibraries);
    InstallLimits();
}

void LuaScriptHost::InstallLimits()
{
    m_Limits = CLimits{};
    m_Limits.allocate = lua_getallocf(m_State, &m_Limits.allocatorData);
    m_Limits.bytesInUse = size_t(lua_gc(m_State, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(m_State, LUA_GCCOUNTB, 0));
    lua_setallocf(m_State, LimitedAllocate, &m_Limits);
    luaJIT_setmode(m_State, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    RestartBudget();
}

void LuaScriptHost::RestartBudget()
{
    if (!m_State || lua_getallocf(m_State, nullptr) != LimitedAllocate)
        return;
    m_Limits.memoryRefused = false;
    m_Limits.reached = nullptr;
    m_Limits.instructionsLeft = kLuaInstructionBudget;
    m_Limits.deadline = GetTickCount64() + kLuaTimeBudgetSeconds * 1000ull;
    const char here = 0;
    m_Limits.stackBase = reinterpret_cast<uintptr_t>(&here);
    lua_sethook(m_State, CountInstructions, LUA_MASKCOUNT, kHookInterval);
}

const char* LuaScriptHost::LimitReached() const
{
    if (m_Limits.reached)
        return m_Limits.reached;
    return m_Limits.memoryRefused ? kMemoryReached : nullptr;
}

// Lua's allocation contract: a new size of 0 frees, anything else allocates or resizes. Growth
// past the ceiling is refused, which Lua raises as "not enough memory"; frees always pass.
void* LuaScriptHost::LimitedAllocate(void* data, void* block, size_t oldSize, size_t newSize)
{
    CLimits& limits = *static_cast<CLimits*>(data);
    const size_t held = block ? oldSize : 0;
    const size_t others = limits.bytesInUse > held ? limits.bytesInUse - held : 0;
    if (newSize > held && newSize > kLuaMemoryCeiling - std::min(others, kLuaMemoryCeiling)) {
        limits.memoryRefused = true;
        return nullptr;
    }
    void* result = limits.allocate(limits.allocatorData, block, oldSize, newSize);
    if (result || newSize == 0)
        limits.bytesInUse = others + newSize;
    return result;
}

// The limits of the state, or null for a state without them.
LuaScriptHost::CLimits* LuaScriptHost::LimitsOf(lua_State* state)
{
    void* data = nullptr;
    if (lua_getallocf(state, &data) != LimitedAllocate)
        return nullptr;
    return static_cast<CLimits*>(data);
}

// Once a limit is reached, every later instruction raises again, so a pcall inside the block
// (or a library function that catches errors, as load does its reader's) cannot carry on past it.
void LuaScriptHost::Reach(lua_State* state, CLimits& limits, const char* limit)
{
    if (!limits.reached)
        limits.reached = limit;
    lua_sethook(state, CountInstructions, LUA_MASKCOUNT, 1);
}

const char* LuaScriptHost::ChargeInstructions(lua_State* state, uint32_t instructions)
{
    CLimits* limits = LimitsOf(state);
    if (!limits)
        return nullptr;
    if (!limits->reached) {
        if (limits->memoryRefused)
            Reach(state, *limits, kMemoryReached);
        else if (instructions > limits->instructionsLeft)
            Reach(state, *limits, kInstructionsReached);
        else if (GetTickCount64() >= limits->deadline)
            Reach(state, *limits, kTimeReached);
        else
            limits->instructionsLeft -= instructions;
    }
    return limits->reached;
}

bool LuaScriptHost::HasCStackRoom(lua_State* state)
{
    CLimits* limits = LimitsOf(state);
    if (!limits)
        return true;
    const char here = 0;
    if (limits->stackBase - reinterpret_cast<uintptr_t>(&here) < kLuaCStackLimit)
        return true;
    Reach(state, *limits, kCStackReached);
    return false;
}

// Raising from a count hook ends the running Lua code. Every way from C back into Lua is
// guarded where it starts; the hook checks the C stack too, for Lua code that some other
// C function runs.
void LuaScriptHost::CountInstructions(lua_State* state, lua_Debug*)
{
    const char* reached = ChargeInstructions(state, kHookInterval);
    if (!reached && !HasCStackRoom(state))
        reached = kCStackReached;
    if (reached)
        RaiseError(state, reached);
}

void LuaScriptHost::RegisterFunction(lua_CFunction function, const std::string& name)
{
    m_Functions.push_back({function, name});
    RunProtected(PublishLastFunction);
}

void LuaScriptHost::SetVariableTableName(const std::string& name)
{
    m_VariableTableName = name;
    CreateVariableTable();
}

void LuaScriptHost::CreateVariableTable()
{
    if (!m_VariableTableName.empty())
        RunProtected(PublishVariableTable);
}

bool LuaScriptHost::RunProtected(lua_CFunction step)
{
    if (!m_State)
        return false;
    if (lua_cpcall(m_State, step, this) == 0)
        return true;
    LogPrint("LuaScriptHost: setting up the Lua state failed: %s\n", ErrorText(m_State));
    lua_settop(m_State, 0);
    return false;
}

// The steps below run inside lua_cpcall with the host as light userdata; they create no C++
// objects, so an error raised by Lua leaves nothing behind.

int LuaScriptHost::OpenLibraries(lua_State* state)
{
    for (const CLibrary& library : kLibraries) {
        lua_pushcfunction(state, library.open);
        lua_pushstring(state, library.name);
        lua_call(state, 1, 0);
    }
    ReplacePatternFunctions(state);
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_COLIBNAME);
    lua_getfield(state, -1, "create");
    lua_getfield(state, -2, "resume");
    lua_pushcclosure(state, GuardedWrap, 2);
    lua_setfield(state, -2, "wrap");
    lua_pop(state, 1);
    // Before the loaders below take load over.
    for (const CGuardedFunction& guarded : kGuardedFunctions) {
        lua_getfield(state, LUA_GLOBALSINDEX, guarded.table);
        lua_getfield(state, -1, guarded.name);
        lua_pushstring(state, guarded.refusal);
        lua_pushcclosure(state, GuardedCall, 2);
        lua_setfield(state, -2, guarded.name);
        lua_pop(state, 1);
    }
    for (const char* name : kRemovedGlobals) {
        lua_pushnil(state);
        lua_setfield(state, LUA_GLOBALSINDEX, name);
    }
    luaL_loadstring(state, kTextOnlyLoaders);
    lua_call(state, 0, 0);
    luaL_loadstring(state, kChargedProtectedCalls);
    lua_pushcfunction(state, SettleProtectedCall);
    lua_call(state, 1, 0);
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    for (const char* name : kRemovedOsFunctions) {
        lua_pushnil(state);
        lua_setfield(state, -2, name);
    }
    return 0;
}

int LuaScriptHost::PublishVariableTable(lua_State* state)
{
    const auto* host = static_cast<const LuaScriptHost*>(lua_touserdata(state, 1));
    const char* tableName = host->m_VariableTableName.c_str();
    lua_newtable(state);
    lua_setfield(state, LUA_GLOBALSINDEX, tableName);
    lua_pushcfunction(state, LuaVariableIndex);
    lua_setfield(state, LUA_GLOBALSINDEX, "__variable_index");

    lua_getfield(state, LUA_GLOBALSINDEX, tableName);
    lua_newtable(state);
    lua_getfield(state, LUA_GLOBALSINDEX, "__variable_index");
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    return 0;
}

int LuaScriptHost::PublishFunctions(lua_State* state)
{
    const auto* host = static_cast<const LuaScriptHost*>(lua_touserdata(state, 1));
    for (const CFunction& entry : host->m_Functions) {
        lua_pushcclosure(state, entry.function, 0);
        lua_setfield(state, LUA_GLOBALSINDEX, entry.name.c_str());
    }
    return 0;
}

int LuaScriptHost::PublishLastFunction(lua_State* state)
{
    const auto* host = static_cast<const LuaScriptHost*>(lua_touserdata(state, 1));
    const CFunction& entry = host->m_Functions.back();
    lua_pushcclosure(state, entry.function, 0);
    lua_setfield(state, LUA_GLOBALSINDEX, entry.name.c_str());
    return 0;
}

void SetUpEffectLuaHost(LuaScriptHost& host, Storage::IStorage* storage)
{
    SetRequireStorage(storage);
    AddRequirePattern("?.lua");
    AddRequirePattern("?");
    host.SetVariableTableName("Variable");
    host.RegisterFunction(PrintToLog, "PrintToLog");
    host.RegisterFunction(LoadLuaLibraries, "require");
    host.RegisterFunction(LuaPrint, "print");
}
