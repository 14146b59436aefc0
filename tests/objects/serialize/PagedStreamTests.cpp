/*
 * Checks a stream that reads a window of a paged source, and the ArchiveReader that reads typed
 * values through it. A stream is attached to a source with a base and a length, then read, skipped
 * or aligned, and detached, which gives back the final absolute position. The pages are tiny, from
 * 4 to 20 bytes, so that short reads meet page boundaries. A stream that has failed stays failed:
 * its cursor stops, later reads give zeros and nothing more is reported. A recording source shows
 * which pages a bulk read maps and which it bypasses.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/PagedStream.h"
#include "SerializeTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::PagedBytes;
using test::patternAt;
using test::patternBytes;

// Builds the word a little-endian read should give. The top byte is made unsigned before its
// shift, because a value of 0x80 or more moved up by 24 bits does not fit in an int.
uint32_t patternWord(uint32_t at) {
    return patternAt(at) | patternAt(at + 1) << 8 | patternAt(at + 2) << 16 | uint32_t(patternAt(at + 3)) << 24;
}

TEST(PagedStreamTest, FourByteReadsAtEveryPositionOfOddPages) {
    // Neither size is a power of two, so finding a page needs a real division, not a mask. With
    // 12-byte pages the last page holds only 4 of the 100 bytes.
    for (uint32_t pageSize : {12u, 20u}) {
        PagedBytes pages(patternBytes(100), pageSize);
        for (uint32_t at = 0; at + 4 <= 100; ++at) {
            SCOPED_TRACE(testing::Message() << "page " << pageSize << " at " << at);
            ArchiveReader reader;
            reader.stream.attach(pages.source(), 0, 100);
            reader.stream.skip(at);
            uint32_t word = 0;
            reader.readWord(&word);
            EXPECT_EQ(word, patternWord(at));
            EXPECT_EQ(reader.stream.position(), at + 4);
            // A read over pages k and k+1 leaves k+1 mapped; one that ends on
            // the page end stays on its page.
            const bool straddles = at / pageSize != (at + 3) / pageSize;
            // With 12-byte pages, a read at 8 ends at 12 and stays on page 0, although position 12
            // belongs to page 1. A read at 9 takes its last byte from page 1 and leaves that page
            // mapped.
            EXPECT_EQ(reader.stream.pageIndex, straddles ? (at + 4) / pageSize : at / pageSize);
            EXPECT_EQ(reader.stream.detach(), at + 4);
        }
    }
}

TEST(PagedStreamTest, WindowsStartingMidPageReadTheirBytesAndKeepAbsolutePositions) {
    struct Case {
        uint32_t pageSize, base, length;
    };
    // The windows cover a start at 0, starts inside a page, one that is exactly page 2 of 20
    // bytes, and a single byte in the middle of a page.
    const Case cases[] = {{12, 0, 100}, {12, 5, 40}, {20, 17, 33}, {20, 40, 20}, {12, 30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageSize << " " << c.base << " " << c.length);
        PagedBytes pages(patternBytes(100), c.pageSize);
        PagedStream stream;
        stream.attach(pages.source(), c.base, c.length);
        EXPECT_EQ(stream.position(), c.base);
        // The read size runs from 1 to 8 and starts over, which fits the 8-byte buffer and meets
        // the page boundaries at changing distances.
        uint32_t step = 1;
        for (uint32_t at = c.base; at < c.base + c.length;) {
            const uint32_t n = std::min(step, c.base + c.length - at);
            uint8_t bytes[8] = {};
            stream.read(bytes, n);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(bytes[i], patternAt(at + i)) << at + i;
            at += n;
            EXPECT_EQ(stream.position(), at);
            step = step % 8 + 1;
        }
        EXPECT_FALSE(stream.failed());
        EXPECT_EQ(stream.detach(), c.base + c.length);
    }
}

TEST(PagedStreamTest, AlignFourAlignsTheAbsolutePosition) {
    PagedBytes pages(patternBytes(60), 20);
    PagedStream stream;
    // Measured from the window's start, the cursor would be at 0 and already aligned. Measured
    // from the source's start it is at 13 and moves to 16.
    stream.attach(pages.source(), 13, 40);
    stream.align4();
    EXPECT_EQ(stream.position(), 16u);
    stream.align4();
    EXPECT_EQ(stream.position(), 16u);
}

TEST(PagedStreamTest, AReadPastTheWindowReportsOnceAndLaterReadsGiveZeros) {
    PagedBytes pages(patternBytes(48), 12);
    test::ReportCapture capture;
    ArchiveReader reader;
    reader.stream.attach(pages.source(), 4, 16);  // [4, 20)
    uint8_t bytes[17];
    std::memset(bytes, 0xee, sizeof(bytes));
    // The window has 16 bytes, one fewer than asked for. The read fails as a whole, so even the
    // bytes that exist come back as zeros.
    reader.stream.read(bytes, 17);
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("memory pages"));
    for (uint8_t b : bytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(reader.stream.position(), 4u) << "a failed read does not move the cursor";

    // In range and inside the mapped page: the inline path gives zeros too.
    uint32_t word = 0xffffffff;
    reader.readWord(&word);
    EXPECT_EQ(word, 0u);
    uint8_t bulk[30];
    std::memset(bulk, 0xee, sizeof(bulk));
    reader.readRaw(bulk, 30);
    EXPECT_EQ(bulk[29], 0);
    reader.stream.skip(2);
    EXPECT_EQ(reader.stream.position(), 4u);
    EXPECT_EQ(capture.count(), 1u) << "a failed stream reports nothing further";
    EXPECT_EQ(reader.stream.detach(), 4u);
}

TEST(PagedStreamTest, ASkipPastTheEndFailsTheStreamInsteadOfWrapping) {
    PagedBytes pages(patternBytes(8), 4);
    // From position 4, the two large counts wrap in 32 bits to 3 and 0, which would look like
    // valid positions behind the cursor. The count of 5 is a plain overrun by one byte.
    for (uint32_t count : {5u, 0xffffffffu, 0xfffffffcu}) {
        SCOPED_TRACE(count);
        test::ReportCapture capture;
        ArchiveReader reader;
        reader.stream.attach(pages.source(), 0, 8);
        reader.stream.skip(4);
        reader.stream.skip(count);
        EXPECT_TRUE(reader.stream.failed());
        EXPECT_EQ(reader.stream.position(), 4u) << "the cursor stays where the skip began";
        EXPECT_GE(capture.count(), 1u);
        EXPECT_FALSE(reader.stream.fits(1));
        EXPECT_EQ(reader.stream.detach(), 4u);
    }
}

TEST(PagedStreamTest, AWindowStartingPastItsSourceFailsWithAnEmptyPageUnderTheCursor) {
    PagedBytes pages(patternBytes(16), 8);
    test::ReportCapture capture;
    ArchiveReader reader;
    // The source ends at 16, so attach itself fails and reports. The cursor must still be a real
    // pointer, since later calls check it against the page end before they read.
    reader.stream.attach(pages.source(), 40, 8);
    EXPECT_TRUE(reader.stream.failed());
    EXPECT_EQ(capture.count(), 1u);
    ASSERT_NE(reader.stream.cursor, nullptr);
    EXPECT_FALSE(reader.stream.fits(1));
    // The inline paths take the slow path and give zeros.
    uint32_t word = 0xffffffff;
    reader.readWord(&word);
    EXPECT_EQ(word, 0u);
    uint64_t wide = ~0ull;
    reader.readValue(&wide);
    EXPECT_EQ(wide, 0u);
    EXPECT_EQ(capture.count(), 1u);
    reader.stream.detach();
}

TEST(PagedStreamTest, RangeChecksReportEachFailingConditionInOrder) {
    struct Case {
        const char* name;
        uint32_t base, length, position, count;
        std::vector<const char*> reports;
    };
    // The data is 48 bytes long, so each row picks its failing checks by its numbers. A range of
    // 16 to 24 passes a window end of 20 but not the data end; 44 to 52 passes the data end but
    // not a window end of 64. Ending exactly at 48 is allowed. When both ends are passed, the data
    // report comes first.
    const std::vector<Case> cases = {
        {"inside", 0, 48, 40, 8, {}},
        {"past the window only", 0, 20, 16, 8, {"past the end of the object"}},
        {"past the data, window larger", 0, 64, 44, 8, {"past the end of the data"}},
        {"past both", 0, 48, 44, 8, {"past the end of the data", "past the end of the object"}},
        {"before the window", 8, 20, 4, 0, {"before the start of the object"}},
        // 8 + 0xfffffffc wraps to 4 in 32 bits, which would pass every check.
        {"a count near 2^32", 0, 48, 8, 0xfffffffcu, {"past the end of the data", "past the end of the object"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedBytes pages(patternBytes(48), 12);
        test::ReportCapture capture;
        PagedStream stream;
        stream.attach(pages.source(), c.base, c.length);
        stream.checkRange(c.position, c.count);
        std::vector<std::string> messages = capture.messages();
        ASSERT_EQ(messages.size(), c.reports.size());
        for (size_t i = 0; i < messages.size(); ++i) EXPECT_NE(messages[i].find(c.reports[i]), std::string::npos);
        EXPECT_EQ(stream.failed(), !c.reports.empty());
        stream.checkRange(c.position, c.count);
        EXPECT_EQ(capture.count(), c.reports.size()) << "checks do nothing once failed";
    }
}

TEST(PagedStreamTest, LaterPagesAreClampedToTheWindowSoTheNextObjectStaysUnread) {
    // Object one is [0, 30); its last page (24..36) also holds object two's bytes.
    PagedBytes pages(patternBytes(48), 12);
    test::ReportCapture capture;
    ArchiveReader reader;
    reader.stream.attach(pages.source(), 0, 30);
    reader.stream.skip(28);
    EXPECT_EQ(reader.stream.pageIndex, 2u);
    // Page 2 spans 24 to 36 but is cut at the window's end, leaving 24 to 30. The word at 28 would
    // need bytes 30 and 31, so it fails instead of taking two bytes from the second object.
    EXPECT_EQ(reader.stream.pageEnd - reader.stream.pageStart, 6);
    uint32_t word = 0xffffffff;
    reader.readWord(&word);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(capture.count(), 1u);
}

TEST(PagedStreamTest, PagesAtOrPastTheEndOfASourceAreEmpty) {
    {
        PagedBytes pages(patternBytes(24), 12);  // a page table of two entries
        PagedStream stream;
        // Position 24 falls on page 2, while the table's last index is 1. A window of zero length
        // there is valid and gives an empty page, not a failure.
        stream.attach(pages.source(), 24, 0);
        EXPECT_EQ(stream.pageIndex, 2u);
        EXPECT_EQ(stream.pageStart, stream.pageEnd);
        EXPECT_FALSE(stream.failed());
        EXPECT_EQ(stream.detach(), 24u);
    }
    {
        DynamicArray<uint8_t> empty;
        ByteArrayPageSource source(&empty);
        PagedStream stream;
        stream.attach(&source, 0, 0);
        EXPECT_EQ(stream.pageStart, stream.pageEnd);
        // Even an array without bytes has to give a non-null page start, so that an empty page is
        // told by its two equal pointers.
        EXPECT_NE(stream.pageStart, nullptr);
        EXPECT_EQ(stream.detach(), 0u);
    }
}

TEST(PagedStreamTest, BulkReadsSendWholePagesStraightFromTheSource) {
    struct Case {
        uint32_t start, count;
        std::vector<std::string> log;  // after attach and the skip to start
    };
    // In the first row, 6 bytes finish page 0, 36 bytes for pages 1 to 3 go directly to the
    // caller, and page 4 is mapped for the last 6. The third row ends on a page boundary, so it
    // needs no tail and page 3 is not mapped. The last row takes two bytes from each of two pages,
    // and with no whole page in between it uses the ordinary page change.
    const Case cases[] = {
        // From mid-page: the head through read, three whole pages direct, the tail through read.
        {6, 48, {"direct 12+36", "release 0", "map 4"}},
        {4, 50, {"direct 12+36", "release 0", "map 4"}},
        {0, 36, {"direct 0+36"}},
        {2, 8, {}},  // inside the page: a plain copy
        {10, 4, {"release 0", "map 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        PagedBytes pages(patternBytes(100), 12);
        test::RecordingPageSource source(pages.source());
        PagedStream stream;
        stream.attach(&source, 0, 100);
        stream.skip(c.start);
        // Drops the entries from attach and skip, so the log holds just the calls made by
        // readBulk.
        source.log.clear();
        std::vector<uint8_t> bytes(c.count);
        stream.readBulk(bytes.data(), c.count);
        for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(bytes[i], patternAt(c.start + i)) << i;
        EXPECT_EQ(stream.position(), c.start + c.count);
        EXPECT_EQ(source.log, c.log);
    }
}

TEST(PagedStreamTest, SpansOverSeveralSmallPagesReadEveryByte) {
    // The read covers 2 to 11: two bytes from page 0, all four of page 1 and three from page 2, so
    // it must cross more than one boundary.
    PagedBytes pages(patternBytes(40), 4);
    PagedStream stream;
    stream.attach(pages.source(), 0, 40);
    stream.skip(2);
    uint8_t bytes[9];
    stream.read(bytes, 9);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], patternAt(2 + i));
    EXPECT_EQ(stream.pageIndex, 2u);
    EXPECT_EQ(stream.position(), 11u);
}

TEST(ArchiveReaderTest, ReadBytesAlignedCountZeroAndNullBuffer) {
    PagedBytes pages(patternBytes(40), 12);
    ArchiveReader reader;
    reader.stream.attach(pages.source(), 0, 40);
    reader.stream.skip(5);
    // A count of zero does not even align: the position stays at 5 and is not moved to 8.
    reader.readBytesAligned(0, nullptr);
    EXPECT_EQ(reader.stream.position(), 5u);
    reader.stream.skip(3);
    // A null buffer skips the bytes but still aligns afterwards: 8 + 5 is 13, which becomes 16.
    reader.readBytesAligned(5, nullptr);
    EXPECT_EQ(reader.stream.position(), 16u);
    uint8_t bytes[3];
    reader.readBytesAligned(3, bytes);
    EXPECT_EQ(bytes[2], patternAt(18));
    EXPECT_EQ(reader.stream.position(), 20u);
}

TEST(ArchiveReaderTest, SwappedReadsReverseEachValue) {
    // The bytes are big-endian values of 2, 4, 8, 4 and 1 bytes, followed by one unused byte. The
    // eight-byte value takes positions 6 to 14, and 3f 80 00 00 is the float 1.0.
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44,
                                        0x55, 0x66, 0x77, 0x88, 0x3f, 0x80, 0x00, 0x00, 0xab, 0x00};
    PagedBytes pages(bytes, 12);
    ArchiveReader reader(kArchiveSwapped, kMemDefault);
    reader.stream.attach(pages.source(), 0, static_cast<uint32_t>(bytes.size()));
    uint16_t half = 0;
    reader.readValueSwapped(&half);
    EXPECT_EQ(half, 0x1234);
    uint32_t word = 0;
    reader.readWordSwapped(&word);
    EXPECT_EQ(word, 0x01020304u);
    uint64_t wide = 0;
    reader.readUInt64Swapped(&wide);  // over the page boundary at 12
    EXPECT_EQ(wide, 0x1122334455667788ull) << "the first byte is the most significant";
    float one = 0;
    reader.readFloatSwapped(&one);
    EXPECT_EQ(one, 1.0f);
    uint8_t byte = 0;
    // A single byte has nothing to reverse, so the swapped read must give it unchanged.
    reader.readValueSwapped(&byte);
    EXPECT_EQ(byte, 0xab);
}

}  // namespace
}  // namespace engine
