/*
 * Exercises the file system object that the engine shares: which backend answers for a path, how
 * relative paths are completed from the base folder, and how a main data container is put in front
 * of the disk. The lookup tests mount RecordingBackend objects that claim a path prefix and
 * compare findBackend before and after each change. The container tests install a factory with
 * setArchiveBackendFactory and watch its result through two globals, so their fixture resets these
 * before each test and clears the factory afterwards. The last test reads on four threads while a
 * fifth changes the mounts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "VfsTestSupport.h"
#include "core/memory/Memory.h"
#include "files/vfs/BackendStack.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/NativeFileBackend.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {
namespace {

using test::RecordingBackend;

class FileSystemMountTest : public test::FileSystemTest {};

TEST_F(FileSystemMountTest, CreationFillsTheCoresSlot) {
    EXPECT_TRUE(hasFileSystem());
    EXPECT_EQ(engine::getFileSystem(), static_cast<FileSystemInterface*>(fileSystem));
    EXPECT_EQ(createFileSystem(), fileSystem) << "one instance";
    // With no main data file mounted the default backend is the native one. The container tests
    // below compare the same two values to tell whether a container was taken.
    EXPECT_EQ(fileSystem->defaultBackend(), fileSystem->nativeBackend());
    EXPECT_EQ(fileSystem->mainArchive(), nullptr);
}

// Both backends claim the same prefix, so only the order of mounting can decide between them. They
// are locals and the mount list hands back their addresses, so each must be unmounted before the
// test returns.
TEST_F(FileSystemMountTest, TheNewestClaimingMountServes) {
    RecordingBackend a("shared:");
    RecordingBackend b("shared:");
    EXPECT_FALSE(fileSystem->mount(nullptr));
    ASSERT_TRUE(fileSystem->mount(&a));
    ASSERT_TRUE(fileSystem->mount(&b));
    EXPECT_FALSE(fileSystem->mount(&a)) << "mounted already";
    EXPECT_EQ(fileSystem->findBackend("shared:/x"), &b);
    // A path that no mount claims falls through to the native backend, so the lookup still yields
    // a backend; isHandledByMount is the call that tells the two situations apart.
    EXPECT_EQ(fileSystem->findBackend("/elsewhere"), fileSystem->nativeBackend());
    EXPECT_TRUE(fileSystem->isHandledByMount("shared:/x"));
    EXPECT_FALSE(fileSystem->isHandledByMount("/elsewhere"));
    // Taking away the newest mount uncovers the older one beneath it, and with both gone the
    // native backend answers again. Unmounting a backend that is no longer mounted reports false.
    EXPECT_TRUE(fileSystem->unmount(&b));
    EXPECT_FALSE(fileSystem->unmount(&b));
    EXPECT_EQ(fileSystem->findBackend("shared:/x"), &a);
    EXPECT_TRUE(fileSystem->unmount(&a));
    EXPECT_EQ(fileSystem->findBackend("shared:/x"), fileSystem->nativeBackend());
}

// Acquire and release work as a count: two acquires and one release leave one user, so the path
// still leads to the memory backend, and the second release unmounts it.
TEST_F(FileSystemMountTest, TheMemoryBackendStaysMountedWhileItHasUsers) {
    const std::string path = std::string(kMemoryBackendRoot) + "/f";
    EXPECT_EQ(fileSystem->findBackend(path.c_str()), fileSystem->nativeBackend());
    MemoryBackend* memory = fileSystem->acquireMemoryBackend();
    EXPECT_EQ(memory, fileSystem->memoryBackend());
    EXPECT_EQ(fileSystem->acquireMemoryBackend(), memory);
    fileSystem->releaseMemoryBackend();
    EXPECT_EQ(fileSystem->findBackend(path.c_str()), memory);
    ASSERT_TRUE(test::writeWholeFile(path.c_str(), "kept"));
    fileSystem->releaseMemoryBackend();
    EXPECT_EQ(fileSystem->findBackend(path.c_str()), fileSystem->nativeBackend());
    // The mount returns with the next acquire. The unmount took away only the route to the files,
    // not the files, so "kept" can be read again.
    fileSystem->acquireMemoryBackend();
    EXPECT_EQ(test::readWholeFile(path.c_str()), "kept") << "contents survive the unmount";
    fileSystem->releaseMemoryBackend();
}

// A path counts as its own when a mount claims it or it begins with '/'. Any other is appended to
// the base folder with a '/' between, so "a/b" becomes "/game/data/a/b", and the empty path
// becomes the folder with a trailing '/'.
TEST_F(FileSystemMountTest, ResolvePathKeepsOwnPathsAndCompletesTheRest) {
    RecordingBackend mounted("mine:");
    ASSERT_TRUE(fileSystem->mount(&mounted));
    EXPECT_EQ(fileSystem->setBaseFolder("/game/data"), "");
    struct Case {
        const char* path;
        const char* resolved;
    };
    const Case cases[] = {
        {"a/b", "/game/data/a/b"},
        {"mine:/a", "mine:/a"},
        {"/abs/file", "/abs/file"},
        {"", "/game/data/"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileSystem->resolvePath(c.path), c.resolved) << c.path;
    EXPECT_TRUE(fileSystem->isOwnPath("/abs"));
    EXPECT_TRUE(fileSystem->isOwnPath("mine:/a"));
    EXPECT_FALSE(fileSystem->isOwnPath("a/b"));
    fileSystem->setBaseFolder("");
    EXPECT_EQ(fileSystem->resolvePath("a/b"), "a/b") << "no base folder: the path stays relative";
    fileSystem->unmount(&mounted);
}

// The return value is the previous folder and says nothing about a cut. Of the 2000 characters
// given, the first 1039 are kept, and getBaseFolder and dataFolder must agree on that shortened
// text.
TEST_F(FileSystemMountTest, SetBaseFolderCutsAndReturnsThePrevious) {
    fileSystem->setBaseFolder("/first");
    const std::string longFolder(2000, 'f');
    EXPECT_EQ(fileSystem->setBaseFolder(longFolder.c_str()), "/first");
    EXPECT_EQ(std::string(fileSystem->getBaseFolder().c_str()), longFolder.substr(0, 1039));
    EXPECT_EQ(fileSystem->dataFolder(), StdString(longFolder.substr(0, 1039).c_str()));
}

TEST_F(FileSystemMountTest, NativeOnlyQueries) {
    EngineString program;
    fileSystem->getProgramPath(&program);
    EngineString folder;
    fileSystem->getProgramFolder(&folder);
    EXPECT_EQ(program.c_str()[0], '/');
    // rfind with start position 0 can match only at the very beginning, so this asks whether the
    // program path starts with the folder. The next check wants a '/' right after it, which shows
    // that the folder is reported without a trailing separator.
    EXPECT_EQ(std::string(program.c_str()).rfind(folder.c_str(), 0), 0u);
    EXPECT_EQ(program.c_str()[folder.size()], '/');
    EXPECT_EQ(fileSystem->primaryLocation(), StdString(folder.c_str()));
    EXPECT_EQ(fileSystem->secondaryLocation(), StdString(program.c_str()));
    uint64_t space = 0;
    EXPECT_TRUE(fileSystem->getAvailableSpace("/", &space));
    EXPECT_GT(space, 0u);
}

// The archive slot: a stand-in that serves its files from memory.
RecordingBackend* gArchive = nullptr;
// When false, makeArchive returns null, which plays a container that exists but cannot be opened.
bool gArchiveOpens = true;

// The file is stored under the prefix passed in, so that its full path equals that of both.txt on
// disk and the two compete for one name. The second argument is ignored: the container's bytes are
// not parsed here. gArchive only observes the backend for later comparison.
FileSystemBackend* makeArchive(const char* prefix, const char*) {
    if (!gArchiveOpens) return nullptr;
    void* storage = memAllocate(sizeof(RecordingBackend), alignof(RecordingBackend), kMemFiles, 0, ENGINE_MEM_SITE);
    gArchive = new (storage) RecordingBackend(prefix);
    gArchive->putFile((std::string(prefix) + "/both.txt").c_str(), "from the container");
    return gArchive;
}

class MainDataFileTest : public test::FileSystemTest {
protected:
    // The base fixture has to run first, because writeWholeFile works through the file system.
    // main.data merely has to exist, while both.txt differs in text from the archive's file of
    // that name, so a read reveals which backend served it.
    void SetUp() override {
        FileSystemTest::SetUp();
        gArchive = nullptr;
        gArchiveOpens = true;
        ASSERT_TRUE(test::writeWholeFile(folder.file("main.data").c_str(), "container"));
        ASSERT_TRUE(test::writeWholeFile(folder.file("both.txt").c_str(), "from disk"));
    }
    // The factory is set by a free function and not on the fixture, so it would outlast the test.
    // The logging test starts out expecting that none is installed.
    void TearDown() override {
        setArchiveBackendFactory(nullptr);
        FileSystemTest::TearDown();
    }

    test::TemporaryFolder folder;
};

TEST_F(MainDataFileTest, AMissingFileIsSilentAndAFileWithoutArchiveBackendIsLogged) {
    test::LogLineCapture capture;
    fileSystem->mountMainDataFile(folder.path.c_str(), folder.file("absent.data").c_str());
    EXPECT_TRUE(capture.empty());
    fileSystem->mountMainDataFile(folder.path.c_str(), folder.file("main.data").c_str());
    EXPECT_TRUE(capture.contains("main.data"));
    EXPECT_EQ(fileSystem->defaultBackend(), fileSystem->nativeBackend());
    setArchiveBackendFactory(makeArchive);
    gArchiveOpens = false;
    // Emptied so that the next check sees only what the second attempt logs, not the line from the
    // attempt without a factory.
    capture.clear();
    fileSystem->mountMainDataFile(folder.path.c_str(), folder.file("main.data").c_str());
    EXPECT_TRUE(capture.contains("could not be opened"));
    EXPECT_EQ(fileSystem->defaultBackend(), fileSystem->nativeBackend());
}

TEST_F(MainDataFileTest, TheContainerShadowsTheDiskAndTheNativeBackendIsAskedLast) {
    setArchiveBackendFactory(makeArchive);
    fileSystem->mountMainDataFile(folder.path.c_str(), folder.file("main.data").c_str());
    ASSERT_NE(gArchive, nullptr);
    EXPECT_EQ(fileSystem->mainArchive(), gArchive);
    ASSERT_NE(fileSystem->defaultBackend(), fileSystem->nativeBackend());
    // both.txt exists in both places and the archive wins. main.data is not in the archive, so the
    // lookup goes on to the disk and finds it there.
    EXPECT_EQ(test::readWholeFile(folder.file("both.txt").c_str()), "from the container");
    EXPECT_EQ(test::readWholeFile(folder.file("main.data").c_str()), "container") << "the rest comes from disk";
    // The stack's archive owns the data folder's paths; isOwnPath still asks the native backend.
    EXPECT_TRUE(fileSystem->isOwnPath("/anything"));
    EXPECT_FALSE(fileSystem->isOwnPath("relative"));
    test::LogLineCapture capture;
    fileSystem->mountMainDataFile(folder.path.c_str(), folder.file("main.data").c_str());
    EXPECT_TRUE(capture.contains("mounted already"));
}

// Many readers open and read while another thread mounts and unmounts.
TEST_F(FileSystemMountTest, ReadersWhileMountsChange) {
    RecordingBackend churn("churn:");
    RecordingBackend other("other:");
    other.recordReads = false;
    other.putFile("other:/f", "0123456789");
    ASSERT_TRUE(fileSystem->mount(&other));
    std::atomic<bool> stop{false};
    std::thread mounter([&] {
        for (int i = 0; i < 2000; ++i) {
            fileSystem->mount(&churn);
            fileSystem->unmount(&churn);
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // The condition is tested at the end, so a reader does at least one round of 50 even
            // if the mounter has finished before that thread starts.
            do {
                for (int i = 0; i < 50; ++i) {
                    if (test::readWholeFile("other:/f") != "0123456789") ++failures;
                    // Depending on timing the right answer is churn or the native backend, so
                    // neither can be demanded. Getting other would be wrong at any moment.
                    if (fileSystem->findBackend("churn:/x") == &other) ++failures;
                }
            } while (!stop);
        });
    }
    mounter.join();
    // All threads hold references to locals of this test, so they must have ended before the count
    // is read, other is unmounted and the locals are destroyed.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    fileSystem->unmount(&other);
}

}  // namespace
}  // namespace engine::vfs
