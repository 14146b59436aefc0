/*
 * Builds containers in several layouts, current and legacy, opens them with BlockCompressedReader
 * and compares what it reads with the content they were made from. A successful open leaves the
 * file held until releaseFile, while ReaderRef gives back the reader object itself. Decoded blocks
 * live in slots, and describeSlots and storedBytesRead let the tests see which blocks were cached
 * and how much was really read. Other tests feed in damaged or hostile metadata and expect a
 * result code, usually with a report. The concurrency tests hold file reads at a gate, so that
 * threads overlap in a known order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

#include "ContainerTestSupport.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/MemoryBackend.h"
#include "files/vfs/StreamHandleBackend.h"
#include "support/ReportCapture.h"

namespace engine::containers::test {
namespace {

// Holds a reader with its one reference and releases it at the end.
struct ReaderRef {
    // Owns the one reference that the create call hands over. A copy of this struct would release
    // the same reference twice, so helpers take the raw pointer.
    BlockCompressedReader* reader = createBlockCompressedReader();
    // Gives back the object only; the file is let go separately with releaseFile.
    ~ReaderRef() { reader->release(); }
    BlockCompressedReader* operator->() const { return reader; }
};

// Returns just the bytes the reader delivered: a short read shows as a shorter vector, a failed
// one as an empty vector. `ok` receives the reader's answer, which can be true for a short read.
std::vector<uint8_t> readAll(BlockCompressedReader* reader, uint64_t offset, uint64_t size, bool* ok = nullptr) {
    std::vector<uint8_t> out(size);
    uint64_t done = 0;
    const bool result = reader->read(offset, size, out.data(), &done);
    if (ok) *ok = result;
    out.resize(done);
    return out;
}

// Does no clipping: offset + size must lie within `bytes`.
std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    return {bytes.begin() + static_cast<ptrdiff_t>(offset), bytes.begin() + static_cast<ptrdiff_t>(offset + size)};
}

std::vector<TestFile> sampleFiles() {
    // 250000 bytes in all, mixing text-like content, random bytes and an empty file. Tests rely on
    // the total: with blocks of 65536 bytes it makes four blocks.
    return {{"level1", textLikeBytes(150000, 1)},
            {"tex/a.png", randomBytes(70000, 2)},
            {"notes.txt", textLikeBytes(30000, 3)},
            {"empty", {}}};
}

class BlockCompressedReaderTest : public ContainerFileTest {
protected:
    std::string path = memoryPath("c.container");
};

TEST_F(BlockCompressedReaderTest, EveryKindReadsBackItsContentAndDirectory) {
    struct Case {
        const char* what;
        // Writes the container to the path and returns the content the reader should show. For the
        // legacy layouts that is legacyContent, because there the directory is itself part of the
        // content and entry offsets count from its start.
        std::function<std::vector<uint8_t>(const std::string&, const std::vector<TestFile>&)> build;
        // False only for the compressed legacy layout, whose directory lies inside the compressed
        // content and is known only after that has been decoded from its start.
        bool directoryAtOpen;
    };
    const std::vector<TestFile> files = sampleFiles();
    const Case cases[] = {
        {"lz4, temporary file",
         [](const std::string& p, const std::vector<TestFile>& f) {
             writeContainer(p, f, kCompressionLz4, 65536, true);
             return concatenate(f);
         },
         true},
        {"lz4, direct",
         [](const std::string& p, const std::vector<TestFile>& f) {
             writeContainer(p, f, kCompressionLz4, 100000, false);
             return concatenate(f);
         },
         true},
        {"stored blocks",
         [](const std::string& p, const std::vector<TestFile>& f) {
             writeContainer(p, f, kCompressionNone, 40000, true);
             return concatenate(f);
         },
         true},
        {"stored stream",
         [](const std::string& p, const std::vector<TestFile>& f) {
             writeContainer(p, f, kCompressionNone, 0, false, true);
             return concatenate(f);
         },
         true},
        {"indexed", [this](const std::string& p, const std::vector<TestFile>& f) {
             putFile(p, indexedContainer(f, 50000));
             return concatenate(f);
         },
         true},
        {"legacy stored", [this](const std::string& p, const std::vector<TestFile>& f) {
             putFile(p, legacyContainer(false, f));
             return legacyContent(f);
         },
         true},
        {"legacy compressed", [this](const std::string& p, const std::vector<TestFile>& f) {
             putFile(p, legacyContainer(true, f));
             return legacyContent(f);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> content = c.build(path, files);
        ReaderRef reader;
        ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
        EXPECT_EQ(reader->contentSize(), content.size());
        EXPECT_EQ(reader->directoryLoaded(), c.directoryAtOpen);
        EXPECT_EQ(readAll(reader.reader, 0, content.size()), content);
        // For the layout that opens without its directory, the read of the whole content from
        // offset 0 just above is what supplied it.
        ASSERT_TRUE(reader->directoryLoaded()) << "loaded once the content was read from 0";
        ASSERT_EQ(reader->directory().size(), static_cast<int32_t>(files.size()));
        for (size_t i = 0; i < files.size(); ++i) {
            const DirectoryEntry& entry = reader->directory()[static_cast<int32_t>(i)];
            EXPECT_EQ(entry.name.c_str(), files[i].name);
            EXPECT_EQ(entry.size, files[i].bytes.size());
            // Entry offsets count in the joined content, not in the container file, so the slice
            // is taken from `content`.
            EXPECT_EQ(slice(content, entry.offset, entry.size), files[i].bytes) << files[i].name;
        }
        // Lets go of the file before the next case writes another container at the same path.
        reader->releaseFile();
    }
}

TEST_F(BlockCompressedReaderTest, RangesAtTheEdges) {
    const std::vector<uint8_t> content = writeContainer(path, sampleFiles(), kCompressionLz4, 65536, true);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    // 250000 bytes make three full blocks of 65536 and a last one of 53392.
    ASSERT_EQ(reader->blockTable().blocks.size(), 4);
    bool ok = false;
    // Ten bytes are asked for where one is left: the range is cut to that byte and the read still
    // succeeds.
    EXPECT_EQ(readAll(reader.reader, content.size() - 1, 10, &ok), slice(content, content.size() - 1, 1));
    EXPECT_TRUE(ok);
    // The offset decides, not the count: at the content size the read fails, while further down 0
    // bytes at offset 1000 succeed.
    EXPECT_TRUE(readAll(reader.reader, content.size(), 1, &ok).empty());
    EXPECT_FALSE(ok) << "reading at the content size fails";
    // Over three blocks: the end of block 0, all of block 1, the start of block 2.
    EXPECT_EQ(readAll(reader.reader, 60000, 80000), slice(content, 60000, 80000));
    EXPECT_TRUE(readAll(reader.reader, 1000, 0, &ok).empty());
    EXPECT_TRUE(ok) << "0 bytes inside the content";
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, OpensAtABaseOffsetInsideALargerFile) {
    const std::vector<TestFile> files = sampleFiles();
    const std::vector<uint8_t> content = writeContainer(path, files, kCompressionLz4, 65536, false);
    // With 1234 foreign bytes in front and 500 behind, each position in the container has to be
    // taken from the base offset, and the end of the file is not the end of the container.
    std::vector<uint8_t> outer = randomBytes(1234, 9);
    const std::vector<uint8_t> container = fileBytes(path);
    outer.insert(outer.end(), container.begin(), container.end());
    outer.resize(outer.size() + 500, 0xCD);
    putFile(memoryPath("outer.bin"), outer);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(memoryPath("outer.bin").c_str(), 1234), kParseOk);
    // Crosses from block 1 into block 2 at 131072, so the base offset must hold for more than the
    // first block.
    EXPECT_EQ(readAll(reader.reader, 100000, 60000), slice(content, 100000, 60000));
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, AReaderOnAMemoryBufferClosesAndReopensItsFile) {
    const std::vector<uint8_t> content = writeContainer(path, sampleFiles(), kCompressionLz4, 65536, false);
    // Declared before the reader and outside the inner scope, so the buffer outlives both the
    // handle and the reader.
    std::vector<uint8_t> bytes = fileBytes(path);
    ReaderRef reader;
    {
        // Ends with this scope, right after the open, so from then on the reader can only use its
        // own copy.
        vfs::FileHandle handle;
        vfs::openMemoryBufferAsFile(&handle, kMemFiles, vfs::kFileModeRead, bytes.data(), bytes.size(), false);
        ASSERT_EQ(reader->open(handle, 0), kParseOk);
    }
    // Gives back the hold taken by open. It was the last one, so the file is closed and
    // acquireFile below has to open it again.
    reader->releaseFile();
    ASSERT_TRUE(reader->acquireFile()) << "the reader's copy of the handle keeps the buffer's stream";
    EXPECT_EQ(readAll(reader.reader, 100000, 60000), slice(content, 100000, 60000));
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, BlocksStoredAtFullSizeReadRawAndStoredBlocksBypassTheCache) {
    const std::vector<uint8_t> raw = randomBytes(300, 5);
    BlockTable table;
    table.blocks.push_back({100, 100, kCompressionLz4});  // stored at full size: not LZ4 data
    table.blocks.push_back({200, 200, kCompressionNone});
    Directory directory;
    putFile(path, currentContainer(table, directory, raw));
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    // Bytes 150 to 249 lie wholly in the second block, which starts at 100 and is marked as not
    // compressed, so no slot is made.
    EXPECT_EQ(readAll(reader.reader, 150, 100), slice(raw, 150, 100));
    DynamicArray<BlockCompressedReader::SlotView> slots;
    reader->describeSlots(&slots);
    EXPECT_EQ(slots.size(), 0) << "stored blocks bypass the cache";
    // This range also touches block 0. That block is marked LZ4 and therefore gets a slot,
    // although its bytes are taken over as they are.
    EXPECT_EQ(readAll(reader.reader, 0, 300), raw);
    reader->describeSlots(&slots);
    ASSERT_EQ(slots.size(), 1);
    EXPECT_EQ(slots[0].block, 0);
    reader->releaseFile();
    reader->describeSlots(&slots);
    EXPECT_EQ(slots.size(), 0) << "the last releaseFile destroys the slots";
    // Starts at 7 to show that a failing read sets the count to 0 and does not leave it alone.
    uint64_t done = 7;
    uint8_t byte = 0;
    EXPECT_FALSE(reader->read(0, 1, &byte, &done)) << "and closes the file";
    EXPECT_EQ(done, 0u);
}

TEST_F(BlockCompressedReaderTest, TheGapTextSkipsEightStoredBytesAfterTheFirstFive) {
    const std::vector<TestFile> files = {{"level1", textLikeBytes(40000, 4)}, {"b", textLikeBytes(99, 6)}};
    const std::vector<uint8_t> bytes = legacyContainer(true, files, true);
    putFile(path, bytes);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    EXPECT_TRUE(reader->hasGap());
    // The same content encoded without the gap gives the size the block table should report once
    // the 8 skipped bytes are taken off.
    const std::vector<uint8_t> lzma = encodeLzma(legacyContent(files));
    EXPECT_EQ(reader->blockTable().blocks[0].storedSize, lzma.size()) << "block 0 counts 8 bytes less";
    EXPECT_EQ(readAll(reader.reader, 0, reader->contentSize()), legacyContent(files));
    reader->releaseFile();

    // Hand-written: 100 stored bytes; positions 0-4 are read in place, 5 on 8 bytes later.
    Bytes data;
    // 5 bytes, 8 zeros and 87 more bytes make 100 stored bytes, which carry the 92 values 0 to 91
    // without the zeros.
    for (int i = 0; i < 5; ++i) data.u8(static_cast<uint8_t>(i));
    data.zeros(8);
    for (int i = 5; i < 92; ++i) data.u8(static_cast<uint8_t>(i));
    Bytes header;
    header.text(kGapSignature).u32(1).text("").text("").u32(0);
    // The data offset is itself a header field, so it has to be computed before it is written: the
    // five 32-bit values on the next line add 20 bytes to the header built so far.
    const uint32_t dataAt = static_cast<uint32_t>(header.size() + 4 + 4 + 4 + 8);
    header.u32(dataAt).u32(0).u32(1).u32(100).u32(92);
    header.raw(data.data);
    putFile(path, header.data);
    ReaderRef handWritten;
    ASSERT_EQ(handWritten->openPath(path.c_str(), 0), kParseOk);
    EXPECT_TRUE(handWritten->hasGap());
    // The header says 100 stored bytes; the table shows 100 - 8 = 92.
    EXPECT_EQ(handWritten->blockTable().blocks[0].storedSize, 92u);
    handWritten->releaseFile();

    // A block of at most 8 stored bytes, or another signature, has no gap.
    Bytes small;
    small.text(kGapSignature).u32(1).text("").text("").u32(0).u32(0).u32(0).u32(1).u32(8).u32(3);
    // Eight is the largest stored size without a gap. Skipping 8 bytes would leave nothing, so the
    // size stays 8. Only the metadata is checked, and no data follows it.
    putFile(path, small.data);
    ReaderRef noGap;
    ASSERT_EQ(noGap->openPath(path.c_str(), 0), kParseOk);
    EXPECT_FALSE(noGap->hasGap());
    EXPECT_EQ(noGap->blockTable().blocks[0].storedSize, 8u);
    noGap->releaseFile();
}

TEST_F(BlockCompressedReaderTest, TheLegacyCompressedDirectoryLoadsOnceReadInOrder) {
    const std::vector<TestFile> files = {{"a", textLikeBytes(5000, 1)}, {"dir.v2/b", textLikeBytes(7000, 2)}};
    putFile(path, legacyContainer(true, files));
    const std::vector<uint8_t> content = legacyContent(files);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    EXPECT_FALSE(reader->directoryLoaded());
    EXPECT_TRUE(reader->hasStreamedCompressedBlocks());
    std::vector<uint8_t> gathered;
    // Seven-byte steps cut across the directory's fields, so it has to be gathered from many small
    // reads that follow one another from offset 0. A last read that reaches past the end is cut to
    // what is left.
    for (uint64_t at = 0; at < content.size(); at += 7) {
        const std::vector<uint8_t> piece = readAll(reader.reader, at, 7);
        gathered.insert(gathered.end(), piece.begin(), piece.end());
        // True for the first read only, which brings bytes 0 to 6, too few to hold the two
        // entries.
        if (at < 4) {
            EXPECT_FALSE(reader->directoryLoaded());
        }
    }
    EXPECT_EQ(gathered, content);
    ASSERT_TRUE(reader->directoryLoaded());
    ASSERT_EQ(reader->directory().size(), 2);
    EXPECT_STREQ(reader->directory()[1].name.c_str(), "dir.v2/b");
    // The dot belongs to the folder "dir.v2", not to the file "b", and the entry is still flagged
    // as an object file.
    EXPECT_EQ(reader->directory()[1].flags, kEntryObjectFile);
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, ALegacyDirectoryThatNeverParsesIsGivenUpWithAReport) {
    // A directory that claims more entries than any content holds: it never
    // parses, and the bytes gathered for it stop at a cap.
    std::vector<TestFile> files = {{"a", std::vector<uint8_t>((17u << 20) - 100, 0)}};
    std::vector<uint8_t> content = legacyContent(files);
    // Overwrites the entry count at the start of the content. All four bytes are 0xFF, so their
    // order does not matter.
    content[0] = content[1] = content[2] = content[3] = 0xFF;
    // legacyContainer would encode the unchanged content, so the stream is encoded here from the
    // altered bytes, with eight bytes put in after its first five.
    std::vector<uint8_t> stored = encodeLzma(content);
    stored.insert(stored.begin() + 5, 8, 0);
    Bytes bytes;
    bytes.text(kLegacyCompressedSignature).u32(1).text("").text("").u32(0);
    // The data offset counts the five 32-bit values still to be written, 20 bytes, itself
    // included.
    const uint32_t dataAt = static_cast<uint32_t>(bytes.size() + 4 + 4 + 4 + 8);
    bytes.u32(dataAt).u32(1).u32(1).u32(static_cast<uint32_t>(stored.size())).u32(static_cast<uint32_t>(content.size()));
    bytes.raw(stored);
    putFile(path, bytes.data);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    engine::test::ReportCapture capture;
    std::vector<uint8_t> piece(1u << 20);
    uint64_t done = 0;
    // Advances by what was delivered, since the last piece is shorter than 1 MiB. The check for
    // more than 0 bytes keeps the loop from standing still.
    for (uint64_t at = 0; at < content.size(); at += done) {
        // The content stays readable all the way through although the directory is never found.
        ASSERT_TRUE(reader->read(at, piece.size(), piece.data(), &done));
        ASSERT_GT(done, 0u);
    }
    EXPECT_FALSE(reader->directoryLoaded());
    // The loop makes about 17 reads, so one error means that later reads neither try again nor
    // report again.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "reported once";
    EXPECT_TRUE(capture.contains("stay unlisted"));
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, AStoredStreamedBlockIsReadWhereItLies) {
    const size_t size = 2u << 20;
    const std::vector<uint8_t> content =
        writeContainer(path, {{"big", textLikeBytes(size, 8)}}, kCompressionNone, 0, true, true);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    ASSERT_TRUE(reader->blockTable().blocks[0].isStreamed());
    struct Case {
        const char* what;
        size_t offset;
    };
    // Each read jumps away from where the one before it ended, so none of them can profit from
    // continuing in order.
    const Case cases[] = {{"the last bytes", size - 100}, {"backwards, near the start", 10}, {"the middle", size / 2}};
    for (const Case& c : cases) {
        // storedBytesRead is a running total, so the cost of one read is the difference around it.
        const uint64_t before = reader->storedBytesRead();
        EXPECT_EQ(readAll(reader.reader, c.offset, 100), slice(content, c.offset, 100)) << c.what;
        EXPECT_EQ(reader->storedBytesRead() - before, 100u) << c.what << ": only the bytes asked for are read";
    }
    DynamicArray<BlockCompressedReader::SlotView> slots;
    reader->describeSlots(&slots);
    EXPECT_EQ(slots.size(), 0) << "stored bytes bypass the cache";
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, AStreamedBlockReadBackwardsStartsOverAndForwardContinues) {
    const std::vector<TestFile> files = {{"big", textLikeBytes(300000, 8)}};
    putFile(path, legacyContainer(true, files));
    const std::vector<uint8_t> content = legacyContent(files);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    // A compressed block decodes only from its front, so reaching 200000 means decoding everything
    // before it. The slot then keeps the window around that place.
    EXPECT_EQ(readAll(reader.reader, 200000, 100), slice(content, 200000, 100));
    const uint64_t afterFirst = reader->storedBytesRead();
    // Starts exactly where the read before it ended and finds its bytes already decoded, so no
    // stored bytes are needed.
    EXPECT_EQ(readAll(reader.reader, 200100, 100), slice(content, 200100, 100));
    EXPECT_EQ(reader->storedBytesRead(), afterFirst) << "the next range continues in the window";
    // Offset 10 lies before the window that is kept, and decoding cannot run backwards, so the
    // block is started again and its stored bytes are read anew.
    EXPECT_EQ(readAll(reader.reader, 10, 100), slice(content, 10, 100));
    EXPECT_GT(reader->storedBytesRead(), afterFirst) << "backwards decodes from the block's start";
    DynamicArray<BlockCompressedReader::SlotView> slots;
    reader->describeSlots(&slots);
    ASSERT_EQ(slots.size(), 1) << "the idle slot was given the block afresh";
    const uint64_t afterBackwards = reader->storedBytesRead();
    // Follows the read at 10 inside the first window and so costs no stored bytes. This shows that
    // starting over replaced the old window.
    EXPECT_EQ(readAll(reader.reader, 110, 100), slice(content, 110, 100));
    EXPECT_EQ(reader->storedBytesRead(), afterBackwards) << "it now holds the block's first window";
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, BadMetadataFailsCleanly) {
    engine::test::ReportCapture capture;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    // One valid container of a single 10-byte block is the base; the cases below each change a few
    // bytes of it.
    BlockTable table;
    table.blocks.push_back({10, 10, 0});
    Directory directory;
    std::vector<uint8_t> version7 = currentContainer(table, directory, std::vector<uint8_t>(10, 1));
    // After the signature and its ending zero comes the version in four bytes, highest first, so
    // the byte at +3 is the lowest and the version becomes 7.
    version7[std::strlen(kCurrentSignature) + 1 + 3] = 7;
    std::vector<uint8_t> atEndNoSize = currentContainer(table, directory, std::vector<uint8_t>(10, 1),
                                                        kHeaderHasDirectory | kHeaderMetadataAtEnd);
    // Where the 8-byte total size lies: past the signature, the four version bytes and the two
    // version texts, each text with its ending zero.
    const size_t totalAt = std::strlen(kCurrentSignature) + 1 + 4 + std::strlen(kContainerVersionText) + 1 +
                           std::strlen(kEngineVersionText) + 1;
    // With the metadata at the end, the total size is what tells where the container ends. Without
    // it the result is kParseShort, not kParseUnsupported.
    std::memset(atEndNoSize.data() + totalAt, 0, 8);
    std::vector<uint8_t> hugeMetadata = currentContainer(table, directory, std::vector<uint8_t>(10, 1));
    hugeMetadata[totalAt + 8 + 4] = 0x7F;  // metadataSize above 2 GiB, stored LZ4
    // The flags follow the total size and two 4-byte metadata sizes, and their lowest byte names
    // the method. The whole byte is replaced, so other flags stored in it are dropped too.
    hugeMetadata[totalAt + 8 + 8 + 3] = kCompressionLz4;
    std::vector<uint8_t> hugeLzmaMetadata = hugeMetadata;
    hugeLzmaMetadata[totalAt + 8 + 8 + 3] = kCompressionLzma;
    const std::vector<uint8_t> cut = slice(version7, 0, 20);
    const Case cases[] = {
        {"version 7", version7, kParseUnsupported},
        {"one pass without total size", atEndNoSize, kParseShort},
        {"huge compressed metadata", hugeMetadata, kParseUnsupported},
        {"huge LZMA metadata from a few stored bytes", hugeLzmaMetadata, kParseUnsupported},
        {"cut short", cut, kParseUnsupported},
        {"not a container", randomBytes(100, 3), kParseUnsupported},
    };
    for (const Case& c : cases) {
        capture.clear();
        putFile(path, c.bytes);
        ReaderRef reader;
        EXPECT_EQ(reader->openPath(path.c_str(), 0), c.result) << c.what;
        // A report that names the file is asked for only when the container is refused as
        // unsupported; for kParseShort the test leaves open whether there is one.
        if (c.result == kParseUnsupported) {
            EXPECT_TRUE(capture.contains("c.container")) << c.what;
        }
        uint64_t done = 0;
        uint8_t byte;
        // A failed open leaves no file held, so reads fail at once and there is no releaseFile to
        // pair with it.
        EXPECT_FALSE(reader->read(0, 1, &byte, &done)) << c.what;
    }
}

TEST_F(BlockCompressedReaderTest, ADirectoryWithAnEntryOutsideTheContainerIsRefused) {
    // Each name is empty, absolute, or has "." or ".." as a whole part, with a backslash counting
    // as a separator too. A dot within a longer part is allowed, as "dir.v2/b" in another test
    // shows.
    const char* const names[] = {".", "..", "pack/..", "pack/./a", "../up", "a\\..\\..\\b", "/root", ""};
    for (const char* name : names) {
        for (bool legacy : {false, true}) {
            engine::test::ReportCapture capture;
            // The stored legacy layout is used because its directory is read during the open, so
            // the refusal shows in the result of openPath.
            if (legacy) {
                putFile(path, legacyContainer(false, {{"fine", textLikeBytes(10, 1)}, {name, textLikeBytes(10, 2)}}));
            } else {
                BlockTable table;
                table.blocks.push_back({20, 20, 0});
                Directory directory;
                // The first entry is valid and both have the same valid range, so the name alone
                // causes the refusal. One bad name drops the whole directory, not just its own
                // entry.
                for (const char* entryName : {"fine", name}) {
                    DirectoryEntry& entry = directory.emplace_back();
                    entry.offset = 0;
                    entry.size = 10;
                    entry.name = entryName;
                }
                putFile(path, currentContainer(table, directory, randomBytes(20, 1)));
            }
            ReaderRef reader;
            EXPECT_EQ(reader->openPath(path.c_str(), 0), kParseUnsupported) << name << (legacy ? " (legacy)" : "");
            EXPECT_TRUE(capture.contains("outside the container")) << name;
            EXPECT_TRUE(reader->directory().empty()) << name;
        }
    }
}

TEST_F(BlockCompressedReaderTest, EntriesPastTheContentAreReportedAndLeftOut) {
    BlockTable table;
    table.blocks.push_back({100, 100, 0});
    Directory directory;
    // The content has 100 bytes. 0 + 100 just fits and 50 + 51 ends one byte past it. The third
    // sum overflows 64 bits and comes to 0x10, which would look like a valid end if it were not
    // checked. An empty entry at 100 is allowed.
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, 100}, {50, 51}, {0xFFFFFFFFFFFFFFF0ull, 0x20}, {100, 0}};
    const char* names[] = {"fits", "past", "wraps", "at end"};
    for (size_t i = 0; i < 4; ++i) {
        DirectoryEntry& entry = directory.emplace_back();
        entry.offset = ranges[i].first;
        entry.size = ranges[i].second;
        entry.name = names[i];
    }
    putFile(path, currentContainer(table, directory, randomBytes(100, 1)));
    engine::test::ReportCapture capture;
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    // Unlike a bad name, a bad range costs only its own entry, and the open succeeds with the
    // others in their order.
    ASSERT_EQ(reader->directory().size(), 2);
    EXPECT_STREQ(reader->directory()[0].name.c_str(), "fits");
    EXPECT_STREQ(reader->directory()[1].name.c_str(), "at end");
    EXPECT_TRUE(capture.contains("'past'"));
    EXPECT_TRUE(capture.contains("'wraps'"));
    reader->releaseFile();
}

TEST_F(BlockCompressedReaderTest, ABlockWhoseStoredBytesEndEarlyGivesWhatItHas) {
    BlockTable table;
    // The table promises 1000 stored bytes, but only 600 follow in the file.
    table.blocks.push_back({1000, 1000, kBlockStreamed});
    Directory directory;
    const std::vector<uint8_t> data = randomBytes(600, 2);
    putFile(path, currentContainer(table, directory, data));
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(path.c_str(), 0), kParseOk);
    bool ok = false;
    // The answer alone does not tell a full read from a short one; a caller has to compare the
    // count it gets with the size it asked for.
    EXPECT_EQ(readAll(reader.reader, 0, 1000, &ok), data);
    EXPECT_TRUE(ok) << "the reader answers true with the bytes gathered";
    reader->releaseFile();
}

// A memory backend whose reads wait while a test holds the range they start in.
class GatedBackend final : public vfs::MemoryBackend {
public:
    // The prefix is what leads a path such as gatedPath to this backend once it is mounted.
    GatedBackend() : MemoryBackend("::gated::") {}

    // Both ways of reading are gated, so it does not matter which one the reader uses. The wait
    // comes before the base class is entered. Only the start position counts: a read that begins
    // before a held range and runs into it is not stopped.
    bool readAt(vfs::FileHandle& handle, uint64_t position, uint64_t count, void* buffer, uint64_t* done) override {
        waitWhileHeld(position);
        return MemoryBackend::readAt(handle, position, count, buffer, done);
    }
    bool read(vfs::FileHandle& handle, uint64_t count, void* buffer, uint64_t* done) override {
        // A plain read carries no position, so the handle's current one is compared with the held
        // ranges.
        waitWhileHeld(MemoryBackend::tell(handle));
        return MemoryBackend::read(handle, count, buffer, done);
    }

    // Holds the range from `from` up to but not including `to`; a range of one byte is enough to
    // stop a read that starts there.
    void hold(uint64_t from, uint64_t to) {
        std::lock_guard<std::mutex> lock(mutex_);
        holds_.push_back({from, to});
    }
    void letGo(uint64_t from) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ranges are identified by their start alone, so each one that begins at `from` is
        // dropped.
        std::erase_if(holds_, [&](const auto& range) { return range.first == from; });
        changed_.notify_all();
    }
    // Blocks until at least `count` reads stand at the gate at the same time. Reads that have
    // already gone through no longer count.
    void waitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }

private:
    void waitWhileHeld(uint64_t position) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!held(position)) return;
        ++waiting_;
        // Wakes waitForWaiting. Readers at the gate and the test share one condition variable, so
        // notify_all is needed: notify_one could wake the wrong side.
        changed_.notify_all();
        // Checks the position again after each wake-up, since letGo may have opened another range.
        changed_.wait(lock, [&] { return !held(position); });
        --waiting_;
    }
    // Must be called with mutex_ locked.
    bool held(uint64_t position) const {
        for (const auto& range : holds_) {
            if (position >= range.first && position < range.second) return true;
        }
        return false;
    }

    // Guards holds_ and waiting_, which the test's thread and the reading threads share.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<uint64_t, uint64_t>> holds_;
    int waiting_ = 0;
};

class ReaderConcurrencyTest : public BlockCompressedReaderTest {
protected:
    void SetUp() override {
        BlockCompressedReaderTest::SetUp();
        // The base fixture has to be set up first because it provides the file system; TearDown
        // unmounts in the opposite order.
        fileSystem->mount(&gated);
    }
    void TearDown() override {
        fileSystem->unmount(&gated);
        BlockCompressedReaderTest::TearDown();
    }

    // Writes a container of `blocks` LZ4 blocks of 65536 bytes into the gated backend.
    std::vector<uint8_t> gatedContainer(int blocks) {
        // The container is built at the ordinary path and its finished bytes are copied over, so
        // the gated file appears in one step. The content is an exact multiple of 65536, so block
        // i starts at content offset 65536 * i.
        std::vector<uint8_t> content = writeContainer(path, {{"all", textLikeBytes(65536u * blocks, 3)}},
                                                      kCompressionLz4, 65536, true);
        putFileIn(gatedPath, fileBytes(path));
        return content;
    }
    void putFileIn(const std::string& target, const std::vector<uint8_t>& bytes) { putFile(target, bytes); }

    // The file position of block i's stored bytes.
    static uint64_t blockPosition(BlockCompressedReader* reader, int32_t block) {
        // Blocks lie one after another from the data offset, so the stored sizes of the earlier
        // blocks lead to this one. Holds only for a container opened at base offset 0.
        uint64_t at = dataOffset(reader->header());
        for (int32_t i = 0; i < block; ++i) at += reader->blockTable().blocks[i].storedSize;
        return at;
    }

    // Polls, because the reader gives no signal when its slots change. There is no time limit: a
    // state that never comes leaves the test waiting.
    static void waitUntil(const std::function<bool()>& done) {
        while (!done()) std::this_thread::yield();
    }

    GatedBackend gated;
    std::string gatedPath = "::gated::/c.container";
};

TEST_F(ReaderConcurrencyTest, TwoReadersOfOneBlockDecodeItOnce) {
    const std::vector<uint8_t> content = gatedContainer(2);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(gatedPath.c_str(), 0), kParseOk);
    const uint64_t at = blockPosition(reader.reader, 0);
    // Must be set before the first thread starts, or that read could pass the gate. The open has
    // already read the metadata and does not meet it.
    gated.hold(at, at + 1);
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    std::thread one([&] { first = readAll(reader.reader, 0, 1000); });
    // Makes sure the first thread has taken the slot and is inside the file read before the second
    // one starts.
    gated.waitForWaiting(1);
    std::thread two([&] { second = readAll(reader.reader, 500, 1000); });
    DynamicArray<BlockCompressedReader::SlotView> slots;
    // Two users of the one slot show that the second thread has joined the block still being
    // loaded. Opening the gate earlier could let it arrive after the load, which would not test
    // the sharing.
    waitUntil([&] {
        reader->describeSlots(&slots);
        return slots.size() == 1 && slots[0].useCount == 2;
    });
    gated.letGo(at);
    one.join();
    two.join();
    EXPECT_EQ(first, slice(content, 0, 1000));
    EXPECT_EQ(second, slice(content, 500, 1000));
    EXPECT_EQ(reader->storedBytesRead(), reader->blockTable().blocks[0].storedSize) << "decoded once";
    reader->describeSlots(&slots);
    EXPECT_EQ(slots.size(), 1);
    reader->releaseFile();
}

TEST_F(ReaderConcurrencyTest, BusySlotsMakeANewOneAndTheFirstFreedIsReusedNext) {
    const std::vector<uint8_t> content = gatedContainer(5);
    ReaderRef reader;
    ASSERT_EQ(reader->openPath(gatedPath.c_str(), 0), kParseOk);
    // Every block's stored bytes wait at the gate. One positioned read at a time
    // holds the file, so the first reader waits inside the read and the others
    // wait for the file with their slots taken.
    for (int32_t block = 0; block < 5; ++block) {
        const uint64_t at = blockPosition(reader.reader, block);
        gated.hold(at, at + 1);
    }
    // Given its full size up front: each thread writes its own element, and the vector must not
    // move while they run.
    std::vector<std::vector<uint8_t>> results(5);
    std::vector<std::thread> threads;
    auto start = [&](int32_t block) {
        // `block` is captured by value because the thread runs on after the call to start has
        // returned.
        threads.emplace_back([&, block] { results[block] = readAll(reader.reader, 65536u * block + 10, 100); });
    };
    DynamicArray<BlockCompressedReader::SlotView> slots;
    // Fills the shared `slots` as a side effect, and the checks after a successful wait read that
    // last state.
    auto slotsAre = [&](int32_t count, int32_t busy) {
        reader->describeSlots(&slots);
        int32_t busyCount = 0;
        for (const auto& slot : slots) busyCount += slot.busy;
        return slots.size() == count && busyCount == busy;
    };
    start(0);
    // Puts the thread for block 0 inside the read before the others start, so that block 0 takes
    // the first slot.
    gated.waitForWaiting(1);
    start(1);
    start(2);
    waitUntil([&] { return slotsAre(3, 3); });
    // Started only once three slots are busy, so block 3 can neither reuse one nor come earlier in
    // the list.
    start(3);
    waitUntil([&] { return slotsAre(4, 4); });
    EXPECT_EQ(slots[3].block, 3) << "three busy slots: the fourth block gets a fourth";

    // Opens the gate for block 0 alone. Its thread finishes and frees slot 0, while the other
    // three slots stay busy.
    gated.letGo(blockPosition(reader.reader, 0));
    threads[0].join();
    // Thread 0 has left the gate, so a count of 1 now means that the next thread got the file and
    // waits at its own block.
    gated.waitForWaiting(1);
    start(4);
    // Waits for block 4 to appear in slot 0 while its bytes are still held, so the reuse is seen
    // before any other slot can become free.
    waitUntil([&] {
        reader->describeSlots(&slots);
        return slots.size() == 4 && slots[0].block == 4;
    });
    EXPECT_EQ(slots.size(), 4) << "the first freed slot is reused, no new one is made";
    // All remaining gates open before the first join, because the threads wait for one another's
    // turn at the file.
    for (int32_t block = 1; block < 5; ++block) gated.letGo(blockPosition(reader.reader, block));
    for (size_t i = 1; i < threads.size(); ++i) threads[i].join();
    for (int32_t block = 0; block < 5; ++block) {
        EXPECT_EQ(results[block], slice(content, 65536u * block + 10, 100)) << block;
    }
    reader->releaseFile();
}

TEST_F(ReaderConcurrencyTest, ManyThreadsReadRandomRanges) {
    const std::vector<TestFile> files = sampleFiles();
    struct Layout {
        CompressionMethod method;
        bool streamed;
        bool onDisk;
    };
    // On disk the native file takes the positioned reads from every thread at
    // once; in memory they take turns.
    const std::string diskPath = (std::filesystem::temp_directory_path() /
                                  ("engine_reader_threads_" + std::to_string(::getpid()) + ".container"))
                                     .string();
    const Layout layouts[] = {{kCompressionLz4, false, false},
                              {kCompressionNone, true, false},
                              {kCompressionLz4, false, true},
                              {kCompressionNone, false, true},
                              {kCompressionNone, true, true}};
    for (const Layout layout : layouts) {
        const std::vector<uint8_t> content = writeContainer(path, files, layout.method, 32768, true, layout.streamed);
        if (layout.onDisk) {
            const std::vector<uint8_t> bytes = fileBytes(path);
            // The stream is a temporary, closed at the end of this statement, so the bytes are on
            // disk before the file is opened.
            std::ofstream(diskPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
        }
        ReaderRef reader;
        ASSERT_EQ(reader->openPath((layout.onDisk ? diskPath : path).c_str(), 0), kParseOk);
        std::atomic<int> mismatches{0};
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                // Each thread takes a hold of its own and gives it back at the end, while the hold
                // from openPath keeps the file open throughout. A failed ASSERT here ends only
                // this thread's function.
                ASSERT_TRUE(reader->acquireFile());
                // Seeded with the thread's number, so each run reads the same ranges and only the
                // interleaving varies.
                std::mt19937 random(t);
                for (int i = 0; i < 150; ++i) {
                    const uint64_t offset = random() % content.size();
                    // At least 1 byte and never past the end, as slice requires. At the last byte
                    // the minimum is 1, the remainder is 0 and the size is 1.
                    const uint64_t size = 1 + random() % std::min<uint64_t>(70000, content.size() - offset);
                    if (readAll(reader.reader, offset, size) != slice(content, offset, size)) ++mismatches;
                }
                reader->releaseFile();
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches.load(), 0) << layout.method << layout.streamed << layout.onDisk;
        // After the threads, a read in order still continues where the last one ended.
        EXPECT_EQ(readAll(reader.reader, 100, 5000), slice(content, 100, 5000));
        // Begins at 5100, exactly where the read of 5000 bytes from 100 ended.
        EXPECT_EQ(readAll(reader.reader, 5100, 5000), slice(content, 5100, 5000));
        reader->releaseFile();
    }
    // The disk layouts write this one path in turn, so it is removed once, after the last reader
    // has let go of it.
    std::filesystem::remove(diskPath);
}

}  // namespace
}  // namespace engine::containers::test
