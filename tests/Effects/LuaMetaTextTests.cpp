/*
 * Exercises CLuaMetaText, which splits a text into literal runs and <lua>…</lua> blocks and, on
 * each Update, runs the blocks through a LuaScriptHost and splices what they print between the
 * literals. The calls follow the order SetHost, SetText, Parse, Update and then GetOutput, either
 * directly or through the fixture's Expand; Parse alone needs no host. Errors are checked through
 * CLogWatch, which captures what is logged while it lives. require reads files from the
 * per-process folder the fixture passes to SetRequireStorage. The last tests turn to LuaScriptHost
 * itself: its registered functions, its variable table and how it takes over the states it is
 * given.
 */
#include "LogWatch.h"
#include "LuaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Bound by address to the variable Foo, so it must outlive the expansions; its 3 is what the Foo +
// Bar case prints, since the unbound Bar reads as 0.
int32_t g_Three = 3;

using LuaMetaText = LuaFixture;

} // namespace

// The cases pin down the splice rules. print joins its arguments with no separator, and a bare LF
// becomes CR LF while an existing CR LF stays as it is. Globals set in one block are seen by later
// blocks of the same update. An unterminated block stays in the output as literal text, and
// '</lua' without its '>' does not close a block. An unbound name, a null pointer and a number key
// all read as 0, but only unbound names are reported missing, the number as "7".
TEST_F(LuaMetaText, ExpansionJoinsLiteralsAndWhatBlocksPrint)
{
    // One expansion: the source text, the names bound to int32 values by pointer, the exact
    // output, and the names a block read from Variable that were not bound.
    struct CCase {
        const char* text;
        LuaVariableTable variables;
        const char* output;
        LuaNameSet missing;
    } cases[] = {
        {"A<lua>print(1+1)</lua>B", {}, "A2B", {}},
        {"<lua>print('a')</lua>x<lua>print('b')</lua>", {}, "axb", {}},
        {"<lua>print('x\\ny')</lua>", {}, "x\r\ny", {}},
        {"<lua>print('x\\r\\ny\\n')</lua>", {}, "x\r\ny\r\n", {}},
        {"<lua>print('a', 'b', 1.5)</lua>", {}, "ab1.5", {}},
        {"<lua>g = 5</lua>-<lua>print(g)</lua>", {}, "-5", {}},
        {"<lua>print(Variable.Foo)</lua>", {}, "0", {"Foo"}},
        {"<lua>print(Variable.Foo + Variable.Bar)</lua>", {{"Foo", &g_Three}}, "3", {"Bar"}},
        {"<lua>print(Variable.Foo)</lua>", {{"Foo", nullptr}}, "0", {}},
        {"<lua>print(Variable[7])</lua>", {}, "0", {"7"}},
        {"<lua>print(tostring(Variable[true]))</lua>", {}, "true", {}},
        {"A<lua></lua>B", {}, "AB", {}},
        {"A<lua>print(1)", {}, "A<lua>print(1)", {}},
        {"A<lua>print(1)</lua>B<lua>print(2)", {}, "A1B<lua>print(2)", {}},
        {"<lua>print('</lua')</lua>", {}, "</lua", {}},
        {"no blocks at all", {}, "no blocks at all", {}},
    };
    // A fresh set for each case, so the comparison below sees only the names this expansion
    // reported.
    for (const CCase& c : cases) {
        LuaNameSet missing;
        EXPECT_EQ(Expand(c.text, c.variables, &missing), c.output) << c.text;
        EXPECT_EQ(missing, c.missing) << c.text;
    }
}

