/*
 * Tests StorageFileInputStream, the protobuf zero-copy input stream over an IStorageFile. It
 * covers blocks of kBlockSize bytes from Next, BackUp of the last block, Skip around the end, and
 * the file position left behind. Each parameterised case runs once over a disk file and once over
 * a memory file. Every block is compared with the numbered bytes at the offset ByteCount reports.
 */
#include "Engine/Storage/DiskStorage.h"
#include "Engine/Storage/StorageFileInputStream.h"
#include "StorageTestSupport.h"

#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

using namespace Storage;

namespace {

constexpr uint32_t kBlock = StorageFileInputStream::kBlockSize;

// Numbered bytes, so every block's place in the file can be checked.
std::string Bytes(uint32_t size)
{
    // i * 7 + i / 251 makes blocks at different offsets differ, so handing out the wrong part of
    // the file shows up as a mismatch.
    std::string bytes(size, '\0');
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

// A memory file over bytes that its creator keeps.
class CTestMemoryFile : public CMemoryFile {
public:
    explicit CTestMemoryFile(const std::string& bytes)
        : CMemoryFile(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()))
    {
    }
};

// Every case runs over a disk file (read into the stream's buffer) and over a memory file
// (handed out in place).
class StorageStream : public testing::TestWithParam<bool> {
protected:
    StorageStream() : m_Folder("stream-files") { m_Disk.SetPath(m_Folder.Path()); }
    ~StorageStream() override { Close(); }

    IStorageFile* Open(const std::string& bytes)
    {
        // The old file is released before m_Bytes is replaced, so no memory file still points into
        // the earlier string.
        Close();
        m_Bytes = bytes;
        if (GetParam()) {
            m_File = new CTestMemoryFile(m_Bytes);
        } else {
            m_Folder.Write("stream.bin", bytes);
            m_File = m_Disk.Open("stream.bin");
        }
        return m_File;
    }

    void Close()
    {
        // Memory files are deleted directly; disk files go back to the disk source that opened
        // them.
        if (GetParam())
            delete m_File;
        else
            m_Disk.Close(m_File);
        m_File = nullptr;
    }

    // The next block, checked against the file's bytes at the stream's position.
    void ExpectNext(StorageFileInputStream& stream, uint32_t expectedSize)
    {
        const void* data = nullptr;
        int size = 0;
        // ByteCount before Next is the file offset where the block must start.
        const int64_t before = stream.ByteCount();
        ASSERT_TRUE(stream.Next(&data, &size));
        ASSERT_EQ(static_cast<uint32_t>(size), expectedSize);
        EXPECT_EQ(std::memcmp(data, m_Bytes.data() + before, size), 0) << "block at " << before;
        EXPECT_EQ(stream.ByteCount(), before + size);
    }

    static bool NextFails(StorageFileInputStream& stream)
    {
        const void* data = nullptr;
        int size = 0;
        return !stream.Next(&data, &size);
    }

    CTestFolder m_Folder;
    CDiskStorage m_Disk;
    IStorageFile* m_File = nullptr;
    std::string m_Bytes;
};

} // namespace

TEST_P(StorageStream, HandsOutTheFileInBlocksOfTenMebibytes)
{
    struct CCase {
        uint32_t fileSize;
        std::vector<uint32_t> blocks;
    };
    // A file of 2 * kBlock + 5 bytes yields two full blocks and one of 5. An empty file fails on
    // the first Next.
    const CCase cases[] = {
        {0, {}},
        {1, {1}},
        {kBlock, {kBlock}},
        {kBlock + 1, {kBlock, 1}},
        {2 * kBlock + 5, {kBlock, kBlock, 5}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.fileSize);
        StorageFileInputStream stream(Open(Bytes(c.fileSize)));
        for (uint32_t block : c.blocks)
            ExpectNext(stream, block);
        EXPECT_TRUE(NextFails(stream));
        EXPECT_EQ(stream.ByteCount(), c.fileSize);
    }
}

TEST_P(StorageStream, BackUpGivesTheLastBytesAgain)
{
    StorageFileInputStream stream(Open(Bytes(kBlock + 300)));
    ExpectNext(stream, kBlock);
    // After BackUp(100), the next Next returns those 100 bytes plus the remaining 300, so 400.
    stream.BackUp(100);
    EXPECT_EQ(stream.ByteCount(), kBlock - 100);
    ExpectNext(stream, 400); // the 100 bytes again, then the rest
    // ByteCount goes from kBlock + 300 back only to kBlock - 100, so BackUp gives back the whole
    // 400-byte block and no more.
    stream.BackUp(1000);
    EXPECT_EQ(stream.ByteCount(), kBlock - 100) << "never more than the last block";
    ExpectNext(stream, 400);
}

TEST_P(StorageStream, SkipAroundTheEnd)
{
    struct CCase {
        int beforeEnd; // bytes left after the skip; negative: that many past the end
        bool answer;
        bool lastByteFollows;
    };
    const CCase cases[] = {{1, true, true}, {0, true, false}, {-1, false, false}, {-1000, false, false}};
    const uint32_t size = 5000;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.beforeEnd);
        StorageFileInputStream stream(Open(Bytes(size)));
        ExpectNext(stream, size);
        // The stream stands at 10. A skip of 4990 - beforeEnd then gives, for 1, position 4999
        // with one byte left; for -1 it asks for 4991, fails and stops at 5000.
        stream.BackUp(size - 10);
        EXPECT_EQ(stream.Skip(int(size - 10) - c.beforeEnd), c.answer);
        EXPECT_EQ(stream.ByteCount(), size - std::max(c.beforeEnd, 0)) << "a skip past the end stops there";
        if (c.lastByteFollows)
            ExpectNext(stream, 1);
        EXPECT_TRUE(NextFails(stream));
    }
    StorageFileInputStream stream(Open(Bytes(10)));
    // A negative skip fails without moving the stream.
    EXPECT_FALSE(stream.Skip(-1));
    EXPECT_EQ(stream.ByteCount(), 0);
}

TEST_P(StorageStream, CodedStreamGivesBackUnreadBytesWhenDestroyed)
{
    IStorageFile* file = Open(Bytes(4096));
    {
        StorageFileInputStream stream(file);
        google::protobuf::io::CodedInputStream coded(&stream);
        std::string head;
        ASSERT_TRUE(coded.ReadString(&head, 10));
        EXPECT_EQ(head, m_Bytes.substr(0, 10));
    }
    // After the coded stream and the stream are destroyed, the file stands at 10, not at the end
    // of the block the coded stream took.
    EXPECT_EQ(file->Tell(), 10u) << "the file stands after what the coded stream read";
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemoryFiles, StorageStream, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Memory" : "Disk"; });

TEST(StorageStreamInPlace, StaysWithinAMemoryFileThatWasNotAtItsStart)
{
    const std::string bytes = Bytes(100);
    CTestMemoryFile file(bytes);
    // The stream starts at the file's current position 97. It hands out the last 3 bytes in place
    // and leaves the file at its end.
    file.Seek(97);
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(data, bytes.data() + 97);
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_EQ(file.Tell(), 100u);
}
