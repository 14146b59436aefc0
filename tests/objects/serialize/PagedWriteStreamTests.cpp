#include <gtest/gtest.h>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/PagedStream.h"
#include "SerializeTestHelpers.h"

namespace engine {
namespace {

TEST(PagedWriteStreamTest, ExactlyOnePageMapsTheNextAndFinishTrims) {
    DynamicArray<uint8_t> bytes;
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    for (uint32_t i = 0; i < 63; ++i) writer.writeWord(&i);
    EXPECT_EQ(writer.stream.pageIndex, 0u);
    uint32_t last = 63;
    writer.writeWord(&last);  // ends exactly on the page end
    EXPECT_EQ(writer.stream.pageIndex, 1u);
    EXPECT_EQ(sink.pagesMapped(), 2u);
    EXPECT_EQ(writer.stream.position(), 256u);
    EXPECT_TRUE(writer.stream.finish());
    EXPECT_EQ(bytes.size(), 256);
    EXPECT_EQ(bytes.capacity(), 256u);
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes.data() + 4 * i, 4);
        ASSERT_EQ(word, i);
    }
}

// The sink grows the array ahead of the stream (to its whole capacity), so
// what it holds at the end must be cut to exactly the bytes written, whatever
// room or old bytes it had: fresh arrays, reserved ones, ones holding more
// or fewer old bytes than are written, and one array streamed into twice.
TEST(PagedWriteStreamTest, TheArrayEndsAsExactlyTheBytesWrittenWhateverItHeld) {
    struct Case {
        uint32_t reserved;
        uint32_t oldBytes;
        uint32_t words;
    };
    const Case cases[] = {
        {0, 0, 0},      {0, 0, 1},      {0, 0, 64},     {0, 0, 65},    {0, 0, 700},
        {4096, 0, 3},   {4096, 0, 1024}, {4096, 0, 1500}, {300, 0, 64}, {0, 1000, 10},
        {0, 1000, 700}, {0, 256, 64},   {8192, 5000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reserved << " reserved, " << c.oldBytes << " old, " << c.words << " words");
        DynamicArray<uint8_t> bytes;
        bytes.reserve(c.reserved);
        bytes.resizeZeroed(static_cast<int32_t>(c.oldBytes), kMemDefault);
        for (uint32_t i = 0; i < c.oldBytes; ++i) bytes[static_cast<int32_t>(i)] = 0xee;
        for (uint32_t round = 0; round < 2; ++round) {  // the second round reuses what the first left
            SCOPED_TRACE(round);
            const uint32_t words = c.words >> round;
            ByteArrayPageSink sink(&bytes);
            ArchiveWriter writer;
            writer.stream.attach(&sink);
            for (uint32_t i = 0; i < words; ++i) {
                const uint32_t word = i * 0x01010101u + round;
                writer.writeWord(&word);
            }
            EXPECT_EQ(sink.pagesMapped(), words * 4 / 256 + 1);
            ASSERT_TRUE(writer.stream.finish());
            ASSERT_EQ(bytes.size(), static_cast<int32_t>(words * 4));
            for (uint32_t i = 0; i < words; ++i) {
                uint32_t word;
                std::memcpy(&word, bytes.data() + 4 * i, 4);
                ASSERT_EQ(word, i * 0x01010101u + round) << i;
            }
        }
    }
}

TEST(PagedWriteStreamTest, PadToFourWritesOnlyWhatIsMissing) {
    for (uint32_t start : {0u, 1u, 2u, 3u, 4u, 250u, 251u, 252u, 253u, 254u, 255u}) {
        SCOPED_TRACE(start);
        DynamicArray<uint8_t> bytes;
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer;
        writer.stream.attach(&sink);
        for (uint32_t i = 0; i < start; ++i) writer.writeByte(0xaa);
        writer.align4();
        EXPECT_EQ(writer.stream.position(), (start + 3) / 4 * 4);
        writer.stream.finish();
        for (int32_t i = static_cast<int32_t>(start); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
    }
}

TEST(PagedWriteStreamTest, ChunkedWritesOverManyPagesReadBack) {
    const std::vector<uint8_t> pattern = test::patternBytes(1000);
    DynamicArray<uint8_t> bytes;
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    writer.writeByte(1);
    writer.writeBytesAligned(1000, pattern.data());
    uint64_t wide = 0x0102030405060708ull;
    writer.writeUInt64(&wide);
    ASSERT_TRUE(writer.stream.finish());
    ASSERT_EQ(bytes.size(), 1012);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 1001), pattern);
    EXPECT_EQ(bytes[1003], 0);
    EXPECT_EQ(bytes[1004], 0x08);

    // And through the byte-array source, which pages the same 256 bytes.
    ByteArrayPageSource source(&bytes);
    PagedStream stream;
    stream.attach(&source, 0, 1012);
    std::vector<uint8_t> back(1012);
    stream.readBulk(back.data(), 1012);
    EXPECT_EQ(back, test::toVector(bytes));
    EXPECT_EQ(stream.detach(), 1012u);
}