TEST_F(LuaMetaText, TextSplitsIntoLiteralsAndBlocksInDocumentOrder)
{
    // Two adjacent blocks, the second empty, between two literals; no host is set because Parse
    // only splits the text.
    const std::string text = "A<lua>x=1</lua><lua></lua>B";
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    // No empty literal is recorded between </lua> and the next <lua>, so only A and B appear.
    ASSERT_EQ(meta.GetLiterals(), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(meta.GetBlocks().size(), 2u);
    EXPECT_EQ(meta.GetBlocks()[0].code, "x=1");
    // An empty block is still kept as a block, with empty code.
    EXPECT_EQ(meta.GetBlocks()[1].code, "");
    // Document order as (isBlock, index) pairs, each index counting within its own list: literal 0
    // "A", block 0, block 1, literal 1 "B".
    const std::vector<std::pair<bool, int>> expected = {{false, 0}, {true, 0}, {true, 1}, {false, 1}};
    ASSERT_EQ(meta.GetOrder().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(meta.GetOrder()[i].isBlock, expected[i].first) << i;
        EXPECT_EQ(meta.GetOrder()[i].index, expected[i].second) << i;
    }
}

TEST_F(LuaMetaText, FailingBlockKeepsWhatItPrintedAndOthersStillRun)
{
    CLogWatch log;
    // The first block prints a, then print(true) raises 'incorrect argument', so b never prints
    // but a stays. The second block does not compile and adds nothing. The third still runs,
    // giving 1a23c.
    const std::string output = Expand("1<lua>print('a') print(true) print('b')</lua>2<lua>print(</lua>3"
                                      "<lua>print('c')</lua>");
    EXPECT_EQ(output, "1a23c");
    const std::string text = log.Text();
    // Each failure logs the block's code between a header line and the Lua message.
    EXPECT_NE(text.find("Error CLuaMetaText::Update in block:\nprint('a') print(true) print('b')\nError message: "
                        "incorrect argument\n"),
              std::string::npos)
        << text;
    // A compile error names the chunk as Lua names loaded strings, with the block's own code in
    // brackets, followed by the line number.
    EXPECT_NE(text.find("Error CLuaMetaText::Update in block:\nprint(\nError message: [string \"print(\"]:1:"),
              std::string::npos)
        << text;
}

TEST_F(LuaMetaText, EveryUpdateStartsWithAFreshState)
{
    // Prints g before assigning it; were the state reused, the second update would print 1 instead
    // of nil.
    const std::string text = "<lua>print(tostring(g)) g = 1</lua>";
    CLuaMetaText meta;
    meta.SetHost(&Host());
    meta.SetText(text.data(), text.size());
    meta.Parse();
    for (int update = 0; update < 2; ++update) {
        meta.Update({});
        EXPECT_EQ(meta.GetOutput(), "nil") << update;
        EXPECT_TRUE(meta.IsUpdated());
    }
    // ClearOutput empties the text and drops the updated flag together.
    meta.ClearOutput();
    EXPECT_FALSE(meta.IsUpdated());
    EXPECT_EQ(meta.GetOutput(), "");
}

TEST_F(LuaMetaText, BlocksOnlyGenerateText)
{
    // Prints the type of each named global and os function as a name=type group; print runs its
    // arguments together, so the separators are literal arguments.
    const char* text = "<lua>"
                       "for _, name in ipairs({'dofile', 'loadfile', 'newproxy', 'io', 'package', 'debug', 'jit'}) do "
                       "  print(name, '=', type(_G[name]), ' ') end "
                       "for _, name in ipairs({'execute', 'remove', 'rename', 'exit', 'getenv', 'tmpname', "
                       "  'setlocale', 'time', 'clock', 'date'}) do print(name, '=', type(os[name]), ' ') end "
                       "print(type(string.format), type(table.concat), type(math.floor), type(loadstring))"
                       "</lua>";
    // Every loading, file, process and debug entry is expected nil, while os.time, os.clock,
    // os.date and the string, table, math and loadstring functions stay callable.
    EXPECT_EQ(Expand(text), "dofile=nil loadfile=nil newproxy=nil io=nil package=nil debug=nil jit=nil "
                            "execute=nil remove=nil rename=nil exit=nil getenv=nil tmpname=nil setlocale=nil "
                            "time=function clock=function date=function "
                            "functionfunctionfunctionfunction");
}

// LuaJIT runs bytecode unchecked: a block, a required file and what either loads must be text.
TEST_F(LuaMetaText, OnlySourceTextIsLoaded)
{
    // Writes a file whose bytes are not Lua source text, for require to reject.
    m_Folder.Write("Compiled.lua", std::string("\x1bLJ\x02\x00", 5));
    CLogWatch log;
    // string.dump gives the bytecode of a function. loadstring and load each return nil with the
    // wrong-mode message for it, yet still accept source text (7 and 8). The failed require is
    // logged without stopping the block, which goes on to print ' after'.
    EXPECT_EQ(Expand("<lua>local dumped = string.dump(function() return 1 end) "
                     "for _, loader in ipairs({loadstring, load}) do "
                     "  local chunk, message = loader(dumped) print(type(chunk), ':', message, ' ') end "
                     "print(loadstring('return 7')(), load('return 8')()) require('Compiled') print(' after')</lua>"),
              "nil:attempt to load chunk with wrong mode nil:attempt to load chunk with wrong mode 78 after");
    EXPECT_NE(log.Text().find("Error LoadLuaLibraries in file 'Compiled.lua' = 1 \nError message: attempt to load "
                              "chunk with wrong mode"),
              std::string::npos)
        << log.Text();
}

TEST_F(LuaMetaText, PrintToLogNamesEffectAndBlock)
{
    CLogWatch log;
    // The empty first block adds nothing to the log; the two lines come from the second.
    Expand("<lua></lua><lua>PrintToLog('first', 2)</lua>");
    // Each argument goes to its own log line, prefixed by the effect path set in SetUp and
    // followed by a space.
    EXPECT_EQ(log.Text(), "Effects\\Test.xml(1) - first \nEffects\\Test.xml(1) - 2 \n");

    CLogWatch wrong;
    // A table argument fails the block after 'a' was printed, and the output keeps 'a'.
    EXPECT_EQ(Expand("<lua>print('a') PrintToLog({})</lua>"), "a");
    EXPECT_NE(wrong.Text().find("Error message: incorrect argument"), std::string::npos);
}

TEST_F(LuaMetaText, RequireRunsEachFileOncePerUpdate)
{
    // Two files answer to the name BumpVS: this one adds 1 to runs and defines BumpVS, the next
    // adds 10.
    m_Folder.Write("BumpVS.lua", "runs = (runs or 0) + 1\nfunction BumpVS(a) return 'vs' .. a end\n");
    m_Folder.Write("BumpVS", "runs = (runs or 0) + 10\n");
    // Requires itself; the expected loops of 1 shows the nested require does not run the file a
    // second time.
    m_Folder.Write("Loop.lua", "require('Loop') loops = (loops or 0) + 1");
    // require takes several names; BumpVS is required three times across two blocks of one update.
    const std::string text = "<lua>require('BumpVS') require('BumpVS', 'Loop')</lua>"
                             "<lua>require('BumpVS') print(BumpVS(Variable.Index), ' ', runs, ' ', loops)</lua>";
    CLuaMetaText meta;
    meta.SetHost(&Host());
    meta.SetText(text.data(), text.size());
    meta.Parse();
    int32_t index = 2;
    for (int update = 0; update < 2; ++update) {
        meta.Update({{"Index", &index}});
        // runs is 11, that is 1 plus 10, only if each file named BumpVS ran once in the update.
        // The second update gives the same line because the state starts fresh, and BumpVS(2)
        // yields vs2.
        EXPECT_EQ(meta.GetOutput(), "vs2 11 1") << update;
    }
}

TEST_F(LuaMetaText, RequireTakesNamesLiterally)
{
    m_Folder.Write("libXlua", "print('pattern')");
    m_Folder.Write("Lib.lua", "print('literal')");
    m_Folder.Write("a+b.lua", "print('plus')");
    // 'lib.lua' reaches Lib.lua and not libXlua, and 'a+b' reaches a+b.lua, so neither '.' nor '+'
    // acts as a pattern. '.*' finds no file and require(3) prints nothing, leaving literalplus.
    EXPECT_EQ(Expand("<lua>require('lib.lua') require('a+b') require('.*') require(3)</lua>"), "literalplus");
}

TEST_F(LuaMetaText, FailingLibraryIsLoggedAndTheBlockGoesOn)
{
    // Prints before failing, so its output survives in the block.
    m_Folder.Write("Broken.lua", "print('before') error('broken library')");
    // Fails to compile, so nothing of it runs.
    m_Folder.Write("Syntax.lua", "function (");
    CLogWatch log;
    // Both failures are logged and the block still prints ' after'.
    EXPECT_EQ(Expand("<lua>require('Broken', 'Syntax') print(' after')</lua>"), "before after");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Error LoadLuaLibraries in file 'Broken.lua' = 1 \nError message: Broken.lua:1: broken "
                        "library\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Error LoadLuaLibraries in file 'Syntax.lua' = 1 \n"), std::string::npos) << text;

    // A table as the name fails the block itself: 'a' stays, 'b' never prints.
    EXPECT_EQ(Expand("<lua>print('a') require({}) print('b')</lua>"), "a");
}

