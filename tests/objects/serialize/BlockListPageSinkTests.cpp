/*
 * Exercises a page sink that hands out 256-byte pages from separate blocks and keeps the blocks as
 * a list. Two tests drive it directly, releasing each page before another is mapped or finish is
 * called. The third lets an ArchiveWriter fill it and reads the same blocks back with an
 * ArchiveReader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/BlockListPageSink.h"
#include "objects/serialize/MemoryPageSource.h"

namespace engine::test {
namespace {

TEST(BlockListPageSink, PagesAreSeparateAlignedBlocksThatStayPut) {
    BlockListPageSink sink(kMemScratch);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    sink.mapPage(0, &start, &end);
    uint8_t* first = start;
    EXPECT_EQ(end - start, 256);
    first[0] = 0xAB;
    sink.releasePage(0);
    // Mapping far ahead fills in the blocks between.
    sink.mapPage(5, &start, &end);
    // Page 5 needs blocks 0 to 5, so six exist, but only the page now held counts as mapped.
    EXPECT_EQ(sink.blockCount(), 6);
    EXPECT_EQ(sink.pagesMapped(), 1u);
    EXPECT_EQ(sink.blocks()[0], first) << "an earlier page does not move";
    EXPECT_EQ(first[0], 0xAB);
    for (int32_t i = 0; i < sink.blockCount(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sink.blocks()[i]) % 16, 0u) << i;
        for (int32_t j = 0; j < i; ++j) EXPECT_NE(sink.blocks()[i], sink.blocks()[j]);
    }
    sink.releasePage(5);
    EXPECT_EQ(sink.pagesMapped(), 0u);
    StdString text;
    sink.describe(&text);
    EXPECT_EQ(text.size(), 12u);
}

TEST(BlockListPageSink, FinishKeepsOneBlockMoreThanTheWholePages) {
    struct Case {
        uint32_t total;
        int32_t blocks;
    };
    BlockListPageSink sink(kMemScratch);
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    // The count is total / 256 + 1, so 600 gives 2 + 1 = 3. One sink serves all cases: mapping
    // page 7 brings it to at least eight blocks, then finish drops the surplus or, for 2048, adds
    // a ninth.
    for (const Case& c : {Case{0, 1}, Case{255, 1}, Case{256, 2}, Case{600, 3}, Case{2048, 9}, Case{10, 1}}) {
        sink.mapPage(7, &start, &end);
        sink.releasePage(7);
        EXPECT_TRUE(sink.finish(c.total));
        EXPECT_EQ(sink.totalSize(), c.total);
        EXPECT_EQ(sink.blockCount(), c.blocks) << c.total;
    }
}

TEST(BlockListPageSink, AStreamWrittenAcrossBlocksReadsBackThroughMemoryPages) {
    BlockListPageSink sink(kMemScratch);
    ArchiveWriter writer(kArchiveMemoryCopy);
    writer.stream.attach(&sink);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 200; ++i) words.push_back(i * 2654435761u);
    writer.writeByte(7);
    // One byte and three of padding put the first word at offset 4.
    writer.align4();
    for (const uint32_t& word : words) writer.writeWord(&word);  // 804 bytes; the 63rd word ends on the first page end
    const uint32_t written = writer.stream.position();
    ASSERT_EQ(written, 804u);
    ASSERT_TRUE(writer.stream.finish());
    // 804 bytes are three whole pages and 36 bytes of a fourth.
    EXPECT_EQ(sink.blockCount(), 4);

    MemoryPageSource pages(sink.blocks(), written, BlockListPageSink::kPageSize);
    ArchiveReader reader(kArchiveMemoryCopy, kMemDefault);
    reader.stream.attach(&pages, 0, written);
    uint8_t first = 0;
    reader.readValue(&first);
    EXPECT_EQ(first, 7);
    reader.align4();
    for (const uint32_t& word : words) {
        uint32_t read = 0;
        reader.readValue(&read);
        ASSERT_EQ(read, word);
    }
    EXPECT_EQ(reader.stream.detach(), written);
}

}  // namespace
}  // namespace engine::test
