/*
 * Checks the stream that gives file-like access to memory data: which calls each mode permits,
 * where seeks may land, and how several streams share one reference-counted store. A stream given
 * no data works on a store of its own, while one given data adds a reference and drops it on
 * close.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/vfs/ChunkedMemoryData.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/MemoryFileStream.h"
#include "support/ReportCapture.h"

namespace engine::vfs {
namespace {

TEST(MemoryFileStreamTest, ModesAllowWhatTheyName) {
    struct Case {
        uint32_t mode;
        bool reads;
        bool writes;
    };
    const Case cases[] = {{kFileModeRead, true, false},
                          {kFileModeWrite, false, true},
                          {kFileModeReadWrite, true, true},
                          {kFileModeAppend, false, true}};
    for (const Case& c : cases) {
        MemoryFileStream stream(kMemFiles, nullptr, c.mode);
        uint64_t done = 0;
        char byte = 0;
        EXPECT_EQ(stream.writeAt(0, 1, "x", &done), c.writes) << c.mode;
        EXPECT_EQ(stream.setSize(1), c.writes) << c.mode;
        // In read mode the stream is still empty, as the write and the resize were refused, yet
        // the read succeeds. Its result says that the mode permits reading, not that bytes
        // arrived; done tells the latter.
        EXPECT_EQ(stream.readAt(0, 1, &byte, &done), c.reads) << c.mode;
    }
}

TEST(MemoryFileStreamTest, SeeksToExactlyTheSizeAndReadsNothingThere) {
    MemoryFileStream stream(kMemFiles, nullptr, kFileModeReadWrite);
    uint64_t done = 0;
    ASSERT_TRUE(stream.write(4, "abcd", &done));
    EXPECT_TRUE(stream.seek(4, kSeekStart));
    char byte = 0;
    EXPECT_TRUE(stream.read(1, &byte, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(stream.seek(5, kSeekStart));
    EXPECT_EQ(stream.tell(), 4u) << "a refused seek leaves the position";
    EXPECT_FALSE(stream.seek(5, kSeekFromEnd));
    // Offsets from the end count backwards: 4 - 3 gives position 1, while 5 would lie before the
    // start.
    EXPECT_TRUE(stream.seek(3, kSeekFromEnd));
    EXPECT_EQ(stream.tell(), 1u);
}

TEST(MemoryFileStreamTest, SharesItsDataAndDropsTheReferenceOnClose) {
    auto* data = new (memAllocate(sizeof(ChunkedMemoryData), 16, kMemFiles, 0, ENGINE_MEM_SITE))
        ChunkedMemoryData(kMemFiles, 16);
    MemoryFileStream writer(kMemFiles, data, kFileModeWrite);
    MemoryFileStream reader(kMemFiles, data, kFileModeRead);
    // One reference belongs to the creator and one to each stream.
    EXPECT_EQ(data->referenceCount(), 3);
    uint64_t done = 0;
    ASSERT_TRUE(writer.write(3, "abc", &done));
    char text[3];
    // Each stream keeps its own position, so the reader starts at 0 although the writer now stands
    // at 3.
    ASSERT_TRUE(reader.read(3, text, &done));
    EXPECT_EQ(std::string(text, done), "abc");
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.write(1, "x", &done));
    EXPECT_EQ(writer.getSize(), 0u);
    EXPECT_EQ(data->referenceCount(), 2);
    // Gives up the creator's reference; the reader still holds one, so the store outlives this
    // call.
    data->release(kMemFiles);
}

TEST(MemoryFileStreamTest, ASizeTheStoreRefusesReachesTheCaller) {
    MemoryFileStream stream(kMemFiles, nullptr, kFileModeWrite);
    ::engine::test::ReportCapture capture;
    EXPECT_FALSE(stream.setSize(0x100000000ull));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

}  // namespace
}  // namespace engine::vfs
