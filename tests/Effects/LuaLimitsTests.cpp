// Effect blocks that would hang or exhaust the renderer end at their limits. Each case runs in
// a child process that the test ends after a minute, so a guard that fails cannot hang the run.
#include "ChildProcess.h"
#include "StorageTestSupport.h"

#include "Engine/Effects/LuaScriptHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct CCase {
    const char* name;
    std::string text;
    std::string output;            // the expanded text
    std::vector<std::string> logs; // lines the log must hold, in no particular order
    std::vector<std::pair<std::string, std::string>> files = {};
};

// The instruction budget, or on a slow machine the time budget.
const std::string kRanPast = "Error CLuaMetaText::Update: the block ran past its ";
const std::string kMemory = "Error CLuaMetaText::Update: the block's Lua state reached its memory ceiling\n";
const std::string kAfter = "<lua>print('after')</lua>";

struct CResult {
    DWORD exitCode;
    std::string output;
    std::string log;
};

CResult Expand(const CCase& c)
{
    CTestFolder folder(std::string("LuaLimits-") + c.name);
    folder.Write("text.txt", c.text);
    for (const auto& file : c.files)
        folder.Write(file.first, file.second);
    CResult result;
    result.exitCode = RunChildProgram("LuaLimitsChild.exe", "\"" + folder.Path() + "\"");
    result.output = ReadWholeFile(folder.Path() + "\\output.txt");
    result.log = WithoutLogPrefixes(ReadWholeFile(folder.Path() + "\\child.log"));
    return result;
}

void ExpectCase(const CCase& c)
{
    SCOPED_TRACE(c.name);
    const CResult result = Expand(c);
    ASSERT_EQ(result.exitCode, 0u) << "the expansion did not end within a minute, or crashed\n" << result.log;
    EXPECT_EQ(result.output, c.output);
    for (const std::string& line : c.logs)
        EXPECT_NE(result.log.find(line), std::string::npos)
            << "missing: " << line << "in the log's end:\n" << result.log.substr(result.log.size() - std::min<size_t>(result.log.size(), 2000));
}

} // namespace

TEST(LuaLimits, EndlessBlocksEndAtTheirBudget)
{
    const CCase cases[] = {
        {"loop", "A<lua>while true do end</lua>B<lua>while true do end</lua>" + kAfter, "ABafter",
         {"Error message: the block ran past its ", kRanPast}},
        {"tail-call", "<lua>local function f() return f() end f()</lua>" + kAfter, "after", {kRanPast}},
        {"pcall-loop", "<lua>while true do pcall(function() while true do end end) end</lua>" + kAfter, "after",
         {kRanPast}},
        {"tostring", "<lua>local t = setmetatable({}, {__tostring = function(x) return tostring(x) end}) "
                     "print(tostring(t))</lua>" + kAfter,
         "after", {kRanPast}},
        {"gsub", "<lua>local function f(c) return (string.gsub(c .. c, '.', f)) end f('a')</lua>" + kAfter, "after",
         {"pattern callbacks nest too deep\n"}},
        {"gsub-callback", "<lua>string.gsub('ab', '.', function() while true do end end)</lua>" + kAfter, "after",
         {kRanPast}},
        // Retried at the Lua stack's limit, where LuaJIT cannot call the hook.
        {"overflow-retry", "<lua>local function r() while true do pcall(r) end end r()</lua>" + kAfter, "after",
         {kRanPast}},
        {"overflow-retry-xpcall", "<lua>local function r() while true do xpcall(r, tostring) end end r()</lua>" +
                                      kAfter,
         "after", {kRanPast}},
        {"coroutines", "<lua>local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
                       "while true do co() end</lua>" + kAfter,
         "after", {kRanPast}},
        {"nested-wrap", "<lua>local function f() while true do pcall(coroutine.wrap(f)) end end f()</lua>" + kAfter,
         "after", {kRanPast}},
        // Past the C stack's room the program would crash.
        {"nested-resume", "<lua>local function f() return select(2, coroutine.resume(coroutine.create(f))) end "
                          "local function g() coroutine.wrap(g)() end local ok, e = pcall(g) "
                          "print(f(), ' ', e:sub(-24))</lua>" + kAfter,
         "coroutines nest too deep coroutines nest too deepafter", {}},
        {"required-file", "<lua>print('a') require('Loop') print('not reached')</lua>" + kAfter, "aafter",
         {"Error LoadLuaLibraries in file 'Loop.lua' = 1 \n", kRanPast},
         {{"Loop.lua", "while true do end"}}},
        // Matching runs in C, out of the hook's reach.
        {"backtracking-find", "<lua>print(string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b'))</lua>" + kAfter,
         "after", {kRanPast}},
        {"backtracking-gsub", "<lua>print(string.gsub(string.rep('a', 30), string.rep('a-', 30) .. 'b', ''))</lua>" +
                                  kAfter,
         "after", {kRanPast}},
        {"plain-find", "<lua>local s = string.rep('a', 2^23) print(s:find(string.rep('a', 2^20) .. 'b', 1, true))</lua>" +
                           kAfter,
         "after", {kRanPast}},
        // Finalizers run with hooks off, at the latest when the state closes.
        {"finalizer", "<lua>local p = newproxy(true) getmetatable(p).__gc = function() while true do end end</lua>" +
                          kAfter,
         "after", {"attempt to call global 'newproxy'"}},
    };
    for (const CCase& c : cases)
        ExpectCase(c);
}

TEST(LuaLimits, GreedyBlocksEndAtTheMemoryCeiling)
{
    const CCase cases[] = {
        {"rep", "<lua>print('a') local s = string.rep('x', 2^30) print('b')</lua>" + kAfter, "aafter",
         {"Error message: not enough memory\n", kMemory}},
        {"doubling", "<lua>local s = 'x' while true do s = s .. s end</lua>" + kAfter, "after", {kMemory}},
        {"table", "<lua>local t = {} for i = 1, 5e7 do t[i] = i end</lua>" + kAfter, "after", {kMemory}},
        {"swallowed", "<lua>local ok = pcall(string.rep, 'x', 2^30) while true do end</lua>" + kAfter, "after",
         {kMemory}},
    };
    for (const CCase& c : cases)
        ExpectCase(c);
}

TEST(LuaLimits, PrintingAndLoggingAreBounded)
{
    const std::string line(1000, 'x');
    const size_t printedLines = kLuaPrintLimit / line.size();
    std::string printed;
    for (size_t i = 0; i < printedLines; ++i)
        printed += line;
    const CCase cases[] = {
        {"print", "<lua>for i = 1, 100000 do print(string.rep('x', 1000)) end</lua>" + kAfter, printed + "after",
         {"Error message: the block printed more than its limit\n"}},
        {"log", "<lua>for i = 1, 1000000 do PrintToLog(string.rep('y', 100)) end</lua>" + kAfter, "after",
         {"Error message: the block logged more than its limit\n"}},
    };
    for (const CCase& c : cases)
        ExpectCase(c);
}

TEST(LuaLimits, OverlongRequiredNamesAreRefused)
{
    ExpectCase({"require", "<lua>require(string.rep('a', 100000)) print('done')</lua>", "done",
                {"Error LoadLuaLibraries: a required name of 100000 characters is longer than a path\n"}});
}