TEST_F(LuaMetaText, HundredKilobyteBlockAndMegabyteLibrary)
{
    std::string block = "local parts = {}\n";
    int statements = 0;
    // Appends statements until the block reaches 100 KiB, counting them so the expected output can
    // name the table length the block prints.
    for (; block.size() < 100 * 1024; ++statements)
        block += "parts[#parts + 1] = 'abcdefghijklmnopqrstuvwxyz'\n";
    block += "print(#parts)";

    std::string library = "Big = {}\n";
    int entries = 0;
    // Likewise for a library of at least 1 MiB, each line adding one 64-character entry.
    for (; library.size() < 1024 * 1024; ++entries)
        library += "Big[#Big + 1] = '" + std::string(64, 'x') + "'\n";
    m_Folder.Write("Big.lua", library);

    const std::string literal(100 * 1024, 'L');
    // Literals of 100 KiB on both sides check that long literal runs are spliced whole.
    EXPECT_EQ(Expand(literal + "<lua>" + block + "</lua>|<lua>require('Big') print(#Big)</lua>" + literal),
              literal + std::to_string(statements) + "|" + std::to_string(entries) + literal);
}

TEST_F(LuaMetaText, CxxFailuresBecomeLuaErrorsOfTheBlock)
{
    class CThrowingStorage : public Storage::IStorage {
    public:
        Storage::IStorageFile* Open(const char*) override { return nullptr; }
        void Close(Storage::IStorageFile*) override {}
        // Find throws a std::runtime_error from inside require.
        bool Find(const char*, Storage::NameList*) override { throw std::runtime_error("listing failed"); }
    } storage;
    SetRequireStorage(&storage);
    CLogWatch log;
    // The exception ends the first block as a Lua error after 'a', and the next block still prints
    // 'c'.
    EXPECT_EQ(Expand("<lua>print('a') require('Any') print('b')</lua><lua>print('c')</lua>"), "ac");
    EXPECT_NE(log.Text().find("Error message: unexpected C++ exception\n"), std::string::npos) << log.Text();
}