// The sink does not zero the pages it maps: an array that held other bytes
// (the same array written a second time) shows a reader
// only what the second stream wrote, padding zeroed, at every length around
// the page ends.
TEST(PagedWriteStreamTest, AReusedArrayShowsOnlyTheBytesWrittenLast) {
    const std::vector<uint8_t> pattern = test::patternBytes(700);
    for (uint32_t length : {0u, 1u, 3u, 255u, 256u, 257u, 509u, 512u, 700u}) {
        SCOPED_TRACE(length);
        DynamicArray<uint8_t> bytes;
        bytes.resize(2048, 0xee);  // stale bytes in the whole capacity
        bytes.resizeZeroed(0, kMemDefault);
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer;
        writer.stream.attach(&sink);
        writer.writeBytesAligned(length, pattern.data());
        const uint32_t word = 0x11223344u;
        writer.writeWord(&word);
        ASSERT_TRUE(writer.stream.finish());

        const uint32_t padded = (length + 3) / 4 * 4;
        ASSERT_EQ(bytes.size(), static_cast<int32_t>(padded + 4));
        std::vector<uint8_t> expected(pattern.begin(), pattern.begin() + length);
        expected.resize(padded, 0);
        expected.insert(expected.end(), {0x44, 0x33, 0x22, 0x11});
        EXPECT_EQ(test::toVector(bytes), expected);

        ByteArrayPageSource source(&bytes);
        PagedStream stream;
        stream.attach(&source, 0, padded + 4);
        std::vector<uint8_t> back(padded + 4);
        stream.readBulk(back.data(), padded + 4);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(stream.detach(), padded + 4);
    }
}

// A span over several pages goes into the byte array in one copy; the stream
// must come out of it where page-by-page writing leaves it: on the page the
// span ends in (the next one when it ends on a page end), with every page up
// to there counted once, and the bytes after it in place.
TEST(PagedWriteStreamTest, ASpanOverManyPagesLeavesTheStreamAsPageByPage) {
    const std::vector<uint8_t> pattern = test::patternBytes(2000);
    struct Case {
        uint32_t before;  // bytes written first
        uint32_t span;
    };
    for (Case c : {Case{0, 512}, Case{0, 513}, Case{1, 511}, Case{1, 767}, Case{255, 257}, Case{100, 2000},
                   Case{200, 1592}, Case{3, 254}}) {
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.span);
        DynamicArray<uint8_t> bytes;
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer;
        writer.stream.attach(&sink);
        for (uint32_t i = 0; i < c.before; ++i) writer.writeByte(static_cast<uint8_t>(0xc0 + i));
        writer.writeBytes(c.span, pattern.data());
        const uint32_t end = c.before + c.span;
        EXPECT_EQ(writer.stream.position(), end);
        EXPECT_EQ(writer.stream.pageIndex, end / 256);
        EXPECT_EQ(sink.pagesMapped(), end / 256 + 1);
        const uint8_t tail = 0x5e;
        writer.writeByte(tail);
        ASSERT_TRUE(writer.stream.finish());

        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < c.before; ++i) expected.push_back(static_cast<uint8_t>(0xc0 + i));
        expected.insert(expected.end(), pattern.begin(), pattern.begin() + c.span);
        expected.push_back(tail);
        EXPECT_EQ(test::toVector(bytes), expected);
    }
}

