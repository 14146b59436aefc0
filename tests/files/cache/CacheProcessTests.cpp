// Another process holds a lock file while this one evicts, cleans and clears
// out unfinished downloads: each leaves that folder alone, and takes it once
// the other process has let go.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CacheTestSupport.h"
#include "files/cache/FileCache.h"

namespace engine::cache::test {
namespace {

// A child process that locks `lockPath` and holds it until told to go.
class LockingChild {
public:
    // Two pipes keep the processes in step: the child reports over the first whether it got the
    // lock, and waits on the second until told to end. The constructor blocks for that report, so
    // locked() is settled once it returns.
    explicit LockingChild(const std::string& lockPath) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Only system calls from here on: the child shares the parent's heap as it was.
            close(ready[0]);
            // If the child kept this write end, its wait below could not end by itself should the
            // parent die.
            close(release[1]);
            const int file = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            // LOCK_NB makes a lock that is already taken come back as a failure instead of
            // blocking both processes. O_CREAT covers entries that have no lock file yet.
            const char ok = file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            char ignored;
            (void)!read(release[0], &ignored, 1);
            // Skips exit handlers and static destructors, which belong to the parent's state. The
            // end of the process closes the file and so drops the lock.
            _exit(0);
        }
        // With the parent's copy closed, the read below returns 0 if the child dies before
        // reporting, instead of hanging.
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 0;
        locked_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~LockingChild() { letGo(); }

    bool locked() const { return locked_; }
    // Waiting for the child to end guarantees that the lock is gone on return, so a test can
    // expect the folder to be free at once. Resetting pid_ makes the later call from the
    // destructor do nothing.
    void letGo() {
        if (pid_ <= 0) return;
        const char go = 1;
        (void)!write(release_, &go, 1);
        close(release_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

using CacheProcessTest = CacheTest;

TEST_F(CacheProcessTest, EvictionLeavesAnotherProcesssEntryAlone) {
    const std::string held = makeEntry("c", "held", kTestNow - 2 * kDay);
    const std::string free = makeEntry("c", "free", kTestNow - 1 * kDay);
    FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
    c.open("c", true);
    waitForScan(c);
    // With the limit equal to the used bytes, asking for that much space means emptying the whole
    // cache. The locked entry is the older one, yet eviction must pass over it and still remove
    // the newer one.
    ASSERT_TRUE(c.setSizeLimit(c.usedBytes()));
    LockingChild child(held + "/__lock");
    ASSERT_TRUE(child.locked());
    EXPECT_FALSE(c.ensureSpace(c.usedBytes()));
    EXPECT_TRUE(exists(held)) << "locked by the other process";
    EXPECT_FALSE(exists(free));
    child.letGo();
    EXPECT_TRUE(c.ensureSpace(c.sizeLimit()));
    EXPECT_FALSE(exists(held));
}

TEST_F(CacheProcessTest, CleanRefusesWhileAnotherProcessUsesAnEntry) {
    const std::string held = makeEntry("c", "held", kTestNow);
    makeEntry("c", "other", kTestNow);
    FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
    c.open("c", true);
    LockingChild child(held + "/__lock");
    ASSERT_TRUE(child.locked());
    // One locked entry is enough to refuse the whole clean.
    EXPECT_FALSE(c.clean());
    EXPECT_TRUE(exists(held));
    child.letGo();
    EXPECT_TRUE(c.clean());
    EXPECT_FALSE(exists(cacheFolder("c")));
}

TEST_F(CacheProcessTest, CleanUpKeepsAnotherProcesssUnfinishedDownload) {
    const std::string held = root() + "/Temp/held";
    const std::string left = root() + "/Temp/left";
    std::filesystem::create_directories(held);
    std::filesystem::create_directories(left);
    // A lock file that nobody holds must not protect its folder; only the lock counts.
    writeText(left + "/__lock", "");
    LockingChild child(held + "/__lock");
    ASSERT_TRUE(child.locked());
    cleanupTempDownloadFolders();
    EXPECT_TRUE(exists(held));
    EXPECT_FALSE(exists(left));
    child.letGo();
    cleanupTempDownloadFolders();
    EXPECT_FALSE(exists(held));
}

}  // namespace
}  // namespace engine::cache::test