TEST_F(LuaMetaText, LongErrorsReachTheLogWhole)
{
    CLogWatch log;
    // Level 0 adds no position to the message, so the log must hold exactly 8000 e's after the
    // prefix.
    Expand("<lua>error(string.rep('e', 8000), 0)</lua>");
    EXPECT_NE(log.Text().find("Error message: " + std::string(8000, 'e') + "\n"), std::string::npos);
}

TEST_F(LuaMetaText, BlocksWithoutAHostProduceNothing)
{
    const std::string text = "A<lua>print(1)</lua>B";
    CLuaMetaText meta;
    meta.SetText(text.data(), text.size());
    meta.Parse();
    CLogWatch log;
    // Without a host Update runs nothing and reports no names.
    EXPECT_TRUE(meta.Update({}).empty());
    // The literals are still joined.
    EXPECT_EQ(meta.GetOutput(), "AB");
    // One line is logged for the whole update, not one per block.
    EXPECT_EQ(log.Text(), "Error CLuaMetaText::Update: no Lua state to run the blocks in\n");
}

TEST_F(LuaMetaText, HostKeepsItsFunctionsAndTableAcrossResets)
{
    // The missing-variable list is shared, so it is emptied first to make the count below reflect
    // only this read.
    ClearMissingVariables();
    LuaScriptHost host;
    // Registered before Reset, which must install it in the new state along with the table named
    // next.
    host.RegisterFunction([](lua_State* state) -> int {
        lua_pushnumber(state, 42);
        return 1;
    }, "Answer");
    host.SetVariableTableName("Values");
    host.Reset();
    lua_State* state = host.GetState();
    ASSERT_EQ(luaL_loadstring(state, "return Answer() + Values.Missing"), 0);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    // Values.Missing reads as 0, so the sum is the 42 that Answer returns.
    EXPECT_EQ(lua_tonumber(state, -1), 42);
    // Reading an absent field of the variable table records its name.
    EXPECT_EQ(GetMissingVariables().count("Missing"), 1u);
}

