/*
 * Tests reading and writing tuning text files through TuningControl. Single lines go through
 * ParseLines, and DescribeTree flattens the resulting tree into text that is compared with
 * expected strings. Each check also compares the log text captured by a CLogWatch. File loads
 * through LoadFile, LoadFileOrResource and LoadStringsFile check which lines survive a bad line,
 * what is logged, and where the current path and cursor end up. LoadStringsFile reads through a
 * CDiskStorage registered on the main storage. Save tests check the exact written text, that it
 * reads back to the same tree, and how .bakN backups rotate.
 */
#include "ChildProcess.h"
#include "TuningTestSupport.h"

#include "Engine/Storage/DiskStorage.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <fstream>
#include <sstream>

namespace {

// One leaf in a line of text: values, then only what differs from a fresh description.
std::string Describe(const TuningControl::CLeaf& leaf)
{
    const TuningControl::CValueInfo& info = leaf.GetInfo();
    std::ostringstream text;
    // The ';' separator is skipped only for the front value, found by comparing each element's
    // address with the first element's address.
    for (const TuningControl::CValue& value : leaf.GetValues())
        text << (&value == &leaf.GetValues().front() ? "" : ";") << value.GetValue();
    // Each attribute is printed only when it differs from the value a plain leaf carries in these
    // tests: step exponent 0, type 0, precision -5, no bounds. For example, a leaf read from 'a 1
    // 0.1' prints '1 step -1'.
    if (info.m_StepExponent != 0)
        text << " step " << info.m_StepExponent;
    if (info.m_HasMin)
        text << " min " << info.m_Min;
    if (info.m_HasMax)
        text << " max " << info.m_Max;
    if (info.m_Type != 0)
        text << " type " << info.m_Type;
    if (info.m_Precision != -5)
        text << " precision " << info.m_Precision;
    for (const auto& label : info.m_Labels)
        text << " {" << label.first << " " << label.second << "}";
    if (info.m_IsArray)
        text << " array";
    if (info.m_Commented)
        text << " commented";
    if (leaf.GetExpandedFlag())
        text << " expanded";
    return text.str();
}

// Every leaf of the tree as "full.name: description", one a line, in tree order.
std::string DescribeTree(const TuningControl::CBranch& branch, const std::string& name = "")
{
    std::string text;
    // join builds the dotted full name with no leading dot at the root. For example, branch 'a'
    // holding leaf 'b' gives 'a.b'.
    auto join = [&](const std::string& child) { return name.empty() ? child : name + "." + child; };
    // Sub-branches are written before the leaves of the same branch. That is why 'b.c' precedes
    // 'a' in the save test even though 'a' was set first.
    for (const auto& child : branch.GetBranches())
        text += DescribeTree(child.second, join(child.first));
    for (const auto& child : branch.GetLeaves())
        text += join(child.first) + ": " + Describe(child.second) + "\n";
    return text;
}

void WriteBinary(const std::string& path, const std::string& content)
{
    // Binary mode keeps the given line endings, so files with '\r\n' and with bare '\n' can both
    // be tested.
    std::ofstream(path, std::ios::binary) << content;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string EndCheck(unsigned line, unsigned column)
{
    return "Get : Error: Expected command or object tag [Line: " + std::to_string(line) +
           "; Column: " + std::to_string(column) + "]\n";
}

// Logged once for each extra value on a leaf without '[]'. So 'a 1;2' logs it once, 'a 1;2;3' logs
// it twice, and the last value is the one kept.
const std::string kNotArray =
    Cp1251("Ошибка файла настроек: невекторный параметр содержит более одного значения.\n");

} // namespace

TEST(TuningFileLines, StatementsDiagnosticsAndEffects)
{
    // The mode is the third argument of ParseLines. With 0, '#a 1' yields nothing. With 1, it
    // yields a plain leaf. With 2, it yields a leaf marked commented.
    struct CCase {
        std::vector<std::string> lines;
        int mode;
        bool ok;
        std::string tree;
        std::string log;
    };
    // The cases show three outcomes. Leftover text after a valid statement keeps the leaf, logs
    // EndCheck and still returns true. A bad name or value returns false, and the lines before it
    // stay, as in the number-format case ending in 'f 1.5e'. The step value sets the exponent:
    // 0.05 gives -1, 5 gives none, 10 gives 1, and 0 or negatives give none. A duplicate name logs
    // once, then overwrites both value and step.
    const CCase cases[] = {
        {{"a.b 1"}, 1, true, "a.b: 1\n", ""},
        {{"a.b[] 1;2;3 0.1 <0, 10> (int) {off = 0} {on = 1}"}, 1, true,
         "a.b: 1;2;3 min 0 max 10 type 1 precision 0 {off 0} {on 1} array\n", ""},
        {{"a 1 2 3"}, 1, true, "a: 1\n", EndCheck(1, 6)},
        {{"a 1;2"}, 1, true, "a: 2\n", kNotArray},
        {{"a 1;2;3"}, 1, true, "a: 3\n", kNotArray + kNotArray},
        {{"a 1 // note"}, 1, true, "a: 1\n", EndCheck(1, 4)},
        {{"a\t1 x"}, 1, true, "a: 1\n", EndCheck(1, 6)},
        {{"a\r1 x"}, 1, true, "a: 1\n", EndCheck(2, 2)},
        {{"a 1 0.1\r\n"}, 1, true, "a: 1 step -1\n", ""},
        {{"a inf"}, 1, true, "a: 0\n", ""},
        {{"a infinity"}, 1, true, "a: 0\n", EndCheck(1, 6)},
        {{"a -inf"}, 1, false, "", ""},
        {{"a nan"}, 1, false, "", ""},
        {{"a . b 1"}, 1, true, "a.b: 1\n", ""},
        {{"a.b [] 1"}, 1, true, "a.b: 1 array\n", ""},
        {{"a.b [ ] 1"}, 1, false, "", ""},
        {{"a..b 1"}, 1, false, "", ""},
        {{".a 1"}, 1, false, "", ""},
        {{"caf\xE9 1"}, 1, false, "", ""},
        {{"#a 1"}, 0, true, "", ""},
        {{"#a 1"}, 1, true, "a: 1\n", ""},
        {{"  # a 1"}, 2, true, "a: 1 commented\n", ""},
        {{"# note"}, 2, false, "", ""},
        {{"; note", "// note", "\\ note", "", "\r", "\n"}, 1, true, "", ""},
        {{" "}, 1, false, "", ""},
        {{" \r"}, 1, false, "", ""},
        {{"a 1e3", "b -.5", "c 5.", "d -2.5e-1", "e +1E+1", "f 1.5e"}, 1, false,
         "a: 1000\nb: -0.5\nc: 5\nd: -0.25\ne: 10\n", ""},
        {{"b .5"}, 1, false, "", ""}, // the name b.5 without a value
        {{"a 0e400", "b -0.0e999", "c 0e-400"}, 1, true, "a: 0\nb: -0\nc: 0\n", ""},
        {{"s1 1 0.1", "s2 1 0.01", "s3 1 0.001", "s4 1 0.05", "s5 1 5", "s6 1 10", "s7 1 0", "s8 1 -1",
          "s9 1 1e-11", "s10 1 100"},
         1, true, "s1: 1 step -1\ns2: 1 step -2\ns3: 1 step -3\ns4: 1 step -1\ns5: 1\ns6: 1 step 1\ns7: 1\n"
                  "s8: 1\ns9: 1\ns10: 1 step 2\n",
         ""},
        {{"a 1 (double)", "b 1 (Int)"}, 1, true, "a: 1\nb: 1\n",
         Cp1251("Ошибка файла настроек: неизвестный тип параметра: double \n") +
             Cp1251("Ошибка файла настроек: неизвестный тип параметра: Int \n")},
        {{"a 1 (3)", "b 1 (-2)", "c 1 (bool)", "d 1 (float)"}, 1, true,
         "a: 1 precision 3\nb: 1 precision -2\nc: 1 type 2 precision 0\nd: 1\n", ""},
        {{"a 1 0.1 <, 5> (bool)"}, 1, true, "a: 1 max 5 type 2 precision 0\n", ""},
        {{"a.b 1", "a.b 2 0.1"}, 1, true, "a.b: 2 step -1\n",
         Cp1251("ошибка файла настроек: неуникальное имя параметра ...a.b\n")},
        // Items read before a group is abandoned keep their effect.
        {{"a 1 <2, x>"}, 1, true, "a: 1 min 2\n", EndCheck(1, 4)},
        {{"a 1 {on = 1"}, 1, true, "a: 1 {on 1}\n", EndCheck(1, 4)},
        {{"a 1 (int"}, 1, true, "a: 1 type 1 precision 0\n", EndCheck(1, 4)},
        // Declarations open what exists and only that.
        {{"a.b 1", "%a.b", "%a.b[]", "%nothing", "%a.c[]"}, 1, true, "a.b: 1 expanded\n", ""},
    };
    // A fresh control and log watch per case keep leaves and messages from one case out of the
    // next. The first line labels any failed expectation.
    for (const CCase& c : cases) {
        TuningControl control;
        CLogWatch log;
        EXPECT_EQ(ParseLines(control, c.lines, c.mode), c.ok) << c.lines.front();
        EXPECT_EQ(DescribeTree(control.GetRoot()), c.tree) << c.lines.front();
        EXPECT_EQ(log.Text(), c.log) << c.lines.front();
    }
}

TEST(TuningFileLines, BranchDeclarationsAndCurrentPath)
{
    TuningControl control;
    // '(Other)' names a branch that does not exist, yet the whole parse still succeeds. '( Debug .
    // Camera )' shows spaces around the dots are allowed.
    ASSERT_TRUE(ParseLines(control, {"Debug.Camera.Fov 1", "%Debug.Camera", "(Other)", "( Debug . Camera )"}));
    // A '%' line expands only the named branch, not its parent.
    EXPECT_TRUE(FindBranch(control, "Debug.Camera")->GetExpandedFlag());
    EXPECT_FALSE(FindBranch(control, "Debug")->GetExpandedFlag());
    EXPECT_EQ(control.GetLoader().GetCurrentPathWords(), (TuningControl::NameParts{"Debug", "Camera"}));
}

// LoadFile keeps reading after a bad line, logs each one with its 1-based number and text, and
// returns false at the end.
TEST(TuningFileLoad, LoadFileReportsEveryFailingLine)
{
    CScratchFolder folder("TuningFileLoad");
    std::string path = folder.File("values.txt");
    std::string longLine = "long 1" + std::string(1100, ' ') + "\n";
    WriteBinary(path, "a 1\nbad line\nb 2\n" + longLine + "(b)\n");

    TuningControl control;
    CLogWatch log;
    EXPECT_FALSE(control.LoadFile(path, 1));
    EXPECT_EQ(DescribeTree(control.GetRoot()), "a: 1\nb: 2\nlong: 1\n");
    std::string secondPiece = std::string(1100 - 1017, ' ') + "\n";
    EXPECT_EQ(log.Text(), Cp1251("ошибка описания параметра в строке 2 'bad line\n'\n") +
                              Cp1251("ошибка описания параметра в строке 5 '") + secondPiece + "'\n");
    // The '(b)' line read after both failures still sets the current path.
    EXPECT_EQ(control.GetCurrentPath(), "b");
    EXPECT_TRUE(control.GetRoot().GetExpandedFlag());

    CLogWatch missingLog;
    TuningControl missing;
    // A missing file is reported once and makes LoadFile return false.
    EXPECT_FALSE(missing.LoadFile(folder.File("absent.txt"), 1));
    EXPECT_EQ(missingLog.Text(), "ERROR: File '" + folder.File("absent.txt") + "' not found\n");
}

TEST(TuningFileLoad, LoadFileOrResourceStopsParsingAtAFailure)
{
    CScratchFolder folder("TuningFileOrResource");
    std::string path = folder.File("values.txt");
    // In mode 1, '# note' is a failing line. Unlike LoadFile, LoadFileOrResource stops there, so
    // 'b 2' is never read.
    WriteBinary(path, "a 1\r\n# note\r\nb 2\r\n");
    TuningControl control;
    EXPECT_FALSE(control.LoadFileOrResource(path, TuningControl::kControlResourceId, 1));
    EXPECT_EQ(DescribeTree(control.GetRoot()), "a: 1\n");

    // Neither the file nor the resource: nothing loads and nothing failed.
    TuningControl empty;
    // With neither the file nor resource 999 present, the call still succeeds with an empty tree.
    EXPECT_TRUE(empty.LoadFileOrResource(folder.File("absent.txt"), 999, 1));
    EXPECT_EQ(DescribeTree(empty.GetRoot()), "");
    EXPECT_FALSE(empty.LoadControlResource());
    // The root is expanded even when nothing was loaded.
    EXPECT_TRUE(empty.GetRoot().GetExpandedFlag());
}

TEST(TuningFileLoad, StringsFileComesThroughTheMainStorage)
{
    CScratchFolder folder("TuningStringsFile");
    WriteBinary(folder.File("good.txt"), "a 1\r\nb.c 2 0.1\r\n(b)\r\n");
    WriteBinary(folder.File("bad.txt"), "a 1\n# note\nb 2\n");
    Storage::CDiskStorage disk;
    // LoadStringsFile takes a name relative to the storages, so the disk storage is rooted at the
    // scratch folder.
    disk.SetPath(folder.File(""));
    Storage::CMainStorage::GetInstance()->AddStorage(&disk, true);

    TuningControl control;
    EXPECT_TRUE(control.LoadStringsFile("good.txt", 1));
    EXPECT_EQ(DescribeTree(control.GetRoot()), "b.c: 2 step -1\na: 1\n");
    EXPECT_EQ(control.GetCurrentPath(), "b");

    TuningControl stopped;
    // Bare '\n' endings behave like '\r\n': loading stops at '# note' and keeps 'a'.
    EXPECT_FALSE(stopped.LoadStringsFile("bad.txt", 1));
    EXPECT_EQ(DescribeTree(stopped.GetRoot()), "a: 1\n");

    CLogWatch log;
    TuningControl missing;
    // A missing strings file is logged but, unlike LoadFile, does not make the call fail.
    EXPECT_TRUE(missing.LoadStringsFile("absent.txt", 1));
    EXPECT_EQ(log.Text(), "Error: Failed to open strings file name \"absent.txt\".\n");
    // Removing the storage keeps later tests from finding files in this folder.
    Storage::CMainStorage::GetInstance()->RemoveStorage(&disk);
}

namespace {

// A dotted name of the given number of levels.
std::string DeepName(size_t levels)
{
    // For example, DeepName(3) gives 'n.n.n'.
    std::string name = "n";
    for (size_t level = 1; level < levels; ++level)
        name += ".n";
    return name;
}

} // namespace

// Walks of the tree go down one call per level, and placing the cursor costs time that grows
// with the cube of the depth: a name deeper than the bound is a bad line.
TEST(TuningFileLoad, NamesDeeperThanTheBoundAreRefused)
{
    CScratchFolder folder("TuningDeepNames");
    const std::string deepest = DeepName(TuningControl::kMaxNameDepth);
    const std::string tooDeep = DeepName(TuningControl::kMaxNameDepth + 1);
    // The over-deep name is tried as a value line, a '%' declaration and a '(' path line. All
    // three are refused and logged, and the final '(' line with the deepest allowed name is what
    // sets the path.
    WriteBinary(folder.File("values.txt"),
                deepest + " 1\n" + tooDeep + " 2\n%" + tooDeep + "\n(" + tooDeep + ")\n(" + deepest + ")\n");
    TuningControl control;
    CLogWatch log;
    EXPECT_FALSE(control.LoadFile(folder.File("values.txt"), 1));
    EXPECT_EQ(DescribeTree(control.GetRoot()), deepest + ": 1\n");
    EXPECT_EQ(log.Text(), Cp1251("ошибка описания параметра в строке 2 '") + tooDeep + " 2\n'\n" +
                              Cp1251("ошибка описания параметра в строке 3 '%") + tooDeep + "\n'\n" +
                              Cp1251("ошибка описания параметра в строке 4 '(") + tooDeep + ")\n'\n");
    EXPECT_EQ(control.GetCurrentPath(), deepest);

    // Lines read through the main storage have no length limit: tens of thousands of levels.
    WriteBinary(folder.File("strings.txt"), "a 1\n" + DeepName(20000) + " 1\n");
    Storage::CDiskStorage disk;
    disk.SetPath(folder.File(""));
    Storage::CMainStorage::GetInstance()->AddStorage(&disk, true);
    TuningControl strings;
    // The 20000-level name is refused like any over-deep name: the load returns false and keeps
    // only 'a'.
    EXPECT_FALSE(strings.LoadStringsFile("strings.txt", 1));
    EXPECT_EQ(DescribeTree(strings.GetRoot()), "a: 1\n");
    Storage::CMainStorage::GetInstance()->RemoveStorage(&disk);
}

// A file of nothing but line feeds holds no more than its text while it is read.
TEST(TuningFileLoad, StringsFileOfEmptyLines)
{
    CScratchFolder folder("TuningEmptyLines");
    // 32 << 20 is 33554432 bytes, all line feeds, so every line is empty and nothing is added to
    // the tree.
    constexpr size_t kBytes = 32 << 20;
    WriteBinary(folder.File("feeds.txt"), std::string(kBytes, '\n'));
    Storage::CDiskStorage disk;
    disk.SetPath(folder.File(""));
    Storage::CMainStorage::GetInstance()->AddStorage(&disk, true);
    PROCESS_MEMORY_COUNTERS before = {}, after = {};
    before.cb = after.cb = sizeof(PROCESS_MEMORY_COUNTERS);
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before)));
    TuningControl control;
    EXPECT_TRUE(control.LoadStringsFile("feeds.txt", 1));
    ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after)));
    Storage::CMainStorage::GetInstance()->RemoveStorage(&disk);
    EXPECT_EQ(DescribeTree(control.GetRoot()), "");
    // PeakWorkingSetSize is the process's high-water mark, so the difference measures how far the
    // load raised it. The bound is 4 * 32 MiB = 128 MiB.
    EXPECT_LT(after.PeakWorkingSetSize - before.PeakWorkingSetSize, 4 * kBytes)
        << before.PeakWorkingSetSize << " before, " << after.PeakWorkingSetSize << " after";
}

