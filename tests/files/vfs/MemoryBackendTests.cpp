/*
 * Checks the memory backend mostly through the path-based calls that also serve disk files, on
 * paths below kMemoryBackendRoot. The fixture acquires the backend before each test and releases
 * it afterwards, since those paths lead to it only while it is mounted. The tests cover name
 * normalisation, copies, the single-writer rule, folder moves and removals, and refusals that have
 * to reach the caller. Some call copy and move on the backend itself, to see its own answer
 * without the path layer in between.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "VfsTestSupport.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/VfsFile.h"
#include "support/ReportCapture.h"

namespace engine::vfs {
namespace {

// The file system's own memory backend, acquired for each test.
class MemoryBackendTest : public test::FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        memory = fileSystem->acquireMemoryBackend();
    }
    // Runs in the reverse order of SetUp: the backend is given back while fileSystem is still
    // usable, and only then does the base fixture clean up.
    void TearDown() override {
        fileSystem->releaseMemoryBackend();
        FileSystemTest::TearDown();
    }

    static std::string at(const char* path) { return std::string(kMemoryBackendRoot) + "/" + path; }
    bool write(const char* path, const std::string& bytes) { return test::writeWholeFile(at(path).c_str(), bytes); }
    std::string read(const char* path) { return test::readWholeFile(at(path).c_str()); }
    bool makeFolder(const char* path) { return FileHandle(at(path).c_str()).createDirectory(); }
    // Takes a full path, unlike the helpers above, which add the root themselves. Folders get a
    // trailing '/' so that an expected set also states the kind of each entry, and a set makes the
    // order of the listing irrelevant. A failed enumeration fails the test, so a missing folder
    // has to be checked without this helper.
    std::set<std::string> list(const char* path, bool recursive, uint32_t filter = 0) {
        FileList entries(kMemSmallArray);
        EXPECT_TRUE(enumeratePath(path, &entries, recursive, filter)) << path;
        std::set<std::string> names;
        for (const FileListEntry& entry : entries) names.insert(std::string(entry.path) + (entry.isDirectory ? "/" : ""));
        return names;
    }

    MemoryBackend* memory = nullptr;
};

TEST_F(MemoryBackendTest, KeysAreSmallLettersAndListingsKeepTheWrittenName) {
    ASSERT_TRUE(makeFolder("Docs"));
    ASSERT_TRUE(write("Docs/ReadMe.TXT", "text"));
    EXPECT_EQ(read("docs/readme.txt"), "text");
    // The string searched for has a doubled '/', other letter case and a trailing backslash, yet
    // must reach the node written as Docs/ReadMe.TXT.
    EXPECT_NE(memory->findNode(at("/DOCS/README.txt\\").c_str()), nullptr) << "separators and case are normalised";
    const std::string root(kMemoryBackendRoot);
    EXPECT_EQ(list(at("docs").c_str(), false), (std::set<std::string>{root + "/Docs/ReadMe.TXT"}));
    // at("") ends in '/' while kMemoryBackendRoot alone does not; both spellings must mean the
    // root.
    EXPECT_EQ(list(at("").c_str(), true), (std::set<std::string>{root + "/Docs/", root + "/Docs/ReadMe.TXT"}))
        << "the root lists its children, never itself";
    EXPECT_EQ(list(kMemoryBackendRoot, false), (std::set<std::string>{root + "/Docs/"}));
    FileList none(kMemSmallArray);
    EXPECT_FALSE(enumeratePath(at("missing").c_str(), &none, false, 0));
}

TEST_F(MemoryBackendTest, ACopySharesBytesUntilEitherSideIsWritten) {
    ASSERT_TRUE(write("a", "original"));
    FileHandle a(at("a").c_str());
    FileHandle b(at("b").c_str());
    ASSERT_TRUE(copyFile(a, b, 0));
    EXPECT_EQ(read("b"), "original");
    // Opening for writing empties the file first. If that emptied bytes still shared with a,
    // "original" would be lost there, so b must get storage of its own before it changes.
    ASSERT_TRUE(write("b", "changed b"));
    EXPECT_EQ(read("a"), "original");
    ASSERT_TRUE(write("a", "changed a"));
    EXPECT_EQ(read("b"), "changed b");
}

TEST_F(MemoryBackendTest, OneWriterAtATime) {
    VfsFile first;
    ASSERT_TRUE(first.openPath(at("f").c_str(), kFileModeWrite, 0));
    // The open call has created the file and marked it as in use. Until close, a reader is turned
    // away just like a second writer.
    EXPECT_TRUE(FileHandle(at("f").c_str()).isInUse());
    VfsFile second;
    EXPECT_FALSE(second.openPath(at("f").c_str(), kFileModeWrite, 0));
    VfsFile reader;
    EXPECT_FALSE(reader.openPath(at("f").c_str(), kFileModeRead, 0));
    ASSERT_TRUE(first.close());
    EXPECT_FALSE(FileHandle(at("f").c_str()).isInUse());
    // Left open at the end on purpose of the check; as a local it is destroyed before TearDown
    // releases the backend.
    VfsFile third;
    EXPECT_TRUE(third.openPath(at("f").c_str(), kFileModeWrite, 0));
}

TEST_F(MemoryBackendTest, CopyAndMoveRefuseANodeOpenForWriting) {
    ASSERT_TRUE(write("src", "bytes"));
    VfsFile writing;
    ASSERT_TRUE(writing.openPath(at("busy").c_str(), kFileModeWrite, 0));
    FileHandle source(at("src").c_str());
    FileHandle busy(at("busy").c_str());
    EXPECT_FALSE(memory->copy(source, busy)) << "copy onto a file open for writing";
    EXPECT_FALSE(memory->move(source, busy));
    // The rule covers the source too: a file still being written cannot be copied from.
    EXPECT_FALSE(memory->copy(busy, source));
    ASSERT_TRUE(writing.close());
    // The refused calls must leave the node of busy in place, because the writer's close has to
    // find that same node to end its open state.
    EXPECT_FALSE(busy.isInUse()) << "the writer's close still ends the open state";
    EXPECT_TRUE(memory->copy(source, busy));
    // Source and target are one node here, so dropping the target's bytes before taking the
    // source's would lose the content.
    EXPECT_TRUE(memory->copy(source, source)) << "a copy onto itself keeps the data";
    EXPECT_EQ(read("src"), "bytes");
}

TEST_F(MemoryBackendTest, RemoveAndMoveFolders) {
    ASSERT_TRUE(makeFolder("tree"));
    ASSERT_TRUE(makeFolder("tree/sub"));
    ASSERT_TRUE(write("tree/sub/leaf", "leaf"));
    // The name begins with "tree" but does not lie below "tree/". Moving or removing a folder must
    // match whole path parts, not just the first letters; empty and empty.txt repeat this for the
    // check whether a folder has contents.
    ASSERT_TRUE(write("tree.txt", "beside"));
    FileHandle tree(at("tree").c_str());
    EXPECT_FALSE(tree.remove(false)) << "a folder with contents";
    EXPECT_EQ(read("tree/sub/leaf"), "leaf");

    FileHandle moved(at("Moved").c_str());
    ASSERT_TRUE(tree.moveTo(moved));
    EXPECT_FALSE(tree.exists());
    EXPECT_FALSE(FileHandle(at("tree/sub/leaf").c_str()).exists());
    // The folder was moved to "Moved" and is read as "moved", which works because lookups ignore
    // case.
    EXPECT_EQ(read("moved/sub/leaf"), "leaf");
    EXPECT_EQ(read("tree.txt"), "beside") << "a neighbour with the same beginning stays";
    // A folder placed below itself would no longer hang from the root, so the move is refused.
    FileHandle inside(at("moved/sub/deeper").c_str());
    EXPECT_FALSE(moved.moveTo(inside)) << "into itself";

    ASSERT_TRUE(makeFolder("empty"));
    ASSERT_TRUE(write("empty.txt", "x"));
    EXPECT_TRUE(FileHandle(at("empty").c_str()).remove(false)) << "a neighbour is not content";
    EXPECT_TRUE(moved.remove(true));
    EXPECT_FALSE(FileHandle(at("moved/sub").c_str()).exists());
    EXPECT_FALSE(FileHandle(kMemoryBackendRoot).remove(true)) << "never the root";
}

TEST_F(MemoryBackendTest, NodeQueriesAndOpenEdgeCases) {
    ASSERT_TRUE(makeFolder("dir"));
    FileHandle dir(at("dir").c_str());
    EXPECT_FALSE(dir.createDirectory());
    EXPECT_TRUE(dir.isExistingDirectory());
    VfsFile folderRead;
    // Here the memory backend differs from the native one, which refuses to open a folder for
    // reading.
    ASSERT_TRUE(folderRead.openPath(at("dir").c_str(), kFileModeRead, 0));
    EXPECT_EQ(folderRead.getSize(), 0u) << "a folder reads as an empty file";
    VfsFile folderWrite;
    EXPECT_FALSE(folderWrite.openPath(at("dir").c_str(), kFileModeWrite, 0));
    EXPECT_TRUE(dir.isDirectory()) << "unchanged";
    VfsFile badMode;
    EXPECT_FALSE(badMode.openPath(at("f").c_str(), 4, 0));

    ASSERT_TRUE(write("f", "abc"));
    FileHandle f(at("f").c_str());
    EXPECT_FALSE(f.createFile());
    // The first argument selects the bits to change and the second gives their new values. So
    // (0xFF, 4) sets bit 4, which hasAttributeB reports, and (4, 0) clears that bit again.
    EXPECT_TRUE(f.setAttributes(0xFF, 4));
    EXPECT_TRUE(memory->hasAttributeB(f));
    EXPECT_TRUE(f.setAttributes(4, 0));
    EXPECT_FALSE(memory->hasAttributeB(f));
    EXPECT_EQ(f.getSize(), 3u);
    EngineString parent;
    // The file x need not exist, but its folder must: dir is there, none is not.
    EXPECT_TRUE(memory->getParentFolder(at("dir/x").c_str(), &parent));
    EXPECT_FALSE(memory->getParentFolder(at("none/x").c_str(), &parent));

    VfsFile append;
    ASSERT_TRUE(append.openPath(at("f").c_str(), kFileModeAppend, 0));
    EXPECT_TRUE(append.writeAll(2, "de"));
    ASSERT_TRUE(append.close());
    EXPECT_EQ(read("f"), "abcde");
    VfsFile truncate;
    ASSERT_TRUE(truncate.openPath(at("f").c_str(), kFileModeWrite, 0));
    // Opening for writing has already cut the five bytes of "abcde" to nothing, before any write.
    EXPECT_EQ(truncate.getSize(), 0u);
    ::engine::test::ReportCapture capture;
    // 0x100000000 is 4294967296, one more than the largest 32-bit value. The refusal shows both as
    // a false result and as exactly one error report, which the capture collects.
    EXPECT_FALSE(truncate.setSize(0x100000000ull)) << "the refusal reaches the caller";
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

}  // namespace
}  // namespace engine::vfs
