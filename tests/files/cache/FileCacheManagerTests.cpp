/*
 * Runs the cache manager, the list of caches and the temporary download folders against real
 * folders below the cache root. Folders and info files are generally laid out before the manager
 * is first asked for, because that request opens the default cache and sweeps the others. Opening
 * also starts a scan, so tests wait for it before they rely on used bytes or entries. The last
 * test uses a FileCache directly and works on it while the scan may still be running.
 */
#include "files/cache/FileCacheManager.h"

#include "CacheTestSupport.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCacheList.h"
#include "files/vfs/FileHandle.h"
#include "support/ReportCapture.h"

namespace engine::cache::test {
namespace {

using engine::test::ReportCapture;
using FileCacheManagerTest = CacheTest;

// The cache form of the info text: the expiry, then 1, then an oldest entry time of 0.
std::string cacheInfoText(int64_t expiry) { return std::to_string(expiry) + "\n1\n0\n"; }

// A manager constructed directly has no cache yet, unlike the one from getFileCacheManager(), and
// its queries must cope with that.
TEST_F(FileCacheManagerTest, StartsEmptyAndDisabled) {
    FileCacheManager manager;
    EXPECT_EQ(manager.getState(), 0);
    EXPECT_EQ(manager.cache(), nullptr);
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_TRUE(manager.compressDownloads());
    EXPECT_EQ(manager.usedBytes(), 0u);
    EXPECT_FALSE(manager.isReady());
    manager.releaseInUse("/nothing");  // harmless without a cache
}

TEST_F(FileCacheManagerTest, InitializeOpensTheDefaultCacheAndSweeps) {
    const std::string own = cacheFolder("Studio_Game");
    makeEntry("Studio_Game", "entry", kTestNow - kDay, {"f"}, 100);
    // Opening has to renew this expiry before the sweep looks at it, or the cache would delete
    // itself.
    writeText(own + "/__info", cacheInfoText(kTestNow - 5));  // expired, but it is the cache being opened
    const std::string expired = cacheFolder("Other_App");
    makeEntry("Other_App", "entry", kTestNow - kDay);
    writeText(expired + "/__info", cacheInfoText(kTestNow - 1));
    const std::string later = cacheFolder("Later_App");
    makeEntry("Later_App", "entry", kTestNow - kDay);
    // As a signed 32-bit value 2400000000 would be -1894967296, and the folder would be swept as
    // long expired.
    writeText(later + "/__info", cacheInfoText(2400000000));  // after 2038: must not wrap into the past
    std::filesystem::create_directories(root() + "/Temp/unfinished");

    // The folders above must exist by now: this first request opens the cache for the identity
    // Studio and Game, sweeps the expired ones and clears unfinished downloads.
    FileCacheManager* manager = getFileCacheManager();
    EXPECT_EQ(manager->getState(), 1);
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_TRUE(manager->compressDownloads());
    ASSERT_NE(manager->cache(), nullptr);
    EXPECT_EQ(manager->cache()->name(), "Studio_Game");
    EXPECT_EQ(manager->sizeLimit(), kUnlimitedCacheSize);
    EXPECT_EQ(manager->cache()->maximumSizeLimit(), kUnlimitedCacheSize);
    waitForScan(*manager->cache());
    EXPECT_TRUE(manager->isReady());
    // More than the 100 bytes of the one listed file are counted.
    EXPECT_GT(manager->usedBytes(), 100u);

    EXPECT_TRUE(exists(own)) << "the cache in use has a fresh expiry and is never swept";
    // The new expiry is 2300000000 + 12960000 = 2312960000, which is 150 days of 86400 seconds
    // from now. Its ten digits and the newline are the 11 characters compared.
    EXPECT_EQ(readText(own + "/__info").substr(0, 11), std::to_string(kTestNow + 12960000) + "\n");
    EXPECT_FALSE(exists(expired));
    EXPECT_TRUE(exists(later));
    EXPECT_FALSE(exists(root() + "/Temp/unfinished"));
    EXPECT_TRUE(exists(root() + "/Temp")) << "the temporary folder itself is no cache";
}

TEST_F(FileCacheManagerTest, FreeBytesAndTheLimit) {
    makeEntry("Studio_Game", "entry", kTestNow, {"f"}, 100);
    FileCacheManager* manager = getFileCacheManager();
    // The limit given at opening is also the maximum, which is why 1001 is refused below while
    // smaller limits are accepted.
    manager->openCache("Studio_Game", 1000);
    waitForScan(*manager->cache());
    const uint64_t used = manager->usedBytes();
    EXPECT_EQ(manager->freeBytes(), 1000 - used);
    ReportCapture capture;
    EXPECT_FALSE(manager->setSizeLimit(1001)) << "above the maximum the open gave";
    EXPECT_EQ(capture.count(), 1u);
    // The limit is now one byte below the used bytes. A plain unsigned subtraction would wrap to a
    // huge number, so the free bytes have to stop at 0.
    EXPECT_TRUE(manager->setSizeLimit(used - 1));
    EXPECT_EQ(manager->freeBytes(), 0u) << "0 once the used bytes reach the limit";
}

TEST_F(FileCacheManagerTest, CachedVersionsAreFoundAndMarkedUsed) {
    identity.tag = "-t";
    Hash128 hash;
    hash.bytes[0] = 0xab;
    // The entry name is the last part of the URL path without its query, then the identity's tag,
    // then an underscore and the hash as 32 hex digits. For "level.pack?x=1" that is "level.pack",
    // "-t" and "_ab00...", with the first hash byte printed first.
    const std::string name = "level.pack-t_ab000000000000000000000000000000";
    const std::string entry = makeEntry("Studio_Game", name, kTestNow - 5 * kDay, {"a", "b"});
    const std::string emptyList = makeEntry("Studio_Game", "empty.pack-t", kTestNow - 6 * kDay, {});
    FileCacheManager* manager = getFileCacheManager();
    waitForScan(*manager->cache());

    EXPECT_TRUE(manager->isCachedVersionAvailable("http://host/level.pack?x=1", hash));
    EXPECT_FALSE(manager->isCachedVersionAvailable("http://host/level.pack", Hash128())) << "another version";
    EXPECT_FALSE(manager->isCachedVersionAvailable("http://host/empty.pack", Hash128()))
        << "a count of 0 with no further line lists no files";
    EXPECT_FALSE(manager->markCachedVersionUsed("http://host/empty.pack", Hash128()));

    setNow(kTestNow + 100);
    // Marking rewrites the info file with the current time and keeps the names a and b. The open
    // cache must show the same new time, or its idea of the last use would differ from the disk;
    // the entry list below checks that.
    EXPECT_TRUE(manager->markCachedVersionUsed("http://host/level.pack", hash));
    EXPECT_EQ(readText(entry + "/__info"), "-1\n" + std::to_string(kTestNow + 100) + "\n2\na\nb\n");
    const DynamicArray<CacheEntry> entries = manager->cache()->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].path, StdString(entry.c_str()));
    EXPECT_EQ(entries[1].lastUsed, kTestNow + 100);
}

