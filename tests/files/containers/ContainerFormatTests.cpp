/*
 * Pins the byte layout of container metadata. Expected bytes are assembled by hand with Bytes,
 * compared with what the append functions produce and fed to the readers. Reading starts with
 * readContainerSignature, which settles the kind that decides which header reader accepts the
 * rest; block table and directory follow. The legacy and indexed layouts are tested for reading
 * alone. Bytes that run out, or counts they cannot hold, give kParseShort, while refused
 * signatures, versions or sizes give kParseUnsupported.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ContainerTestSupport.h"
#include "files/containers/ContainerFormat.h"
#include "files/containers/ContainerInput.h"
#include "files/vfs/VfsFile.h"

namespace engine::containers::test {
namespace {

// The bytes of totalSize all differ, so a swapped half or byte shows up. The stored metadata size
// 0x11 stays below the full size 0x22, because readCurrentHeader refuses the reverse.
ContainerHeader writerHeader() {
    ContainerHeader header;
    header.signature = kCurrentSignature;
    header.kind = ContainerKind::current;
    header.version = 6;
    header.versionText = kContainerVersionText;
    header.producerText = kEngineVersionText;
    header.totalSize = 0x0102030405060708ull;
    header.metadataStoredSize = 0x11;
    header.metadataSize = 0x22;
    header.flags = kHeaderHasDirectory | kHeaderMetadataAtEnd;
    return header;
}

std::vector<uint8_t> toVector(const DynamicArray<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ContainerFormatTest, HeaderIsWrittenAndReadByteForByte) {
    const ContainerHeader header = writerHeader();
    DynamicArray<uint8_t> written(kMemFiles);
    appendContainerHeader(&written, header);
    Bytes expected;
    expected.text(kCurrentSignature).u32(6).text(kContainerVersionText).text(kEngineVersionText);
    // The 64-bit total is written high half first. 0xC0 is the two flags of writerHeader combined.
    expected.u32(0x01020304).u32(0x05060708).u32(0x11).u32(0x22).u32(0xC0);
    EXPECT_EQ(toVector(written), expected.data);
    const uint64_t signatureField = std::strlen(kCurrentSignature) + 1;
    // The fixed part is 26 bytes: 4 for the version, 8 for the total, 12 for two sizes and the
    // flags, and 2 for the NULs of the texts. The 5 and 7 are the text lengths; the signature adds
    // its own length and NUL.
    EXPECT_EQ(containerHeaderSize(header), 26 + 5 + 7 + signatureField);
    EXPECT_EQ(containerHeaderSize(header), static_cast<uint64_t>(written.size()));
    ContainerHeader longField = header;
    // With this flag the signature field counts as 10 bytes instead of the text length plus one.
    longField.flags |= kHeaderLongSignatureField;
    EXPECT_EQ(containerHeaderSize(longField), 26u + 5 + 7 + 10);

    ContainerInput in(expected.data.data(), expected.size());
    ContainerHeader read;
    ASSERT_EQ(readContainerSignature(in, &read), kParseOk);
    ASSERT_EQ(readCurrentHeader(in, &read), kParseOk);
    EXPECT_STREQ(read.signature.c_str(), kCurrentSignature);
    EXPECT_EQ(read.version, 6u);
    EXPECT_STREQ(read.versionText.c_str(), kContainerVersionText);
    EXPECT_STREQ(read.producerText.c_str(), kEngineVersionText);
    EXPECT_EQ(read.totalSize, header.totalSize);
    EXPECT_EQ(read.metadataStoredSize, 0x11u);
    EXPECT_EQ(read.metadataSize, 0x22u);
    EXPECT_EQ(read.flags, 0xC0u);
    EXPECT_EQ(in.tell(), expected.size());
}

// The table is 16 zero bytes, a 4-byte count and 10 bytes a block: 20 + 3 * 10 = 50. The directory
// is a 4-byte count plus, per entry, two 64-bit numbers, 32-bit flags and a NUL-ended name: 4 + 8
// + 8 + 4 + 2 = 26.
TEST(ContainerFormatTest, BlockTableAndDirectoryLayouts) {
    BlockTable table;
    table.blocks.push_back({131072, 1000, kCompressionLz4});
    table.blocks.push_back({5, 5, 0});
    // Method and stream mark share the 16-bit flags: LZMA is 1 and kBlockStreamed is 0x40, giving
    // the 0x41 expected below.
    table.blocks.push_back({0x01020304, 0x0A0B0C0D, kCompressionLzma | kBlockStreamed});
    DynamicArray<uint8_t> written(kMemFiles);
    appendBlockTable(&written, table);
    Bytes expected;
    expected.zeros(16).u32(3).u32(131072).u32(1000).u16(2).u32(5).u32(5).u16(0);
    expected.u32(0x01020304).u32(0x0A0B0C0D).u16(0x41);
    EXPECT_EQ(written.size(), 50);
    EXPECT_EQ(blockTableSize(table), 50u);
    EXPECT_EQ(toVector(written), expected.data);

    Directory directory;
    DirectoryEntry& entry = directory.emplace_back();
    entry.offset = 0x100000002ull;
    entry.size = 7;
    entry.flags = 0x80000005u;
    entry.name = "a";
    DynamicArray<uint8_t> dir(kMemFiles);
    appendDirectory(&dir, directory);
    Bytes expectedDirectory;
    expectedDirectory.u32(1).u64(0x100000002ull).u64(7).u32(0x80000005u).text("a");
    EXPECT_EQ(dir.size(), 26);
    EXPECT_EQ(directorySize(directory), 26u);
    EXPECT_EQ(toVector(dir), expectedDirectory.data);

    ContainerHeader header = writerHeader();
    Bytes both;
    // The directory follows the table without padding. Together they are 76 bytes while the header
    // still says 0x11 and 0x22, so readMetadataTables goes by the bytes it is given and not by
    // those sizes.
    both.raw(expected.data).raw(expectedDirectory.data);
    ContainerInput in(both.data.data(), both.size());
    BlockTable readTable;
    Directory readDirectory;
    ASSERT_EQ(readMetadataTables(in, header, &readTable, &readDirectory), kParseOk);
    ASSERT_EQ(readTable.blocks.size(), 3);
    EXPECT_EQ(readTable.blocks[2].uncompressedSize, 0x01020304u);
    EXPECT_EQ(readTable.blocks[2].method(), kCompressionLzma);
    EXPECT_TRUE(readTable.blocks[2].isStreamed());
    ASSERT_EQ(readDirectory.size(), 1);
    EXPECT_EQ(readDirectory[0].offset, 0x100000002ull);
    EXPECT_EQ(readDirectory[0].flags, 0x80000005u) << "unknown bits are carried";
    EXPECT_STREQ(readDirectory[0].name.c_str(), "a");
}

TEST(ContainerFormatTest, SignaturesAndVersions) {
    struct Case {
        const char* signature;
        uint32_t version;
        int signatureResult;
        ContainerKind kind;
        int headerResult;  // readCurrentHeader, when the kind is current
    };
    // Versions 0 and 6 are read and 7 is refused. The legacy compressed signature depends on the
    // version behind it: with 6 it counts as current, with 5 as legacyCompressed. For the two
    // unknown signatures the header result is not looked at.
    const Case cases[] = {
        {kCurrentSignature, 6, kParseOk, ContainerKind::current, kParseOk},
        {kCurrentSignature, 0, kParseOk, ContainerKind::current, kParseOk},
        {kCurrentSignature, 7, kParseOk, ContainerKind::current, kParseUnsupported},
        {kLegacyCompressedSignature, 6, kParseOk, ContainerKind::current, kParseOk},
        {kLegacyCompressedSignature, 5, kParseOk, ContainerKind::legacyCompressed, kParseUnsupported},
        {kLegacyStoredSignature, 6, kParseOk, ContainerKind::legacyStored, kParseUnsupported},
        {kIndexedSignature, 6, kParseOk, ContainerKind::indexed, kParseUnsupported},
        {"NotAContainer", 6, kParseUnsupported, ContainerKind::unknown, kParseUnsupported},
        {"", 6, kParseUnsupported, ContainerKind::unknown, kParseUnsupported},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        bytes.text(c.signature).u32(c.version).text("5.x.x").text("1.2.3f4").u64(100).u32(1).u32(2).u32(0);
        ContainerInput in(bytes.data.data(), bytes.size());
        ContainerHeader header;
        ASSERT_EQ(readContainerSignature(in, &header), c.signatureResult) << c.signature;
        if (c.signatureResult != kParseOk) continue;
        EXPECT_EQ(header.kind, c.kind) << c.signature;
        EXPECT_EQ(in.tell(), std::strlen(c.signature) + 1) << "the version is read and given back";
        EXPECT_EQ(readCurrentHeader(in, &header), c.headerResult) << c.signature << " " << c.version;
        if (c.kind == ContainerKind::current && c.headerResult == kParseOk) {
            // A legacy compressed signature at version 6 is replaced by the current one in the
            // header, so the size below is computed from the current text and not from the one
            // read.
            EXPECT_STREQ(header.signature.c_str(), kCurrentSignature);
            EXPECT_EQ(containerHeaderSize(header), 26 + 5 + 7 + std::strlen(kCurrentSignature) + 1);
        }
    }
}

TEST(ContainerFormatTest, StoredMetadataAboveItsSizeIsRefused) {
    Bytes bytes;
    bytes.text(kCurrentSignature).u32(6).text("").text("").u64(100).u32(3).u32(2).u32(0);
    ContainerInput in(bytes.data.data(), bytes.size());
    ContainerHeader header;
    ASSERT_EQ(readContainerSignature(in, &header), kParseOk);
    EXPECT_EQ(readCurrentHeader(in, &header), kParseUnsupported);
}

TEST(ContainerFormatTest, EveryTruncationOfAHeaderIsShort) {
    Bytes bytes;
    bytes.text(kCurrentSignature).u32(6).text("5.x.x").text("1.2.3f4").u64(100).u32(1).u32(2).u32(0);
    for (size_t keep = 1; keep < bytes.size(); ++keep) {
        std::vector<uint8_t> cut(bytes.data.begin(), bytes.data.begin() + static_cast<ptrdiff_t>(keep));
        ContainerInput in(cut.data(), cut.size());
        ContainerHeader header;
        int result = readContainerSignature(in, &header);
        if (result == kParseOk) result = readCurrentHeader(in, &header);
        EXPECT_EQ(result, kParseShort) << keep;
    }
}

TEST(ContainerFormatTest, MetadataPositionsOfBothWriterModes) {
    ContainerHeader header = writerHeader();
    const uint64_t headerSize = containerHeaderSize(header);
    header.totalSize = 1000;
    // Metadata at the end is found backwards from the total: 1000 - 17 = 983, with the blocks
    // straight after the header.
    EXPECT_EQ(metadataOffset(header), 1000u - 0x11);
    EXPECT_EQ(dataOffset(header), headerSize);
    EXPECT_EQ(metadataEnd(header), 1000u);
    // A total of 0 leaves nothing to count back from, and 0 - 17 would wrap to a huge offset, so
    // an invalid position is returned instead.
    header.totalSize = 0;
    EXPECT_EQ(metadataOffset(header), kInvalidPosition);
    EXPECT_EQ(metadataEnd(header), 0u);
    // Without the end flag the metadata follows the header and the blocks follow the metadata. The
    // total, still 0, plays no part.
    header.flags = kHeaderHasDirectory;
    EXPECT_EQ(metadataOffset(header), headerSize);
    EXPECT_EQ(dataOffset(header), headerSize + 0x11);
    EXPECT_EQ(metadataEnd(header), headerSize + 0x11);
}

// The legacy layout after the signature, with `pairs` {stored end, uncompressed end}.
Bytes legacyHeaderBytes(uint32_t version, uint32_t levels, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    Bytes bytes;
    bytes.text(kLegacyStoredSignature).u32(version).text("v").text("p");
    // The fields depend on the version: 4 and up have 20 more bytes here, 2 and up end with a
    // total size, and 3 and up add one more number after it.
    if (version > 3) bytes.zeros(16).u32(0xFFFFFFFF);
    bytes.u32(0xEEEEEEEE).u32(77).u32(levels).u32(static_cast<uint32_t>(pairs.size()));
    for (const auto& pair : pairs) bytes.u32(pair.first).u32(pair.second);
    if (version >= 2) bytes.u32(5000);
    if (version >= 3) bytes.u32(0xDDDDDDDD);
    return bytes;
}

TEST(ContainerFormatTest, LegacyHeaders) {
    struct Case {
        uint32_t version;
        uint32_t levels;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        int result;
        uint32_t stored;
        uint32_t uncompressed;
        uint64_t totalSize;
    };
    // The last pair gives the sizes, so {10, 20}, {300, 900} becomes one block of 300 stored and
    // 900 uncompressed bytes; without pairs both are 0. Version 1 has no total size field and
    // reports 0. Three levels with two pairs are refused as short.
    const Case cases[] = {
        {5, 1, {{10, 20}, {300, 900}}, kParseOk, 300, 900, 5000},
        {3, 0, {}, kParseOk, 0, 0, 5000},
        {1, 1, {{40, 41}}, kParseOk, 40, 41, 0},
        {5, 3, {{1, 1}, {2, 2}}, kParseShort, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Bytes bytes = legacyHeaderBytes(c.version, c.levels, c.pairs);
        ContainerInput in(bytes.data.data(), bytes.size());
        ContainerHeader header;
        BlockTable table;
        ASSERT_EQ(readContainerSignature(in, &header), kParseOk);
        ASSERT_EQ(readLegacyHeader(in, &header, &table), c.result) << c.version;
        if (c.result != kParseOk) continue;
        EXPECT_EQ(in.tell(), bytes.size()) << c.version;
        ASSERT_EQ(table.blocks.size(), 1);
        EXPECT_EQ(table.blocks[0].storedSize, c.stored);
        EXPECT_EQ(table.blocks[0].uncompressedSize, c.uncompressed);
        EXPECT_EQ(table.blocks[0].flags, kCompressionNone | kBlockStreamed);
        EXPECT_EQ(header.totalSize, c.totalSize);
        EXPECT_EQ(header.metadataSize, 77u);
        EXPECT_EQ(header.metadataStoredSize, 77u);
        EXPECT_EQ(header.flags, 0u);
        // The metadata size doubles as the offset at which the data starts, however many bytes the
        // header itself took.
        EXPECT_EQ(dataOffset(header), 77u);
        EXPECT_EQ(metadataEnd(header), 77u);
    }
    // A pair count the bytes cannot hold fails before anything is sized for it.
    Bytes huge;
    // 0x40000000 pairs of 8 bytes come to 0x200000000, whose low 32 bits are 0, so a bound worked
    // out in 32 bits would let the count through.
    huge.text(kLegacyStoredSignature).u32(1).text("").text("").u32(0).u32(0).u32(0).u32(0x40000000);
    ContainerInput in(huge.data.data(), huge.size());
    ContainerHeader header;
    BlockTable table;
    ASSERT_EQ(readContainerSignature(in, &header), kParseOk);
    EXPECT_EQ(readLegacyHeader(in, &header, &table), kParseShort);
    // The current text is not a legacy one.
    ContainerHeader current;
    current.kind = ContainerKind::current;
    EXPECT_EQ(readLegacyHeader(in, &current, &table), kParseUnsupported);
}

TEST(ContainerFormatTest, LegacyDirectoryMarksObjectFilesByExtension) {
    const std::string objectName = std::string("levels/one.") + kLegacyObjectExtension;
    const std::string streamName = std::string("two.") + kLegacyObjectStreamExtension;
    struct Case {
        std::string name;
        uint32_t flags;
    };
    // A name without an extension marks an object file, and a dot in a folder name does not count
    // as one. Of the extensions here, the two legacy ones are marked and the others get 0.
    const Case cases[] = {
        {"level1", kEntryObjectFile}, {"data.v2/level1", kEntryObjectFile}, {objectName, kEntryObjectFile},
        {streamName, kEntryObjectFile}, {"tex.png", 0},                     {"a.objects", 0},
    };
    Bytes bytes;
    bytes.u32(static_cast<uint32_t>(std::size(cases)));
    // A legacy entry is a name followed by a 32-bit offset and size, without flags, which is why
    // readLegacyDirectory has to derive them from the name.
    for (const Case& c : cases) bytes.text(c.name.c_str()).u32(3).u32(4);
    ContainerInput in(bytes.data.data(), bytes.size());
    Directory directory;
    ASSERT_EQ(readLegacyDirectory(in, &directory), kParseOk);
    ASSERT_EQ(directory.size(), static_cast<int32_t>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(directory[i].name.c_str(), cases[i].name);
        EXPECT_EQ(directory[i].flags, cases[i].flags) << cases[i].name;
        EXPECT_EQ(directory[i].offset, 3u);
        EXPECT_EQ(directory[i].size, 4u);
    }
}

// The two files make 300 + 50 = 350 bytes of content, cut into blocks of 128, 128 and 94. 'b/c'
// starts at 300, inside the last block.
TEST(ContainerFormatTest, IndexedLayout) {
    const std::vector<TestFile> files = {{"a.txt", textLikeBytes(300)}, {"b/c", textLikeBytes(50, 2)}};
    const std::vector<uint8_t> bytes = indexedContainer(files, 128);
    ContainerInput in(bytes.data(), bytes.size());
    ContainerHeader header;
    BlockTable table;
    Directory directory;
    ASSERT_EQ(readContainerSignature(in, &header), kParseOk);
    ASSERT_EQ(readLegacyOrIndexedLayout(in, &header, &table, &directory), kParseOk);
    EXPECT_EQ(header.version, kIndexedVersion);
    EXPECT_EQ(header.flags, kHeaderHasDirectory);
    EXPECT_EQ(dataOffset(header), std::strlen(kIndexedSignature) + 1 + 8);
    ASSERT_EQ(table.blocks.size(), 3);
    EXPECT_EQ(table.blocks[0].uncompressedSize, 128u);
    EXPECT_EQ(table.blocks[2].uncompressedSize, 350u - 256);
    EXPECT_EQ(table.blocks[2].storedSize, 350u - 256);
    ASSERT_EQ(directory.size(), 2);
    EXPECT_STREQ(directory[1].name.c_str(), "b/c");
    EXPECT_EQ(directory[1].offset, 300u);

    // Another version, and positions that run backwards, are not read.
    const size_t indexAt = bytes.size() - (bytes.size() - (std::strlen(kIndexedSignature) + 1 + 8 + 350));
    std::vector<uint8_t> wrongVersion = bytes;
    wrongVersion[indexAt + 3] = 4;
    ContainerInput wrong(wrongVersion.data(), wrongVersion.size());
    ContainerHeader wrongHeader;
    ASSERT_EQ(readContainerSignature(wrong, &wrongHeader), kParseOk);
    EXPECT_EQ(readIndexedLayout(wrong, &wrongHeader, &table, &directory), kParseUnsupported);
}

TEST(ContainerFormatTest, CountsAndTextsAreBoundedByTheBytesLeft) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool directory;
    };
    // 30 bytes hold three blocks of 10, and the 40 below hold one directory entry of 21 or more,
    // far fewer than the counts claim. 0x7FFFFFFF is the largest signed 32-bit number, so a test
    // for a negative count would miss it.
    Bytes blocks;
    blocks.zeros(16).u32(0xFFFFFFFF).zeros(30);
    Bytes entries;
    entries.u32(0x7FFFFFFF).zeros(40);
    // Here the count of 1 is plausible and the numbers are complete, but the name lacks its NUL.
    // The directory must still come back empty, without the half-read entry.
    Bytes endlessName;
    endlessName.u32(1).u64(0).u64(1).u32(0).raw("abcdefghij", 10);
    const Case cases[] = {{"block count", blocks, false}, {"entry count", entries, true}, {"name", endlessName, true}};
    ContainerHeader header = writerHeader();
    for (const Case& c : cases) {
        ContainerInput in(c.bytes.data.data(), c.bytes.size());
        BlockTable table;
        Directory directory;
        const int result = c.directory ? readDirectory(in, header, &directory) : readBlockTable(in, &table);
        EXPECT_EQ(result, kParseShort) << c.what;
        EXPECT_EQ(table.blocks.size(), 0) << c.what;
        EXPECT_EQ(directory.size(), 0) << c.what;
    }
}

TEST_F(ContainerFileTest, SignatureRecognitionReadsOneBoundedText) {
    const char* texts[] = {kCurrentSignature, kLegacyCompressedSignature, kLegacyStoredSignature, kIndexedSignature,
                           "BlockContainerX", "Block"};
    const bool expected[] = {true, true, true, true, false, false};
    for (size_t i = 0; i < std::size(texts); ++i) {
        Bytes bytes;
        bytes.text(texts[i]).u32(6);
        putFile(memoryPath("sig"), bytes.data);
        // The file object goes out of scope at the end of each turn, before putFile replaces the
        // same path.
        vfs::VfsFile file;
        ASSERT_TRUE(file.openPath(memoryPath("sig").c_str(), vfs::kFileModeRead, 0));
        EXPECT_EQ(isContainerSignature(file), expected[i]) << texts[i];
    }
    // A long text without a NUL is read no further than a signature can be.
    std::vector<uint8_t> noNul(1 << 16, 'A');
    putFile(memoryPath("sig"), noNul);
    vfs::VfsFile file;
    ASSERT_TRUE(file.openPath(memoryPath("sig").c_str(), vfs::kFileModeRead, 0));
    EXPECT_FALSE(isContainerSignature(file));
}

}  // namespace
}  // namespace engine::containers::test
