#pragma once
// protobuf's zero-copy input stream over an open storage file: the file's bytes are handed
// out in blocks of up to 10 MiB, read into a buffer the stream owns (no larger than the file),
// or straight from the file's own bytes when it is a memory file (a resource or a pack member).

#include "Engine/Storage/Storage.h"

#include <google/protobuf/io/zero_copy_stream.h>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    static constexpr uint32_t kBlockSize = 10 * 1024 * 1024;

    // The file, freshly opened (at position 0), stays the caller's and must stay open for as
    // long as the stream or a coded stream over it exists.
    explicit StorageFileInputStream(Storage::IStorageFile* file);
    ~StorageFileInputStream() override;
    StorageFileInputStream(const StorageFileInputStream&) = delete;
    StorageFileInputStream& operator=(const StorageFileInputStream&) = delete;

    // The next block, valid until the next call; false at the end of the file.
    bool Next(const void** data, int* size) override;
    // Gives back the last count bytes of the previous block (at most that block).
    void BackUp(int count) override;
    // Skips count bytes. Skipping past the end moves to the end and answers false; skipping
    // to exactly the end succeeds.
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_Position; }

private:
    const void* NextBlock(uint32_t& n);

    Storage::IStorageFile* m_File;
    const bool m_InPlace;
    uint8_t* m_Buffer = nullptr;
    uint32_t m_Position = 0;
    uint32_t m_Remaining;
    uint32_t m_LastBlockSize = 0;
};