TEST_F(FileCacheManagerTest, TheCacheListOpensEveryFolderButTheTemporaryOne) {
    makeEntry("one", "e", kTestNow);
    makeEntry("two", "e", kTestNow);
    writeText(cacheFolder("two") + "/__info", cacheInfoText(kTestNow - 1));
    makeEntry("three", "e", kTestNow);
    std::filesystem::create_directories(root() + "/Temp/download");
    // Building the list also removes expired caches, so "two" loses its folder and does not
    // appear. The temporary folder is left out of the list but not deleted.
    DynamicArray<FileCache*> list = getCacheList();
    std::vector<std::string> names;
    for (FileCache* listed : list) names.push_back(listed->name().c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "three"}));
    EXPECT_FALSE(exists(cacheFolder("two"))) << "expired";
    EXPECT_TRUE(exists(root() + "/Temp/download"));
    for (FileCache* listed : list) waitForScan(*listed);
    EXPECT_EQ(list[0]->entries().size(), 1) << "listed caches are scanned";
    EXPECT_EQ(getCacheList().size(), 2) << "built once";

    // Cleaning a listed cache clears the list that holds it.
    ASSERT_TRUE(list[0]->clean());
    EXPECT_FALSE(exists(cacheFolder("one")));
    EXPECT_EQ(getCacheList().size(), 1) << "built again from what is left";
    clearCacheList();
}

