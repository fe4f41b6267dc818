/*
 * Exercises StringList and the playlist helpers: adding, erasing, joining and saving entries, and
 * turning playlist text into paths of existing files. It also loads .m3u and .pls files, whose
 * relative entries resolve against the playlist's own folder. Tests use temporary folders, and
 * CCurrentDirectory switches the working directory for the fallback test, restoring it on
 * destruction. Each case starts from a fresh list, except the checks that earlier entries still
 * make a load succeed.
 */
#include "Engine/Utils/StringList.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

// Copies entries by index so comparisons show the whole list at once.
std::vector<std::string> Entries(const StringList& list)
{
    std::vector<std::string> entries;
    for (size_t i = 0; i < list.Count(); ++i)
        entries.push_back(list.Get(i));
    return entries;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Reads in binary so line ends appear exactly as written, for the CR LF check.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Makes the folder the current directory while it lives.
struct CCurrentDirectory {
    explicit CCurrentDirectory(const std::string& path)
    {
        // Restored by the destructor, so the directory goes back even when an assertion ends the
        // test early.
        GetCurrentDirectoryA(sizeof m_Previous, m_Previous);
        SetCurrentDirectoryA(path.c_str());
    }
    ~CCurrentDirectory() { SetCurrentDirectoryA(m_Previous); }
    char m_Previous[MAX_PATH];
};

using Strings = std::vector<std::string>;

// A folder with Music\a.ogg, Music\c.ogg and Other\b.mp3, for playlist files in Music.
struct CMusicFolder {
    explicit CMusicFolder(const std::string& name) : folder(name)
    {
        folder.Write("Music\\a.ogg", "x");
        folder.Write("Music\\c.ogg", "x");
        other = folder.Write("Other\\b.mp3", "x");
        // music ends in a backslash so tests can append file names directly.
        music = folder.Path("Music\\");
    }

    CTempFolder folder;
    std::string other; // the full path of Other\b.mp3
    std::string music; // the Music folder with its backslash
};

} // namespace

TEST(StringListOperations, AddEraseJoinAndSave)
{
    StringList list;
    // joined already holds text so the test sees Join append rather than replace.
    std::string joined = "kept\n";
    list.Join(joined);
    EXPECT_EQ(joined, "kept\n") << "an empty list adds nothing";

    for (const char* text : {"a", "b", "c", "b"})
        list.Add(text);
    // Erasing index 1 removes only the first "b"; the later duplicate stays.
    list.Erase(1);
    EXPECT_EQ(Entries(list), (Strings{"a", "c", "b"}));
    list.Erase(3);
    EXPECT_EQ(list.Count(), 3u) << "an index past the end erases nothing";

    // Every entry, the last included, is followed by a line feed.
    list.Join(joined);
    EXPECT_EQ(joined, "kept\na\nc\nb\n");

    CTempFolder folder("StringListSave");
    ASSERT_TRUE(list.SaveToFile(folder.Path("list.txt")));
    // The saved file gets CR LF line ends, although Join uses line feeds alone.
    EXPECT_EQ(ReadBytes(folder.Path("list.txt")), "a\r\nc\r\nb\r\n");
    // Saving into a folder that does not exist returns false.
    EXPECT_FALSE(list.SaveToFile(folder.Path("no such folder\\list.txt")));
}