TEST_F(LuaMetaText, RealGeneratorsStayFarInsideTheLimits)
{
    // Ten times what a shipped generator does: assembly text per texture coordinate and pass,
    // joined and printed whole.
    const std::string block = "local lines = {}\n"
                              "for pass = 1, 500 do\n"
                              "  for tc = 0, 7 do\n"
                              "    lines[#lines + 1] = string.format('texld r%d, t%d, s%d', tc, tc, tc)\n"
                              "    for k = 1, 20 do lines[#lines + 1] = 'mad r0, r1, c' .. k .. ', r0' end\n"
                              "  end\n"
                              "end\n"
                              "local text = table.concat(lines, '\\n')\n"
                              "print(#lines, ' ', #text, ' ', text:sub(1, 16))";
    CLogWatch log;
    // 84000 lines is 500 passes × 8 coordinates × (1 texld + 20 mad). Each coordinate's lines hold
    // 16 + 9×18 + 11×19 = 387 characters, so 4000 × 387 = 1548000, plus 83999 newline separators,
    // gives 1631999.
    EXPECT_EQ(Expand("<lua>" + block + "</lua>"), "84000 1631999 texld r0, t0, s0");
    // An empty log means no limit was hit.
    EXPECT_EQ(log.Text(), "");
}

namespace {

// Counts the live blocks of the states it serves.
void* CountingAllocate(void* data, void* block, size_t, size_t newSize)
{
    // data is the counter lua_newstate was given for this state.
    long& live = *static_cast<long*>(data);
    // Lua frees a block by asking for size 0; a null block then changes nothing.
    if (newSize == 0) {
        live -= block ? 1 : 0;
        std::free(block);
        return nullptr;
    }
    // Only a null block is a new allocation; resizing an existing block leaves the count as it is.
    live += block ? 0 : 1;
    return std::realloc(block, newSize);
}

} // namespace

TEST_F(LuaMetaText, HostTakesOverTheStatesItIsGiven)
{
    long firstLive = 0, secondLive = 0;
    // Each state has its own counter, so the closing of one can be seen apart from the other.
    lua_State* first = lua_newstate(CountingAllocate, &firstLive);
    lua_State* second = lua_newstate(CountingAllocate, &secondLive);
    ASSERT_TRUE(first && second);
    {
        LuaScriptHost host;
        host.SetState(first);
        EXPECT_EQ(host.GetState(), first);
        // Giving the held state again must not close it, as the dostring below shows.
        host.SetState(first);
        ASSERT_EQ(luaL_dostring(first, "x = 1"), 0) << "giving the same state again keeps it";
        EXPECT_GT(firstLive, 0);

        host.SetState(second);
        EXPECT_EQ(firstLive, 0) << "the state held before is closed";
        EXPECT_EQ(host.GetState(), second);
    }
    EXPECT_EQ(secondLive, 0) << "the host closes the state it holds when it goes";

    LuaScriptHost host;
    // A null state leaves the host empty until Reset makes a new one.
    host.SetState(nullptr);
    EXPECT_EQ(host.GetState(), nullptr);
    host.Reset();
    ASSERT_NE(host.GetState(), nullptr);
    EXPECT_EQ(luaL_dostring(host.GetState(), "x = 1"), 0);
}

