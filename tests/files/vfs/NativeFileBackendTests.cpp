/*
 * Checks the backend for real disk files inside a temporary folder that each test gets afresh. The
 * tests go through VfsFile and FileHandle, and ask the backend directly where only it can answer,
 * as for attributes and full paths. They cover open modes, reads that several threads may make on
 * one open file, path operations, listings with filters, and locks. Where possible the outcome is
 * confirmed by other means, such as std::filesystem or the platform's own file calls.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "VfsTestSupport.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/NativeFileBackend.h"
#include "files/vfs/VfsFile.h"
#include "platform/FileSystemCalls.h"

namespace engine::vfs {
namespace {

class NativeFileBackendTest : public test::FileSystemTest {
protected:
    std::string path(const char* name) const { return folder.file(name); }

    test::TemporaryFolder folder;
};

TEST_F(NativeFileBackendTest, OpenModes) {
    const std::string file = path("modes.txt");
    VfsFile missing;
    EXPECT_FALSE(missing.openPath(file.c_str(), kFileModeRead, 0));
    // Errors from the system are stored above kFileErrorNativeBase, which sets them apart from the
    // file system's own codes.
    EXPECT_GT(missing.handle.lastError, kFileErrorNativeBase);
    EngineString reason;
    fileSystem->getLastErrorText(&reason);
    EXPECT_FALSE(reason.empty());
    struct Case {
        uint32_t mode;
        const char* text;
        const char* after;
    };
    // The rows build on each other and must stay in this order, because each one starts from the
    // text the previous one left: "first", "new", "New", "New!".
    const Case cases[] = {
        {kFileModeWrite, "first", "first"},
        {kFileModeWrite, "new", "new"},           // truncates
        {kFileModeReadWrite, "N", "New"},         // keeps the rest, starts at 0
        {kFileModeAppend, "!", "New!"},           // writes at the end
    };
    for (const Case& c : cases) {
        VfsFile file;
        // The path is built anew because the VfsFile in this loop hides the string of the same
        // name outside.
        ASSERT_TRUE(file.openPath(path("modes.txt").c_str(), c.mode, 0)) << c.mode;
        EXPECT_EQ(file.handle.fileBackend, fileSystem->nativeBackend());
        EXPECT_TRUE(file.writeAll(std::strlen(c.text), c.text));
        EXPECT_TRUE(file.close());
        EXPECT_TRUE(file.close()) << "a repeated close is harmless";
        EXPECT_EQ(test::readWholeFile(file.handle.path), c.after) << c.mode;
    }
    VfsFile folderRead;
    EXPECT_FALSE(folderRead.openPath(folder.path.c_str(), kFileModeRead, 0)) << "a folder is no file";
    VfsFile badMode;
    EXPECT_FALSE(badMode.openPath(file.c_str(), 7, 0));
}

TEST_F(NativeFileBackendTest, ConcurrentReadsLeaveThePositionAndTheErrorAlone) {
    std::string text;
    // The byte at position p is 'a' + p % 26, so a read from a slightly wrong position gives
    // different text.
    for (int i = 0; i < 4000; ++i) text += static_cast<char>('a' + i % 26);
    {
        // The block ends the writer's life before the file is opened for reading.
        VfsFile writer;
        ASSERT_TRUE(writer.openPath(path("shared.txt").c_str(), kFileModeWrite, 0));
        ASSERT_TRUE(writer.writeAll(text.size(), text.data()));
    }
    VfsFile file;
    EXPECT_FALSE(file.providesConcurrentReads()) << "not before the file is open";
    ASSERT_TRUE(file.openPath(path("shared.txt").c_str(), kFileModeRead, 0));
    ASSERT_TRUE(file.providesConcurrentReads());
    ASSERT_TRUE(file.seek(7, kSeekStart));
    struct Case {
        uint64_t position;
        uint64_t count;
        uint64_t expected;
    };
    // A read that crosses the end is shortened, 4000 - 3990 = 10 bytes. One that starts at the end
    // or beyond succeeds with 0 bytes and is not an error.
    const Case cases[] = {{0, 10, 10}, {3990, 100, 10}, {4000, 5, 0}, {9000, 5, 0}, {1234, 2000, 2000}};
    for (const Case& c : cases) {
        std::string got(c.count, '?');
        // Starts at a value that no row expects, so the call itself must store the count,
        // including a 0.
        uint64_t done = 99;
        EXPECT_TRUE(file.readAtConcurrent(c.position, c.count, got.data(), &done)) << c.position;
        EXPECT_EQ(done, c.expected) << c.position;
        // substr throws when its start lies beyond the string, so position 9000 is lowered to
        // 4000, where it gives an empty string.
        EXPECT_EQ(got.substr(0, done), text.substr(std::min<size_t>(c.position, text.size()), c.expected));
    }
    EXPECT_EQ(file.tell(), 7u) << "the position stays where the seek left it";
    char next = 0;
    uint64_t done = 0;
    ASSERT_TRUE(file.read(1, &next, &done));
    EXPECT_EQ(next, text[7]);

    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.providesConcurrentReads());
    // Cleared so that the check below can show that a failed concurrent read reports only through
    // its result. The handle is shared by all readers of the file, so such a read must not write
    // to it.
    file.handle.lastError = kFileErrorNone;
    EXPECT_FALSE(file.readAtConcurrent(0, 4, &next, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(file.handle.lastError, kFileErrorNone);
}

TEST_F(NativeFileBackendTest, PathOperations) {
    FileHandle dir(path("dir").c_str());
    ASSERT_TRUE(dir.createDirectory());
    EXPECT_FALSE(dir.createDirectory());
    EXPECT_TRUE(dir.isExistingDirectory());
    FileHandle leaf(path("dir/leaf").c_str());
    ASSERT_TRUE(leaf.createFile());
    EXPECT_FALSE(leaf.createFile());
    EXPECT_TRUE(leaf.exists());
    EXPECT_FALSE(leaf.isDirectory());
    ASSERT_TRUE(test::writeWholeFile(leaf.path, "12345"));
    EXPECT_EQ(leaf.getSize(), 5u);

    uint64_t time = 0;
    leaf.pathBackend->getTime(&time, leaf);
    // The sum shifts Unix seconds to the earlier epoch of Windows file time, and the factor turns
    // seconds into steps of 100 ns.
    const uint64_t now = (static_cast<uint64_t>(std::time(nullptr)) + 11644473600ull) * 10000000ull;
    // The values are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number. The tolerance is 600 seconds.
    EXPECT_LT(time > now ? time - now : now - time, 600ull * 10000000ull) << "100-ns file time";

    // Mask first, then values: (1, 1) sets the bit and (1, 0) clears it, leaving other bits alone.
    EXPECT_TRUE(leaf.setAttributes(1, 1));
    EXPECT_TRUE(leaf.pathBackend->hasAttributeA(leaf)) << "read-only";
    EXPECT_TRUE(leaf.setAttributes(1, 0));
    EXPECT_FALSE(leaf.pathBackend->hasAttributeA(leaf));

    FileHandle renamed(path("dir/renamed").c_str());
    ASSERT_TRUE(leaf.moveTo(renamed));
    EXPECT_FALSE(leaf.exists());
    EXPECT_EQ(test::readWholeFile(renamed.path), "12345");
    EXPECT_FALSE(dir.remove(false)) << "not empty";
    EXPECT_TRUE(dir.remove(true));
    // Asks the standard library, so the result does not rest on the backend under test.
    EXPECT_FALSE(std::filesystem::exists(path("dir")));
}

TEST_F(NativeFileBackendTest, ListingsCarryTheirFolderAndFilterHiddenNames) {
    std::filesystem::create_directories(path("top/sub"));
    ASSERT_TRUE(test::writeWholeFile(path("top/a.txt").c_str(), "a"));
    ASSERT_TRUE(test::writeWholeFile(path("top/.hidden").c_str(), "h"));
    ASSERT_TRUE(test::writeWholeFile(path("top/sub/b.tmp").c_str(), "b"));
    auto list = [&](bool recursive, uint32_t filter) {
        FileList entries(kMemSmallArray);
        EXPECT_TRUE(enumeratePath(path("top").c_str(), &entries, recursive, filter));
        std::set<std::string> names;
        for (const FileListEntry& entry : entries) {
            // Cuts off the temporary folder and the '/' after it, which leaves names such as
            // "top/a.txt" that are the same on every run.
            names.insert(std::string(entry.path).substr(folder.path.size() + 1) + (entry.isDirectory ? "/" : ""));
        }
        return names;
    };
    EXPECT_EQ(list(false, 0), (std::set<std::string>{"top/a.txt", "top/.hidden", "top/sub/"}));
    // The two filters act together: .hidden falls to the first and sub/b.tmp to the second, while
    // the folder sub stays listed though nothing in it is.
    EXPECT_EQ(list(true, kFilterHiddenNames | kFilterTemporaryFiles), (std::set<std::string>{"top/a.txt", "top/sub/"}));
    EXPECT_EQ(list(true, kFilterFilesWithAttribute), (std::set<std::string>{"top/a.txt", "top/sub/", "top/sub/b.tmp"}))
        << "attributeB marks names beginning with '.'";
    FileList none(kMemSmallArray);
    EXPECT_FALSE(enumeratePath(path("absent").c_str(), &none, false, 0));
}

TEST_F(NativeFileBackendTest, AnExclusiveLockIsHeldUntilReleased) {
    FileHandle lockFile(path("in-use.lock").c_str());
    EXPECT_FALSE(lockFile.isInUse());
    ASSERT_TRUE(lockFile.lock(kLockExclusive, nullptr));
    EXPECT_TRUE(lockFile.exists()) << "created when missing";
    EXPECT_TRUE(lockFile.isInUse());
    // The lock is exclusive even towards the handle that holds it, so a second request fails
    // instead of nesting. In the same way a release without a held lock reports false.
    EXPECT_FALSE(lockFile.lock(kLockExclusive, nullptr));
    EXPECT_TRUE(lockFile.lock(kLockRelease, nullptr));
    EXPECT_FALSE(lockFile.lock(kLockRelease, nullptr));
    EXPECT_FALSE(lockFile.isInUse());
}

// A folder is in use while a file directly in it is locked, by a lock of this
// backend or through any other open file; a lock deeper down does not count.
TEST_F(NativeFileBackendTest, AFolderIsInUseWhileAFileDirectlyInItIsLocked) {
    ASSERT_TRUE(FileHandle(path("entry").c_str()).createDirectory());
    ASSERT_TRUE(FileHandle(path("entry/nested").c_str()).createDirectory());
    ASSERT_TRUE(test::writeWholeFile(path("entry/data.bin").c_str(), "data"));
    // This handle hides the fixture's folder of the same name; path() still uses the fixture's.
    FileHandle folder(path("entry").c_str());
    EXPECT_FALSE(folder.isInUse());

    FileHandle deep(path("entry/nested/deep.lock").c_str());
    ASSERT_TRUE(deep.lock(kLockExclusive, nullptr));
    EXPECT_FALSE(folder.isInUse()) << "only files directly in the folder count";
    EXPECT_TRUE(deep.lock(kLockRelease, nullptr));

    FileHandle lockFile(path("entry/in-use.lock").c_str());
    ASSERT_TRUE(lockFile.lock(kLockExclusive, nullptr));
    EXPECT_TRUE(folder.isInUse());
    EXPECT_TRUE(lockFile.lock(kLockRelease, nullptr));
    EXPECT_FALSE(folder.isInUse());

    // Held through an open file of its own, as another process would hold it.
    platform::FileHandle other;
    // This lock bypasses the backend, so the backend cannot know of it from its own records and
    // has to find out from the file itself.
    ASSERT_TRUE(platform::openFile(path("entry/data.bin").c_str(), platform::FileMode::read, &other));
    ASSERT_TRUE(platform::tryLockFileExclusive(other));
    EXPECT_TRUE(folder.isInUse());
    platform::unlockFile(other);
    platform::closeFile(&other);
    EXPECT_FALSE(folder.isInUse());
}

TEST_F(NativeFileBackendTest, FullPathsAndParents) {
    fileSystem->setBaseFolder("/base");
    EngineString full;
    // Only a relative path gets the base folder in front; one that begins with '/' comes back
    // unchanged.
    fileSystem->nativeBackend()->toFullPath(&full, "a/b");
    EXPECT_STREQ(full.c_str(), "/base/a/b");
    fileSystem->nativeBackend()->toFullPath(&full, "/abs");
    EXPECT_STREQ(full.c_str(), "/abs");
    EngineString parent;
    // The file x was never created: its folder exists, and that is enough. The result carries no
    // trailing '/'.
    EXPECT_TRUE(fileSystem->nativeBackend()->getParentFolder(path("x").c_str(), &parent));
    EXPECT_EQ(std::string(parent.c_str()), folder.path);
}

}  // namespace
}  // namespace engine::vfs
