/*
 * Builds, hands out and destroys the process-wide list of caches, and removes whole cache folders.
 * Building and sweeping share openCacheFolders, which opens every folder below the root and passes
 * the unexpired caches to a callback. The list pointer is guarded by a process lock; folder
 * removal does not take that lock, so it can run while the list is being built.
 */
#include "files/cache/FileCacheList.h"

#include <new>

#include "core/memory/Memory.h"
#include "core/sync/Mutex.h"
#include "core/text/PathUtils.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/FileCache.h"
#include "files/vfs/FileHandle.h"

namespace engine::cache {

namespace {

// An empty tag type that selects the process lock for the list.
struct CacheListLock {};

// Under the list lock. Made when the list is built and freed when it is
// cleared, so that nothing of it is left for the process's exit.
DynamicArray<FileCache*>* gCacheList = nullptr;

constexpr uint64_t kListedCacheSizeLimit = 0x7FFFFFFFFFFFFFFFull;

FileCache* createCache() {
    void* storage = memAllocate(sizeof(FileCache), alignof(FileCache), kMemFiles, 0, ENGINE_MEM_SITE);
    // Built in memory from memAllocate, so it must be ended through destroyCache and not with
    // delete.
    return new (storage) FileCache(kListedCacheSizeLimit, kListedCacheSizeLimit);
}

void destroyCache(FileCache* cache) {
    cache->~FileCache();
    memFree(cache, kMemFiles);
}

// Opens every cache folder below the root; expired ones are deleted and left
// out, the others handed to `keep`.
template <typename Keep>
void openCacheFolders(bool scan, Keep keep) {
    const StdString root = cacheRootFolder();
    if (root.empty()) return;
    const StdString temporary = temporaryDownloadRoot();
    const int64_t now = fileCacheCurrentTime();
    for (const ListedPath& listed : listFolderSorted(root.c_str())) {
        if (!listed.isFolder || listed.path == temporary) continue;
        const StdString name = lastPathComponent(listed.path);
        FileCache* cache = createCache();
        const bool opened = cache->open(name.c_str(), scan);
        // An expiry equal to now is still kept. A folder without a readable info file got now plus
        // the delay in open, so it is kept as well.
        if (opened && cache->expiryTime() >= now) {
            keep(cache);
            continue;
        }
        // The destructor joins the scan first, so that thread is no longer reading or writing in
        // the folder when it is removed. A folder still in use stays on disk but is left out all
        // the same.
        destroyCache(cache);
        removeCacheFolderIfUnused(name.c_str());
    }
}

void clearListLocked() {
    if (gCacheList == nullptr) return;
    for (FileCache* cache : *gCacheList) destroyCache(cache);
    gCacheList->~DynamicArray();
    memFree(gCacheList, kMemFiles);
    // Null makes the next getCacheList build the list afresh.
    gCacheList = nullptr;
}

}  // namespace

DynamicArray<FileCache*> getCacheList() {
    MutexLock hold(&processLock<CacheListLock>());
    if (gCacheList == nullptr) {
        void* storage = memAllocate(sizeof(DynamicArray<FileCache*>), alignof(DynamicArray<FileCache*>), kMemFiles,
                                    0, ENGINE_MEM_SITE);
        // Assigned before the folders are opened, because the callback appends through gCacheList.
        gCacheList = new (storage) DynamicArray<FileCache*>(kMemFiles);
        openCacheFolders(true, [](FileCache* cache) { gCacheList->push_back(cache); });
    }
    return *gCacheList;
}

void clearCacheList() {
    MutexLock hold(&processLock<CacheListLock>());
    clearListLocked();
}

// The callback destroys each unexpired cache at once, so the shared list is not involved.
void sweepExpiredCaches() { openCacheFolders(false, [](FileCache* cache) { destroyCache(cache); }); }

bool removeCacheFolderIfUnused(const char* name) {
    const StdString folder = cacheFolderPath(name, false);
    if (folder.empty()) return false;
    vfs::FileHandle handle(folder.c_str());
    if (!handle.exists()) return true;
    if (isFolderOrEntryInUse(folder.c_str())) return false;
    return handle.remove(true);
}

bool deleteCacheFolder(const char* name) {
    // Removal comes first, so a refused deletion leaves the list and the pointers callers hold
    // intact.
    if (!removeCacheFolderIfUnused(name)) return false;
    clearCacheList();
    return true;
}

}  // namespace engine::cache
