/*
 * Writes containers through BlockCompressedWriter and checks them by reading the finished bytes
 * back. The usual path is open, begin a kind of block, write, addFile, finish; parse then turns
 * the bytes into header and tables, and content decodes the blocks for comparison with the input.
 * The flag given to open selects metadata ahead of the blocks, built through a temporary file, or
 * metadata behind them. Further tests cover calls that must be refused and what they report.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ContainerTestSupport.h"
#include "core/hash/Crc32.h"
#include "files/containers/BlockCompressedWriter.h"
#include "files/containers/ContainerInput.h"
#include "support/ReportCapture.h"

namespace engine::containers::test {
namespace {

// The two offsets are worked out from the header rather than read from the container, because
// their order depends on kHeaderMetadataAtEnd.
struct ParsedContainer {
    ContainerHeader header;
    BlockTable table;
    Directory directory;
    uint64_t metadataAt = 0;
    uint64_t dataAt = 0;
};

// Signature and header are read first, since both offsets need them. EXPECT is used because a
// fatal ASSERT cannot stand in a function that returns a value, so after a failure the caller gets
// a partly filled result.
ParsedContainer parse(const std::vector<uint8_t>& bytes) {
    ParsedContainer parsed;
    ContainerInput in(bytes.data(), bytes.size());
    EXPECT_EQ(readContainerSignature(in, &parsed.header), kParseOk);
    EXPECT_EQ(readCurrentHeader(in, &parsed.header), kParseOk);
    parsed.metadataAt = metadataOffset(parsed.header);
    parsed.dataAt = dataOffset(parsed.header);
    in.seek(parsed.metadataAt);
    EXPECT_EQ(readMetadataTables(in, parsed.header, &parsed.table, &parsed.directory), kParseOk);
    return parsed;
}

// Decodes every block of a parsed container back into the content.
std::vector<uint8_t> content(const std::vector<uint8_t>& bytes, const ParsedContainer& parsed) {
    std::vector<uint8_t> out;
    // Block entries hold sizes but no positions, so a block is found by adding up the stored sizes
    // of those before it.
    uint64_t at = parsed.dataAt;
    Decompressor* lz4 = createDecompressor(kCompressionLz4, kMemDefault);
    for (const BlockEntry& block : parsed.table.blocks) {
        std::vector<uint8_t> decoded(block.uncompressedSize);
        if (block.method() == kCompressionNone) {
            std::memcpy(decoded.data(), bytes.data() + at, block.storedSize);
        } else {
            uint32_t in = block.storedSize;
            uint32_t room = block.uncompressedSize;
            EXPECT_TRUE(lz4->decompress(bytes.data() + at, &in, decoded.data(), &room));
        }
        out.insert(out.end(), decoded.begin(), decoded.end());
        at += block.storedSize;
    }
    destroyCodec(lz4, kMemDefault);
    return out;
}

class BlockCompressedWriterTest : public ContainerFileTest {
protected:
    std::string path = memoryPath("out.container");
};

// 300000 bytes give two blocks of 131072 and a remainder of 300000 - 262144 = 37856, pending until
// finish. The 1000-byte writes do not divide the block size, so the first cut falls inside the
// write that covers 131000 to 132000.
TEST_F(BlockCompressedWriterTest, BlocksAreCutAtTheBlockSizeAndTheLastIsFlushedByFinish) {
    const std::vector<uint8_t> data = textLikeBytes(300000);
    BlockCompressedWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), true));
    ASSERT_TRUE(writer.beginIndependentBlocks(kCompressionLz4, 5, 131072));
    for (size_t at = 0; at < data.size(); at += 1000) {
        ASSERT_TRUE(writer.write(data.data() + at, std::min<size_t>(1000, data.size() - at)));
    }
    EXPECT_EQ(writer.blockTable().blocks.size(), 2);
    ASSERT_TRUE(writer.addFile("all", 0, 0, data.size()));
    uint32_t crc = 0;
    ASSERT_TRUE(writer.finish(&crc));
    // In temporary-file mode the CRC covers the uncompressed content, not the bytes of the file.
    EXPECT_EQ(crc, crcFinalize(crcUpdate(kCrcStart, data.data(), data.size())));

    const std::vector<uint8_t> bytes = fileBytes(path);
    const ParsedContainer parsed = parse(bytes);
    ASSERT_EQ(parsed.table.blocks.size(), 3);
    const uint32_t sizes[] = {131072, 131072, 37856};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parsed.table.blocks[i].uncompressedSize, sizes[i]);
        EXPECT_EQ(parsed.table.blocks[i].method(), kCompressionLz4);
        EXPECT_LT(parsed.table.blocks[i].storedSize, sizes[i]);
        EXPECT_FALSE(parsed.table.blocks[i].isStreamed());
    }
    // Temporary-file mode: header, metadata, blocks; the temporary file is gone.
    EXPECT_EQ(parsed.header.flags, kHeaderHasDirectory);
    EXPECT_EQ(parsed.metadataAt, containerHeaderSize(parsed.header));
    EXPECT_EQ(parsed.header.totalSize, bytes.size());
    EXPECT_EQ(content(bytes, parsed), data);
    EXPECT_TRUE(fileBytes(path + ".tmp").empty());
    vfs::FileHandle temporary((path + ".tmp").c_str());
    EXPECT_FALSE(temporary.exists());
}

// The first block is random bytes, which LZ4 does not shrink, so it is kept with method none at
// its full 65536 bytes. The second is text and does get compressed.
TEST_F(BlockCompressedWriterTest, IncompressibleBlocksAreStoredAndWholeBlocksAreNotCopied) {
    std::vector<uint8_t> data = randomBytes(65536, 4);
    const std::vector<uint8_t> text = textLikeBytes(65536);
    data.insert(data.end(), text.begin(), text.end());
    BlockCompressedWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), false));
    ASSERT_TRUE(writer.beginIndependentBlocks(kCompressionLz4, 5, 65536));
    ASSERT_TRUE(writer.write(data.data(), 65536));
    // A single write holding a whole block can be used from the caller's memory. The next block
    // arrives as 100 + 65436 = 65536 bytes and has to be gathered first, so it is not borrowed.
    EXPECT_TRUE(writer.lastBlockBorrowed());
    ASSERT_TRUE(writer.write(data.data() + 65536, 100));
    ASSERT_TRUE(writer.write(data.data() + 65636, 65436));
    EXPECT_FALSE(writer.lastBlockBorrowed());
    // Starting from 77 shows that finish really stores 0 instead of leaving the variable alone.
    uint32_t crc = 77;
    ASSERT_TRUE(writer.finish(&crc));
    EXPECT_EQ(crc, 0u) << "the direct mode computes no CRC";

    const std::vector<uint8_t> bytes = fileBytes(path);
    const ParsedContainer parsed = parse(bytes);
    ASSERT_EQ(parsed.table.blocks.size(), 2);
    EXPECT_EQ(parsed.table.blocks[0].method(), kCompressionNone);
    EXPECT_EQ(parsed.table.blocks[0].storedSize, 65536u);
    EXPECT_EQ(parsed.table.blocks[1].method(), kCompressionLz4);
    // Direct mode: header, blocks, metadata.
    EXPECT_EQ(parsed.header.flags, kHeaderHasDirectory | kHeaderMetadataAtEnd);
    EXPECT_EQ(parsed.dataAt, containerHeaderSize(parsed.header));
    EXPECT_EQ(parsed.metadataAt, bytes.size() - parsed.header.metadataStoredSize);
    EXPECT_EQ(content(bytes, parsed), data);
}

// A stream block has no block size to be cut at: 150000 + 10000 bytes stay one block of 160000,
// larger than 131072. Beginning independent blocks closes it, and the last 40000 bytes, short of a
// full block, are flushed by finish.
TEST_F(BlockCompressedWriterTest, StoredStreamBlocksHoldEverythingUntilTheNextBegin) {
    const std::vector<uint8_t> data = textLikeBytes(200000);
    BlockCompressedWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), true));
    ASSERT_TRUE(writer.beginStreamBlock(kCompressionNone, 0));
    ASSERT_TRUE(writer.write(data.data(), 150000));
    ASSERT_TRUE(writer.write(data.data() + 150000, 10000));
    ASSERT_TRUE(writer.beginIndependentBlocks(kCompressionLz4, 5, 131072));
    ASSERT_TRUE(writer.write(data.data() + 160000, 40000));
    ASSERT_TRUE(writer.finish(nullptr));
    const std::vector<uint8_t> bytes = fileBytes(path);
    const ParsedContainer parsed = parse(bytes);
    ASSERT_EQ(parsed.table.blocks.size(), 2);
    EXPECT_EQ(parsed.table.blocks[0].flags, kBlockStreamed | kCompressionNone);
    EXPECT_EQ(parsed.table.blocks[0].uncompressedSize, 160000u);
    EXPECT_EQ(parsed.table.blocks[0].storedSize, 160000u);
    EXPECT_EQ(parsed.table.blocks[1].uncompressedSize, 40000u);
    EXPECT_EQ(content(bytes, parsed), data);
}

// Empty metadata takes 24 bytes in both modes: a block table of 16 bytes plus a 4-byte count, then
// a 4-byte directory count.
TEST_F(BlockCompressedWriterTest, AnEmptyContainerHasEmptyTables) {
    for (bool temporary : {true, false}) {
        BlockCompressedWriter writer;
        ASSERT_TRUE(writer.open(path.c_str(), temporary));
        ASSERT_TRUE(writer.finish(nullptr));
        const std::vector<uint8_t> bytes = fileBytes(path);
        const ParsedContainer parsed = parse(bytes);
        EXPECT_EQ(parsed.header.totalSize, containerHeaderSize(parsed.header) + 24) << temporary;
        EXPECT_EQ(bytes.size(), parsed.header.totalSize);
        EXPECT_EQ(parsed.table.blocks.size(), 0);
        EXPECT_EQ(parsed.directory.size(), 0);
    }
}

// Ranges are half open: 'a' covers 0 to 9 and 'b' starts at 10. No content is written, so the
// ranges are compared with each other and not with the blocks.
TEST_F(BlockCompressedWriterTest, FilesAreUniqueAndMayTouchButNotOverlap) {
    BlockCompressedWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), true));
    ASSERT_TRUE(writer.addFile("a", 0, 0, 10));
    ASSERT_TRUE(writer.addFile("b", kEntryObjectFile, 10, 10));
    ASSERT_TRUE(writer.addFile("empty", 0, 10, 0)) << "an empty range at a boundary is inside nothing";
    struct Case {
        const char* name;
        uint64_t offset;
        uint64_t size;
        const char* mentions;
    };
    // The first name is taken although its range is free. The empty range at 5 lies strictly
    // inside 'a', unlike the accepted one at boundary 10. For 'f', 0xFFFFFFFFFFFFFFF0 + 0x20 wraps
    // to 0x10, so a plain comparison of ends would take it for a small range.
    const Case refused[] = {
        {"a", 30, 1, "added already"},
        {"c", 5, 1, "overlaps 'a'"},
        {"d", 5, 0, "overlaps 'a'"},
        {"e", 0, 100, "overlaps"},
        {"f", 0xFFFFFFFFFFFFFFF0ull, 0x20, "past the end"},
    };
    for (const Case& c : refused) {
        engine::test::ReportCapture capture;
        EXPECT_FALSE(writer.addFile(c.name, 0, c.offset, c.size)) << c.name;
        EXPECT_TRUE(capture.contains(c.mentions)) << c.name;
        EXPECT_TRUE(capture.contains("out.container")) << c.name;
    }
    ASSERT_TRUE(writer.finish(nullptr));
    const ParsedContainer parsed = parse(fileBytes(path));
    // Refused calls leave no entry behind and do not spoil the writer, which still finishes with
    // the three accepted files.
    ASSERT_EQ(parsed.directory.size(), 3);
    EXPECT_STREQ(parsed.directory[1].name.c_str(), "b");
    EXPECT_EQ(parsed.directory[1].flags, kEntryObjectFile);
    EXPECT_EQ(parsed.directory[1].offset, 10u);
}

TEST_F(BlockCompressedWriterTest, MisuseIsReportedWithThePath) {
    // One capture spans all the blocks below. In the first one the reports pile up, which works
    // because the checks look for different texts; the later blocks clear it before the call they
    // examine.
    engine::test::ReportCapture capture;
    {
        BlockCompressedWriter writer;
        ASSERT_TRUE(writer.open(path.c_str(), true));
        const uint8_t byte = 1;
        EXPECT_FALSE(writer.write(&byte, 1));
        EXPECT_TRUE(capture.contains("before its blocks were begun"));
        EXPECT_FALSE(writer.beginStreamBlock(kCompressionLz4, 5));
        EXPECT_TRUE(capture.contains("cannot compress a stream"));
        EXPECT_FALSE(writer.beginIndependentBlocks(kCompressionNone, 0, 0));
        EXPECT_TRUE(capture.contains("0 bytes"));
        EXPECT_FALSE(writer.beginIndependentBlocks(kCompressionLzma, 0, 100));
        EXPECT_TRUE(capture.contains("method 1"));
    }
    {
        // A stream block past 4 GiB would wrap its size: the write is refused before any byte is read.
        BlockCompressedWriter writer;
        ASSERT_TRUE(writer.open(path.c_str(), false));
        ASSERT_TRUE(writer.beginStreamBlock(kCompressionNone, 0));
        const uint8_t byte = 1;
        ASSERT_TRUE(writer.write(&byte, 1));
        capture.clear();
        // With one byte held, 0xFFFFFFFF more makes 0x100000000, one beyond the largest 32-bit
        // size. The pointer has a single byte behind it, so reading first would run past it.
        EXPECT_FALSE(writer.write(&byte, 0xFFFFFFFFull));
        EXPECT_TRUE(capture.contains("4 GiB"));
    }
    {
        capture.clear();
        BlockCompressedWriter writer;
        EXPECT_FALSE(writer.open("/no/such/folder/anywhere/x.container", false));
        EXPECT_TRUE(capture.contains("/no/such/folder/anywhere/x.container"));
    }
}

}  // namespace
}  // namespace engine::containers::test
