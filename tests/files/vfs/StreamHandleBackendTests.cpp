/*
 * Exercises streams that live behind a FileHandle: a memory buffer or an existing stream is placed
 * in a handle, VfsFile opens that handle, and its reads and writes land in the memory behind it.
 * The cases differ in who owns the memory, whether it may grow, and how long the stream lasts. The
 * access mode is fixed when the handle is made, so the mode passed to open does not change it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory/Memory.h"
#include "files/vfs/ChunkedMemoryData.h"
#include "files/vfs/MemoryFileStream.h"
#include "files/vfs/StreamHandleBackend.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {
namespace {

TEST(StreamHandleTest, ABorrowedBufferIsWrittenInPlaceAndNeverGrows) {
    char storage[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    FileHandle handle;
    openMemoryBufferAsFile(&handle, kMemFiles, kFileModeReadWrite, storage, sizeof(storage), false);
    EXPECT_NE(handle.fileBackend, nullptr);
    EXPECT_STREQ(handle.path, "");
    {
        VfsFile file;
        ASSERT_TRUE(file.open(handle, kFileModeRead, 0)) << "the mode given here is ignored";
        uint64_t done = 0;
        // Position 4 of an 8-byte buffer leaves room for 4 of the 10 bytes. The call still returns
        // true, so the done count is the only sign of the cut.
        ASSERT_TRUE(file.writeAt(4, 10, "0123456789", &done));
        EXPECT_EQ(done, 4u) << "cut at the buffer's size";
        EXPECT_EQ(file.getSize(), 8u);
        char out[8];
        ASSERT_TRUE(file.readAt(0, 8, out, &done));
        EXPECT_EQ(std::string(out, done), "abcd0123");
        // The offset is taken back from the end: 8 - 2 = 6.
        EXPECT_TRUE(file.seek(2, kSeekFromEnd));
        EXPECT_EQ(file.tell(), 6u);
        EXPECT_TRUE(file.close());
        EXPECT_TRUE(file.close()) << "a second close does nothing";
        ASSERT_TRUE(file.open(handle, kFileModeRead, 0)) << "the handle's users keep the stream";
        ASSERT_TRUE(file.readAt(0, 4, out, &done));
        EXPECT_EQ(std::string(out, done), "abcd");
    }
    EXPECT_EQ(std::string(storage, 8), "abcd0123");
}

TEST(StreamHandleTest, AnOwnedOrReservedBufferGrows) {
    auto* taken = static_cast<char*>(memAllocate(3, 16, kMemFiles, 0, ENGINE_MEM_SITE));
    std::memcpy(taken, "abc", 3);
    FileHandle owned;
    // Passing true hands the block over, so the test never frees it.
    openMemoryBufferAsFile(&owned, kMemFiles, kFileModeReadWrite, taken, 3, true);
    VfsFile file;
    ASSERT_TRUE(file.open(owned, kFileModeReadWrite, 0));
    ASSERT_TRUE(file.seek(0, kSeekFromEnd));
    EXPECT_TRUE(file.writeAll(3, "def"));
    EXPECT_EQ(file.getSize(), 6u);

    FileHandle reserved;
    // 64 is room set aside, not content, which is why the size below starts at 0.
    openMemoryBufferAsFile(&reserved, kMemFiles, kFileModeWrite, nullptr, 64, false);
    VfsFile out;
    ASSERT_TRUE(out.open(reserved, 0, 0));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(out.writeAll(5, "hello"));
    char byte;
    uint64_t done = 0;
    EXPECT_FALSE(out.read(1, &byte, &done)) << "the stream keeps the write-only mode";
}

TEST(StreamHandleTest, TheStreamLivesUntilItsLastUserLetsGo) {
    FileHandle copy;
    VfsFile file;
    {
        FileHandle handle;
        openMemoryBufferAsFile(&handle, kMemFiles, kFileModeReadWrite, nullptr, 0, false);
        // The copy must be taken while the first handle is alive; after the block it is the
        // remaining holder.
        copy.assign(handle);
        ASSERT_TRUE(file.open(handle, 0, 0));
        EXPECT_TRUE(file.writeAll(5, "hello"));
        EXPECT_TRUE(file.close());
    }
    ASSERT_TRUE(file.open(copy, 0, 0)) << "the first handle went; the copy still holds the stream";
    char out[5];
    uint64_t done = 0;
    ASSERT_TRUE(file.readAt(0, 5, out, &done));
    EXPECT_EQ(std::string(out, done), "hello");
}

TEST(StreamHandleTest, AStreamNotOwnedStaysWithItsOwner) {
    // Declared outside the block so that it outlives both the handle and the file.
    MemoryFileStream stream(kMemFiles, nullptr, kFileModeReadWrite);
    uint64_t done = 0;
    ASSERT_TRUE(stream.write(3, "xyz", &done));
    {
        FileHandle handle;
        makeStreamHandle(&handle, kMemFiles, &stream, false);
        VfsFile file;
        ASSERT_TRUE(file.open(handle, 0, 0));
        char out[3];
        ASSERT_TRUE(file.readAt(0, 3, out, &done));
        EXPECT_EQ(std::string(out, 3), "xyz");
    }
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.tell(), 3u);
}

}  // namespace
}  // namespace engine::vfs
