/*
 * Tests the resource source over the program's embedded resources, the memory file it hands out,
 * and the main storage chain. The chain asks a front-added source, then the resources, then
 * back-added sources. The fixture installs a fresh main instance before each test and clears it
 * afterwards, so one test's sources never reach another, and each test removes what it adds. The
 * chain remembers which source handed out each file. Close therefore routes a file back to its own
 * source, RemoveStorage closes that source's remaining files, and files the chain never gave out
 * are ignored.
 */
#include "Engine/Storage/DiskStorage.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Storage;

namespace {

// Each test starts from a fresh main storage: [program resources].
class MainStorageChain : public testing::Test {
protected:
    // SetInstance replaces the process-wide instance. TearDown's nullptr leaves none, so a later
    // plain test can see PeekInstance return nullptr.
    void SetUp() override { CMainStorage::SetInstance(std::make_unique<CMainStorage>()); }
    void TearDown() override { CMainStorage::SetInstance(nullptr); }

    CMainStorage& Main() { return *CMainStorage::GetInstance(); }

    // Gives "<absent>" when no source opens the name, so absence compares like any other content.
    std::string OpenText(const char* name)
    {
        IStorageFile* file = Main().Open(name);
        if (!file)
            return "<absent>";
        std::string text = ReadRest(file);
        Main().Close(file);
        return text;
    }
};

// A disk source that records every file it closes.
class CRecordingDiskStorage : public CDiskStorage {
public:
    // The pointer is stored before the base Close runs, so afterwards it is compared only as an
    // address and never read.
    void Close(IStorageFile* file) override
    {
        m_Closed.push_back(file);
        CDiskStorage::Close(file);
    }
    std::vector<IStorageFile*> m_Closed;
};

} // namespace