// An empty vector's data() is null: its span writes and reads nothing, at a
// page's start and at its end alike, and the values around it stay in place.
TEST(PagedWriteStreamTest, EmptySpansWithoutAPointerWriteAndReadNothing) {
    DynamicArray<uint8_t> bytes;
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    writer.writeBytes(0, nullptr);
    writer.writeByte(7);
    writer.writeBytes(0, nullptr);
    ASSERT_TRUE(writer.stream.finish());
    ASSERT_EQ(bytes.size(), 1);

    ByteArrayPageSource source(&bytes);
    ArchiveReader reader(0, kMemDefault);
    reader.stream.attach(&source, 0, 1);
    reader.readRaw(nullptr, 0);
    uint8_t value = 0;
    reader.readRaw(&value, 1);
    reader.readRaw(nullptr, 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(reader.stream.detach(), 1u);
}

// Short spans are copied in two overlapping fixed-size copies: every length
// up to past the cut-over, at offsets that make them cross or end on a page
// end, must land byte for byte, with the bytes around them untouched on both
// the writing and the reading side.
TEST(PagedWriteStreamTest, ShortSpansAtEveryLengthRoundTripExactly) {
    const std::vector<uint8_t> pattern = test::patternBytes(40);
    for (uint32_t before : {0u, 1u, 3u, 240u, 247u, 250u, 255u}) {
        for (uint32_t length = 0; length <= 33; ++length) {
            SCOPED_TRACE(testing::Message() << before << " + " << length);
            DynamicArray<uint8_t> bytes;
            ByteArrayPageSink sink(&bytes);
            ArchiveWriter writer;
            writer.stream.attach(&sink);
            for (uint32_t i = 0; i < before; ++i) writer.writeByte(0xb0);
            writer.writeBytes(length, pattern.data());
            writer.writeByte(0xe5);
            ASSERT_TRUE(writer.stream.finish());

            std::vector<uint8_t> expected(before, 0xb0);
            expected.insert(expected.end(), pattern.begin(), pattern.begin() + length);
            expected.push_back(0xe5);
            ASSERT_EQ(test::toVector(bytes), expected);

            ByteArrayPageSource source(&bytes);
            ArchiveReader reader(0, kMemDefault);
            reader.stream.attach(&source, 0, before + length + 1);
            reader.stream.skip(before);
            std::vector<uint8_t> back(length + 2, 0x77);  // a guard byte on each side
            reader.readRaw(back.data() + 1, length);
            uint8_t last = 0;
            reader.readByte(&last);
            std::vector<uint8_t> wanted(1, 0x77);
            wanted.insert(wanted.end(), pattern.begin(), pattern.begin() + length);
            wanted.push_back(0x77);
            EXPECT_EQ(back, wanted);
            EXPECT_EQ(last, 0xe5);
            EXPECT_EQ(reader.stream.detach(), before + length + 1);
        }
    }
}

// A value that reaches the page end goes to the slow path: at every offset
// where a 1-, 4- or 8-byte value ends on or past the end of a page, its bytes
// are split right, the next page is mapped once, and the write after it
// lands behind it.
TEST(PagedWriteStreamTest, ValuesReachingThePageEndSplitAcrossTheNextPage) {
    const uint64_t wide = 0x8877665544332211ull;
    const uint32_t word = 0xddccbbaau;
    for (uint32_t size : {1u, 4u, 8u}) {
        for (uint32_t before = 256 - size; before < 256; ++before) {
            for (uint32_t pages : {0u, 2u}) {  // on page 0, and on a later page
                SCOPED_TRACE(testing::Message() << size << " at " << before << " after " << pages << " pages");
                DynamicArray<uint8_t> bytes;
                ByteArrayPageSink sink(&bytes);
                ArchiveWriter writer;
                writer.stream.attach(&sink);
                const uint32_t start = pages * 256 + before;
                for (uint32_t i = 0; i < start; ++i) writer.writeByte(static_cast<uint8_t>(i));
                if (size == 1) writer.writeByte(0xaa);
                if (size == 4) writer.writeWord(&word);
                if (size == 8) writer.writeUInt64(&wide);
                const uint32_t end = start + size;
                EXPECT_EQ(writer.stream.position(), end);
                EXPECT_EQ(writer.stream.pageIndex, end / 256);
                EXPECT_EQ(sink.pagesMapped(), end / 256 + 1);
                writer.writeByte(0x5e);
                ASSERT_TRUE(writer.stream.finish());

                std::vector<uint8_t> expected;
                for (uint32_t i = 0; i < start; ++i) expected.push_back(static_cast<uint8_t>(i));
                const uint8_t* value = size == 1 ? reinterpret_cast<const uint8_t*>("\xaa")
                                       : size == 4 ? reinterpret_cast<const uint8_t*>(&word)
                                                   : reinterpret_cast<const uint8_t*>(&wide);
                expected.insert(expected.end(), value, value + size);
                expected.push_back(0x5e);
                EXPECT_EQ(test::toVector(bytes), expected);
            }
        }
    }
}

// The widths the byte, word and 8-byte cases above leave out take their own
// ways to the next page: a 2-byte value travels to it as a number, a 16-byte
// one as a copy. Each must split right at every offset where it reaches a page
// end, on the writing and the reading side, with a run of words before it so
// the cursor comes out of a run of inline writes.
TEST(PagedWriteStreamTest, TwoAndSixteenByteValuesSplitAcrossThePageEnd) {
    const uint16_t half = 0xbbaa;
    const uint32_t words[4] = {0x33221100u, 0x77665544u, 0xbbaa9988u, 0xffeeddccu};
    for (uint32_t size : {2u, 16u}) {
        for (uint32_t before = 256 - size - 4; before < 256; ++before) {
            for (uint32_t pages : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << size << " at " << before << " after " << pages << " pages");
                const uint32_t start = pages * 256 + before;
                DynamicArray<uint8_t> bytes;
                ByteArrayPageSink sink(&bytes);
                ArchiveWriter writer;
                writer.stream.attach(&sink);
                std::vector<uint8_t> expected;
                for (uint32_t i = 0; i < start % 4; ++i) {
                    writer.writeByte(static_cast<uint8_t>(i));
                    expected.push_back(static_cast<uint8_t>(i));
                }
                for (uint32_t i = 0; i < start / 4; ++i) {
                    writer.writeWord(&i);
                    const uint8_t* word = reinterpret_cast<const uint8_t*>(&i);
                    expected.insert(expected.end(), word, word + 4);
                }
                if (size == 2) writer.writeValue(half);
                if (size == 16) writer.writeValue(words);
                const uint8_t* value = size == 2 ? reinterpret_cast<const uint8_t*>(&half)
                                                 : reinterpret_cast<const uint8_t*>(words);
                expected.insert(expected.end(), value, value + size);
                const uint32_t end = start + size;
                EXPECT_EQ(writer.stream.position(), end);
                EXPECT_EQ(writer.stream.pageIndex, end / 256);
                EXPECT_EQ(sink.pagesMapped(), end / 256 + 1);
                writer.writeByte(0x5e);
                expected.push_back(0x5e);
                ASSERT_TRUE(writer.stream.finish());
                EXPECT_EQ(test::toVector(bytes), expected);

                ByteArrayPageSource source(&bytes);
                ArchiveReader reader(0, kMemDefault);
                reader.stream.attach(&source, 0, end + 1);
                for (uint32_t i = 0; i < start / 4 + start % 4; ++i) {
                    uint32_t word = 0;
                    if (i < start % 4) {
                        uint8_t byte = 0;
                        reader.readByte(&byte);
                        ASSERT_EQ(byte, i);
                    } else {
                        reader.readWord(&word);
                        ASSERT_EQ(word, i - start % 4);
                    }
                }
                uint16_t halfBack = 0;
                uint32_t wordsBack[4] = {};
                if (size == 2) reader.readValue(&halfBack);
                if (size == 16) reader.readValue(&wordsBack);
                uint8_t tail = 0;
                reader.readByte(&tail);
                if (size == 2) {
                    EXPECT_EQ(halfBack, half);
                } else {
                    EXPECT_EQ(std::memcmp(wordsBack, words, 16), 0);
                }
                EXPECT_EQ(tail, 0x5e);
                EXPECT_EQ(reader.stream.detach(), end + 1);
            }
        }
    }
}

