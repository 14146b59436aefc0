/*
 * Checks GIFileStream, which reads and writes a VfsFile through a window of one 4096-byte page.
 * The read test runs tables of seek and read steps and compares the bytes, the position, the ok
 * flag and the number and size of reads that reached the file. The write tests send bytes through
 * the window and read them back, once through a second file and once through the same stream. The
 * file's content is computed from the offset, so expected bytes need no stored copy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gi/GITestFolder.h"
#include "gi/data/GIFileStream.h"

namespace engine::gi {
namespace {

// Offset 0 gives 7 and offset 1 gives 38. The factor is odd, so 256 neighbouring offsets give 256
// different values, and a read shifted by less than that shows up.
uint8_t patternByte(uint64_t offset) { return static_cast<uint8_t>(offset * 31u + 7u); }

class GIFileStreamTest : public test::GIFolderTest {
protected:
    void SetUp() override {
        // The base creates the root folder and the file system that writeBytes and openPath need.
        test::GIFolderTest::SetUp();
        std::string bytes(kFileSize, '\0');
        for (uint64_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>(patternByte(i));
        writeBytes("stream.bin", bytes);
        opened = std::make_unique<vfs::VfsFile>();
        ASSERT_TRUE(opened->openPath(path("stream.bin").c_str(), vfs::kFileModeRead, 3));
    }
    void TearDown() override {
        opened.reset();  // before the file system goes
        test::GIFolderTest::TearDown();
    }
    // Two whole pages and 1808 bytes of a third, so page changes and a short read at the end can
    // both be tested.
    static constexpr uint64_t kFileSize = 10000;
    std::unique_ptr<vfs::VfsFile> opened;
};

TEST_F(GIFileStreamTest, ReadsThroughThePageWindow) {
    // fileReads and lastFileRead describe the stream after the step and not the step's own share,
    // so a step served from the window repeats the numbers of the step before it.
    struct Step {
        uint64_t seekTo;  // UINT64_MAX: no seek
        size_t elementSize;
        size_t count;
        size_t expectRead;
        uint32_t fileReads;     // after the step, in total
        uint64_t lastFileRead;  // bytes the last file read asked for
        bool ok;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    constexpr uint64_t none = UINT64_MAX;
    const Case cases[] = {
        {"two small reads share one page", {{0, 4, 1, 1, 1, 4096, true}, {none, 4, 1, 1, 1, 4096, true}}},
        {"a read crossing the page end bypasses the window", {{4094, 4, 1, 1, 1, 4, true}}},
        {"a read larger than a page goes straight to the file", {{10, 1, 5000, 5000, 1, 5000, true}}},
        {"a whole page at a page start goes straight to the file",
         {{4096, 4096, 1, 1, 1, 4096, true}, {4100, 4, 1, 1, 2, 4096, true}}},
        {"the next page refills the window",
         {{4000, 8, 1, 1, 1, 4096, true}, {4096, 4, 2, 2, 2, 4096, true}, {4100, 4, 1, 1, 2, 4096, true}}},
        {"a seek past the end succeeds and the next read fails",
         {{20000, 4, 1, 0, 2, 4, false}}},
        {"a count of 0 reads nothing and keeps the flag", {{0, 4, 0, 0, 0, 0, true}, {50, 0, 4, 0, 0, 0, true}}},
        {"a short read at the end delivers what exists and clears the flag", {{9996, 1, 8, 4, 2, 8, false}}},
        {"a failed read keeps its flag cleared through a count of 0",
         {{20000, 4, 1, 0, 2, 4, false}, {0, 4, 0, 0, 2, 4, false}, {0, 4, 1, 1, 3, 4096, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One stream serves all steps of a case, so window, counters and flag carry over. In the
        // refill case, 8 bytes at 4000 load the first page, the read at 4096 loads the second, and
        // the read at 4100 is served from it, leaving the count at 2.
        GIFileStream stream(*opened, "stream.bin");
        EXPECT_EQ(stream.size(), kFileSize);
        for (const Step& step : c.steps) {
            if (step.seekTo != none) {
                EXPECT_TRUE(stream.seek(step.seekTo));
            }
            uint64_t at = stream.tell();
            // The extra byte keeps the buffer from being empty when the size or the count is 0.
            std::vector<uint8_t> buffer(step.elementSize * step.count + 1, 0xEE);
            EXPECT_EQ(stream.read(buffer.data(), step.elementSize, step.count), step.expectRead);
            EXPECT_EQ(stream.fileReadCount(), step.fileReads);
            EXPECT_EQ(stream.lastFileReadSize(), step.lastFileRead);
            EXPECT_EQ(stream.isOk(), step.ok);
            size_t delivered = step.expectRead * step.elementSize;
            for (size_t i = 0; i < delivered; ++i) ASSERT_EQ(buffer[i], patternByte(at + i)) << i;
            bool whole = step.expectRead == step.count;
            // A read that falls short leaves the position where it began: 4 of 8 bytes arrive at
            // 9996 and tell() still gives 9996.
            EXPECT_EQ(stream.tell(), whole ? at + delivered : at);
        }
    }
}

TEST_F(GIFileStreamTest, WritesGoThroughTheWindowAndFlushOnce) {
    vfs::VfsFile out;
    ASSERT_TRUE(out.openPath(path("out.bin").c_str(), vfs::kFileModeWrite, 3));
    GIFileStream stream(out, "out.bin");
    std::vector<uint8_t> bytes(6000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternByte(i);
    EXPECT_EQ(stream.write(bytes.data(), 4, 2), 2u);
    EXPECT_EQ(stream.write(bytes.data() + 8, 1, 100), 100u);
    // The two small writes left 108 bytes in the window, and 108 + 5892 = 6000 runs past the
    // 4096-byte page.
    EXPECT_EQ(stream.write(bytes.data() + 108, 1, 5892), 5892u);  // beyond the page: flushed, then direct
    EXPECT_TRUE(stream.flush());
    EXPECT_TRUE(stream.isOk());
    // Closed before the same path is opened again for reading.
    out.close();
    vfs::VfsFile back;
    ASSERT_TRUE(back.openPath(path("out.bin").c_str(), vfs::kFileModeRead, 3));
    ASSERT_EQ(back.getSize(), 6000u);
    GIFileStream reader(back, "out.bin");
    std::vector<uint8_t> read(6000);
    EXPECT_EQ(reader.read(read.data(), 1, read.size()), read.size());
    EXPECT_EQ(read, bytes);
}

// The 4 bytes are still in the window when the read at 5000 needs it for the page from 4096, so
// they must reach the file first. Reading offset 0 again then loads them from the file; were they
// dropped, the old pattern would come back.
TEST_F(GIFileStreamTest, AReadAfterAWriteKeepsTheWrittenBytes) {
    vfs::VfsFile both;
    ASSERT_TRUE(both.openPath(path("stream.bin").c_str(), vfs::kFileModeReadWrite, 3));
    GIFileStream stream(both, "stream.bin");
    const uint8_t written[4] = {1, 2, 3, 4};
    EXPECT_EQ(stream.write(written, 1, 4), 4u);
    ASSERT_TRUE(stream.seek(5000));  // another page: the window is replaced
    uint8_t other[4];
    EXPECT_EQ(stream.read(other, 1, 4), 4u);
    EXPECT_EQ(other[0], patternByte(5000));
    ASSERT_TRUE(stream.seek(0));
    uint8_t back[4];
    EXPECT_EQ(stream.read(back, 1, 4), 4u);
    EXPECT_EQ(std::memcmp(back, written, 4), 0);
    EXPECT_TRUE(stream.flush());  // nothing left to write
    EXPECT_TRUE(stream.isOk());
}

}  // namespace
}  // namespace engine::gi
