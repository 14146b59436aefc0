/*
 * Checks the stream that presents one container entry as a file with its own start, size and
 * position. Seeks and reads are tested against the entry's bounds, then the stream's hold on its
 * reader, then a container whose data ends too early. A position equal to the size can be reached
 * by reading but not by seeking.
 */
#include <gtest/gtest.h>

#include "ArchiveTestSupport.h"
#include "files/archives/ArchiveEntryStream.h"
#include "support/ReportCapture.h"

namespace engine::archives::test {
namespace {

using containers::BlockCompressedReader;
using containers::DirectoryEntry;

class ArchiveEntryStreamTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        // Two entries in one container: a read that ran past the 10 bytes of head would not stop
        // at the end of the content, as tail is there too.
        writeArchive(memoryPath("a"), {{"head", "0123456789"}, {"tail", "abcdefghijklmnopqrstuvwxyz"}});
        reader = openReader(memoryPath("a"));
    }
    void TearDown() override {
        // A test that has given up its reference sets the pointer to null, so it is not released
        // twice.
        if (reader) reader->release();
        ArchiveTest::TearDown();
    }
    const DirectoryEntry& entry(int32_t index) { return reader->directory()[index]; }

    BlockCompressedReader* reader = nullptr;
};

TEST_F(ArchiveEntryStreamTest, SeeksStayInsideTheEntry) {
    ArchiveEntryStream stream(reader, entry(1));
    EXPECT_EQ(stream.getSize(), 26u);
    EXPECT_FALSE(stream.seek(26, vfs::kSeekStart)) << "a seek to exactly the size fails";
    EXPECT_EQ(stream.tell(), 0u);
    // 25 is the last position a seek accepts in an entry of 26 bytes, and one byte is left to read
    // there.
    ASSERT_TRUE(stream.seek(25, vfs::kSeekStart));
    char byte = 0;
    uint64_t done = 0;
    ASSERT_TRUE(stream.read(1, &byte, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(byte, 'z');
    struct Case {
        uint64_t from;
        uint64_t offset;
        uint32_t origin;
        bool ok;
        uint64_t position;
    };
    // Seeks from the end subtract the offset: 26 - 1 = 25 and 26 - 26 = 0, while offset 0 lands on
    // 26 and is refused, and 27 would fall before the start. From position 10, 16 more is also 26,
    // so the seek fails and the position stays at 10. The unknown origin 9 counts from the start.
    const Case cases[] = {
        {0, 3, vfs::kSeekStartAlias, true, 3}, {10, 5, vfs::kSeekCurrent, true, 15}, {10, 16, vfs::kSeekCurrent, false, 10},
        {0, 1, vfs::kSeekFromEnd, true, 25},   {0, 26, vfs::kSeekFromEnd, true, 0},  {0, 0, vfs::kSeekFromEnd, false, 0},
        {0, 27, vfs::kSeekFromEnd, false, 0},  {0, 7, 9, true, 7},
    };
    for (const Case& c : cases) {
        // Every case starts from a known position, so a refused seek can be seen to leave it
        // unchanged.
        ASSERT_TRUE(stream.seek(c.from, vfs::kSeekStart));
        EXPECT_EQ(stream.seek(c.offset, c.origin), c.ok) << c.offset << "/" << c.origin;
        EXPECT_EQ(stream.tell(), c.position) << c.offset << "/" << c.origin;
    }
}

TEST_F(ArchiveEntryStreamTest, ReadsAreCutAtTheEntryAndPlaceThePosition) {
    ArchiveEntryStream stream(reader, entry(0));
    char bytes[32] = {};
    uint64_t done = 0;
    // From offset 4 only 10 - 4 = 6 of the 100 bytes asked for belong to the entry. The position
    // ends at 4 + 6 = 10.
    ASSERT_TRUE(stream.readAt(4, 100, bytes, &done));
    EXPECT_EQ(std::string(bytes, done), "456789") << "cut at the entry, not the content";
    EXPECT_EQ(stream.tell(), 10u);
    EXPECT_TRUE(stream.readAt(10, 5, bytes, &done));
    EXPECT_EQ(done, 0u) << "at the end: nothing";
    // Offset 10 equals the size and succeeds with no bytes; 11 lies beyond it and fails. The count
    // is set to 0 both times.
    EXPECT_FALSE(stream.readAt(11, 5, bytes, &done));
    EXPECT_EQ(done, 0u);
}

TEST_F(ArchiveEntryStreamTest, TheStreamKeepsTheReaderAndItsFile) {
    auto* stream = new ArchiveEntryStream(reader, entry(1));
    EXPECT_EQ(reader->referenceCount(), 2);
    // From here the stream's reference alone keeps the reader alive, and the read below still has
    // to work.
    reader->release();
    reader = nullptr;
    char bytes[26];
    uint64_t done = 0;
    EXPECT_TRUE(stream->readAt(0, 26, bytes, &done));
    EXPECT_EQ(std::string(bytes, done), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_TRUE(stream->close());
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->readAt(0, 1, bytes, &done));
    delete stream;
}

TEST_F(ArchiveEntryStreamTest, AnEntryCutShortFailsWithAReport) {
    // One stream block that claims 1000 bytes; the file holds 600 of them.
    containers::BlockTable table;
    table.blocks.push_back({1000, 1000, containers::kBlockStreamed});
    containers::Directory directory;
    DirectoryEntry& whole = directory.emplace_back();
    whole.size = 1000;
    whole.name = "whole";
    DirectoryEntry& early = directory.emplace_back();
    early.offset = 1000;
    early.size = 0;
    early.name = "end";
    DynamicArray<uint8_t> metadata(kMemFiles);
    containers::appendBlockTable(&metadata, table);
    containers::appendDirectory(&metadata, directory);
    containers::ContainerHeader header;
    header.signature = containers::kCurrentSignature;
    header.version = 6;
    header.flags = containers::kHeaderHasDirectory;
    // The metadata is written as it is, without compression, so its stored and unpacked sizes are
    // equal.
    header.metadataStoredSize = header.metadataSize = static_cast<uint32_t>(metadata.size());
    DynamicArray<uint8_t> bytes(kMemFiles);
    containers::appendContainerHeader(&bytes, header);
    containers::appendBytes(&bytes, metadata.data(), static_cast<size_t>(metadata.size()));
    const std::string data(600, 'q');
    containers::appendBytes(&bytes, data.data(), data.size());
    vfs::VfsFile file;
    ASSERT_TRUE(file.openPath(memoryPath("cut").c_str(), vfs::kFileModeWrite, 0));
    ASSERT_TRUE(file.writeAll(static_cast<uint64_t>(bytes.size()), bytes.data()));
    file.close();

    BlockCompressedReader* cut = openReader(memoryPath("cut"));
    ArchiveEntryStream stream(cut, cut->directory()[0]);
    std::string out(1000, '\0');
    uint64_t done = 0;
    // These 600 bytes are all present, so the block's missing tail does not matter to this read.
    ASSERT_TRUE(stream.readAt(0, 600, out.data(), &done));
    EXPECT_EQ(done, 600u);
    engine::test::ReportCapture capture;
    // The directory still gives the entry 1000 bytes, so the request is not cut and runs into the
    // 1000 - 600 = 400 missing ones. No partial count is returned, and the position is the
    // requested offset 0, not the 600 where the earlier read ended.
    EXPECT_FALSE(stream.readAt(0, 1000, out.data(), &done)) << "a cut file never reads as complete";
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_TRUE(capture.contains("ends 400 bytes early"));
    stream.close();
    cut->release();
}

}  // namespace
}  // namespace engine::archives::test
