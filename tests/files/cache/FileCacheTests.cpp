/*
 * Runs FileCache against real folders: a test writes entry folders to disk, opens a cache on them,
 * usually waits for its scan, and then compares the entry list, the byte count and what is left on
 * disk. Entries come first because a scan lists what it finds. Ages are set relative to kTestNow,
 * so each one falls on a known side of the expiry delay. Eviction tests set the size limit equal
 * to the bytes in use, so that a request can only be met by deleting. Some tests call the free
 * functions that move folders in, locate the cache root or sum a folder.
 */
#include "files/cache/FileCache.h"

#include "CacheTestSupport.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCacheList.h"
#include "core/text/PathUtils.h"
#include "files/vfs/FileHandle.h"
#include "support/ReportCapture.h"

namespace engine::cache::test {
namespace {

using engine::test::ReportCapture;

// Holds at most one cache. Tests that need particular limits or a lifetime that ends inside the
// test build their own on the stack and leave `cache` null.
class FileCacheTest : public CacheTest {
protected:
    // A cache on `name` opened with a scan that has ended.
    FileCache& openScanned(const char* name, uint64_t limit = kUnlimitedCacheSize) {
        // The limit is passed as the current and as the maximum size, so setSizeLimit can later go
        // down from it but not above it. A second call in one test destroys the cache that the
        // first call returned by reference.
        cache = std::make_unique<FileCache>(limit, limit);
        cache->open(name, true);
        // Entries are listed, and those too old deleted, while the scan runs, so the list and byte
        // count are settled only after this wait.
        waitForScan(*cache);
        return *cache;
    }

    // Keeps the order of the list, oldest entry first, so comparing the result with a vector
    // checks the order as well as the names.
    static std::vector<std::string> entryNames(FileCache& cache) {
        std::vector<std::string> names;
        for (const CacheEntry& entry : cache.entries()) names.push_back(lastPathComponent(entry.path).c_str());
        return names;
    }

    // Needs both conditions: a __lock file that lies there without being locked does not count as
    // held.
    static bool lockFileIsHeld(const std::string& folder) {
        vfs::FileHandle lock((folder + "/__lock").c_str());
        return lock.exists() && lock.isInUse();
    }

    void TearDown() override {
        // Destroying the cache stops its scan and releases its lock files, which has to happen
        // before the base fixture is torn down.
        cache.reset();
        CacheTest::TearDown();
    }