TEST(TuningFileLoad, CursorStandsOnTheCurrentPath)
{
    CScratchFolder folder("TuningFileCursor");
    std::string path = folder.File("values.txt");
    WriteBinary(path, "Debug.Camera.Fov 1\nDebug.Speed 2\nTop 3\n(Debug.Camera)\n");
    TuningControl control;
    ASSERT_TRUE(control.LoadFile(path, 1));
    EXPECT_TRUE(FindBranch(control, "Debug")->GetExpandedFlag());
    // The named branch itself stays collapsed while its parent 'Debug' is expanded, and the cursor
    // sits on the branch with index -1.
    EXPECT_FALSE(FindBranch(control, "Debug.Camera")->GetExpandedFlag());
    EXPECT_EQ(control.GetCurrentPath(), "Debug.Camera");
    EXPECT_EQ(control.GetCursorNode(), FindBranch(control, "Debug.Camera"));
    EXPECT_EQ(control.GetCursorIndex(), -1);
    EXPECT_EQ(control.GetCursorRow(), 2);
    EXPECT_TRUE(FindBranch(control, "Debug.Camera")->IsActive());
}

namespace {

const std::vector<std::string> kSavedLines = {
    "Heart.RotationSpeed 0.37 0.01",
    "Heart.Noise[] 1;2.5 0.1 <0, 10> (int) {off = 0} {on = 1}",
    "Colors.r 0.5 <, 1> (3)",
    "Flag 1 (bool)",
    "Top 2 0.05",
    "%Heart",
    "%Heart.Noise[]",
    "(Heart.Noise)",
};

// The expected output of saving kSavedLines. Values are written with ten decimals of the float, so
// 0.37 becomes 0.3700000048. A step is written as ten to its exponent, so Top's 0.05 step comes
// back as 0.1000000015. Label values have six decimals. Leaves never requested start with '#', and
// '%' and '(' lines end with a space.
const char* const kSavedText = "Heart.RotationSpeed 0.3700000048 0.0099999998\r\n"
                               "Heart.Noise[] 1.0000000000; 2.5000000000 <0.0000000000, 10.0000000000> (int)"
                               " {off = 0.000000} {on = 1.000000}\r\n"
                               "#Colors.r 0.5000000000 <, 1.0000000000> (3)\r\n"
                               "Flag 1.0000000000 (bool)\r\n"
                               "#Top 2.0000000000 0.1000000015\r\n"
                               "%Heart \r\n"
                               "%Heart.Noise[] \r\n"
                               "(Heart.Noise) \r\n";

// Requesting these three leaves makes Save write them without '#'. Colors.r and Top stay
// unrequested and come out commented.
void RequestSavedValues(TuningControl& control)
{
    control.GetFloat("Heart.RotationSpeed");
    control.GetFloatVector("Heart.Noise");
    control.GetFloat("Flag");
}

} // namespace