TEST(ResourceStorage, OpensRcdataByNameWhateverItsCase)
{
    CResourceStorage resources;
    for (const char* name : {"DIFFUSE.XML", "diffuse.xml", "Diffuse.Xml"}) {
        IStorageFile* file = resources.Open(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(ReadRest(file), "<effect name=\"diffuse\"/>\n");
        resources.Close(file);
    }
    // A leading '#' names a resource by its numeric id.
    IStorageFile* numeric = resources.Open("#106");
    ASSERT_NE(numeric, nullptr);
    EXPECT_EQ(ReadRest(numeric), "tuning values\n");
    resources.Close(numeric);

    EXPECT_EQ(resources.Open("missing.xml"), nullptr);
    // OTHER.TXT is a resource, since Find lists it, but not of the RCDATA type, so Open refuses
    // it.
    EXPECT_EQ(resources.Open("OTHER.TXT"), nullptr) << "only RCDATA opens";
}

TEST(ResourceStorage, FindListsEveryTypeWithNumericIdsAsDecimalText)
{
    CResourceStorage resources;
    NameList names{"kept"};
    // Find appends to the list rather than replacing it. It lists resources of every type, with
    // numeric ids as plain decimal text without '#'.
    ASSERT_TRUE(resources.Find(".*", &names));
    EXPECT_EQ(names.front(), "kept");
    for (const char* expected : {"DIFFUSE.XML", "DIFFUSE.XML.BAK", "SHARED.TXT", "106", "OTHER.TXT", "150"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

TEST(ResourceStorage, FindMatchesWholeNamesIgnoringCase)
{
    struct CCase {
        const char* pattern;
        bool answer;
        NameList names;
    };
    // A pattern must cover the whole name, ignoring case: "diffuse" alone misses "DIFFUSE.XML".
    // "1[0-9]6" reaches the numeric id 106, and the empty pattern matches nothing.
    const CCase cases[] = {
        {".*\\.xml", true, {"DIFFUSE.XML"}},
        {"diffuse\\.XML", true, {"DIFFUSE.XML"}},
        {"diffuse", false, {}},
        {"1[0-9]6", true, {"106"}},
        {".*\\.bak", true, {"DIFFUSE.XML.BAK"}},
        {"[", false, {}},          // does not compile
        {"(a", false, {}},         // does not compile
        {"", false, {}},
    };
    CResourceStorage resources;
    for (const CCase& c : cases) {
        NameList names;
        EXPECT_EQ(resources.Find(c.pattern, &names), c.answer) << c.pattern;
        EXPECT_EQ(names, c.names) << c.pattern;
        // A null list is allowed, and the answer must match the call that fills a list.
        EXPECT_EQ(resources.Find(c.pattern, nullptr), c.answer) << c.pattern << " without a list";
    }
}

TEST(MemoryFile, ReadsSeeksAndHandsOutNothingPastTheEnd)
{
    CResourceStorage resources;
    IStorageFile* file = resources.Open("SHARED.TXT");
    ASSERT_NE(file, nullptr);
    const uint32_t size = file->Size();
    ASSERT_EQ(size, 14u);
    auto* start = static_cast<const char*>(file->GetData(size));

    // A seek past the end stops at the size. GetData there returns the end address rather than
    // nullptr.
    file->Seek(size + 100);
    EXPECT_EQ(file->Tell(), size);
    EXPECT_EQ(file->GetData(1), start + size);

    // From size - 3, a 16-byte Read copies only the three last bytes and leaves the '#' filler
    // after them.
    file->Seek(size - 3);
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    file->Read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, 4), "py\n#") << "only the bytes before the end are copied";
    EXPECT_EQ(file->Tell(), size);

    // A maximal seek and a maximal read length still leave the position at the size.
    file->Seek(0xFFFFFFFFu);
    file->Read(buffer, 0xFFFFFFFFu);
    EXPECT_EQ(file->Tell(), size);
    resources.Close(file);
}

TEST_F(MainStorageChain, AsksFrontThenResourcesThenBack)
{
    CTestFolder frontFolder("chain-front"), backFolder("chain-back");
    frontFolder.Write("SHARED.TXT", "front copy");
    backFolder.Write("SHARED.TXT", "back copy");
    backFolder.Write("back-only.txt", "back only");
    CDiskStorage front, back;
    front.SetPath(frontFolder.Path());
    back.SetPath(backFolder.Path());

    // false adds the source after the resources; true, as used below, puts it in front of them.
    Main().AddStorage(&back, false);
    EXPECT_EQ(OpenText("shared.txt"), "resource copy\n") << "resources hide the back folder";
    EXPECT_EQ(OpenText("back-only.txt"), "back only");

    Main().AddStorage(&front, true);
    EXPECT_EQ(OpenText("SHARED.TXT"), "front copy");

    // Once both disk sources are removed, only the resources answer.
    Main().RemoveStorage(&front);
    Main().RemoveStorage(&back);
    EXPECT_EQ(OpenText("SHARED.TXT"), "resource copy\n");
    EXPECT_EQ(OpenText("back-only.txt"), "<absent>");
}

TEST_F(MainStorageChain, FindAsksEveryMemberInOrderAndKeepsDuplicates)
{
    CTestFolder folder("chain-find");
    folder.Write("shared.txt", "");
    folder.Write("notes.txt", "");
    CDiskStorage disk;
    disk.SetPath(folder.Path());
    Main().AddStorage(&disk, false);

    NameList names;
    // Every member is asked and all names are kept. The resources come first ("SHARED.TXT"), then
    // the disk's two names, whose order in the listing is not fixed, hence the partial sort. The
    // same name thus appears twice in two spellings.
    ASSERT_TRUE(Main().Find("shared\\.txt|notes\\.txt", &names));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "SHARED.TXT");
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names[1], "notes.txt");
    EXPECT_EQ(names[2], "shared.txt");

    EXPECT_TRUE(Main().Find("notes\\.txt", nullptr)) << "a later member's match counts";
    EXPECT_FALSE(Main().Find("nowhere", nullptr));
    EXPECT_FALSE(Main().Find("(", &names));
    Main().RemoveStorage(&disk);
}