TEST(PlaylistLines, OnlyExistingFilesAndFolders)
{
    CTempFolder folder("PlaylistLines");
    folder.Write("a.ogg", "x");
    folder.Write("sub\\c.mp3", "x");
    std::string absolute = folder.Write("elsewhere\\b.mp3", "x");
    const std::string prefix = folder.Path();

    // Lines are not trimmed: a carriage return or leading blank makes the name miss. A zero byte
    // inside a line also makes it miss, as the absolute path followed by a zero byte and x shows.
    struct CCase {
        const char* what;
        std::string text;
        std::string folder;
        Strings expected;
    } cases[] = {
        {"empty text", "", prefix, {}},
        {"relative lines in order", "sub\\c.mp3\na.ogg\n", prefix, {prefix + "sub\\c.mp3", prefix + "a.ogg"}},
        {"blank lines, comments, missing files", "\n\n#EXTM3U\n#a.ogg\nmissing.ogg\na.ogg", prefix, {prefix + "a.ogg"}},
        {"a folder counts", "sub\n", prefix, {prefix + "sub"}},
        {"absolute line", absolute + "\n", prefix, {absolute}},
        {"absolute line, no folder", absolute + "\n" + prefix + "a.ogg\n", "", {absolute, prefix + "a.ogg"}},
        {"carriage return stays part of the line", "a.ogg\r\n" + absolute + "\r\n", prefix, {}},
        {"leading blank stays part of the line", " a.ogg\n", prefix, {}},
        {"duplicates kept", "a.ogg\na.ogg\n", prefix, {prefix + "a.ogg", prefix + "a.ogg"}},
        {"a zero byte after a name", "a.ogg\0.mp3\n"s + absolute + "\0x\n"s, prefix, {}},
        {"a line of zero bytes", "\0\0\0\n"s + std::string(1, '\0'), prefix, {}},
    };
    for (const CCase& c : cases) {
        StringList list;
        // AddPlaylistLines returns whether the list ends up non-empty, so the expected result
        // comes from expected, checking both at once.
        EXPECT_EQ(AddPlaylistLines(list, c.text, c.folder), !c.expected.empty()) << c.what;
        EXPECT_EQ(Entries(list), c.expected) << c.what;
    }

    StringList list;
    list.Add("earlier");
    // The result counts entries already in the list: missing.ogg adds nothing, yet the call
    // returns true.
    EXPECT_TRUE(AddPlaylistLines(list, "missing.ogg\n", prefix)) << "earlier entries count";
    EXPECT_EQ(Entries(list), Strings{"earlier"});
}

// A relative line is tried in the given folder first, then in the current directory. A hit in the
// current directory is added as the bare line, not as a full path.
TEST(PlaylistLines, FolderFirstThenCurrentDirectory)
{
    CTempFolder folder("PlaylistCurrentDirectory");
    folder.Write("current\\here.ogg", "x");
    folder.Write("music\\both.ogg", "x");
    folder.Write("current\\both.ogg", "x");
    CCurrentDirectory current(folder.Path("current"));
    StringList list;
    AddPlaylistLines(list, "here.ogg\nboth.ogg\n", folder.Path("music\\"));
    EXPECT_EQ(Entries(list), (Strings{"here.ogg", folder.Path("music\\both.ogg")}));
}

// Joining and reading back with no folder reproduces the entries, since they are absolute paths of
// existing files.
TEST(PlaylistLines, JoinedListReadsBack)
{
    CTempFolder folder("PlaylistRoundTrip");
    StringList list;
    list.Add(folder.Write("a.ogg", "x"));
    list.Add(folder.Write("b.wma", "x"));
    std::string text;
    list.Join(text);
    StringList read;
    ASSERT_TRUE(AddPlaylistLines(read, text, ""));
    EXPECT_EQ(Entries(read), Entries(list));
}

