/*
 * Checks VfsFile's open, close, transfer and seek rules against a recording memory backend mounted
 * under "rec:", with the seek rules repeated on a disk file. The recorder's counters show which
 * calls reached the backend, and its fail flags force errors. Where the destructor's close
 * matters, the file sits in an inner block and the counters are read after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "VfsTestSupport.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {
namespace {

using test::RecordingBackend;

using VfsFileTest = test::RecordingFileSystemTest;

TEST_F(VfsFileTest, AFailedOpenStillClosesInTheDestructor) {
    recorder.fail = test::kFailOpen;
    {
        VfsFile file;
        EXPECT_FALSE(file.openPath("rec:/missing", kFileModeRead, 0));
        EXPECT_EQ(file.openMark, 1);
        // The failed open does not close by itself; the mark it leaves makes the destructor do so.
        EXPECT_EQ(recorder.closes, 0);
    }
    EXPECT_EQ(recorder.closes, 1);
}

TEST_F(VfsFileTest, ASecondCloseTouchesNoData) {
    recorder.putFile("rec:/f", "abc");
    {
        VfsFile file;
        ASSERT_TRUE(file.openPath("rec:/f", kFileModeRead, 0));
        EXPECT_TRUE(file.close());
        EXPECT_EQ(file.openMark, 1) << "the mark stays";
        EXPECT_EQ(recorder.closesWithStream, 1);
    }
    // Both closes reach the backend, the explicit one and the destructor's, but only the first
    // still finds an open stream.
    EXPECT_EQ(recorder.closes, 2);
    EXPECT_EQ(recorder.closesWithStream, 1) << "the destructor's close found nothing open";
    EXPECT_EQ(recorder.fileText("rec:/f"), "abc");
    VfsFile never;
    EXPECT_TRUE(never.close()) << "a file never opened closes as a success";
}

TEST_F(VfsFileTest, WriteAllFailsOnAShortWrite) {
    VfsFile file;
    ASSERT_TRUE(file.openPath("rec:/out", kFileModeWrite, 0));
    EXPECT_TRUE(file.writeAll(3, "abc"));
    // The recorder now passes on one byte of any longer write and reports success. writeAll turns
    // that into a failure, while plain write returns true with done at 1.
    recorder.fail = test::kShortWrite;
    EXPECT_FALSE(file.writeAll(3, "def"));
    uint64_t done = 0;
    EXPECT_TRUE(file.write(3, "ghi", &done)) << "the write itself ran";
    EXPECT_EQ(done, 1u);
}

TEST_F(VfsFileTest, WithoutAFileBackendDataOperationsFail) {
    VfsFile file;
    // Starts at 5 to show that the failed read itself resets it.
    uint64_t done = 5;
    char byte = 0;
    EXPECT_FALSE(file.read(1, &byte, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(file.writeAll(1, "x"));
    EXPECT_FALSE(file.seek(0, kSeekStart));
    EXPECT_FALSE(file.setSize(1));
    EXPECT_EQ(file.tell(), 0u);
    EXPECT_EQ(file.getSize(), 0u);
}

// The same seek and read rules over a memory file and a file on disk.
class SeekTest : public VfsFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SeekTest, OriginsAndPositionsAfterReads) {
    // Declared before the file, so the file is closed before the folder is removed.
    test::TemporaryFolder folder;
    const std::string path = GetParam() ? folder.file("seek.bin") : std::string("rec:/seek.bin");
    ASSERT_TRUE(test::writeWholeFile(path.c_str(), "0123456789"));
    VfsFile file;
    ASSERT_TRUE(file.openPath(path.c_str(), kFileModeReadWrite, 0));
    struct Case {
        uint64_t offset;
        uint32_t origin;
        uint64_t expected;
    };
    // The order matters, because kSeekCurrent starts from the row before it: 6 + 2 = 8. From the
    // end, 10 - 3 = 7.
    const Case cases[] = {
        {4, kSeekStart, 4}, {6, kSeekStartAlias, 6}, {2, kSeekCurrent, 8}, {3, kSeekFromEnd, 7},
        {0, kSeekFromEnd, 10}, {10, kSeekStart, 10},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(file.seek(c.offset, c.origin)) << c.offset << "/" << c.origin;
        EXPECT_EQ(file.tell(), c.expected) << c.offset << "/" << c.origin;
    }
    char buffer[4] = {};
    uint64_t done = 0;
    ASSERT_TRUE(file.readAt(2, 3, buffer, &done));
    EXPECT_EQ(std::string(buffer, done), "234");
    EXPECT_EQ(file.tell(), 5u) << "readAt leaves the position at position + done";
    ASSERT_TRUE(file.read(2, buffer, &done));
    EXPECT_EQ(std::string(buffer, done), "56") << "read continues after readAt";
    ASSERT_TRUE(file.writeAt(8, 2, "xy", &done));
    EXPECT_EQ(file.tell(), 10u);
    // The cut keeps bytes 0 to 3, so the "xy" written at 8 is gone from the final text.
    EXPECT_TRUE(file.setSize(4));
    EXPECT_EQ(file.getSize(), 4u);
    // Closed first because the check below opens the same path again.
    ASSERT_TRUE(file.close());
    EXPECT_EQ(test::readWholeFile(path.c_str()), "0123");
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, SeekTest, ::testing::Values(false, true));

}  // namespace
}  // namespace engine::vfs
