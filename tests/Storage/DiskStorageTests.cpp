/*
 * Exercises the folder-backed storage source against real folders made by CTestFolder. It covers
 * path normalisation, opening and closing files, and refusing names that would leave the folder or
 * are too long. It also covers regex listing of folder entries, modification times, and the file
 * object's position, size and data hand-outs. Files come back through the IStorageFile interface
 * and are handed back through Close. Refusals are checked through the log text that CLogWatch
 * captures.
 */
#include "Engine/Storage/DiskStorage.h"
#include "LogWatch.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <sys/utime.h>

#include <algorithm>

using namespace Storage;

TEST(DiskStorage, SetPathEndsWithOneBackslash)
{
    // Only a trailing backslash counts as an ending. A trailing forward slash is kept and a
    // backslash is still appended, as "scene.textures/" shows.
    const std::pair<const char*, const char*> cases[] = {
        {"Tangents", "Tangents\\"},
        {"Tangents\\", "Tangents\\"},
        {"scene.textures/", "scene.textures/\\"},
        {"C:\\data\\scene.textures", "C:\\data\\scene.textures\\"},
    };
    for (const auto& [path, expected] : cases) {
        CDiskStorage disk;
        disk.SetPath(path);
        EXPECT_EQ(disk.GetPath(), expected);
    }
}