TEST_F(FileCacheManagerTest, TemporaryDownloadFolders) {
    const StdString made = createTempDownloadFolder();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(std::string(made.c_str()).rfind(root() + "/Temp/", 0), 0u);
    // The 6 stands for "/Temp/" and the 32 for the length of the generated folder name.
    EXPECT_EQ(std::string(made.c_str()).size(), root().size() + 6 + 32);
    EXPECT_TRUE(std::filesystem::is_directory(made.c_str()));
    EXPECT_NE(createTempDownloadFolder(), made);

    const std::string plain = root() + "/Temp/plain";
    const std::string unlocked = root() + "/Temp/unlocked";
    const std::string locked = root() + "/Temp/locked";
    // Three cases for the clean-up: no lock file, a lock file that nobody holds, and a lock that
    // is held. Only the last one protects its folder.
    for (const std::string& folder : {plain, unlocked, locked}) std::filesystem::create_directories(folder);
    writeText(unlocked + "/__lock", "");
    // The lock is taken in this same process, so the clean-up has to respect locks held here too.
    vfs::FileHandle lock((locked + "/__lock").c_str());
    ASSERT_TRUE(lock.lock(vfs::kLockExclusive, nullptr));
    cleanupTempDownloadFolders();
    EXPECT_FALSE(exists(plain));
    EXPECT_FALSE(exists(unlocked)) << "a lock file nobody holds";
    EXPECT_TRUE(exists(locked));
    // Creating a download folder does not protect it: without a held lock the next clean-up
    // removes it.
    EXPECT_FALSE(exists(made.c_str()));
    lock.lock(vfs::kLockRelease, nullptr);

    std::filesystem::remove_all(root() + "/Temp");
    // A regular file in place of the Temp folder makes creation fail, which must give an empty
    // path and a report.
    writeText(root() + "/Temp", "a file in the way");
    ReportCapture capture;
    EXPECT_TRUE(createTempDownloadFolder().empty());
    EXPECT_TRUE(capture.contains("unfinished downloads"));
}

// The scan runs while the caller adds, marks and measures.
TEST_F(FileCacheManagerTest, TheScanRunsBesideTheCallers) {
    // The 200 folders e000 to e199 give the scan work to do while the calls below run.
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%03d", i);
        makeEntry("busy", name, kTestNow - i, {"f"}, 10);
    }
    // These entries lie outside the folder being scanned, so they enter the cache only through
    // addEntry and cannot be counted twice.
    std::vector<std::string> added;
    for (int i = 0; i < 20; ++i) added.push_back(makeEntry("elsewhere", "x" + std::to_string(i), kTestNow));
    FileCache c(kUnlimitedCacheSize, kUnlimitedCacheSize);
    c.open("busy", true);
    for (int round = 0; round < 20; ++round) {
        // Round 3 marks e003 and round 13 marks e013, so the marked folders exist and the scan
        // will come across them too.
        const std::string marked = cacheFolder("busy") + "/e" + (round < 10 ? "00" : "01") + std::to_string(round % 10);
        c.markInUse(marked.c_str());
        c.addEntry(added[round].c_str(), 5);
        c.freeSpace();
        c.touchEntry(added[round].c_str(), kTestNow + round);
        c.releaseInUse(marked.c_str());
    }
    waitForScan(c);
    // 200 scanned entries and 20 added ones. Losing an addition, or listing a marked entry twice,
    // would change the sum.
    EXPECT_EQ(c.entries().size(), 220);
    // Releasing an entry must leave no lock file behind.
    EXPECT_FALSE(exists(cacheFolder("busy") + "/e000/__lock"));
}

}  // namespace
}  // namespace engine::cache::test
