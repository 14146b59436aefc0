#pragma once
// The process-wide list of cache folders below the cache root, and the
// deletion of whole cache folders.
//
// A cache folder that expired is deleted when the list is built or swept,
// unless another process (or this one) still holds a lock file in it: the
// cache that is opened refreshes its expiry, so only abandoned caches expire.
//
// Threads: any; the list has its own lock. The caches in the list are owned by
// it: clearCacheList, and every successful deleteCacheFolder, destroy them, so
// callers keep no pointer across those calls.

#include "core/containers/DynamicArray.h"

namespace engine::cache {

class FileCache;

// Builds the list once: every folder below the root but the temporary folder,
// opened with a scan; expired ones are deleted and left out.
DynamicArray<FileCache*> getCacheList();
void clearCacheList();
// The same deletions without scans; nothing is kept.
void sweepExpiredCaches();
// Deletes root / name; false when it is in use or its removal fails. A missing
// folder counts as deleted. On success the cache list is cleared.
bool deleteCacheFolder(const char* name);
// deleteCacheFolder without clearing the list.
bool removeCacheFolderIfUnused(const char* name);

}  // namespace engine::cache