// Relative lines resolve against the playlist's folder, and LF and CR LF both work. Reading stops
// at a line longer than kPlaylistLineLimit, keeping only the entries before it.
TEST(PlaylistFiles, EntriesResolvedAgainstTheFilesFolder)
{
    const CMusicFolder files("PlaylistFiles");
    const CTempFolder& folder = files.folder;
    const std::string& other = files.other;
    const std::string& music = files.music;

    struct CCase {
        const char* what;
        std::string content;
        Strings expected;
    } cases[] = {
        {"line feeds", "#EXTM3U\na.ogg\n" + other + "\n", {music + "a.ogg", other}},
        {"CR LF and blank lines", "#EXTM3U\r\n\r\na.ogg\r\n\r\n" + other + "\r\nmissing.ogg\r\n", {music + "a.ogg", other}},
        {"no final line feed", "a.ogg\nc.ogg", {music + "a.ogg", music + "c.ogg"}},
        {"an over-long line ends the reading", "a.ogg\n" + std::string(3000, 'x') + "\nc.ogg\n", {music + "a.ogg"}},
        {"longest line still read", std::string(kPlaylistLineLimit - 5, '#') + "\nc.ogg\n", {music + "c.ogg"}},
        {"a line of exactly the limit is read", std::string(kPlaylistLineLimit, '#') + "\nc.ogg\n", {music + "c.ogg"}},
        {"the line end does not count", std::string(kPlaylistLineLimit, '#') + "\r\nc.ogg\r\n", {music + "c.ogg"}},
        {"one character more ends the reading", "a.ogg\n" + std::string(kPlaylistLineLimit + 1, '#') + "\nc.ogg\n",
         {music + "a.ogg"}},
        {"empty file", "", {}},
        {"zero bytes in lines", "a.ogg\0\n\0\0\nc.ogg\n"s, {music + "c.ogg"}},
    };
    for (const CCase& c : cases) {
        // Each case overwrites the same list.m3u, so no content carries over.
        std::string path = folder.Write("Music\\list.m3u", c.content);
        StringList list;
        EXPECT_EQ(LoadPlaylistFile(list, path), !c.expected.empty()) << c.what;
        EXPECT_EQ(Entries(list), c.expected) << c.what;
    }

    StringList list;
    // A missing playlist adds nothing; the result only reflects whether the list is non-empty.
    EXPECT_FALSE(LoadPlaylistFile(list, folder.Path("Music\\missing.m3u")));
    list.Add("earlier");
    EXPECT_TRUE(LoadPlaylistFile(list, folder.Path("Music\\missing.m3u")));
    EXPECT_EQ(Entries(list), Strings{"earlier"});
}

// In .pls files only lines of the form File, digits, '=', path count, with keys matched in any
// case. The extension, not the content, decides the format.
TEST(PlaylistFiles, PlsFilesGiveThePathsOfTheirFileLines)
{
    const CMusicFolder files("PlaylistPls");
    const CTempFolder& folder = files.folder;
    const std::string& other = files.other;
    const std::string& music = files.music;

    struct CCase {
        const char* what;
        const char* name;
        std::string content;
        Strings expected;
    } cases[] = {
        {"entries in file order, relative and absolute", "list.pls",
         "[playlist]\r\nFile1=a.ogg\r\nTitle1=A\r\nLength1=-1\r\nFile2=" + other + "\r\nFile3=missing.ogg\r\n"
         "NumberOfEntries=3\r\nVersion=2\r\n",
         {music + "a.ogg", other}},
        {"extension and keys in any case", "LIST.PLS", "[playlist]\nfile1=a.ogg\nFILE12=c.ogg\n", {music + "a.ogg", music + "c.ogg"}},
        {"only File<number>= lines count", "list.pls",
         "a.ogg\nFile=a.ogg\nFileX=a.ogg\nFile1 =a.ogg\nFile2:c.ogg\nMyFile3=c.ogg\nFile4=\nFile5=#c.ogg\n", {}},
        {"an .m3u file's lines are taken as they are", "list.M3U", "#EXTM3U\nFile1=a.ogg\nc.ogg\n", {music + "c.ogg"}},
    };
    for (const CCase& c : cases) {
        const std::string path = folder.Write(std::string("Music\\") + c.name, c.content);
        StringList list;
        EXPECT_EQ(LoadPlaylistFile(list, path), !c.expected.empty()) << c.what;
        EXPECT_EQ(Entries(list), c.expected) << c.what;
        // Deleted so no later case reads the previous case's file.
        DeleteFileA(path.c_str());
    }
}

// Only the extension ending the path decides: .m3u or .pls in any case, even with nothing before
// the dot. m3u8, a bare m3u and an extension followed by further path parts do not count.
TEST(PlaylistFiles, PlaylistFilesAreKnownByTheirExtension)
{
    struct CCase {
        const char* path;
        bool playlist;
    } cases[] = {
        {"C:\\Music\\list.m3u", true}, {"C:\\Music\\LIST.M3U", true}, {"list.Pls", true},     {".m3u", true},
        {"C:\\Music\\a.mp3", false},   {"C:\\Music\\am3u", false},    {"list.m3u8", false},   {"m3u", false},
        {"", false},                   {"C:\\Music\\list.pls\\a.ogg", false},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(IsPlaylistFile(c.path), c.playlist) << c.path;
}