TEST(DiskStorage, OpensOnlyFilesOfItsFolder)
{
    CTestFolder folder("disk-open");
    folder.Write("mesh.bin", "tangent frames");
    folder.MakeFolder("sub");
    CDiskStorage disk;
    disk.SetPath(folder.Path());

    IStorageFile* file = disk.Open("mesh.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadRest(file), "tangent frames");
    disk.Close(file);
    // Closing nullptr must be harmless.
    disk.Close(nullptr);
    // A folder is not a file, so Open gives nullptr for "sub" just as for a name that does not
    // exist.
    EXPECT_EQ(disk.Open("sub"), nullptr);
    EXPECT_EQ(disk.Open("missing.bin"), nullptr);
}

// Names reach the source from scene files and effect scripts; none may read outside its folder.
TEST(DiskStorage, NamesThatLeaveTheFolderAreRefused)
{
    CTestFolder outside("disk-outside");
    outside.Write("secret.txt", "not the folder's");
    outside.MakeFolder("inner\\sub");
    outside.Write("inner\\sub\\mesh.bin", "frames");
    outside.Write("inner\\a..b.bin", "dots inside a name");
    CDiskStorage disk;
    // The source serves inner, so outside's own files are one level up and reachable only by
    // climbing out.
    disk.SetPath(outside.Path() + "\\inner");

    const std::string absolute = outside.Path() + "\\secret.txt";
    // Covers parent steps with either slash, a ".." padded with a space or a third dot, and the
    // full drive path. It also covers its extended-length form, a UNC share, the path with its
    // drive letter cut off, the same rooted with '/', and a name ending in a colon and a stream
    // name.
    const std::string refused[] = {
        "..\\secret.txt", "../secret.txt", "sub\\..\\..\\secret.txt", ".. \\secret.txt", "...\\secret.txt",
        absolute, "\\\\?\\" + absolute, "\\\\localhost\\C$\\secret.txt", absolute.substr(2), "/" + absolute.substr(3),
        "sub\\mesh.bin:stream",
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        CLogWatch log;
        EXPECT_EQ(disk.Open(name.c_str()), nullptr);
        EXPECT_EQ(disk.GetModificationTime(name.c_str()), 0);
        const std::string refusal = "Storage: the name \"" + name + "\" leaves its folder and is refused\n";
        // Open and GetModificationTime each log the same refusal, so every name shows up twice.
        EXPECT_EQ(log.Text(), refusal + refusal);
    }
    // Names that stay inside are accepted, including forward slashes, a leading ".\\" and ".."
    // inside a file name rather than as a path step.
    for (const char* name : {"sub\\mesh.bin", "sub/mesh.bin", ".\\sub\\mesh.bin", "a..b.bin"}) {
        SCOPED_TRACE(name);
        IStorageFile* file = disk.Open(name);
        ASSERT_NE(file, nullptr);
        disk.Close(file);
        EXPECT_NE(disk.GetModificationTime(name), 0);
    }
}

// A name or pattern of a hundred thousand characters used to keep Find compiling for minutes.
TEST(DiskStorage, NamesAndPatternsLongerThanAPathAreRefused)
{
    CTestFolder folder("disk-long");
    const std::string longest(200, 'a');
    folder.Write(longest, "x");
    CDiskStorage disk;
    disk.SetPath(folder.Path());

    NameList names;
    // The length is 200 + 1 + (kMaxNameLength - 203) + 2 = kMaxNameLength exactly. The optional
    // group still lets it match the 200-character file, so a pattern at the limit is allowed.
    const std::string longestPattern = longest + "(" + std::string(kMaxNameLength - 203, 'b') + ")?";
    ASSERT_EQ(longestPattern.size(), kMaxNameLength);
    EXPECT_TRUE(disk.Find(longestPattern.c_str(), &names));
    EXPECT_EQ(names.size(), 1u);
    const std::string tooLong(100000, 'a');
    const std::string tooLongPattern = tooLong + "|.*";
    CLogWatch log;
    EXPECT_FALSE(disk.Find(tooLongPattern.c_str(), &names));
    EXPECT_EQ(disk.Open(tooLong.c_str()), nullptr);
    EXPECT_EQ(disk.GetModificationTime(tooLong.c_str()), 0);
    // The refused Find leaves the list as it was, still holding the one name from the earlier
    // call.
    EXPECT_EQ(names.size(), 1u);
    // One line for the refused pattern, then one each for Open and GetModificationTime of the long
    // name.
    EXPECT_EQ(log.Text(), "Storage: a pattern longer than 259 characters is refused\n"
                          "Storage: a name longer than 259 characters is refused\n"
                          "Storage: a name longer than 259 characters is refused\n");
}

TEST(DiskStorage, FindMatchesEntryNamesOfFilesAndFolders)
{
    CTestFolder folder("disk-find");
    folder.Write("a.xml", "");
    folder.Write("B.XML", "");
    folder.Write("notes.txt", "");
    folder.MakeFolder("c.xml");
    CDiskStorage disk;
    disk.SetPath(folder.Path());

    NameList names;
    // Matching ignores case and covers folders too: "B.XML" and the folder "c.xml" match,
    // "notes.txt" does not.
    ASSERT_TRUE(disk.Find(".*\\.xml", &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (NameList{"B.XML", "a.xml", "c.xml"}));
    EXPECT_TRUE(disk.Find("NOTES\\.TXT", nullptr));

    NameList dots;
    EXPECT_TRUE(disk.Find("\\.+", &dots)) << "the listing's own entries are names too";
    std::sort(dots.begin(), dots.end());
    EXPECT_EQ(dots, (NameList{".", ".."}));

    NameList unchanged{"kept"};
    // None of these answers true: ".*\\.lua" has no match, "a" must match a whole name, and
    // "[z-a]" has a reversed range. The list is left untouched each time.
    for (const char* pattern : {".*\\.lua", "a", "[z-a]"})
        EXPECT_FALSE(disk.Find(pattern, &unchanged)) << pattern;
    EXPECT_EQ(unchanged, NameList{"kept"});

    CDiskStorage missing;
    missing.SetPath(folder.Path() + "\\absent");
    // A source whose folder does not exist finds nothing and also leaves the list alone.
    EXPECT_FALSE(missing.Find(".*", &unchanged));
    EXPECT_EQ(unchanged, NameList{"kept"});
}

TEST(DiskStorage, ModificationTimeIsTheFilesOwn)
{
    CTestFolder folder("disk-time");
    folder.Write("cache.bin", "x");
    // _utimbuf holds the access time, then the modification time. Only the second must come back
    // from GetModificationTime.
    _utimbuf times{1700000000, 1700000123};
    ASSERT_EQ(_utime((folder.Path() + "\\cache.bin").c_str(), &times), 0);
    CDiskStorage disk;
    disk.SetPath(folder.Path());
    EXPECT_EQ(disk.GetModificationTime("cache.bin"), 1700000123);
    EXPECT_EQ(disk.GetModificationTime("missing.bin"), 0);
}

TEST(DiskFile, PositionSizeAndDataHandOuts)
{
    CTestFolder folder("disk-file");
    folder.Write("data.bin", "0123456789");
    CDiskStorage disk;
    disk.SetPath(folder.Path());
    IStorageFile* file = disk.Open("data.bin");
    ASSERT_NE(file, nullptr);

    file->Seek(4);
    EXPECT_EQ(file->Size(), 10u);
    // Size must not move the position, which Seek set to 4.
    EXPECT_EQ(file->Tell(), 4u) << "Size keeps the position";

    file->Seek(0);
    // GetData hands out a view from the current position and does not advance it.
    auto* whole = static_cast<const char*>(file->GetData(file->Size()));
    EXPECT_EQ(std::string(whole, 10), "0123456789");
    EXPECT_EQ(file->Tell(), 0u);
    file->Seek(6);
    auto* tail = static_cast<const char*>(file->GetData(4));
    EXPECT_EQ(std::string(tail, 4), "6789");
    EXPECT_EQ(file->Tell(), 6u);
    file->ReleaseData();
    // From position 6 of a 10-byte file, asking for 10 bytes gives the 4 remaining bytes followed
    // by zeros. It does not give bytes left over from the earlier 10-byte hand-out.
    auto* past = static_cast<const char*>(file->GetData(10));
    EXPECT_EQ(std::string(past, 10), std::string("6789\0\0\0\0\0\0", 10)) << "nothing stale after the end";
    EXPECT_EQ(file->Tell(), 6u);
    file->ReleaseData();

    char buffer[8] = {};
    // Only the first 4 bytes of the buffer are checked; the read copies what lies between position
    // 6 and the end.
    file->Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, 4), "6789") << "a read past the end gets what is there";
    disk.Close(file);
}
