/*
 * Exercises the file helpers, the stream class and path enumeration on real files. The fixture
 * installs the virtual file system, makes a folder with a random name and sets it as the data
 * folder, so relative paths in the tests land inside it. Besides results, many tests count the
 * reports, because some failures must be logged and others must stay silent. The data folder and
 * the installed file system are global state, which the fixture resets after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/io/FileHelpers.h"
#include "core/hash/Hash128.h"
#include "core/text/StringUtils.h"
#include "files/vfs/FileSystem.h"
#include "platform/Environment.h"
#include "platform/Folder.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Each test gets a fresh folder under the system's temporary folder, with the
// virtual file system installed in the core's slot and the data folder pointing at it.
class InstalledFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(vfs::createFileSystem(), nullptr);
        // The core reaches files through its own slot, so creating the file system must also have
        // filled that slot.
        ASSERT_EQ(getFileSystem(), vfs::getFileSystem());
        Hash128 id;
        ASSERT_EQ(id.generateGuid(), 0);
        // The random id keeps folders of parallel or earlier runs apart.
        root = textFromPlatformCall(&platform::temporaryFolder) + "/engine_files_" + hash128ToHexString(id);
        ASSERT_TRUE(platform::createFolder(root.c_str()));
        setDataFolder(root.c_str());
    }
    void TearDown() override {
        setDataFolder("");
        // The folder is deleted with its contents through the file system itself, so this has to
        // come before the file system is destroyed.
        getFileSystem()->deletePath(root.c_str(), true);
        vfs::destroyFileSystem();
        EXPECT_EQ(getFileSystem(), nullptr);
    }

    // A failed assertion here ends only this helper, and the calling test goes on. An empty text
    // writes a file of zero bytes.
    void write(const char* path, const char* text) { ASSERT_TRUE(writeFile(text, std::strlen(text), path)); }

    StdString root;
};

TEST_F(InstalledFilesTest, WriteReadAndQueryFiles) {
    write("note.txt", "hello");
    EXPECT_TRUE(pathExists("note.txt"));
    EXPECT_TRUE(isFile("note.txt"));
    EXPECT_FALSE(isDirectory("note.txt"));
    EXPECT_EQ(fileSize("note.txt"), 5u);
    EXPECT_EQ(resolveFilePath("note.txt"), root + "/note.txt");
    EXPECT_FALSE(pathExists(""));

    StdString text;
    EXPECT_TRUE(readFileToString(&text, "note.txt"));
    EXPECT_EQ(text, "hello");

    char part[3] = {};
    // Reads three bytes from offset 1 of "hello". From offset 4 only the "o" is left, so the same
    // request there fails.
    EXPECT_TRUE(readFileRange((root + "/note.txt").c_str(), part, 1, 3));
    EXPECT_EQ(std::string(part, 3), "ell");
    EXPECT_FALSE(readFileRange((root + "/note.txt").c_str(), part, 4, 3)) << "fewer bytes than asked";
}

// An empty file is a success and clears the text. A failed read leaves the caller's text as it
// was, whether the path does not exist or is a folder.
TEST_F(InstalledFilesTest, ReadFileToStringEdgeCases) {
    write("empty.txt", "");
    StdString text("untouched");
    EXPECT_TRUE(readFileToString(&text, "empty.txt"));
    EXPECT_TRUE(text.empty());
    text = "untouched";
    EXPECT_FALSE(readFileToString(&text, "missing.txt"));
    EXPECT_EQ(text, "untouched");
    ASSERT_TRUE(createDirectory("folder"));
    EXPECT_FALSE(readFileToString(&text, "folder"));
    EXPECT_EQ(text, "untouched");
}

TEST_F(InstalledFilesTest, CreateDirectoryCases) {
    write("file", "x");
    test::ReportCapture capture;
    EXPECT_TRUE(createDirectory("made"));
    EXPECT_TRUE(createDirectory("made")) << "an existing folder is fine";
    EXPECT_FALSE(createDirectory("file")) << "a file in the way";
    EXPECT_EQ(capture.count(), 0u) << "a file in the way is not logged";
    // The parent does not exist, and this function makes one level only. Unlike a file in the way,
    // this failure is logged.
    EXPECT_FALSE(createDirectory("no/parent"));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("no/parent"));
    capture.clear();
    // The same failure through this function gives false without a report, which is why the
    // capture was cleared first.
    EXPECT_FALSE(ensureDirectory("no/parent"));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_TRUE(ensureFile("file"));
    EXPECT_TRUE(ensureFile("new.txt"));
    EXPECT_TRUE(isFile("new.txt"));
    // A folder of that name does not count as the file, and it cannot be replaced by one.
    EXPECT_FALSE(ensureFile("made"));
}

TEST_F(InstalledFilesTest, CreateDirectoryRecursive) {
    ASSERT_TRUE(createDirectory("a"));
    EXPECT_TRUE(createDirectoryRecursive("a/b/c"));
    EXPECT_TRUE(isDirectory("a/b"));
    EXPECT_TRUE(isDirectory("a/b/c"));
    write("a/f", "x");
    test::ReportCapture capture;
    // The chain breaks at the file, so nothing can be created below it. The next line has the file
    // as the last part, which fails as well.
    EXPECT_FALSE(createDirectoryRecursive("a/f/g")) << "a file in the chain";
    EXPECT_FALSE(createDirectoryRecursive("a/f"));
    EXPECT_TRUE(createDirectoryRecursive((root + "/x/y").c_str()));
    EXPECT_TRUE(isDirectory("x/y"));
}

TEST_F(InstalledFilesTest, APathLongerThanTheLimitIsReportedAsTooLong) {
    // The last name alone is as long as the limit, so the whole path exceeds it whatever the
    // temporary folder is called.
    const StdString longPath = root + "/" + StdString(kMaxFilePathLength, 'a');
    test::ReportCapture capture;
    StdString text;
    EXPECT_FALSE(readFileToString(&text, longPath.c_str()));
    EXPECT_FALSE(pathExists(longPath.c_str()));
    EXPECT_FALSE(writeFile("x", 1, longPath.c_str()));
    // Each of the three calls reports the length once, including the plain existence check.
    EXPECT_EQ(capture.count(), 3u);
    EXPECT_TRUE(capture.contains("more than the 1039 a path may have")) << capture.messages()[0];
}

// The memory root stands in the middle of the path, so the whole path belongs to the memory
// backend. Creating it part by part must not take "x" for a folder on disk.
TEST_F(InstalledFilesTest, CreateDirectoryRecursiveStaysOnTheBackendOfThePath) {
    vfs::getFileSystem()->acquireMemoryBackend();
    const StdString inMemory = StdString("x/a") + vfs::kMemoryBackendRoot + "b/c";
    EXPECT_TRUE(createDirectoryRecursive(inMemory.c_str()));
    EXPECT_TRUE(isDirectory(inMemory.c_str()));
    EXPECT_FALSE(std::filesystem::exists(std::string(root.c_str()) + "/x"))
        << "the part before the memory root is not a folder on disk";
    // Balances the acquire above, so the backend does not stay in use after this test.
    vfs::getFileSystem()->releaseMemoryBackend();
}

TEST_F(InstalledFilesTest, CreateDirectoryRecursiveWithoutDataFolder) {
    setDataFolder("");
    const std::filesystem::path previous = std::filesystem::current_path();
    // With no data folder a relative path refers to the process's working folder, so that is moved
    // into the test folder for one call. It is put back before the check, which uses the full
    // path.
    std::filesystem::current_path(root.c_str());
    EXPECT_TRUE(createDirectoryRecursive("top"));
    std::filesystem::current_path(previous);
    EXPECT_TRUE(isDirectory((root + "/top").c_str())) << "success means the folder exists";
}

TEST_F(InstalledFilesTest, UniqueDirectoriesAndDeletion) {
    const StdString base = root + "/cache_";
    const StdString first = createUniqueDirectory(base.c_str(), 3);
    const StdString second = createUniqueDirectory(base.c_str(), 3);
    // A 128-bit random id written in hexadecimal adds 32 characters to the base.
    ASSERT_EQ(first.size(), base.size() + 32);
    EXPECT_NE(first, second);
    EXPECT_TRUE(isDirectory(first.c_str()));
    {
        test::ReportCapture capture;
        EXPECT_EQ(createUniqueDirectory((root + "/missing/x_").c_str(), 2), "");
        // The parent folder does not exist, so both of the two allowed attempts fail, each with
        // its own warning, and the result is an empty string.
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 2u);
    }
}

TEST_F(InstalledFilesTest, DeletePaths) {
    ASSERT_TRUE(createDirectoryRecursive("tree/sub"));
    write("tree/sub/leaf.txt", "x");
    write("tree/top.txt", "x");
    // Nothing was deleted, so the answer is false even though the path is gone as wanted.
    EXPECT_FALSE(deleteIfExists("nothing", true));
    EXPECT_FALSE(deleteIfExists("tree", false)) << "not empty";
    EXPECT_TRUE(deleteIfExists("tree/top.txt", false));
    EXPECT_TRUE(deletePath("tree"));
    EXPECT_FALSE(pathExists("tree"));
}

TEST_F(InstalledFilesTest, EnumerateRelativePaths) {
    ASSERT_TRUE(createDirectoryRecursive("data/x"));
    // The name starts with "data" too, so a base folder compared only by its leading characters
    // would wrongly match it.
    ASSERT_TRUE(createDirectoryRecursive("database"));
    write("data/x/y", "1");
    write("database/z", "2");

    PathSet all;
    EXPECT_TRUE(enumeratePath(root.c_str(), true, &all, EnumerateMode::relativeToDataFolder, nullptr));
    EXPECT_EQ(all, (PathSet{"data", "data/x", "data/x/y", "database", "database/z"}));

    PathSet flat;
    // This overload takes no recursion flag and lists just the top level.
    enumeratePath(root.c_str(), &flat, EnumerateMode::relativeToDataFolder, nullptr);
    EXPECT_EQ(flat, (PathSet{"data", "database"}));

    const StdString dataBase = root + "/data";
    PathSet relative;
    // With root/data as the base, root/data/x/y becomes "x/y" and the base folder itself becomes
    // an empty string. Paths outside the base keep their full form.
    enumeratePath(root.c_str(), true, &relative, EnumerateMode::relativeToBase, dataBase.c_str());
    // "data" strips its own folder but not the neighbouring "database".
    EXPECT_TRUE(relative.count("x/y"));
    EXPECT_TRUE(relative.count("x"));
    EXPECT_TRUE(relative.count(root + "/database/z"));
    EXPECT_TRUE(relative.count(""));

    PathSet unchanged;
    enumeratePath("data", true, &unchanged, EnumerateMode::unchanged, nullptr);
    // The folder that was asked for is not part of its own listing, and its entries come back as
    // full paths although it was given as a relative one.
    EXPECT_EQ(unchanged, (PathSet{root + "/data/x", root + "/data/x/y"}));
}

TEST_F(InstalledFilesTest, FileStreamWritesAndReads) {
    {
        // The inner block ends the writing stream before the same file is opened for reading.
        FileStream out;
        ASSERT_TRUE(out.openPath("stream.bin", FileOpenMode::write, 0));
        EXPECT_TRUE(out.write("0123456789", 10));
        EXPECT_EQ(out.position, 10u);
        EXPECT_TRUE(out.close());
    }
    FileStream in;
    ASSERT_TRUE(in.openPath("stream.bin", FileOpenMode::read, kFileOpenRetry));
    EXPECT_EQ(in.size(), 10u);
    char buffer[4] = {};
    // Reading at offset 6 also moves the position, here to the end at 10. That is why the plain
    // read that follows gets nothing.
    EXPECT_EQ(in.readAt(6, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(in.read(buffer, 4), 0u);
    // Opening a path on a stream that is in use gives up the old file first, so after a failed
    // open the stream is closed.
    EXPECT_FALSE(in.openPath("missing.bin", FileOpenMode::read, 0));
    EXPECT_FALSE(in.isOpen());
}

TEST_F(InstalledFilesTest, FileTimesAndCopies) {
    write("original.txt", "copy me");
    FileSystemInterface* fs = getFileSystem();
    // The interface is called directly here, past the helpers that resolve relative paths, so it
    // gets full ones.
    const StdString original = resolveFilePath("original.txt");
    const StdString copy = resolveFilePath("copy.txt");
    ASSERT_TRUE(fs->copyFile(original.c_str(), copy.c_str()));
    StdString text;
    EXPECT_TRUE(readFileToString(&text, "copy.txt"));
    EXPECT_EQ(text, "copy me");

    uint64_t fileTime = 0;
    ASSERT_TRUE(fs->fileTime(original.c_str(), &fileTime));
    FileTimeRecord record;
    fileTimeToUnixSeconds(fileTime, &record);
    // The seconds come as two 32-bit halves. The upper one is widened before the shift, which
    // would otherwise push its bits out.
    const int64_t seconds = (int64_t{record.secondsHigh} << 32) | record.secondsLow;
    // Ten minutes of tolerance absorb clock differences, yet a wrong epoch or time unit would
    // still be far outside.
    EXPECT_NEAR(static_cast<double>(seconds), static_cast<double>(time(nullptr)), 600.0);
}

}  // namespace
}  // namespace engine