    std::unique_ptr<FileCache> cache;
};

TEST_F(FileCacheTest, StartsWithTheTabledDefaults) {
    FileCache fresh(100, 200);
    EXPECT_EQ(fresh.qualifyEntryNames, 1);
    // Until open is called, the expiry stands at the largest signed 32-bit value.
    EXPECT_EQ(fresh.expiryTime(), 2147483647);
    // 150 days of 86400 seconds.
    EXPECT_EQ(fresh.expirationDelay(), 12960000);
    EXPECT_EQ(fresh.sizeLimit(), 100u);
    EXPECT_EQ(fresh.maximumSizeLimit(), 200u);
    EXPECT_TRUE(fresh.scanDone()) << "no scan was started";
}

TEST_F(FileCacheTest, OpeningTakesTheStoredExpiryOrNowPlusTheDelay) {
    FileCache fresh(1, 1);
    fresh.open("none", false);
    EXPECT_EQ(fresh.expiryTime(), kTestNow + 12960000);
    std::filesystem::create_directories(cacheFolder("kept"));
    // The first line of the cache's own __info is its expiry. 2400000000 is above 2147483647, so a
    // signed 32-bit read could not return it.
    writeText(cacheFolder("kept") + "/__info", "2400000000\n1\n0\n");
    FileCache stored(1, 1);
    stored.open("kept", false);
    EXPECT_EQ(stored.expiryTime(), 2400000000) << "a stored expiry after 2038 is read whole";
}

TEST_F(FileCacheTest, ExpirationDelayAboveOneHundredFiftyDaysIsClamped) {
    std::filesystem::create_directories(cacheFolder("c"));
    FileCache& c = openScanned("c");
    // Moves the clock after the open, so that an __info written by setExpirationDelay differs from
    // the one written at kTestNow.
    setNow(kTestNow + 1000);
    ReportCapture capture;
    // 20000000 seconds are about 231 days, so the value is cut to 12960000 and reported.
    c.setExpirationDelay(20000000);
    EXPECT_TRUE(capture.contains("150 days"));
    EXPECT_EQ(c.expirationDelay(), 12960000);
    EXPECT_EQ(readText(cacheFolder("c") + "/__info"), std::to_string(kTestNow + 1000 + 12960000) + "\n1\n0\n")
        << "the info is written again with a fresh expiry";

    // Drops the first report, so the count of 0 speaks for the second call alone.
    capture.clear();
    c.setExpirationDelay(100);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(c.expirationDelay(), 100);
}

TEST_F(FileCacheTest, SizeLimitAboveTheMaximumIsRefused) {
    FileCache c(1000, 5000);
    ReportCapture capture;
    // The maximum is inclusive: 5001 is refused with one report and leaves the limit at 1000,
    // while 5000 is accepted.
    EXPECT_FALSE(c.setSizeLimit(5001));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(c.sizeLimit(), 1000u);
    EXPECT_TRUE(c.setSizeLimit(5000));
    EXPECT_EQ(c.sizeLimit(), 5000u);
}

TEST_F(FileCacheTest, TheScanAddsEveryEntryFolderOldestFirst) {
    // Name order and age order disagree on purpose. By name the folders run a to e; by time c and
    // e come first with 0, then a and d at 20 days, then b at 10 days.
    makeEntry("c", "b-newer", kTestNow - 10 * kDay, {"one", "two"}, 100);
    makeEntry("c", "a-older", kTestNow - 20 * kDay, {"x"}, 7);
    makeEntry("c", "c-no-info", kNoInfo, {"x"}, 3);
    makeEntry("c", "d-same-as-a", kTestNow - 20 * kDay, {"x"}, 1);
    // This entry has no info file and its only bytes lie two folders down, so it tests time 0 and
    // the recursive size together.
    std::filesystem::create_directories(cacheFolder("c") + "/e-nested/deep/deeper");
    writeText(cacheFolder("c") + "/e-nested/deep/deeper/f", std::string(50, 'y'));
    // A plain file directly in the cache folder adds neither an entry nor bytes.
    writeText(cacheFolder("c") + "/loose-file", "not an entry");
    FileCache& c = openScanned("c");
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"c-no-info", "e-nested", "a-older", "d-same-as-a", "b-newer"}))
        << "no info file counts as time 0; equal times keep the scan's name order";
    // Rebuilds the text of an entry's info file to learn its length: a line with -1, the time,
    // then the file count and names passed in `names`.
    const auto infoSize = [](int64_t time, const char* names) {
        return (std::string("-1\n") + std::to_string(time) + names).size();
    };
    const uint64_t infoB = infoSize(kTestNow - 10 * kDay, "\n2\none\ntwo\n");
    const uint64_t infoA = infoSize(kTestNow - 20 * kDay, "\n1\nx\n");
    // Entry b has two files of 100 bytes. Entries a and d share one time and one file name, so
    // their info files have equal length and infoA serves for both.
    EXPECT_EQ(c.usedBytes(), (200 + infoB) + (7 + infoA) + 3 + (1 + infoA) + 50)
        << "every file below each entry folder, info files included";
    EXPECT_EQ(readText(cacheFolder("c") + "/__info"), std::to_string(kTestNow + 12960000) + "\n1\n0\n")
        << "the oldest entry's time is 0: the one without an info file";
}