TEST_F(MainStorageChain, RemoveStorageClosesExactlyThatSourcesFiles)
{
    CTestFolder first("remove-first"), second("remove-second");
    first.Write("a.txt", "first a");
    first.Write("b.txt", "first b");
    second.Write("c.txt", "second c");
    CRecordingDiskStorage firstSource, secondSource;
    firstSource.SetPath(first.Path());
    secondSource.SetPath(second.Path());
    Main().AddStorage(&firstSource, false);
    Main().AddStorage(&secondSource, false);

    // a and b come from the first source, c from the second, and resource from the resources.
    IStorageFile* a = Main().Open("a.txt");
    IStorageFile* b = Main().Open("b.txt");
    IStorageFile* c = Main().Open("c.txt");
    IStorageFile* resource = Main().Open("shared.txt");
    ASSERT_TRUE(a && b && c && resource);
    Main().Close(b);

    Main().RemoveStorage(&firstSource);
    // b was closed through the chain before the removal and a by RemoveStorage, each through its
    // own source and once only.
    EXPECT_EQ(firstSource.m_Closed, (std::vector<IStorageFile*>{b, a}));
    EXPECT_TRUE(secondSource.m_Closed.empty());
    // a was already closed by RemoveStorage. The chain no longer has it on record, so this Close
    // reaches no source.
    Main().Close(a);
    EXPECT_EQ(firstSource.m_Closed.size(), 2u) << "a removed source's files are no longer the chain's";

    EXPECT_EQ(ReadRest(c), "second c") << "files of other sources stay open";
    EXPECT_EQ(ReadRest(resource), "resource copy\n");
    EXPECT_EQ(Main().Open("a.txt"), nullptr);
    Main().Close(c);
    // The second Close of c finds no record and does nothing.
    Main().Close(c);
    EXPECT_EQ(secondSource.m_Closed, std::vector<IStorageFile*>{c}) << "a second close does nothing";
    Main().Close(resource);
    Main().RemoveStorage(&secondSource);
}

TEST_F(MainStorageChain, CloseIgnoresFilesItNeverHandedOut)
{
    CTestFolder folder("close-foreign");
    folder.Write("own.txt", "own");
    CRecordingDiskStorage disk;
    disk.SetPath(folder.Path());
    IStorageFile* file = disk.Open("own.txt");
    ASSERT_NE(file, nullptr);
    // The file was opened straight from the disk source, so the chain has no record of it and must
    // leave it alone.
    Main().Close(file);
    Main().Close(nullptr);
    EXPECT_EQ(ReadRest(file), "own") << "the file was not destroyed";
    disk.Close(file);
}

TEST_F(MainStorageChain, ModificationTimeComesFromTheFirstSourceThatKnowsIt)
{
    CTestFolder folder("chain-time");
    folder.Write("SHARED.TXT", "disk copy");
    CDiskStorage disk;
    disk.SetPath(folder.Path());
    // 0 means the source cannot tell. The chain then moves on, and with only the resources the
    // answer stays 0.
    EXPECT_EQ(Main().GetModificationTime("SHARED.TXT"), 0) << "resources cannot tell";
    Main().AddStorage(&disk, false);
    EXPECT_GT(Main().GetModificationTime("SHARED.TXT"), 1600000000);
    // DIFFUSE.XML is only in the resources, so no member gives a time.
    EXPECT_EQ(Main().GetModificationTime("DIFFUSE.XML"), 0);
    Main().RemoveStorage(&disk);
}

TEST(MainStorageInstance, IsCreatedOnceOverTheProgramResources)
{
    // Relies on no instance being left by a fixture test. GetInstance creates one that already
    // serves the program resources.
    EXPECT_EQ(CMainStorage::PeekInstance(), nullptr);
    CMainStorage* main = CMainStorage::GetInstance();
    EXPECT_EQ(CMainStorage::GetInstance(), main);
    EXPECT_EQ(CMainStorage::PeekInstance(), main);
    IStorageFile* file = main->Open("diffuse.xml");
    ASSERT_NE(file, nullptr);
    main->Close(file);
}
