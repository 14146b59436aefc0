// The download cache through fixture scripts, on a cache root below the
// test's scratch folder: the expiry's clamp, free space past the maximum,
// deleting the root, versions that are and are not cached, and the folder list.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "SceneTestSupport.h"
#include "core/hash/Hash128.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheList.h"
#include "files/cache/FileCacheManager.h"
#include "scenedata/SceneFixtureData.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;

// A clock that stands still, so a time stamp can be compared with an exact number.
int64_t fixedNow() { return 5000; }

// Works on the manager's active cache, which must be ready before a test touches it.
class DownloadCacheBindingsTest : public SceneListTest {
protected:
    void SetUp() override {
        SceneListTest::SetUp();
        if (IsSkipped()) return;
        manager = cache::getFileCacheManager();
        ASSERT_NE(manager->cache(), nullptr);
        // Readiness comes from elsewhere while this thread sleeps; the wait is at most 500 times
        // 10 milliseconds, or five seconds, and the assertion after it catches a timeout.
        for (int32_t i = 0; i < 500 && !manager->isReady(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(manager->isReady());
    }
    void TearDown() override {
        // Removes the test's clock, so later tests do not read 5000 as the time.
        cache::setFileCacheClock(nullptr);
        SceneListTest::TearDown();
    }

    // The entry folder of the fixture's download whose hash starts with `first`.
    std::string entryFolder(uint32_t first) {
        Hash128 hash;
        for (int32_t i = 0; i < 4; ++i) hash.words[i] = tools::kCachedDownloadHash[i];
        // Only the first word of the hash changes, so an absent version differs from the cached
        // one in its hash and not in its address.
        hash.words[0] = first;
        cache::FileCache* active = manager->cache();
        return active->folderPath(active->entryFolderName(tools::kCachedDownloadUrl, hash).c_str(), false).c_str();
    }

    cache::FileCacheManager* manager = nullptr;
};

// 150 days are 150 * 86400 = 12960000 seconds, so 20000000 is cut to that. One day is within the
// limit and adds no second report, which is why the count stays at one.
TEST_F(DownloadCacheBindingsTest, AnExpirationDelayPast150DaysIsClampedWithOneReport) {
    LogRecorder log;
    int32_t seconds = 20000000;
    EXPECT_EQ(intFixture("Cache", "SetExpiration", {&seconds}), 12960000);
    EXPECT_EQ(log.entries().size(), 1u);
    seconds = 86400;
    EXPECT_EQ(intFixture("Cache", "SetExpiration", {&seconds}), 86400);
    EXPECT_EQ(log.entries().size(), 1u);
}

// The answer gives used, free and maximum space. With 1000 used, a maximum of 4000 leaves 3000; a
// maximum of 500 would leave -500, which is given as 0, and the used space stays at 1000.
TEST_F(DownloadCacheBindingsTest, FreeSpaceIsZeroNotNegativePastTheMaximum) {
    manager->cache()->addEntry((scratchFolder() + "/outside-entry").c_str(), 1000);
    int64_t maximum = 4000;
    callFixture("Cache", "SetMaximum", {&maximum});
    EXPECT_EQ(callFixture("Cache", "Space"), "1000 3000 4000");
    maximum = 500;
    callFixture("Cache", "SetMaximum", {&maximum});
    EXPECT_EQ(callFixture("Cache", "Space"), "1000 0 500");
}

TEST_F(DownloadCacheBindingsTest, MarkingAVersionUsedStampsACachedOneAndWritesNothingForAnother) {
    const std::string cached = entryFolder(tools::kCachedDownloadHash[0]);
    ASSERT_TRUE(tools::writeCachedDownload(cached, 100));
    // Set before the version is marked used, so the stamp read back below must be 5000.
    cache::setFileCacheClock(&fixedNow);
    const uint32_t present = tools::kCachedDownloadHash[0];
    const uint32_t absent = 0x99999999u;
    EXPECT_TRUE(boolFixture("Cache", "IsCached", {text(tools::kCachedDownloadUrl), const_cast<uint32_t*>(&present)}));
    EXPECT_FALSE(boolFixture("Cache", "IsCached", {text(tools::kCachedDownloadUrl), const_cast<uint32_t*>(&absent)}));
    EXPECT_TRUE(boolFixture("Cache", "MarkUsed", {text(tools::kCachedDownloadUrl), const_cast<uint32_t*>(&present)}));
    int64_t lastUsed = 0;
    ASSERT_TRUE(cache::readCacheInfoFile(cached.c_str(), &lastUsed, nullptr));
    EXPECT_EQ(lastUsed, 5000);
    EXPECT_FALSE(boolFixture("Cache", "MarkUsed", {text(tools::kCachedDownloadUrl), const_cast<uint32_t*>(&absent)}));
    // Asking for the folder's path must not create it, or this check would fail by itself.
    EXPECT_FALSE(fs::exists(entryFolder(absent))) << "nothing is written for a version that is not cached";
    // The hash is the cached one but the address is not: both have to match.
    EXPECT_FALSE(boolFixture("Cache", "MarkUsed", {text("https://downloads.example/other"), const_cast<uint32_t*>(&present)}));
}

TEST_F(DownloadCacheBindingsTest, TheFolderListNamesEachCacheFolderAndTheFlagsAnswer) {
    const std::string root = cache::cacheRootFolder().c_str();
    ASSERT_TRUE(tools::writeCachedDownload(root + "/Levels/pack_1", 100));
    fs::create_directories(root + "/Music");
    // The folders were made directly on disk, so the list is cleared to have the next call look at
    // the disk again.
    cache::clearCacheList();
    const std::string folders = callFixture("Cache", "Folders");
    // The space before the name keeps a longer name ending in Levels from matching. 12960000 is
    // the 150-day limit in seconds.
    EXPECT_NE(folders.find(" Levels:12960000:"), std::string::npos) << folders;
    EXPECT_NE(folders.find(" Music:12960000:0"), std::string::npos) << folders;
    EXPECT_EQ(callFixture("Cache", "Flags"), "True False False False -1");
}

TEST_F(DownloadCacheBindingsTest, DeletingTheEmptyNameRemovesTheCacheRoot) {
    const std::string root = cache::cacheRootFolder().c_str();
    ASSERT_FALSE(root.empty());
    // Asserted before the delete, because the empty name removes the whole root: a root outside
    // the scratch folder ends the test with nothing deleted.
    ASSERT_EQ(root.rfind(scratchFolder(), 0), 0u) << "the root must lie in the scratch folder: " << root;
    fs::create_directories(root + "/stray-cache");
    EXPECT_TRUE(boolFixture("Cache", "Delete", {text("")}));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(boolFixture("Cache", "Delete", {text("never-made")})) << "a missing folder counts as deleted";
}

}  // namespace
}  // namespace engine::test