TEST_F(FileCacheTest, EntriesOlderThanTheDelayAreDeletedWhenAdded) {
    // One day to each side of the 150-day delay, plus an entry whose time of 0 would look far too
    // old if it were compared like the others.
    const std::string old = makeEntry("c", "old", kTestNow - 151 * kDay);
    const std::string recent = makeEntry("c", "recent", kTestNow - 149 * kDay);
    const std::string unknown = makeEntry("c", "unknown", kNoInfo);
    FileCache& c = openScanned("c");
    EXPECT_FALSE(exists(old)) << "151 days";
    EXPECT_TRUE(exists(recent)) << "149 days";
    EXPECT_TRUE(exists(unknown)) << "time 0 never expires";
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"unknown", "recent"}));
}

TEST_F(FileCacheTest, TouchMovesTheFirstMatchingEntry) {
    makeEntry("c", "a", kTestNow - 3 * kDay);
    makeEntry("c", "b", kTestNow - 2 * kDay);
    makeEntry("c", "c", kTestNow - 1 * kDay);
    FileCache& c = openScanned("c");
    // The new time decides the new place: kTestNow is later than the times of b and c, so a goes
    // to the end.
    c.touchEntry((cacheFolder("c") + "/a").c_str(), kTestNow);
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"b", "c", "a"}));
    // An unknown path changes nothing; it is not added as a new entry.
    c.touchEntry((cacheFolder("c") + "/missing").c_str(), 0);
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"b", "c", "a"}));
    // Time 1 is older than that of b, so c goes to the front.
    c.touchEntry((cacheFolder("c") + "/c").c_str(), 1);
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(FileCacheTest, EnsureSpaceEvictsOldestUnusedFirst) {
    const std::string a = makeEntry("c", "a", kTestNow - 4 * kDay, {"f"}, 1000);
    const std::string b = makeEntry("c", "b", kTestNow - 3 * kDay, {"f"}, 1000);
    const std::string gone = makeEntry("c", "c", kTestNow - 2 * kDay, {"f"}, 1000);
    const std::string d = makeEntry("c", "d", kTestNow - 1 * kDay, {"f"}, 1000);
    FileCache& c = openScanned("c");
    const uint64_t used = c.usedBytes();
    // With the limit equal to the bytes in use nothing is free, and each requested byte has to
    // come from an eviction.
    ASSERT_TRUE(c.setSizeLimit(used));
    c.markInUse(a.c_str());
    // Removed behind the cache's back after the scan, so the entry is still listed although its
    // folder is gone.
    std::filesystem::remove_all(gone);
    // The four entries have equal files and info files of equal length, so a quarter of the total
    // is exactly one entry.
    const uint64_t entrySize = used / 4;
    // Goes through the list from the oldest: a is in use, b frees one share, c has no folder and
    // frees nothing, d frees the second share.
    EXPECT_TRUE(c.ensureSpace(2 * entrySize));
    EXPECT_TRUE(exists(a)) << "in use";
    EXPECT_FALSE(exists(b));
    EXPECT_FALSE(exists(d));
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"a", "c"})) << "a folder already gone stays listed";
    EXPECT_EQ(c.usedBytes(), used - 2 * entrySize);
    EXPECT_FALSE(c.ensureSpace(used)) << "the rest is in use or gone";
    EXPECT_TRUE(exists(a));
    c.releaseInUse(a.c_str());
}

TEST_F(FileCacheTest, EnsureSpaceWithEveryEntryInUseEvictsNothing) {
    std::vector<std::string> folders;
    for (const char* name : {"a", "b", "c"}) folders.push_back(makeEntry("c", name, kTestNow - kDay));
    FileCache& c = openScanned("c");
    ASSERT_TRUE(c.setSizeLimit(c.usedBytes()));
    for (const std::string& folder : folders) c.markInUse(folder.c_str());
    // Even one byte needs an eviction, and with each entry marked the call has to end with false
    // and delete nothing.
    EXPECT_FALSE(c.ensureSpace(1));
    for (const std::string& folder : folders) EXPECT_TRUE(exists(folder));
    EXPECT_EQ(c.entries().size(), 3);
}

