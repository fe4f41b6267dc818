/*
 * Builds QPK packs byte by byte, writes them into a folder served by a disk source, and checks how
 * the pack source reads them. A pack is a little-endian uint32 index size, then the index, then
 * member records. The index is a uint16 entry count followed by entries of a length-prefixed name,
 * a length-prefixed type and a uint64 offset into the file. Each member record is a uint32 data
 * size followed by the data. The tests cover keys built from name and type, member reads, refusal
 * of damaged indexes, members running past the pack, packs cut short after opening, and closing
 * the pack file through its parent source.
 */
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Utils/Log.h"
#include "Engine/Storage/QPKFileStorage.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Storage;

namespace {

// Writes the low sizeof(T) bytes, least significant first: uint16 0x0102 gives "\x02\x01".
template <typename T>
std::string LittleEndian(T value)
{
    std::string bytes;
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

std::string Text(const std::string& text)
{
    return LittleEndian<uint16_t>(static_cast<uint16_t>(text.size())) + text;
}

// The offset counts from the start of the pack file, including the 4-byte index size field.
std::string Entry(const std::string& name, const std::string& type, uint64_t offset)
{
    return Text(name) + Text(type) + LittleEndian(offset);
}

std::string Pack(const std::string& index, const std::string& rest = "")
{
    return LittleEndian<uint32_t>(static_cast<uint32_t>(index.size())) + index + rest;
}

struct CMember {
    std::string name, type, data;
};

// A well-formed pack: the index, then the member records in the same order.
std::string BuildPack(const std::vector<CMember>& members)
{
    // The first pass sizes the index with dummy offsets; the offset field is always 8 bytes, so
    // the size does not change. Each real offset is then 4 + indexSize + the bytes of the earlier
    // records. For one member "a" with no type, the entry is 2+1+2+0+8 = 13 bytes, the index 15,
    // and the member starts at offset 19.
    size_t indexSize = 2;
    for (const CMember& m : members)
        indexSize += Entry(m.name, m.type, 0).size();
    std::string index = LittleEndian<uint16_t>(static_cast<uint16_t>(members.size()));
    std::string records;
    for (const CMember& m : members) {
        index += Entry(m.name, m.type, 4 + indexSize + records.size());
        records += LittleEndian<uint32_t>(static_cast<uint32_t>(m.data.size())) + m.data;
    }
    return Pack(index, records);
}

// Packs are real files in a folder that a disk source serves.
class QPKPack : public testing::Test {
protected:
    QPKPack() : m_Folder("qpk-packs") { m_Disk.SetPath(m_Folder.Path()); }

    // Rewrites test.qpk on every call, so each case in a loop opens only its own bytes.
    bool OpenPack(CQPKFileStorage& pack, const std::string& bytes)
    {
        m_Folder.Write("test.qpk", bytes);
        return pack.OpenPack(&m_Disk, "test.qpk");
    }

    static std::string OpenText(IStorage& source, const char* key)
    {
        IStorageFile* file = source.Open(key);
        if (!file)
            return "<absent>";
        std::string text = ReadRest(file);
        source.Close(file);
        return text;
    }

    CTestFolder m_Folder;
    CDiskStorage m_Disk;
};

} // namespace

TEST_F(QPKPack, KeysFollowTheMemberType)
{
    CQPKFileStorage pack;
    ASSERT_TRUE(OpenPack(pack, BuildPack({
                                   {"Box", "GO", "box object"},
                                   {"Box", "M", "box material"},
                                   {"Cam", "C", "camera"},
                                   {"Sun", "L", "sun light"},
                                   {"Lamp", "L", "lamp light"},
                                   {"World", "Env", "environment"},
                                   {"Lower", "go", "lower-case type"},
                                   {"Upper", "ENV", "upper-case type"},
                                   {"plain.jpg", "", "no type"},
                                   {"dup", "X", "first"},
                                   {"dup", "X", "second"},
                               })));
    // Types GO, M, C, L and Env add "+object", "+material", "+camera", "+light" and
    // "+environment". Matching of the type is case-sensitive, so "go" and "ENV" keep the bare
    // name, as an empty type does. Keys are case-sensitive too, and for a repeated key the later
    // entry wins.
    const std::pair<const char*, const char*> cases[] = {
        {"Box+object", "box object"}, {"Box+material", "box material"}, {"Box", "<absent>"},
        {"Cam+camera", "camera"},     {"Sun+light", "sun light"},       {"World+environment", "environment"},
        {"Lower", "lower-case type"}, {"Upper", "upper-case type"},     {"plain.jpg", "no type"},
        {"box+object", "<absent>"},   {"dup", "second"},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(OpenText(pack, key), expected) << key;

    NameList lights;
    ASSERT_TRUE(pack.Find(".*\\+light", &lights));
    // Find gives keys in sorted order, Lamp before Sun, not in index order.
    EXPECT_EQ(lights, (NameList{"Lamp+light", "Sun+light"})) << "key order";
    EXPECT_FALSE(pack.Find("(", &lights));
}

TEST_F(QPKPack, EveryOpenReadsTheMemberAnew)
{
    CQPKFileStorage pack;
    ASSERT_TRUE(OpenPack(pack, BuildPack({{"a", "", "alpha"}, {"empty", "", ""}})));
    IStorageFile* first = pack.Open("a");
    IStorageFile* second = pack.Open("a");
    ASSERT_TRUE(first && second);
    // Each Open gives a separate file object with its own position, so both read the whole member.
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadRest(first), "alpha");
    EXPECT_EQ(ReadRest(second), "alpha");
    pack.Close(first);
    pack.Close(second);
    // A zero-size member opens as empty text, not as absent.
    EXPECT_EQ(OpenText(pack, "empty"), "");
}

TEST_F(QPKPack, EmptyIndexOrMissingPackOpensNothing)
{
    CQPKFileStorage empty;
    // An index holding only a zero count opens, but offers nothing to Open or Find.
    ASSERT_TRUE(OpenPack(empty, Pack(LittleEndian<uint16_t>(0))));
    EXPECT_EQ(empty.Open(""), nullptr);
    EXPECT_FALSE(empty.Find(".*", nullptr));

    CQPKFileStorage missing;
    EXPECT_FALSE(missing.OpenPack(&m_Disk, "absent.qpk"));
    EXPECT_EQ(missing.Open("a"), nullptr);
}

TEST_F(QPKPack, DamagedIndexIsRefusedWhole)
{
    const std::string member = LittleEndian<uint32_t>(3) + "abc";
    const std::string oneEntry = LittleEndian<uint16_t>(1) + Entry("a", "", 0);
    const uint64_t memberOffset = 4 + oneEntry.size();
    const std::string goodIndex = LittleEndian<uint16_t>(1) + Entry("a", "", memberOffset);
    struct CCase {
        const char* what;
        std::string bytes;
    };
    // Each case breaks one rule. "index without a count" has one byte where two are needed.
    // "offset where no size field fits" points 4 bytes into the 7-byte record, leaving 3 bytes for
    // a 4-byte size.
    const CCase cases[] = {
        {"empty file", ""},
        {"cut index size", "\x02\x00"},
        {"index larger than the pack", Pack(goodIndex).substr(0, 4 + goodIndex.size() - 1)},
        {"huge index size", LittleEndian<uint32_t>(0xFFFFFFF0u) + goodIndex + member},
        {"index without a count", Pack("\x01")},
        {"more entries than the index holds", Pack(LittleEndian<uint16_t>(2) + Entry("a", "", memberOffset)) + member},
        {"name running past the index", Pack(LittleEndian<uint16_t>(1) + LittleEndian<uint16_t>(200) + "a")},
        {"type running past the index", Pack(LittleEndian<uint16_t>(1) + Text("a") + LittleEndian<uint16_t>(9))},
        {"cut offset", Pack(LittleEndian<uint16_t>(1) + Text("a") + Text("") + "\x01\x02\x03")},
        {"offset past the pack", Pack(LittleEndian<uint16_t>(1) + Entry("a", "", 1000)) + member},
        {"offset where no size field fits", Pack(LittleEndian<uint16_t>(1) + Entry("a", "", memberOffset + 4)) + member},
        {"offset beyond 32 bits", Pack(LittleEndian<uint16_t>(1) + Entry("a", "", memberOffset + (1ull << 32))) + member},
    };
    for (const CCase& c : cases) {
        CQPKFileStorage pack;
        EXPECT_FALSE(OpenPack(pack, c.bytes)) << c.what;
        EXPECT_EQ(pack.Open("a"), nullptr) << c.what;
        EXPECT_FALSE(pack.Find(".*", nullptr)) << c.what;
    }
    // memberOffset is 4 + 15 = 19, so the offset is 19 + 2^32 = 4294967315. It is logged whole,
    // not cut to 32 bits.
    EXPECT_NE(g_Log.GetText().find("QPK pack test.qpk: member a at offset 4294967315 lies outside the pack"),
              std::string::npos) << g_Log.GetText();
    CQPKFileStorage good;
    ASSERT_TRUE(OpenPack(good, Pack(goodIndex) + member));
    EXPECT_EQ(OpenText(good, "a"), "abc");
}

TEST_F(QPKPack, MemberRunningPastThePackIsRefused)
{
    auto index = [](uint64_t records) {
        return LittleEndian<uint16_t>(3) + Entry("whole", "", records) + Entry("huge", "", records + 7) +
               Entry("long", "", records + 11);
    };
    // Records start at 4 + index size. "whole" holds 3 bytes. "huge" at +7 claims 0xFFFFFFFF
    // bytes. "long" at +11 claims 5 bytes where only the 4 of "tail" follow. The pack still opens,
    // so sizes are checked when a member is opened.
    const std::string bytes = Pack(index(4 + index(0).size())) + LittleEndian<uint32_t>(3) + "abc" +
                              LittleEndian<uint32_t>(0xFFFFFFFFu) + LittleEndian<uint32_t>(5) + "tail";
    CQPKFileStorage pack;
    ASSERT_TRUE(OpenPack(pack, bytes));
    EXPECT_EQ(OpenText(pack, "whole"), "abc");
    EXPECT_EQ(OpenText(pack, "long"), "<absent>") << "one byte more than the pack holds";
    EXPECT_EQ(OpenText(pack, "huge"), "<absent>");
}

TEST_F(QPKPack, PackCutShortAfterItsIndexWasReadOpensOnlyWhatItStillHolds)
{
    // The last record is 4 + 10 = 14 bytes. A cut of 12 leaves 2 of its size bytes; a cut of 5
    // leaves its size and 5 data bytes. The first record stays whole either way.
    const std::string bytes = BuildPack({{"first", "", "abc"}, {"last", "", "0123456789"}});
    // Another program cuts the pack inside the last member: in its size field, in its data.
    for (size_t cut : {12, 5}) {
        SCOPED_TRACE(cut);
        CQPKFileStorage pack;
        ASSERT_TRUE(OpenPack(pack, bytes));
        // The pack is already open when the file shrinks, so Open must compare each member against
        // the file as it is now.
        std::filesystem::resize_file(m_Folder.Path() + "\\test.qpk", bytes.size() - cut);
        EXPECT_EQ(OpenText(pack, "first"), "abc");
        EXPECT_EQ(OpenText(pack, "last"), "<absent>");
    }
    EXPECT_NE(g_Log.GetText().find("QPK pack test.qpk: member last at offset"), std::string::npos)
        << g_Log.GetText();
}

TEST_F(QPKPack, LongKeysOpenButAreNotMatchedByPatterns)
{
    const std::string longName(20000, 'n');
    CQPKFileStorage pack;
    ASSERT_TRUE(OpenPack(pack, BuildPack({{longName, "", "long"}, {"short", "", "short"}})));
    EXPECT_EQ(OpenText(pack, longName.c_str()), "long");
    NameList names;
    // "n*" would match the long key, yet only "short" is listed. Keys too long to match are
    // skipped by Find even though Open finds them by exact key.
    EXPECT_TRUE(pack.Find("n*|short", &names));
    EXPECT_EQ(names, NameList{"short"});
}

TEST_F(QPKPack, ClosesThePackThroughItsParentWhenDestroyed)
{
    struct CCountingDisk : CDiskStorage {
        void Close(IStorageFile* file) override
        {
            ++closes;
            CDiskStorage::Close(file);
        }
        int closes = 0;
    } disk;
    disk.SetPath(m_Folder.Path());
    m_Folder.Write("counted.qpk", BuildPack({{"a", "", "x"}}));
    {
        CQPKFileStorage pack;
        ASSERT_TRUE(pack.OpenPack(&disk, "counted.qpk"));
        // The pack file stays open for the pack's whole life and is closed once, through the
        // parent, when the pack is destroyed.
        EXPECT_EQ(disk.closes, 0);
    }
    EXPECT_EQ(disk.closes, 1);
}