TEST(TuningFileSave, WrittenFormReadsBackToTheSameTree)
{
    CScratchFolder folder("TuningFileSave");
    std::string path = folder.File("values.txt");
    std::string lines;
    for (const std::string& line : kSavedLines)
        lines += line + "\n";
    WriteBinary(path, lines);
    TuningControl control;
    ASSERT_TRUE(control.LoadFile(path, 1));
    RequestSavedValues(control);
    ASSERT_TRUE(control.Save(path));
    EXPECT_EQ(ReadWholeFile(path), kSavedText);

    TuningControl reloaded;
    // Mode 2 reads the '#' lines back as leaves flagged commented rather than dropping them.
    ASSERT_TRUE(reloaded.LoadFile(path, 2));
    EXPECT_EQ(DescribeTree(reloaded.GetRoot()),
              "Heart.RotationSpeed: 0.37 step -2\n"
              "Heart.Noise: 1;2.5 min 0 max 10 type 1 precision 0 {off 0} {on 1} array expanded\n"
              "Colors.r: 0.5 max 1 precision 3 commented\n"
              "Flag: 1 type 2 precision 0\n"
              "Top: 2 step -1 commented\n");
    // The reloaded leaves must be requested again for the second save to match the first.
    RequestSavedValues(reloaded);
    ASSERT_TRUE(reloaded.Save(path));
    EXPECT_EQ(ReadWholeFile(path), kSavedText);
    // The file from the first save is moved to .bak1 before being replaced.
    EXPECT_EQ(ReadWholeFile(path + ".bak1"), kSavedText);
}