TEST_F(FileCacheTest, MakeRoomCountsTheDisksFreeSpace) {
    const std::string a = makeEntry("c", "a", kTestNow - 2 * kDay, {"f"}, 4000);
    const std::string b = makeEntry("c", "b", kTestNow - 1 * kDay, {"f"}, 4000);
    FreeSpaceBackend space(fileSystem->nativeBackend(), root());
    ASSERT_TRUE(fileSystem->mount(&space));
    FileCache& c = openScanned("c");
    space.available = 1000;
    EXPECT_EQ(c.freeSpace(), 1000u) << "the disk, not the unlimited limit";
    // The request exceeds the 1000 free bytes by 2000. Entry a holds more than 4000, so deleting
    // it is enough and b stays.
    EXPECT_TRUE(c.makeRoom(3000)) << "1000 free plus the first entry";
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(b));
    // The free space is the smaller of the two: the disk now reports 1 TiB, but the limit leaves
    // only 10 bytes.
    space.available = 1ull << 40;
    ASSERT_TRUE(c.setSizeLimit(c.usedBytes() + 10));
    EXPECT_EQ(c.freeSpace(), 10u) << "the limit when the disk has more";
    // The cache works through the mounted backend, which is a local of this test, so the cache
    // goes first, then the mount, then the backend.
    cache.reset();
    fileSystem->unmount(&space);
}

TEST_F(FileCacheTest, LargeEntriesAreCountedInFull) {
    FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
    // Opened without a scan, so the list holds only what addEntry is given, with sizes that the
    // small folders on disk do not have.
    c.open("c", false);
    const std::string big = makeEntry("c", "big", kTestNow - kDay);
    const std::string small = makeEntry("c", "small", kTestNow);
    // Too large for 32 bits: cut to 32 bits it would count as 1 GiB.
    constexpr uint64_t kFiveGiB = 5ull << 30;
    c.addEntry(big.c_str(), kFiveGiB);
    c.addEntry(small.c_str(), 10);
    EXPECT_EQ(c.usedBytes(), kFiveGiB + 10);
    ASSERT_TRUE(c.setSizeLimit(kFiveGiB + 10));
    EXPECT_TRUE(c.ensureSpace(kFiveGiB));
    EXPECT_FALSE(exists(big)) << "evicting the 5 GiB entry frees 5 GiB";
    EXPECT_TRUE(exists(small));
    EXPECT_EQ(c.usedBytes(), 10u);
}

TEST_F(FileCacheTest, MarkedTwiceReleasedOnceIsUnlocked) {
    const std::string a = makeEntry("c", "a", kTestNow);
    FileCache& c = openScanned("c");
    c.markInUse(a.c_str());
    EXPECT_TRUE(lockFileIsHeld(a));
    // Made once and asked again after the release, so isInUse has to look at the present state and
    // not at that of its creation.
    vfs::FileHandle folder(a.c_str());
    EXPECT_TRUE(folder.isInUse()) << "a folder is in use while its lock file is locked";
    c.markInUse(a.c_str());
    // Marks are not counted: one release undoes both calls of markInUse.
    c.releaseInUse(a.c_str());
    EXPECT_FALSE(exists(a + "/__lock")) << "the lock file goes with the release";
    EXPECT_FALSE(folder.isInUse());
    EXPECT_FALSE(c.isMarkedInUse(a.c_str()));
    c.releaseInUse(a.c_str());  // a second release is harmless
}

TEST_F(FileCacheTest, DestroyingACacheReleasesItsLockFiles) {
    const std::string a = makeEntry("c", "a", kTestNow);
    const std::string b = makeEntry("c", "b", kTestNow);
    {
        FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
        // The scan is not awaited, so the marks may be set while it still runs and the destructor
        // has both a scan and locks to end.
        c.open("c", true);
        c.markInUse(a.c_str());
        c.markInUse(b.c_str());
        EXPECT_TRUE(lockFileIsHeld(a));
    }
    EXPECT_FALSE(exists(a + "/__lock"));
    EXPECT_FALSE(exists(b + "/__lock"));
    EXPECT_TRUE(exists(a)) << "the entries themselves stay";
}

