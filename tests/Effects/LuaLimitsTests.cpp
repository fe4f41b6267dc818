// Effect blocks that would hang or exhaust the renderer end at their limits. Each case runs in
// a child process of its own, all cases of a table at once, and the test ends the children
// after a minute, so a guard that fails cannot hang the run and the failure names its case.
#include "ChildProcess.h"
#include "StorageTestSupport.h"

#include "Engine/Effects/LuaScriptHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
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
const std::string kInstructions = "Error CLuaMetaText::Update: the block ran past its budget of Lua instructions\n";
const std::string kMemory = "Error CLuaMetaText::Update: the block's Lua state reached its memory ceiling\n";
const std::string kCStack =
    "Error CLuaMetaText::Update: the block's calls from C back into Lua nested past the room of the C stack\n";
const std::string kAfter = "<lua>print('after')</lua>";

// One case's expansion, running in its child process.
struct CRun {
    explicit CRun(const CCase& c) : folder(std::string("LuaLimits-") + c.name)
    {
        folder.Write("text.txt", c.text);
        for (const auto& file : c.files)
            folder.Write(file.first, file.second);
        child = std::make_unique<CChildProcess>(ProgramFolder() + "LuaLimitsChild.exe", "\"" + folder.Path() + "\"",
                                                std::string());
    }
    CTestFolder folder;
    std::unique_ptr<CChildProcess> child;
};

void ExpectResult(const CCase& c, CRun& run, DWORD milliseconds)
{
    SCOPED_TRACE(c.name);
    const DWORD exitCode = run.child->Wait(milliseconds);
    // Under Wine a stack overflow can end a program with exit code 0: only the output, which
    // the child writes last, shows that it got to its end.
    const std::string outputPath = run.folder.Path() + "\\output.txt";
    ASSERT_TRUE(exitCode == 0 && std::filesystem::exists(outputPath))
        << "the expansion did not end within a minute, or crashed (exit code " << exitCode << ")";
    const std::string log = WithoutLogPrefixes(ReadWholeFile(run.folder.Path() + "\\child.log"));
    EXPECT_EQ(ReadWholeFile(outputPath), c.output);
    for (const std::string& line : c.logs)
        EXPECT_NE(log.find(line), std::string::npos)
            << "missing: " << line << "in the log's end:\n" << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
}

template <size_t count>
void ExpectCases(const CCase (&cases)[count])
{
    std::vector<std::unique_ptr<CRun>> runs;
    for (const CCase& c : cases)
        runs.push_back(std::make_unique<CRun>(c));
    const ULONGLONG deadline = GetTickCount64() + 60000;
    for (size_t i = 0; i < count; ++i) {
        const ULONGLONG now = GetTickCount64();
        ExpectResult(cases[i], *runs[i], DWORD(deadline > now ? deadline - now : 0));
    }
}

} // namespace