TEST_F(LuaMetaText, PatternFunctionsMatchAsLuajitDoes)
{
    // The script, and what LuaJIT's own string library prints for it.
    const std::string script = R"lua(local cases = {
  "string.find('hello world', 'o w')",
  "string.find('hello world', 'l+')",
  "string.find('hello world', 'o', 6)",
  "string.find('hello', 'l', -2)",
  "string.find('hello', 'x', 10)",
  "string.find('a.b', '.', 1, true)",
  "string.find('abc', '')",
  "string.find('abc', '', 10)",
  "string.find('  key = value', '^%s*(%w+)%s*=%s*(%w+)')",
  "string.find('abc', '^b')",
  "string.match('texld r0, t3', 't(%d)$')",
  "string.match('f(a(b)c)d', '%b()')",
  "string.match('THE (quick) fox', '%f[%a]%a+')",
  "string.match('hello', '()ll()')",
  "string.match('abcabc', '(abc)%1')",
  "string.find('abc', '()%1')",
  "string.match('abc', 'a()%1')",
  "string.gsub('aab', '(a)()%2', '-')",
  "string.gmatch('abc', '()%1')()",
  "string.match('aaa', 'a-b')",
  "string.match('aaab', 'a-b')",
  "string.match('x = 10', '(%w+)%s?=%s?(%d+)')",
  "string.match('[tag]', '^%[(.*)%]$')",
  "string.match('A1b2', '[%a][%d]([^%d])')",
  "string.match('2024-12-14', '(%d+)-(%d+)-(%d+)')",
  "string.match('abc', '.-$')",
  "string.match('', '.*')",
  "string.match('hello', '[a-f]+')",
  "select('#', string.match('abc', 'x'))",
  "(string.gsub('hello world', 'o', '0'))",
  "string.gsub('hello world', '(o)', '[%1]')",
  "string.gsub('abc', '', '-')",
  "string.gsub('hello', 'l', {l = 'L'})",
  "string.gsub('hello', '.', function(c) if c == 'l' then return 'L' end end)",
  "string.gsub('hello world', '%w+', '%0 %0', 1)",
  "string.gsub('abc', '^a', 'x')",
  "string.gsub('100%', '%%', ' percent')",
  "string.gsub('a b', '%s', '%%')",
  "string.gsub('x', 'x', 5)",
  "(string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7}))",
  "table.concat({(string.gsub('c0 c1 c2', 'c(%d)', function(d) return 'c' .. (d + 4) end))})",
}
for _, c in ipairs(cases) do
  local f = loadstring('return ' .. c)
  local r = {pcall(f)}
  local out = {}
  for i = 2, #r do out[#out + 1] = tostring(r[i]) end
  print(c .. ' => ' .. (r[1] and '' or 'ERR ') .. table.concat(out, ','), '\n')
