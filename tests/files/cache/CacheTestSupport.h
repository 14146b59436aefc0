#pragma once
// Fixtures shared by the download cache's tests.
//
// The whole executable runs in a temporary home: before the first test, HOME
// and the three user-folder variables point into a fresh folder (the engine
// asks for them once per process), so no test ever touches the user's own
// folders. CacheTest gives each test a file system, an identity, a clock the
// test sets, and an empty cache root; it destroys the cache manager after.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/cache/ApplicationIdentity.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheManager.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::cache::test {

// The temporary home of this process (set up before the first test).
const std::string& testHome();
std::string testCacheHome();   // $XDG_CACHE_HOME
std::string testDataHome();    // $XDG_DATA_HOME
std::string testConfigHome();  // $XDG_CONFIG_HOME

constexpr int64_t kDay = 86400;
// A moment after January 2038, so every time the tests use needs 64 bits.
constexpr int64_t kTestNow = 2300000000;

class TestIdentity final : public ApplicationIdentity {
public:
    EngineString folderGroupName() override { return EngineString(group.data(), group.size()); }
    EngineString folderApplicationName() override { return EngineString(application.data(), application.size()); }
    EngineString applicationTag() override { return EngineString(tag.data(), tag.size()); }
    EngineString dataFolderPath() override { return EngineString(dataFolder.data(), dataFolder.size()); }

    std::string group = "Studio";
    std::string application = "Game";
    std::string tag;
    std::string dataFolder = "/data/folder";
};

// A backend over one folder that forwards everything to the native backend
// but reports a chosen amount of free disk space.
class FreeSpaceBackend final : public vfs::FileSystemBackend {
public:
    FreeSpaceBackend(vfs::FileSystemBackend* native, std::string root) : native_(native), root_(std::move(root)) {}

    bool claimsPath(const char* path) override { return std::string_view(path).starts_with(root_); }
    bool isOwnPath(const char* path) override { return native_->isOwnPath(path); }
    bool getAvailableSpace(const char*, uint64_t* out) override {
        *out = available;
        return true;
    }

    bool open(vfs::FileHandle& h, uint32_t mode, uint32_t flags) override { return native_->open(h, mode, flags); }
    bool read(vfs::FileHandle& h, uint64_t n, void* b, uint64_t* d) override { return native_->read(h, n, b, d); }
    bool write(vfs::FileHandle& h, uint64_t n, const void* b, uint64_t* d) override {
        return native_->write(h, n, b, d);
    }
    bool close(vfs::FileHandle& h) override { return native_->close(h); }
    uint64_t getSize(vfs::FileHandle& h) override { return native_->getSize(h); }
    bool isDirectory(vfs::FileHandle& h) override { return native_->isDirectory(h); }
    bool isInUse(vfs::FileHandle& h) override { return native_->isInUse(h); }
    bool setAttributes(vfs::FileHandle& h, uint32_t mask, uint32_t value) override {
        return native_->setAttributes(h, mask, value);
    }
    bool createFile(vfs::FileHandle& h) override { return native_->createFile(h); }
    bool createDirectory(vfs::FileHandle& h) override { return native_->createDirectory(h); }
    bool remove(vfs::FileHandle& h, bool recursive) override { return native_->remove(h, recursive); }
    bool lock(vfs::FileHandle& h, uint32_t operation) override { return native_->lock(h, operation); }
    bool move(vfs::FileHandle& s, vfs::FileHandle& d) override { return native_->move(s, d); }
    bool enumerate(vfs::FileHandle& h, vfs::FileList* e, bool r, int32_t* reserved, uint32_t f) override {
        return native_->enumerate(h, e, r, reserved, f);
    }
    bool exists(vfs::FileHandle& h) override { return native_->exists(h); }

    std::atomic<uint64_t> available{0};

private:
    vfs::FileSystemBackend* native_;
    std::string root_;
};

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void setNow(int64_t seconds) { now().store(seconds); }
    static std::atomic<int64_t>& now();

    // The cache root (created) and a named cache folder below it.
    std::string root();
    std::string cacheFolder(const std::string& name) { return root() + "/" + name; }
    // An entry folder with the given files, each `bytes` long, and an info file
    // listing them with `lastUsed` (none when lastUsed is kNoInfo).
    static constexpr int64_t kNoInfo = INT64_MIN;
    std::string makeEntry(const std::string& cache, const std::string& name, int64_t lastUsed,
                          std::vector<std::string> files = {"data.bin"}, size_t bytes = 10);

    static void writeText(const std::string& path, const std::string& text);
    static std::string readText(const std::string& path);
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    // Waits until the cache's scan has ended (without a deadline: a hang fails the suite's timeout).
    static void waitForScan(FileCache& cache);

    vfs::FileSystem* fileSystem = nullptr;
    TestIdentity identity;
};

}  // namespace engine::cache::test