TEST(LuaLimits, EndlessBlocksEndAtTheirBudget)
{
    const CCase cases[] = {
        // A plain loop reaches the instruction budget within a second, far inside the time
        // budget: a budget of instructions much too large would leave it to the clock.
        {"loop", "A<lua>while true do end</lua>B<lua>while true do end</lua>" + kAfter, "ABafter",
         {"Error message: the block ran past its budget of Lua instructions\n", kInstructions}},
        {"tail-call", "<lua>local function f() return f() end f()</lua>" + kAfter, "after", {kRanPast}},
        {"pcall-loop", "<lua>while true do pcall(function() while true do end end) end</lua>" + kAfter, "after",
         {kRanPast}},
        {"tostring", "<lua>local t = setmetatable({}, {__tostring = function(x) return tostring(x) end}) "
                     "print(tostring(t))</lua>" + kAfter,
         "after", {kRanPast}},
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
    ExpectCases(cases);
}

// Every call from C back into Lua nests C frames; past the C stack's room the program would
// crash or hang. Where a library function catches the refusal (load its reader's errors,
// require a file's), the limit still ends the block.
TEST(LuaLimits, CallsFromCBackIntoLuaEndAtTheCStackLimit)
{
    // Each level requires the next case variant of its own name: storage names match
    // regardless of case, and every variant is a path of its own.
    const std::string caseVariants = "n = (n or 0) + 1 local name = '' "
                                     "for i = 1, 16 do local c = string.sub('abcdefghijklmnop', i, i) "
                                     "if math.floor(n / 2 ^ (i - 1)) % 2 == 1 then c = string.upper(c) end "
                                     "name = name .. c end require(name)";
    const CCase cases[] = {
        {"gsub", "<lua>local function f(c) return (string.gsub(c .. c, '.', f)) end f('a')</lua>" + kAfter, "after",
         {"pattern callbacks nest too deep\n", kCStack}},
        {"gsub-table", "<lua>local t = setmetatable({}, {__index = function(t, k) return (string.gsub(k, '.', t)) end}) "
                       "string.gsub('a', '.', t)</lua>" + kAfter,
         "after", {"pattern callbacks nest too deep\n", kCStack}},
        {"format-tostring", "<lua>local t = setmetatable({}, {__tostring = function(x) return string.format('%s', x) end}) "
                            "print(string.format('%s', t))</lua>" + kAfter,
         "after", {"Error message: callbacks nest too deep\n", kCStack}},
        {"time-index", "<lua>local t = setmetatable({}, {__index = function(t) return os.time(t) end}) "
                       "print(os.time(t))</lua>" + kAfter,
         "after", {"Error message: callbacks nest too deep\n", kCStack}},
        // No Lua instruction runs between the nested calls, so no hook sees them.
        {"time-index-c", "<lua>print(os.time(setmetatable({}, {__index = os.time})))</lua>" + kAfter, "after",
         {"Error message: callbacks nest too deep\n", kCStack}},
        {"load-reader", "<lua>local function r() load(r) end print(load(r))</lua>" + kAfter, "after", {kCStack}},
        {"sort", "<lua>local function less(a, b) table.sort({1, 2, 3}, less) return a < b end "
                 "table.sort({1, 2, 3}, less)</lua>" + kAfter,
         "after", {"Error message: callbacks nest too deep\n", kCStack}},
        {"require", "<lua>require('abcdefghijklmnop') print('not reached')</lua>" + kAfter, "after",
         {"Error message: required files nest too deep\n", kCStack}, {{"abcdefghijklmnop.lua", caseVariants}}},
        {"nested-wrap", "<lua>local function f() while true do pcall(coroutine.wrap(f)) end end f()</lua>" + kAfter,
         "after", {kCStack}},
        {"nested-resume", "<lua>local function f() return select(2, coroutine.resume(coroutine.create(f))) end "
                          "local function g() coroutine.wrap(g)() end local ok, e = pcall(g) "
                          "print(f(), ' ', e:sub(-24))</lua>" + kAfter,
         "after", {kCStack}},
    };
    ExpectCases(cases);
}

TEST(LuaLimits, GreedyBlocksEndAtTheMemoryCeiling)
{
    const CCase cases[] = {
        // What a block frees no longer counts: 200 MB taken and dropped a megabyte at a time
        // stay under the ceiling, and the next block runs. (Each string has a length of its
        // own: equal strings are one object in Lua.)
        {"dropped", "<lua>for i = 1, 200 do local s = string.rep('x', 1e6 + i) end print('done')</lua>" + kAfter,
         "doneafter", {}},
        {"rep", "<lua>print('a') local s = string.rep('x', 2^30) print('b')</lua>" + kAfter, "aafter",
         {"Error message: not enough memory\n", kMemory}},
        {"doubling", "<lua>local s = 'x' while true do s = s .. s end</lua>" + kAfter, "after", {kMemory}},
        {"table", "<lua>local t = {} for i = 1, 5e7 do t[i] = i end</lua>" + kAfter, "after", {kMemory}},
        {"swallowed", "<lua>local ok = pcall(string.rep, 'x', 2^30) while true do end</lua>" + kAfter, "after",
         {kMemory}},
    };
    ExpectCases(cases);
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
    ExpectCases(cases);
}

TEST(LuaLimits, OverlongRequiredNamesAreRefused)
{
    const CCase cases[] = {{"require", "<lua>require(string.rep('a', 100000)) print('done')</lua>", "done",
                            {"Error LoadLuaLibraries: a required name of 100000 characters is longer than a path\n"}}};
    ExpectCases(cases);
}
