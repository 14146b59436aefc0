/*
 * Checks the blob layout that BlobWriter produces: blocks appended to one byte array and pointers
 * stored as offsets relative to their own field. The usual order is to open a block, call
 * writePointer(), which stores the distance to where the next block will start, then open that
 * block with the same alignment and fill it. reuseIdenticalData() may afterwards point the field
 * at an equal, earlier run of bytes and cut the new block off again. The BlobPointerInfo filled by
 * writePointer() carries the positions from one step to the other.
 */
#include "objects/serialize/BlobWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/serialize/ArchiveFlags.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The two platforms stand for the two offset widths: four bytes for the first and eight for the
// second.
constexpr int32_t kNarrowPlatform = 20;
constexpr int32_t kWidePlatform = 24;

std::vector<uint8_t> bytesOf(const DynamicArray<uint8_t>& blob) { return {blob.begin(), blob.end()}; }

// Overwrites bytes that already exist and never grows the blob, so the block has to be open before
// its content is put. It asks for data() on each call, as opening a block may move the storage.
void put(DynamicArray<uint8_t>& blob, uint32_t position, std::vector<uint8_t> bytes) {
    std::memcpy(blob.data() + position, bytes.data(), bytes.size());
}

TEST(BlobWriterTest, OnlyPlatforms19_24And25TakeEightByteOffsets) {
    for (int32_t platform = 0; platform < 40; ++platform) {
        const bool wide = platform == 19 || platform == 24 || platform == 25;
        EXPECT_EQ(BlobWriter::isWide64Platform(platform), wide) << platform;
        DynamicArray<uint8_t> blob;
        BlobWriter writer(&blob, 0, platform);
        // A writer has to choose its width by the same rule as the static query.
        EXPECT_EQ(writer.offsetWidth(), wide ? 8u : 4u) << platform;
    }
}

