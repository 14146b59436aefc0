#pragma once
// The process's access point to the download cache: the active cache and the
// cache's settings. Created on first use, when it names its default cache
// after the application folders, opens it with a scan, deletes the caches that
// expired and clears out unfinished downloads; destroyed at the final release.
//
// Threads: the manager's settings are used from the main thread; the active
// cache may be used from any thread (FileCache guards itself). Switching the
// active cache (initialize, openCache) must not race with users of the old one.

#include <cstdint>

#include "core/hash/Hash128.h"
#include "core/memory/LabelAllocator.h"

namespace engine::cache {

class FileCache;

constexpr uint64_t kUnlimitedCacheSize = 0x7FFFFFFFFFFFFFFFull;

class FileCacheManager {
public:
    FileCacheManager() = default;
    ~FileCacheManager();
    FileCacheManager(const FileCacheManager&) = delete;
    FileCacheManager& operator=(const FileCacheManager&) = delete;

    void initialize();
    // Replaces the active cache by one on `name` whose limit and maximum are
    // both `sizeLimit`, refreshes that cache's expiry when its folder exists
    // (so a cache in use is never swept), and starts its scan.
    void openCache(const char* name, uint64_t sizeLimit);

    // 0 until the cache is set up, then 1; 0 while the cache is not enabled.
    int32_t getState() const { return enabled_ ? state_ : 0; }
    bool isEnabled() const { return enabled_; }
    // Tests of the downloads take the cache out of use and back.
    void setEnabledForTests(bool enabled) { enabled_ = enabled; }
    // Scripts switch caching off and on (on by default).
    void setEnabledFlag(bool enabled) { enabled_ = enabled; }
    bool compressDownloads() const { return compressDownloads_; }
    void setCompressDownloads(bool compress) { compressDownloads_ = compress; }

    // The active cache's figures; 0 (false) without one. freeBytes is the
    // maximum (the size limit) minus the used bytes, 0 when they exceed it.
    uint64_t usedBytes();
    uint64_t freeBytes();
    uint64_t sizeLimit();
    bool setSizeLimit(uint64_t bytes);
    int32_t expirationDelay();
    bool isReady();
    void releaseInUse(const char* path);

    // The entry of the address and version has an info file that lists its files.
    bool isCachedVersionAvailable(const char* url, const Hash128& versionHash);
    // The same test; when it passes the entry is used now: its info file is
    // written again with the current time and the entry moves to the young end.
    bool markCachedVersionUsed(const char* url, const Hash128& versionHash);

    // Null until initialize has run.
    FileCache* cache() const { return cache_; }

private:
    void destroyCache();
    StdString entryFolder(const char* url, const Hash128& versionHash) const;

    int32_t state_ = 0;
    FileCache* cache_ = nullptr;
    bool enabled_ = false;
    bool compressDownloads_ = true;
};

// Made, and initialised, by the first call.
FileCacheManager* getFileCacheManager();
// Destroys the manager and the cache list, if they exist.
void destroyFileCacheManager();

}  // namespace engine::cache