// A sink that only has mapPage and releasePage: every page switch of the
// stream, from an inline write or a span, must reach it as a release of the
// page then a map of the next, with the bytes the byte-array sink gets.
class LoggingPageSink : public PageSink {
public:
    static constexpr uint32_t kPageSize = 8;
    std::vector<std::string> log;
    std::vector<uint8_t> bytes;

    uint32_t pageSize() override { return kPageSize; }
    void mapPage(uint32_t index, uint8_t** start, uint8_t** end) override {
        log.push_back("map " + std::to_string(index));
        if (bytes.size() < (index + 1) * kPageSize) bytes.resize((index + 1) * kPageSize);
        *start = bytes.data() + index * kPageSize;
        *end = *start + kPageSize;
    }
    void releasePage(uint32_t index) override { log.push_back("release " + std::to_string(index)); }
    bool finish(uint32_t totalSize) override {
        log.push_back("finish " + std::to_string(totalSize));
        bytes.resize(totalSize);
        return true;
    }
};

// What a LoggingPageSink is told by a stream that wrote `total` bytes: each
// page released and the next mapped in turn, then the last released and the
// size given.
std::vector<std::string> pageByPageLog(uint32_t total) {
    std::vector<std::string> log{"map 0"};
    for (uint32_t page = 0; page < total / LoggingPageSink::kPageSize; ++page) {
        log.push_back("release " + std::to_string(page));
        log.push_back("map " + std::to_string(page + 1));
    }
    log.push_back("release " + std::to_string(total / LoggingPageSink::kPageSize));
    log.push_back("finish " + std::to_string(total));
    return log;
}

