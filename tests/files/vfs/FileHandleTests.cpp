/*
 * Tests how a path handle stores its text, finds its backend and reports failure. The backend is
 * chosen when the handle is built from text, and copies attach to it separately, so attaches and
 * detaches must balance. Failures come in two kinds: a backend that lacks an operation sets an
 * error code, while a handle without a backend just returns failure. Locking passes the locked
 * file on to the caller.
 */
#include <gtest/gtest.h>

#include <string>

#include "VfsTestSupport.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {
namespace {

using test::RecordingBackend;

using FileHandleTest = test::RecordingFileSystemTest;

TEST_F(FileHandleTest, LongPathsAreCutTo1039Characters) {
    // The text has 2000 characters. Its start survives the cut, so the recorder is still found.
    const std::string longPath = "rec:/" + std::string(1995, 'x');
    FileHandle handle(longPath.c_str());
    EXPECT_EQ(std::string(handle.path), longPath.substr(0, kMaxPathLength));
    EXPECT_EQ(handle.pathBackend, &recorder);
}

TEST_F(FileHandleTest, BackslashesAreStoredAsSlashesAndTheCallersTextPicksTheBackend) {
    // The recorder claims "rec:\"-style text only through its root, which the
    // backslashes do not touch; a second backend claims only the backslash form.
    RecordingBackend backslashOnly("\\only\\");
    ASSERT_TRUE(fileSystem->mount(&backslashOnly));
    // The stored form no longer contains "\only\", so a search made after the conversion would
    // miss this backend.
    FileHandle handle("a\\only\\b");
    EXPECT_STREQ(handle.path, "a/only/b");
    EXPECT_EQ(handle.pathBackend, &backslashOnly) << "chosen from the text as given";
    // The backend is a local object, so the handle gives it up before it is unmounted and
    // destroyed.
    handle.release();
    handle.clear();
    fileSystem->unmount(&backslashOnly);
}

TEST_F(FileHandleTest, CopiesAttachAndDetachOnTheirOwn) {
    {
        FileHandle original("rec:/file");
        EXPECT_EQ(recorder.attaches, 1);
        // Nonzero values make it visible that a copy starts with its own cleared state.
        original.backendWord = 7;
        original.lastError = 3;
        FileHandle copy(original);
        EXPECT_EQ(recorder.attaches, 2);
        EXPECT_EQ(copy.backendWord, 0u);
        EXPECT_EQ(copy.lastError, 0);
        EXPECT_EQ(copy.pathBackend, &recorder);
        // An empty handle attaches to nothing; the count rises to 3 only with the assignment.
        FileHandle assigned;
        assigned = copy;
        EXPECT_EQ(recorder.attaches, 3);
        assigned = assigned;
        EXPECT_EQ(recorder.attaches, 3) << "assigning a handle to itself does nothing";
    }
    // The inner scope has ended, so the three handles have each detached once.
    EXPECT_EQ(recorder.detaches, 3);
}

TEST_F(FileHandleTest, MoveAcrossBackendsSetsError10AndChangesNothing) {
    test::TemporaryFolder folder;
    recorder.putFile("rec:/a", "bytes");
    FileHandle source("rec:/a");
    FileHandle destination(folder.file("a").c_str());
    EXPECT_FALSE(source.moveTo(destination));
    EXPECT_EQ(source.lastError, kFileErrorCrossBackend);
    EXPECT_TRUE(source.exists());
    EXPECT_FALSE(destination.exists());
    // The refusal comes before the backend is asked to move anything.
    EXPECT_EQ(recorder.moves, 0);
}

TEST_F(FileHandleTest, AnUnprovidedOperationFailsWith15) {
    // The base class itself serves as the backend, so the answers are its defaults.
    FileSystemBackend bare;
    FileHandle handle;
    bare.attach(handle);
    VfsFile file;
    struct Case {
        const char* name;
        bool result;
    };
    uint64_t time = 1;
    bare.getTime(&time, handle);
    EXPECT_EQ(time, 0u);
    // The operations run here, in the order of the rows, while the array is being filled. The loop
    // only looks at stored results.
    const Case cases[] = {
        {"exists", handle.exists()},
        {"isDirectory", handle.isDirectory()},
        {"createFile", handle.createFile()},
        {"remove", handle.remove(true)},
        {"lock", handle.lock(kLockExclusive, &file)},
        {"setAttributes", handle.setAttributes(1, 1)},
        {"open", file.open(handle, kFileModeRead, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.result) << c.name;
        handle.lastError = 0;
    }
    // The loop has reset the error, so the code checked next must come from this call.
    bare.exists(handle);
    EXPECT_EQ(handle.lastError, kFileErrorNotProvided);
    // A failed open leaves its error in the file's handle, not in the one passed to it.
    EXPECT_EQ(file.handle.lastError, kFileErrorNotProvided);
    EXPECT_EQ(handle.getSize(), 0u);
}

TEST_F(FileHandleTest, WithoutABackendOperationsFailAndSetNoError) {
    FileHandle handle;
    EXPECT_FALSE(handle.exists());
    EXPECT_FALSE(handle.remove(false));
    EXPECT_FALSE(handle.release());
    EXPECT_EQ(handle.getSize(), 0u);
    // Unlike the backend without operations above, which sets 15, having no backend leaves the
    // error at 0.
    EXPECT_EQ(handle.lastError, 0);
}

TEST_F(FileHandleTest, LockHandsTheLockedFileToTheCaller) {
    test::TemporaryFolder folder;
    const std::string lockPath = folder.file("lock");
    FileHandle handle(lockPath.c_str());
    VfsFile kept;
    ASSERT_TRUE(handle.lock(kLockExclusive, &kept));
    EXPECT_STREQ(kept.handle.path, lockPath.c_str());
    EXPECT_TRUE(kept.handle.isInUse());
    // A second handle to the same path is refused while the first lock is held, so the lock
    // belongs to the file and not to the handle.
    EXPECT_FALSE(FileHandle(lockPath.c_str()).lock(kLockExclusive, nullptr)) << "held already";
    // The lock is released through the handle inside the kept file, since that is the one in use.
    EXPECT_TRUE(kept.handle.lock(kLockRelease, nullptr));
    EXPECT_FALSE(kept.handle.isInUse());
}

}  // namespace
}  // namespace engine::vfs