TEST_F(FileCacheTest, CleanRefusesWhileAnythingIsInUse) {
    const std::string a = makeEntry("c", "a", kTestNow);
    makeEntry("c", "b", kTestNow);
    FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
    c.open("c", true);
    c.markInUse(a.c_str());
    // The refusal comes after the scan is stopped but before anything is deleted. Once the mark is
    // gone, the same call removes the whole cache folder.
    EXPECT_FALSE(c.clean());
    EXPECT_TRUE(c.scanDone()) << "the scan was stopped";
    EXPECT_TRUE(exists(a));
    c.releaseInUse(a.c_str());
    EXPECT_TRUE(c.clean());
    EXPECT_FALSE(exists(cacheFolder("c")));
    EXPECT_EQ(c.usedBytes(), 0u);
    EXPECT_TRUE(c.entries().empty());
}

TEST_F(FileCacheTest, EntryFolderNames) {
    Hash128 hash;
    // Multiples of 17 give the bytes 0x00, 0x11, 0x22 up to 0xff, which read as doubled digits in
    // `hex`.
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i * 17);
    const std::string hex = "00112233445566778899aabbccddeeff";
    const Hash128 zero;
    struct Case {
        const char* url;
        const char* tag;
        bool qualify;
        bool withHash;
        std::string expected;
    };
    // The name is the last part of the address without its query, then the tag if names are
    // qualified, then an underscore and the hash. Backslashes, colons and control characters
    // become underscores. A name that is empty, "." or ".." gets a leading underscore, unless the
    // hash already makes it an ordinary name.
    const Case cases[] = {
        {"https://host/path/level1.pack?token=7", "", true, false, "level1.pack"},
        {"https://host/level1.pack", "-mobile", true, true, "level1.pack-mobile_" + hex},
        {"https://host/level1.pack", "-mobile", false, true, "level1.pack_" + hex},
        // Names from a remote address never leave the cache folder.
        {"https://host/..", "", true, false, "_.."},
        {"https://host/.", "", true, false, "_."},
        {"https://host/", "", true, false, "_"},
        {"https://host/a\\..\\..\\evil", "", true, false, "a_.._.._evil"},
        {"https://host/c:x", "", true, false, "c_x"},
        {"https://host/tab\there\x01", "", true, false, "tab_here_"},
        {"https://host/..", "", true, true, ".._" + hex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        identity.tag = c.tag;
        FileCache named(1, 1);
        named.qualifyEntryNames = c.qualify ? 1 : 0;
        EXPECT_EQ(std::string(named.entryFolderName(c.url, c.withHash ? hash : zero).c_str()), c.expected);
    }
}

TEST_F(FileCacheTest, MovingIntoTheCache) {
    const std::string source = testHome() + "/download";
    std::filesystem::create_directories(source);
    writeText(source + "/f", "bytes");
    const std::string destination = cacheFolder("c") + "/entry";
    std::filesystem::create_directories(cacheFolder("c"));
    ASSERT_TRUE(moveIntoCache(source.c_str(), destination.c_str()));
    EXPECT_EQ(readText(destination + "/f"), "bytes");
    EXPECT_FALSE(exists(source));

    std::filesystem::create_directories(source);
    ReportCapture capture;
    // The destination still exists from the first move, so this one is refused and the source
    // stays where it was.
    EXPECT_FALSE(moveIntoCache(source.c_str(), destination.c_str()));
    EXPECT_TRUE(capture.contains(source.c_str()) && capture.contains(destination.c_str()))
        << "the report names both paths";
    EXPECT_TRUE(exists(source));

    // The read-only mark (attribute bit 0) does not follow a file into the cache.
    const std::string file = testHome() + "/single";
    writeText(file, "1");
    vfs::FileHandle(file.c_str()).setAttributes(1, 1);
    ASSERT_TRUE(moveIntoCache(file.c_str(), (cacheFolder("c") + "/single").c_str()));
    vfs::FileHandle moved((cacheFolder("c") + "/single").c_str());
    EXPECT_FALSE(moved.pathBackend->hasAttributeA(moved));
}