end
local s = {}
for k, v in string.gmatch('a=1, b=2, c=3', '(%w+)=(%w+)') do s[#s + 1] = k .. v end
print('gmatch1 => ' .. table.concat(s, ';'), '\n')
s = {}
for w in string.gmatch('one two  three', '%a*') do s[#s + 1] = '<' .. w .. '>' end
print('gmatch2 => ' .. table.concat(s), '\n')
s = {}
for p in string.gmatch('abc', '()') do s[#s + 1] = p end
print('gmatch3 => ' .. table.concat(s, ','), '\n')
for _, c in ipairs({"string.find('a', '%')", "string.find('a', '[a')", "string.gsub('a', '(', 'x')", "string.match('a', '%1')", "string.match('aa', '(a%1)')", "string.gsub('a', 'a', true)", "string.find('a', '%f')", "string.find('a', '%b')"}) do
  local ok, e = pcall(loadstring('return ' .. c))
  print(c .. ' => ' .. tostring(ok) .. ' ' .. tostring(e), '\n')
end
)lua";
    // One line per case: the expression, then its results joined by commas, or ERR ahead of an
    // error. The second group reports pcall's flag and message for malformed calls.
    const std::string luajit = R"lua(string.find('hello world', 'o w') => 5,7
string.find('hello world', 'l+') => 3,4
string.find('hello world', 'o', 6) => 8,8
string.find('hello', 'l', -2) => 4,4
string.find('hello', 'x', 10) => 
string.find('a.b', '.', 1, true) => 2,2
string.find('abc', '') => 1,0
string.find('abc', '', 10) => 4,3
string.find('  key = value', '^%s*(%w+)%s*=%s*(%w+)') => 1,13,key,value
string.find('abc', '^b') => 
string.match('texld r0, t3', 't(%d)$') => 3
string.match('f(a(b)c)d', '%b()') => (a(b)c)
string.match('THE (quick) fox', '%f[%a]%a+') => THE
string.match('hello', '()ll()') => 3,5
string.match('abcabc', '(abc)%1') => abc
string.find('abc', '()%1') => 
string.match('abc', 'a()%1') => 
string.gsub('aab', '(a)()%2', '-') => aab,0
string.gmatch('abc', '()%1')() => 
string.match('aaa', 'a-b') => 
string.match('aaab', 'a-b') => aaab
string.match('x = 10', '(%w+)%s?=%s?(%d+)') => x,10
string.match('[tag]', '^%[(.*)%]$') => tag
string.match('A1b2', '[%a][%d]([^%d])') => b
string.match('2024-12-14', '(%d+)-(%d+)-(%d+)') => 2024,12,14
string.match('abc', '.-$') => abc
string.match('', '.*') => 
string.match('hello', '[a-f]+') => e
select('#', string.match('abc', 'x')) => 1
(string.gsub('hello world', 'o', '0')) => hell0 w0rld
string.gsub('hello world', '(o)', '[%1]') => hell[o] w[o]rld,2
string.gsub('abc', '', '-') => -a-b-c-,4
string.gsub('hello', 'l', {l = 'L'}) => heLLo,2
string.gsub('hello', '.', function(c) if c == 'l' then return 'L' end end) => heLLo,5
string.gsub('hello world', '%w+', '%0 %0', 1) => hello hello world,1
string.gsub('abc', '^a', 'x') => xbc,1
string.gsub('100%', '%%', ' percent') => 100 percent,1
string.gsub('a b', '%s', '%%') => a%b,1
string.gsub('x', 'x', 5) => 5,1
(string.gsub('$name is $age', '%$(%w+)', {name = 'Ann', age = 7})) => Ann is 7
table.concat({(string.gsub('c0 c1 c2', 'c(%d)', function(d) return 'c' .. (d + 4) end))}) => c4 c5 c6
gmatch1 => a1;b2;c3
gmatch2 => <one><><two><><><three><>
gmatch3 => 1,2,3,4
string.find('a', '%') => false malformed pattern (ends with '%')
string.find('a', '[a') => false malformed pattern (missing ']')
string.gsub('a', '(', 'x') => true xax
string.match('a', '%1') => false invalid capture index
string.match('aa', '(a%1)') => false invalid capture index
string.gsub('a', 'a', true) => false bad argument #3 to '?' (string/function/table expected)
string.find('a', '%f') => false missing '[' after '%f' in pattern
string.find('a', '%b') => false unbalanced pattern
)lua";
    // print turns each LF into CR LF, so the expected text is built the same way.
    std::string expected;
    for (char c : luajit)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    CLogWatch log;
    // Every case runs under pcall, so nothing should reach the log.
    EXPECT_EQ(Expand("<lua>" + script + "</lua>"), expected);
    EXPECT_EQ(log.Text(), "");
}