template <typename Writer>
void writeAcrossSmallPages(Writer& writer) {
    const uint8_t span[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    for (uint32_t i = 0; i < 5; ++i) writer.writeWord(&i);  // the second ends on a page end
    writer.writeByte(0xab);
    writer.writeBytes(6, span);  // crosses a page end
    writer.align4();
    writer.writeBytes(21, span);  // spans several pages
    const uint64_t wide = 0x0102030405060708ull;
    writer.writeUInt64(&wide);
    writer.align4();
}

TEST(PagedWriteStreamTest, SinksWithoutASwitchSeeReleaseThenMapPerPage) {
    LoggingPageSink sink;
    ArchiveWriter writer;
    writer.stream.attach(&sink);
    writeAcrossSmallPages(writer);
    const uint32_t total = writer.stream.position();
    ASSERT_TRUE(writer.stream.finish());

    EXPECT_EQ(sink.log, pageByPageLog(total));

    DynamicArray<uint8_t> reference;
    ByteArrayPageSink referenceSink(&reference);
    ArchiveWriter referenceWriter;
    referenceWriter.stream.attach(&referenceSink);
    writeAcrossSmallPages(referenceWriter);
    ASSERT_TRUE(referenceWriter.stream.finish());
    ASSERT_EQ(sink.bytes.size(), static_cast<size_t>(reference.size()));
    EXPECT_EQ(std::memcmp(sink.bytes.data(), reference.data(), sink.bytes.size()), 0);
}

// A writer's stream attached to a second sink after finishing with the first
// starts there afresh: page 0 mapped, position 0, nothing of the first
// stream's page or cursor carried over, whether the first ended inside a page
// or on a page end (with the next page mapped).
TEST(PagedWriteStreamTest, AStreamAttachedAgainStartsTheNewSinkAtItsFirstPage) {
    struct Case {
        uint32_t firstWords;
        uint32_t secondWords;
    };
    const Case cases[] = {{1, 1}, {2, 3}, {4, 2}, {5, 4}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstWords << " then " << c.secondWords);
        LoggingPageSink first, second;
        ArchiveWriter writer;
        writer.stream.attach(&first);
        for (uint32_t i = 0; i < c.firstWords; ++i) writer.writeWord(&i);
        ASSERT_TRUE(writer.stream.finish());
        writer.stream.attach(&second);
        EXPECT_EQ(writer.stream.position(), 0u);
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < c.secondWords; ++i) {
            const uint32_t word = 0xa0b0c0d0u + i;
            writer.writeWord(&word);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&word);
            expected.insert(expected.end(), bytes, bytes + 4);
        }
        ASSERT_TRUE(writer.stream.finish());

        EXPECT_EQ(second.log, pageByPageLog(4 * c.secondWords));
        EXPECT_EQ(second.bytes, expected);
    }
}

}  // namespace
}  // namespace engine