TEST_F(FileCacheTest, TheRootIsTheLegacySiblingOnlyWhenThatAloneExists) {
    const std::string parent = testCacheHome() + "/Games";
    EXPECT_EQ(std::string(cacheRootFolder().c_str()), parent + "/DownloadedFiles") << "neither exists";
    std::filesystem::create_directories(parent + "/Downloaded Files");
    // The same call gives different answers as folders appear, so the choice is made on each call
    // and not remembered.
    EXPECT_EQ(std::string(cacheRootFolder().c_str()), parent + "/Downloaded Files");
    std::filesystem::create_directories(parent + "/DownloadedFiles");
    EXPECT_EQ(std::string(cacheRootFolder().c_str()), parent + "/DownloadedFiles") << "both exist";
    EXPECT_EQ(std::string(cacheFolderPath("", false).c_str()), parent + "/DownloadedFiles");
    EXPECT_EQ(std::string(cacheFolderPath("a/b", true).c_str()), parent + "/DownloadedFiles/a/b");
    EXPECT_TRUE(std::filesystem::is_directory(parent + "/DownloadedFiles/a/b")) << "made with its parents";
}

TEST_F(FileCacheTest, ACacheOnTheRootSkipsTheTemporaryFolder) {
    makeEntry("", "entry", kTestNow);
    // Temp lies at the root beside the entries, so a scan of the root meets it and has to pass
    // over it.
    std::filesystem::create_directories(root() + "/Temp/unfinished");
    FileCache& c = openScanned("");
    EXPECT_EQ(entryNames(c), (std::vector<std::string>{"entry"}));
}

TEST_F(FileCacheTest, DestroyingACacheStopsItsScan) {
    // Many entries make it likely that the scan is still running when the cache is destroyed or
    // stopped, and the rounds repeat that race.
    for (int i = 0; i < 300; ++i) makeEntry("c", "e" + std::to_string(i), kTestNow);
    for (int round = 0; round < 5; ++round) {
        FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
        c.open("c", true);
    }
    FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
    c.open("c", true);
    c.stopScan();
    EXPECT_TRUE(c.scanDone());
    // A stopped scan may have listed any number of entries, so only the upper bound is certain.
    EXPECT_LE(c.entries().size(), 300);
}

TEST_F(FileCacheTest, FolderSizeSumsEveryLevel) {
    const std::string top = testHome() + "/sized";
    std::filesystem::create_directories(top + "/a/b/c");
    writeText(top + "/one", std::string(3, 'x'));
    writeText(top + "/a/two", std::string(30, 'x'));
    writeText(top + "/a/b/c/three", std::string(300, 'x'));
    // Each level adds its own digit, so a wrong sum shows which level was missed: 33 would mean
    // the deepest file.
    EXPECT_EQ(folderSize(top.c_str()), 333u);
    EXPECT_EQ(folderSize((top + "/one").c_str()), 0u) << "a file is no folder";
    EXPECT_EQ(folderSize((top + "/missing").c_str()), 0u);

    // Through a backend of its own, the listing of the file system gives the same sum.
    FreeSpaceBackend forwarding(fileSystem->nativeBackend(), top);
    ASSERT_TRUE(fileSystem->mount(&forwarding));
    EXPECT_EQ(folderSize(top.c_str()), 333u);
    fileSystem->unmount(&forwarding);
}

}  // namespace
}  // namespace engine::cache::test