TEST(TuningFileSave, BackupsRotateAndStopAtFive)
{
    CScratchFolder folder("TuningFileBackups");
    std::string path = folder.File("values.txt");
    WriteBinary(path, "v0\n");
    TuningControl control;
    // The file is never loaded, so this creates leaf 'v'. Writing through the returned pointer
    // changes what each Save writes.
    float* value = control.GetFloat("v");
    for (int i = 1; i <= 7; ++i) {
        *value = static_cast<float>(i);
        ASSERT_TRUE(control.Save(path));
    }
    auto saved = [](int i) { return "v " + std::to_string(i) + ".0000000000\r\n"; };
    EXPECT_EQ(ReadWholeFile(path), saved(7));
    // After seven saves, .bak1 through .bak5 hold versions 6 down to 2. Version 1 and the original
    // 'v0' file have been dropped.
    for (int backup = 1; backup <= 5; ++backup)
        EXPECT_EQ(ReadWholeFile(path + ".bak" + std::to_string(backup)), saved(7 - backup)) << backup;
    EXPECT_FALSE(FileExists(path + ".bak6"));
    // Save writes to path + '.tmp' first, and no copy of it may be left behind.
    EXPECT_FALSE(FileExists(path + ".tmp"));
}

TEST(TuningFileSave, FailuresKeepTheOldFile)
{
    CScratchFolder folder("TuningFileSaveFailure");
    std::string path = folder.File("values.txt");
    WriteBinary(path, "old\n");
    WriteBinary(path + ".bak1", "older\n");
    TuningControl control;
    control.GetFloat("v");

    // The temporary file cannot be created.
    ASSERT_TRUE(CreateDirectoryA((path + ".tmp").c_str(), nullptr));
    EXPECT_FALSE(control.Save(path));
    EXPECT_EQ(ReadWholeFile(path), "old\n");
    EXPECT_EQ(ReadWholeFile(path + ".bak1"), "older\n");
    RemoveDirectoryA((path + ".tmp").c_str());

    // The old file is held open by someone who does not let it be replaced.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(control.Save(path));
    CloseHandle(held);
    EXPECT_EQ(ReadWholeFile(path), "old\n");
    EXPECT_EQ(ReadWholeFile(path + ".bak1"), "older\n");
    EXPECT_FALSE(FileExists(path + ".bak2"));
    EXPECT_FALSE(FileExists(path + ".tmp"));

    // Once nothing blocks it, the old file becomes .bak1 and the former .bak1 shifts to .bak2.
    EXPECT_TRUE(control.Save(path));
    EXPECT_EQ(ReadWholeFile(path), "v 0.0000000000\r\n");
    EXPECT_EQ(ReadWholeFile(path + ".bak1"), "old\n");
    EXPECT_EQ(ReadWholeFile(path + ".bak2"), "older\n");
}

TEST(TuningFileSave, EmptyBranchNameAddsNoPrefix)
{
    CScratchFolder folder("TuningFileEmptyBranch");
    std::string path = folder.File("values.txt");
    TuningControl control;
    *control.GetFloat(".a") = 1.0f;
    *control.GetFloat(".b.c") = 2.0f;
    ASSERT_TRUE(control.Save(path));
    EXPECT_EQ(ReadWholeFile(path), "b.c 2.0000000000\r\na 1.0000000000\r\n");

    TuningControl reloaded;
    ASSERT_TRUE(reloaded.LoadFile(path, 1));
    EXPECT_EQ(DescribeTree(reloaded.GetRoot()), "b.c: 2\na: 1\n");
}
