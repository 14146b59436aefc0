/*
 * Tests copying, moving and list filtering on top of the backends, with a recording memory backend
 * on one side and a disk folder on the other. Inside one backend the work is handed to that
 * backend. Between two, the bytes go through a buffer, and a move then removes its source. The
 * recorder's counters and read sizes reveal which way was taken, and its failure switches force
 * the fallback and error paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VfsTestSupport.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/VfsFile.h"
#include "support/ReportCapture.h"

namespace engine::vfs {
namespace {

using test::RecordingBackend;

// A recording memory backend mounted beside a folder on disk.
class FileOperationsTest : public test::FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        // The base SetUp has to run first, because it provides the file system that is mounted
        // into.
        ASSERT_TRUE(fileSystem->mount(&memory));
    }
    void TearDown() override {
        // Unmounting comes before the base TearDown, while the file system is still there and the
        // backend is still alive.
        fileSystem->unmount(&memory);
        FileSystemTest::TearDown();
    }
    std::string disk(const char* name) const { return folder.file(name); }

    RecordingBackend memory{"mem:"};
    test::TemporaryFolder folder;
};

TEST_F(FileOperationsTest, CopiesAcrossBackendsInBuffersOf64KiB) {
    std::string bytes(100000, '\0');
    // The pattern runs through all 256 byte values, so zeros inside the data must not end the copy
    // early.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    memory.putFile("mem:/big", bytes);
    FileHandle source("mem:/big");
    FileHandle destination(disk("big").c_str());
    ASSERT_TRUE(copyFile(source, destination, 0));
    // 100000 bytes are 65536 plus 34464. The second read comes back short, which ends the copy
    // without a third.
    EXPECT_EQ(memory.readSizes, (std::vector<uint64_t>{65536, 65536})) << "asked twice for a full buffer";
    EXPECT_EQ(std::filesystem::file_size(disk("big")), 100000u);
    EXPECT_EQ(test::readWholeFile(disk("big").c_str()), bytes);

    // The same bytes now go from disk to memory, so the backends have swapped roles.
    FileHandle back("mem:/back");
    ASSERT_TRUE(copyFile(destination, back, 0));
    EXPECT_EQ(memory.fileText("mem:/back"), bytes);
}

TEST_F(FileOperationsTest, EmptyFilesAndFoldersCopy) {
    memory.putFile("mem:/empty", "");
    FileHandle empty("mem:/empty");
    FileHandle emptyOnDisk(disk("empty").c_str());
    // With no bytes to transfer, the destination file must still be created.
    ASSERT_TRUE(copyFile(empty, emptyOnDisk, 0));
    EXPECT_TRUE(std::filesystem::is_regular_file(disk("empty")));
    EXPECT_EQ(std::filesystem::file_size(disk("empty")), 0u);

    memory.putFolder("mem:/tree");
    // This folder stays empty, so it reaches the disk only if folders are created for their own
    // sake.
    memory.putFolder("mem:/tree/sub");
    memory.putFile("mem:/tree/leaf", "leaf");
    FileHandle tree("mem:/tree");
    FileHandle treeOnDisk(disk("tree").c_str());
    ASSERT_TRUE(copyFile(tree, treeOnDisk, 0));
    EXPECT_TRUE(std::filesystem::is_directory(disk("tree/sub")));
    EXPECT_EQ(test::readWholeFile(disk("tree/leaf").c_str()), "leaf");
}

TEST_F(FileOperationsTest, CopyInsideOneBackendAsksTheBackend) {
    memory.putFile("mem:/a", "a");
    FileHandle a("mem:/a");
    FileHandle b("mem:/b");
    ASSERT_TRUE(copyFile(a, b, 0));
    EXPECT_EQ(memory.copies, 1);
    // No read was recorded, so the bytes did not pass through the copy buffer.
    EXPECT_TRUE(memory.readSizes.empty());
}

TEST_F(FileOperationsTest, MoveRenamesInsideABackendAndCopiesAcrossTwo) {
    memory.putFile("mem:/a", "moved");
    FileHandle a("mem:/a");
    FileHandle b("mem:/b");
    ASSERT_TRUE(movePath(a, b, 0));
    EXPECT_EQ(memory.moves, 1);
    EXPECT_TRUE(memory.readSizes.empty()) << "renamed, not copied";
    EXPECT_FALSE(a.exists());

    FileHandle onDisk(disk("b").c_str());
    // The file is copied to disk and then removed from memory, leaving the rename count at 1.
    ASSERT_TRUE(movePath(b, onDisk, 0));
    EXPECT_EQ(memory.moves, 1) << "no rename across backends";
    EXPECT_FALSE(b.exists());
    EXPECT_EQ(test::readWholeFile(disk("b").c_str()), "moved");

    memory.fail = test::kNoMove;
    memory.putFile("mem:/c", "fallback");
    FileHandle c("mem:/c");
    FileHandle d("mem:/d");
    ASSERT_TRUE(movePath(c, d, 0)) << "an unprovided rename falls back to copying";
    EXPECT_EQ(memory.fileText("mem:/d"), "fallback");
    EXPECT_FALSE(c.exists());

    // Here the rename is provided but fails. Copying is not tried, and the source stays where it
    // was.
    memory.fail = test::kFailMove;
    FileHandle e("mem:/e");
    EXPECT_FALSE(movePath(d, e, 0)) << "a failed rename is final";
    EXPECT_TRUE(d.exists());
}

TEST_F(FileOperationsTest, MoveWithBackupKeepsTheOldDestinationUntilItSucceeds) {
    ASSERT_TRUE(test::writeWholeFile(disk("target").c_str(), "old"));
    memory.putFile("mem:/new", "new");
    FileHandle source("mem:/new");
    FileHandle target(disk("target").c_str());
    // Failing the read breaks the move partway through, after the source has been found.
    memory.fail = test::kFailRead;
    {
        ::engine::test::ReportCapture capture;
        EXPECT_FALSE(movePath(source, target, kMoveKeepBackup));
    }
    EXPECT_EQ(test::readWholeFile(disk("target").c_str()), "old");
    // The backup name must be gone after a failure as well as after a success.
    EXPECT_FALSE(std::filesystem::exists(disk("target~bak")));
    EXPECT_TRUE(source.exists());

    memory.fail = 0;
    // The same two handles are used again, so the failed attempt must have left them usable.
    ASSERT_TRUE(movePath(source, target, kMoveKeepBackup));
    EXPECT_EQ(test::readWholeFile(disk("target").c_str()), "new");
    EXPECT_FALSE(std::filesystem::exists(disk("target~bak")));
    EXPECT_FALSE(source.exists());
}

TEST_F(FileOperationsTest, MovingAFolderAcrossBackendsRemovesTheSource) {
    memory.putFolder("mem:/tree");
    // The folder has content, so removing the source must take the leaf along with it.
    memory.putFile("mem:/tree/leaf", "leaf");
    FileHandle tree("mem:/tree");
    FileHandle onDisk(disk("tree").c_str());
    ASSERT_TRUE(movePath(tree, onDisk, 0));
    EXPECT_FALSE(tree.exists());
    EXPECT_EQ(test::readWholeFile(disk("tree/leaf").c_str()), "leaf");
}

TEST(FileListFilterTest, DropsWhatEachFlagNames) {
    struct Case {
        const char* name;
        bool folder;
        uint8_t attribute;
        uint32_t filter;
        bool dropped;
    };
    // The attribute filters apply to either files or folders, and a row with the other kind shows
    // it passing. The hidden filter drops both kinds, the temporary one only files. Upper-case
    // "THUMBS.DB" and "archive.TMP" show that case is ignored, and "tmp" shows that the extension
    // needs its dot.
    const Case cases[] = {
        {"f", false, 0, 0, false},
        {"f", false, 1, kFilterFilesWithAttribute, true},
        {"f", false, 0, kFilterFilesWithAttribute, false},
        {"f", false, 0, kFilterFilesWithoutAttribute, true},
        {"d", true, 1, kFilterFilesWithAttribute, false},
        {"d", true, 1, kFilterFoldersWithAttribute, true},
        {"d", true, 0, kFilterFoldersWithoutAttribute, true},
        {"f", false, 0, kFilterFoldersWithoutAttribute, false},
        {".hidden", false, 0, kFilterHiddenNames, true},
        {".hidden", true, 0, kFilterHiddenNames, true},
        {"THUMBS.DB", false, 0, kFilterHiddenNames, true},
        {"notes~", false, 0, kFilterHiddenNames, true},
        {"plain", false, 0, kFilterHiddenNames, false},
        {"archive.TMP", false, 0, kFilterTemporaryFiles, true},
        {"archive.tmp", true, 0, kFilterTemporaryFiles, false},
        {"tmp", false, 0, kFilterTemporaryFiles, false},
    };
    for (const Case& c : cases) {
        // A new list for each row lets the size be checked as exactly 0 or 1.
        FileList entries(kMemSmallArray);
        // The leading folder shows that the filter judges the last part of the path:
        // "folder/.hidden" counts as hidden.
        const std::string path = std::string("folder/") + c.name;
        // The result is null when the entry is filtered out, and nothing is added to the list
        // then.
        FileListEntry* kept = appendListEntry(&entries, path.c_str(), c.folder, 5, 0, c.attribute, c.filter);
        EXPECT_EQ(kept == nullptr, c.dropped) << c.name << " filter " << c.filter;
        EXPECT_EQ(entries.size(), c.dropped ? 0 : 1) << c.name;
    }
}

TEST(FileListEntryTest, RecordLayout) {
    // 1040 is the longest path of 1039 characters plus its terminating zero. Changing that limit
    // moves the fields behind it.
    EXPECT_EQ(offsetof(FileListEntry, nativeArea), 1040u);
    EXPECT_EQ(offsetof(FileListEntry, time), 1072u);
    EXPECT_EQ(offsetof(FileListEntry, isDirectory), 1080u);
    EXPECT_EQ(offsetof(FileListEntry, attributeB), 1082u);
}

}  // namespace
}  // namespace engine::vfs
