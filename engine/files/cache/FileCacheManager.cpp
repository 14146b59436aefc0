/*
 * Sets up, replaces and tears down the one active download cache and answers questions about it.
 * The first call to getFileCacheManager builds and initialises the manager under a process lock
 * and then publishes it through an atomic pointer, which later calls read without the lock.
 * Queries test for a missing cache before they forward to it. Version lookups turn an address and
 * a hash into an entry folder and go by that folder's info file.
 */
#include "files/cache/FileCacheManager.h"

#include <atomic>
#include <new>

#include "core/io/FileHelpers.h"
#include "core/memory/Memory.h"
#include "core/sync/Mutex.h"
#include "files/cache/ApplicationFolders.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheList.h"

namespace engine::cache {

namespace {

// Selects the one process lock that creation and destruction share, so the two cannot overlap.
struct ManagerCreationLock {};

std::atomic<FileCacheManager*> gManager{nullptr};

// Pairs with destroyInFiles: the memory comes from memAllocate, so a plain delete must not be used
// on the result.
template <typename T, typename... Args>
T* createInFiles(Args&&... args) {
    void* storage = memAllocate(sizeof(T), alignof(T), kMemFiles, 0, ENGINE_MEM_SITE);
    return new (storage) T(static_cast<Args&&>(args)...);
}

template <typename T>
void destroyInFiles(T* object) {
    object->~T();
    memFree(object, kMemFiles);
}

}  // namespace

FileCacheManager::~FileCacheManager() { destroyCache(); }

void FileCacheManager::destroyCache() {
    if (cache_ == nullptr) return;
    FileCache* cache = cache_;
    // Cleared first, so cache_ does not point at a cache whose destructor is running.
    cache_ = nullptr;
    destroyInFiles(cache);
}

void FileCacheManager::initialize() {
    clearCacheList();
    destroyCache();
    state_ = 0;
    const StdString name = defaultCacheName();
    state_ = 1;
    openCache(name.c_str(), kUnlimitedCacheSize);
    // Runs after openCache has renewed the expiry of the active cache, which could otherwise be
    // swept on its old one.
    sweepExpiredCaches();
    cleanupTempDownloadFolders();
    enabled_ = true;
    compressDownloads_ = true;
}

void FileCacheManager::openCache(const char* name, uint64_t sizeLimit) {
    destroyCache();
    FileCache* cache = createInFiles<FileCache>(sizeLimit, sizeLimit);
    cache_ = cache;
    cache->open(name, true);
    // With its name set, so that the fresh expiry reaches this cache's own info
    // file; the scan writes the same expiry again when it ends.
    cache->writeCacheInfo(true);
}

uint64_t FileCacheManager::usedBytes() { return cache_ != nullptr ? cache_->usedBytes() : 0; }

uint64_t FileCacheManager::freeBytes() {
    if (cache_ == nullptr) return 0;
    const uint64_t limit = cache_->sizeLimit();
    const uint64_t used = cache_->usedBytes();
    // Tested before subtracting, since the values are unsigned: limit 100 and used 120 must give
    // 0, not a wrapped huge number.
    return used >= limit ? 0 : limit - used;
}

uint64_t FileCacheManager::sizeLimit() { return cache_ != nullptr ? cache_->sizeLimit() : 0; }

bool FileCacheManager::setSizeLimit(uint64_t bytes) { return cache_ != nullptr && cache_->setSizeLimit(bytes); }

int32_t FileCacheManager::expirationDelay() { return cache_ != nullptr ? cache_->expirationDelay() : 0; }

bool FileCacheManager::isReady() { return cache_ != nullptr && cache_->scanDone(); }

void FileCacheManager::releaseInUse(const char* path) {
    if (cache_ != nullptr) cache_->releaseInUse(path);
}

// Empty without a cache. A folder that is not empty therefore proves cache_ is set, which
// markCachedVersionUsed relies on.
StdString FileCacheManager::entryFolder(const char* url, const Hash128& versionHash) const {
    if (cache_ == nullptr) return StdString();
    return cache_->folderPath(cache_->entryFolderName(url, versionHash).c_str(), false);
}

bool FileCacheManager::isCachedVersionAvailable(const char* url, const Hash128& versionHash) {
    const StdString folder = entryFolder(url, versionHash);
    int64_t lastUsed = 0;
    CacheFileNames names(kMemFiles);
    return !folder.empty() && readCacheInfoFile(folder.c_str(), &lastUsed, &names);
}

bool FileCacheManager::markCachedVersionUsed(const char* url, const Hash128& versionHash) {
    const StdString folder = entryFolder(url, versionHash);
    int64_t lastUsed = 0;
    CacheFileNames names(kMemFiles);
    if (folder.empty() || !readCacheInfoFile(folder.c_str(), &lastUsed, &names)) return false;
    // Read once, so the info file and the entry in memory carry the same time.
    const int64_t now = fileCacheCurrentTime();
    writeCacheInfoFile(folder.c_str(), names, now);
    cache_->touchEntry(folder.c_str(), now);
    return true;
}

FileCacheManager* getFileCacheManager() {
    if (FileCacheManager* manager = gManager.load(std::memory_order_acquire)) return manager;
    MutexLock hold(&processLock<ManagerCreationLock>());
    // Looked up again because another thread may have finished creation while this one waited for
    // the lock.
    if (FileCacheManager* manager = gManager.load(std::memory_order_acquire)) return manager;
    FileCacheManager* manager = createInFiles<FileCacheManager>();
    manager->initialize();
    // Published only after initialize, so the unlocked path above cannot see a half-built manager.
    gManager.store(manager, std::memory_order_release);
    return manager;
}

void destroyFileCacheManager() {
    MutexLock hold(&processLock<ManagerCreationLock>());
    if (FileCacheManager* manager = gManager.exchange(nullptr, std::memory_order_acq_rel)) destroyInFiles(manager);
    clearCacheList();
}

}  // namespace engine::cache