// A 16-byte root whose first field points at a 4-byte pointee appended after it.
TEST(BlobWriterTest, ForwardOffsetInEveryWidthAndByteOrder) {
    struct Case {
        int32_t platform;
        uint32_t flags;
        std::vector<uint8_t> field;
    };
    // The offset is 16 - 0 = 0x10 in each case; only the width and the byte order of the field
    // change.
    const Case cases[] = {
        {kNarrowPlatform, 0, {0x10, 0, 0, 0}},
        {kNarrowPlatform, kArchiveSwapped, {0, 0, 0, 0x10}},
        {kWidePlatform, 0, {0x10, 0, 0, 0, 0, 0, 0, 0}},
        {kWidePlatform, kArchiveSwapped, {0, 0, 0, 0, 0, 0, 0, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform " << c.platform << " flags " << c.flags);
        DynamicArray<uint8_t> blob;
        BlobWriter writer(&blob, c.flags, c.platform);
        writer.beginBlock(16, 7, 16);
        EXPECT_FALSE(writer.lastPointerNonNull());
        BlobPointerInfo info;
        // Announces the target before it exists: the blob ends at 16, which is already a multiple
        // of 16, so the pointee will start there.
        writer.writePointer(true, &info, 16);
        EXPECT_TRUE(writer.lastPointerNonNull());
        EXPECT_EQ(info.pointerPosition, 0u);
        EXPECT_EQ(info.targetPosition, 16u);
        EXPECT_EQ(info.outputSizeBefore, 16u);
        EXPECT_EQ(writer.innermostBlock()->cursor, c.field.size());
        // Uses the alignment passed to writePointer(); another one could place the block away from
        // the stored target.
        writer.beginBlock(4, 8, 16);
        put(blob, 16, {0xAA, 0xBB, 0xCC, 0xDD});

        std::vector<uint8_t> expected(20, 0);
        std::copy(c.field.begin(), c.field.end(), expected.begin());
        expected[16] = 0xAA, expected[17] = 0xBB, expected[18] = 0xCC, expected[19] = 0xDD;
        EXPECT_EQ(bytesOf(blob), expected);
        EXPECT_EQ(writer.blockCount(), 2u);
        EXPECT_EQ(writer.innermostBlock()->start, 16u);
        EXPECT_EQ(writer.innermostBlock()->tag, 8u);
    }
}

TEST(BlobWriterTest, NullPointerStoresZeroAdvancesAndCannotBeFolded) {
    for (int32_t platform : {kNarrowPlatform, kWidePlatform}) {
        SCOPED_TRACE(platform);
        DynamicArray<uint8_t> blob;
        BlobWriter writer(&blob, kArchiveSwapped, platform);
        writer.setReuseIdenticalData(true);
        writer.beginBlock(16, 0, 4);
        // Filled with a value other than zero so that the zeros written for the null pointer show
        // up, and so does any byte touched beyond the field.
        std::memset(blob.data(), 0xEE, 16);
        // Starts with arbitrary values to prove that all three are overwritten.
        BlobPointerInfo info{1, 2, 3};
        writer.writePointer(false, &info, 4);
        EXPECT_FALSE(writer.lastPointerNonNull());
        EXPECT_EQ(info.pointerPosition, kBlobNullPointerInfo);
        EXPECT_EQ(info.targetPosition, kBlobNullPointerInfo);
        EXPECT_EQ(info.outputSizeBefore, kBlobNullPointerInfo);
        const uint32_t width = writer.offsetWidth();
        EXPECT_EQ(writer.innermostBlock()->cursor, width);
        std::vector<uint8_t> expected(16, 0xEE);
        std::fill(expected.begin(), expected.begin() + width, 0);
        EXPECT_EQ(bytesOf(blob), expected);

        // Reuse is switched on, yet the null info has no pointee to compare, so the blob has to
        // stay as it is.
        writer.reuseIdenticalData(info, 4);
        EXPECT_EQ(bytesOf(blob), expected);
    }
}

// Root of 48 bytes with a pointer at 0 and a 12-byte record at 32; the pointee
// appended at 48 equals that record.
class BlobFoldTest : public ::testing::Test {
protected:
    const std::vector<uint8_t> record = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

    // The root starts at 0, which makes recordAt and pointerAt positions in the blob as well. The
    // cursor is set by hand to place the pointer field, and the pointee then lands on
    // info->targetPosition because both calls use an alignment of 16.
    void writeRootAndPointee(BlobWriter& writer, uint32_t rootSize, uint32_t recordAt, uint32_t pointerAt,
                             BlobPointerInfo* info) {
        writer.beginBlock(rootSize, 0, 16);
        put(blob, recordAt, record);
        writer.innermostBlock()->cursor = pointerAt;
        writer.writePointer(true, info, 16);
        writer.beginBlock(12, 1, 16);
        put(blob, info->targetPosition, record);
    }

    DynamicArray<uint8_t> blob;
};

TEST_F(BlobFoldTest, IdenticalPointeeIsRepointedToTheEarlierCopyAndCutBack) {
    BlobWriter writer(&blob, 0, kNarrowPlatform);
    writer.setReuseIdenticalData(true);
    BlobPointerInfo info;
    writeRootAndPointee(writer, 48, 32, 0, &info);
    // The root's 48 bytes plus the 12 of the pointee; folding has to bring this back to 48.
    ASSERT_EQ(blob.size(), 60);
    writer.reuseIdenticalData(info, 16);

    std::vector<uint8_t> expected(48, 0);
    expected[0] = 32;  // offset from 0 to 32
    std::copy(record.begin(), record.end(), expected.begin() + 32);
    EXPECT_EQ(bytesOf(blob), expected);
}

TEST_F(BlobFoldTest, WithoutReuseTheCopyStays) {
    BlobWriter writer(&blob, 0, kNarrowPlatform);
    BlobPointerInfo info;
    writeRootAndPointee(writer, 48, 32, 0, &info);
    writer.reuseIdenticalData(info, 16);
    EXPECT_EQ(blob.size(), 60);
    // The field still holds the distance to the appended copy.
    EXPECT_EQ(blob[0], 48);
}

TEST_F(BlobFoldTest, BackwardOffsetKeepsTheHighWordZero) {
    BlobWriter writer(&blob, 0, kWidePlatform);
    writer.setReuseIdenticalData(true);
    BlobPointerInfo info;
    // The record at 16 lies before the pointer at 40, so the folded offset is 16 - 40 = -24, or
    // 0xFFFFFFE8. The upper four bytes are not sign-extended: read as one 64-bit number the field
    // would give 4294967272, so its low word has to be taken as a signed value.
    writeRootAndPointee(writer, 48, 16, 40, &info);
    writer.reuseIdenticalData(info, 16);

    std::vector<uint8_t> expected(48, 0);
    std::copy(record.begin(), record.end(), expected.begin() + 16);
    const std::vector<uint8_t> offset = {0xE8, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};  // 16 - 40 in the low word
    std::copy(offset.begin(), offset.end(), expected.begin() + 40);
    EXPECT_EQ(bytesOf(blob), expected);
}

// The root ends at 40; the pointee starts at 48 after an 8-byte gap. The bytes
// at 32 equal the pointee only counting the gap's zeros, and the pointee
// equals itself: neither may be chosen.
TEST_F(BlobFoldTest, NoCandidateReachesIntoTheGapOrThePointee) {
    BlobWriter writer(&blob, 0, kNarrowPlatform);
    writer.setReuseIdenticalData(true);
    writer.beginBlock(40, 0, 16);
    put(blob, 32, {1, 2, 3, 4, 5, 6, 7, 8});
    BlobPointerInfo info;
    writer.writePointer(true, &info, 16);
    // 40 rounded up to a multiple of 16 is 48, while outputSizeBefore keeps the 40 at which the
    // earlier data really ends.
    EXPECT_EQ(info.targetPosition, 48u);
    EXPECT_EQ(info.outputSizeBefore, 40u);
    writer.beginBlock(12, 1, 16);
    put(blob, 48, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0});
    const std::vector<uint8_t> before = bytesOf(blob);
    // A copy of 12 bytes has to end by 40 and so can start at 28 at the latest; the run at 32
    // would reach to 44.
    writer.reuseIdenticalData(info, 8);
    EXPECT_EQ(bytesOf(blob), before);
    EXPECT_EQ(blob[0], 48);
}

// The only copy of the pointee's bytes takes in the pointer's own offset
// field, which folding would rewrite: it is skipped and the pointee stays.
TEST(BlobWriterTest, AFoldNeverLandsOnTheFoldedPointersOwnField) {
    for (int32_t platform : {kNarrowPlatform, kWidePlatform}) {
        SCOPED_TRACE(platform);
        DynamicArray<uint8_t> blob;
        BlobWriter writer(&blob, 0, platform);
        writer.setReuseIdenticalData(true);
        const uint32_t width = writer.offsetWidth();
        writer.beginBlock(8 + width, 0, 4);
        // Leaves eight bytes in front of the field, so that the run from 0 to 8 + width ends
        // exactly with the field itself.
        writer.innermostBlock()->cursor = 8;
        BlobPointerInfo info;
        writer.writePointer(true, &info, 4);
        // The pointee repeats bytes 0 .. 8 + width exactly as they are now.
        const std::vector<uint8_t> pointee(blob.begin(), blob.begin() + 8 + width);
        writer.beginBlock(8 + width, 1, 4);
        // The run at 0 now equals the pointee, offset included. Folding onto it would change the
        // field to 0 - 8 = -8 and with it the very bytes that were supposed to match.
        put(blob, info.targetPosition, pointee);
        writer.reuseIdenticalData(info, 4);

        int32_t offset = 0;
        // The low four bytes are enough for both widths, since the writer was given no swap flag
        // and the distance is small: 4 for the narrow platform and 8 for the wide one.
        std::memcpy(&offset, blob.data() + 8, 4);
        // Follows the pointer as a reader would, adding the offset to the position of the field,
        // which is 8.
        const std::vector<uint8_t> designated(blob.begin() + 8 + offset, blob.begin() + 8 + offset + pointee.size());
        EXPECT_EQ(designated, pointee) << "the pointer designates the pointee's bytes";
        // Root and pointee have the same size, so the uncut blob has 24 bytes in the narrow case
        // and 32 in the wide one.
        EXPECT_EQ(blob.size(), static_cast<int32_t>(2 * (8 + width))) << "no other copy: nothing is cut";
    }
}

TEST(BlobWriterTest, MisuseIsReportedAndWritesNothing) {
    DynamicArray<uint8_t> blob;
    BlobWriter writer(&blob, 0, kWidePlatform);
    {
        ReportCapture capture;
        BlobPointerInfo info{1, 2, 3};
        writer.writePointer(true, &info, 4);
        writer.endBlock();
        EXPECT_TRUE(capture.contains("no block open"));
        // One report each for the pointer and for closing a block that was never opened.
        EXPECT_EQ(capture.count(), 2u);
        // A failed call still resets the info, so stale positions cannot reach a later fold.
        EXPECT_EQ(info.targetPosition, kBlobNullPointerInfo);
        EXPECT_EQ(blob.size(), 0);
    }
    writer.beginBlock(12, 0, 4);
    // Takes the first 8 of the 12 bytes and shows that the info argument may be null.
    writer.writePointer(false, nullptr, 4);
    {
        ReportCapture capture;
        writer.writePointer(false, nullptr, 4);  // 8 more bytes do not fit the 12
        writer.writeOffset(8, 1, 0);
        // Needed because a writer without reuse leaves the pointee alone anyway; only with it on
        // does the refusal come from the arguments.
        writer.setReuseIdenticalData(true);
        writer.reuseIdenticalData(BlobPointerInfo{0, 4, 0}, 0);
        EXPECT_TRUE(capture.contains("does not fit"));
        EXPECT_TRUE(capture.contains("past the blob"));
        EXPECT_TRUE(capture.contains("cannot be folded"));
        // Still at the end of the first pointer: the refused one did not move it.
        EXPECT_EQ(writer.innermostBlock()->cursor, 8u);
        EXPECT_EQ(bytesOf(blob), std::vector<uint8_t>(12, 0));
    }
    {
        ReportCapture capture;
        // Marks the last byte in use, to show that opening further blocks preserves what is there.
        blob[11] = 0x5A;
        writer.beginBlock(4, 0, 0);
        writer.beginBlock(4, 0, 6);
        EXPECT_TRUE(capture.contains("alignment of 0"));
        EXPECT_TRUE(capture.contains("alignment of 6"));
        // An alignment that is not a power of two is reported, but the block is still opened. The
        // first takes bytes 12 to 15 and the second 16 to 19; rounding 16 up to a multiple of 6
        // would have given 18.
        EXPECT_EQ(writer.innermostBlock()->start, 16u);
        EXPECT_EQ(blob.size(), 20);
        EXPECT_EQ(blob[11], 0x5A);
    }
}

}  // namespace
}  // namespace engine::test
