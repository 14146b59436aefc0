/*
 * Tests an in-memory file that keeps its bytes in fixed-size chunks and allocates a chunk only
 * when something is written to it. Writes, reads and size changes are placed around chunk borders,
 * where offsets have to be split correctly. The remaining tests cover cloning, access to the bytes
 * as one block and the upper size limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/vfs/ChunkedMemoryData.h"
#include "support/ReportCapture.h"

namespace engine::vfs {
namespace {

// Small enough that a few hundred bytes span several chunks.
constexpr uint32_t kChunk = 64;

class ChunkedMemoryDataTest : public ::testing::Test {
protected:
    ChunkedMemoryData data{kMemFiles, kChunk};
};

TEST_F(ChunkedMemoryDataTest, AByteFarOutLeavesEarlierChunksUnallocatedAndZero) {
    const uint8_t byte = 0xAB;
    // Offset 192 divided by 64 is chunk 3, and the single byte there makes the size 193.
    EXPECT_EQ(data.writeAt(3 * kChunk, 1, &byte), 1u);
    EXPECT_EQ(data.getSize(), 3u * kChunk + 1);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_FALSE(data.isChunkAllocated(i)) << i;
    EXPECT_TRUE(data.isChunkAllocated(3));
    // The 0xFF filling shows that the read itself writes the zeros of unallocated chunks.
    std::vector<uint8_t> all(3 * kChunk + 1, 0xFF);
    // Asks for 203 bytes with room for 193, so the cut also protects the buffer.
    EXPECT_EQ(data.readAt(0, all.size() + 10, all.data()), all.size()) << "cut at the size";
    for (uint32_t i = 0; i < 3 * kChunk; ++i) ASSERT_EQ(all[i], 0) << i;
    EXPECT_EQ(all[3 * kChunk], 0xAB);
}

TEST_F(ChunkedMemoryDataTest, ShrinkingKeepsTheBytesOfKeptChunks) {
    std::vector<uint8_t> bytes(2 * kChunk);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(data.writeAt(0, bytes.size(), bytes.data()), bytes.size());
    // The new size of 74 ends inside the second chunk, which must keep its first ten bytes, 64 to
    // 73.
    ASSERT_TRUE(data.setSize(kChunk + 10));
    EXPECT_EQ(data.getSize(), kChunk + 10u);
    uint8_t part[10];
    ASSERT_EQ(data.readAt(kChunk, 10, part), 10u);
    EXPECT_EQ(std::memcmp(part, bytes.data() + kChunk, 10), 0);
    EXPECT_EQ(data.readAt(kChunk + 10, 10, part), 0u);
}

TEST_F(ChunkedMemoryDataTest, AnEmptyWritePastTheEndStillExtendsTheSize) {
    // A null source is accepted because no byte is read from it.
    EXPECT_EQ(data.writeAt(100, 0, nullptr), 0u);
    EXPECT_EQ(data.getSize(), 100u);
}

TEST_F(ChunkedMemoryDataTest, ACloneIsIndependent) {
    ASSERT_EQ(data.writeAt(0, 5, "hello"), 5u);
    MemoryFileData* copy = data.clone();
    EXPECT_EQ(copy->writeAt(0, 1, "J"), 1u);
    char text[6] = {};
    data.readAt(0, 5, text);
    EXPECT_STREQ(text, "hello");
    copy->readAt(0, 5, text);
    EXPECT_STREQ(text, "Jello");
    // The clone is a separate object that the test must release itself, using the memory label the
    // data was made with.
    copy->release(kMemFiles);
}

TEST_F(ChunkedMemoryDataTest, LockDataGivesAllBytesInOnePiece) {
    void* pointer = nullptr;
    ASSERT_TRUE(data.lockData(&pointer));
    EXPECT_EQ(pointer, nullptr) << "empty";
    // An empty file still locks successfully, so the unlock is due even for a null pointer.
    data.unlockData(pointer);
    std::string bytes(3 * kChunk, 'q');
    // The different byte sits at the start of the second chunk, so chunks joined in the wrong
    // order would show.
    bytes[kChunk] = 'r';
    data.writeAt(0, bytes.size(), bytes.data());
    ASSERT_TRUE(data.lockData(&pointer));
    EXPECT_EQ(std::string(static_cast<const char*>(pointer), bytes.size()), bytes);
    data.unlockData(pointer);
}

TEST_F(ChunkedMemoryDataTest, SizesPast4GiBAreRefusedWithAReport) {
    ::engine::test::ReportCapture capture;
    // The write would end at 0x100000001. The resize below asks for exactly 4 GiB, which is
    // already too much.
    EXPECT_EQ(data.writeAt(0xFFFFFFFFull, 2, "xy"), 0u);
    EXPECT_FALSE(data.setSize(0x100000000ull));
    EXPECT_EQ(data.getSize(), 0u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    EXPECT_TRUE(capture.contains("4 GiB"));
}

}  // namespace
}  // namespace engine::vfs
