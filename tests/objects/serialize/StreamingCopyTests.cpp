#include "objects/serialize/StreamingCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "SerializeTestHelpers.h"

namespace engine {
namespace {

using test::PagedBytes;
using test::patternBytes;

// Streamed copies at every destination alignment the head handles and across
// the lengths where the vector loops hand over to each other and to the tail:
// the bytes match and nothing beside the destination is touched.
TEST(StreamingCopyTest, CopiesEveryByteAndNothingBesideAtAnyAlignment) {
    const std::vector<uint8_t> source = patternBytes(20000);
    for (size_t count : {size_t(0), size_t(1), size_t(63), size_t(255), size_t(256), size_t(257), size_t(4095),
                         size_t(8192 + 77), size_t(16384 + 31), size_t(19000)}) {
        for (size_t offset = 0; offset < 40; offset += 3) {
            SCOPED_TRACE(testing::Message() << count << " bytes at offset " << offset);
            std::vector<uint8_t> destination(count + 128, 0xee);
            copyBytes(destination.data() + offset, source.data() + 1, count, true);
            finishStreamingCopies();
            for (size_t i = 0; i < destination.size(); ++i) {
                const bool inside = i >= offset && i < offset + count;
                ASSERT_EQ(destination[i], inside ? source[1 + i - offset] : 0xee) << "byte " << i;
            }
        }
    }
}

// The streamed loop copies in blocks of four quarters side by side, the last
// block of a span split into quarters of what is left: spans of several whole
// blocks, with remainders just below, at and above the sizes where the split
// changes, keep every byte in its place and leave the bytes beside alone.
TEST(StreamingCopyTest, SpansOfWholeAndSplitBlocksKeepEveryByte) {
    const std::vector<uint8_t> source = patternBytes(3 * 16384 + 2000);
    for (size_t count : {size_t(511), size_t(512), size_t(513), size_t(639), size_t(1000), size_t(16383),
                         size_t(16384), size_t(16384 + 512), size_t(16384 + 4095), size_t(2 * 16384 + 129),
                         size_t(3 * 16384 + 1999)}) {
        for (size_t offset : {size_t(0), size_t(17), size_t(32), size_t(63)}) {
            SCOPED_TRACE(testing::Message() << count << " bytes at offset " << offset);
            std::vector<uint8_t> destination(count + 128, 0xee);
            copyBytes(destination.data() + offset, source.data() + 1, count, true);
            finishStreamingCopies();
            std::vector<uint8_t> expected(destination.size(), 0xee);
            std::memcpy(expected.data() + offset, source.data() + 1, count);
            ASSERT_TRUE(destination == expected);
        }
    }
}

// Past the transfer size that switches the stream's bulk copies to streaming
// stores, reads of byte arrays that start and end mid-page, through a memory
// source and a byte-array source, and chunked writes into a byte-array sink,
// give the bytes they did below it.
TEST(StreamingCopyTest, LargeTransfersThroughStreamsKeepEveryByte) {
    const uint32_t size = static_cast<uint32_t>(kStreamingTransferMinimum) + 300000;
    const std::vector<uint8_t> pattern = patternBytes(size);
    constexpr uint32_t kChunk = 100003;  // neither page- nor vector-aligned

    PagedBytes pages(pattern, 64 * 1024);
    DynamicArray<uint8_t> array;
    array.resizeUnfilled(static_cast<int32_t>(size), kMemDefault);
    std::memcpy(array.data(), pattern.data(), size);
    ByteArrayPageSource arraySource(&array);
    for (PageSource* source : {static_cast<PageSource*>(pages.source()), static_cast<PageSource*>(&arraySource)}) {
        ArchiveReader reader;
        reader.stream.attach(source, 0, size);
        std::vector<uint8_t> back(size + 1, 0xee);
        reader.readRaw(back.data(), 7);
        for (uint32_t at = 7; at < size; at += kChunk) reader.readRaw(back.data() + at, std::min(kChunk, size - at));
        EXPECT_FALSE(reader.stream.failed());
        EXPECT_EQ(reader.stream.detach(), size);
        EXPECT_EQ(back[size], 0xee);
        back.pop_back();
        EXPECT_TRUE(back == pattern);
    }

    DynamicArray<uint8_t> written;
    ByteArrayPageSink sink(&written);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    writer.writeBytes(5, pattern.data());
    for (uint32_t at = 5; at < size; at += kChunk) writer.writeBytes(std::min(kChunk, size - at), pattern.data() + at);
    ASSERT_TRUE(writer.stream.finish());
    ASSERT_EQ(static_cast<uint32_t>(written.size()), size);
    EXPECT_EQ(std::memcmp(written.data(), pattern.data(), size), 0);
}

}  // namespace
}  // namespace engine
