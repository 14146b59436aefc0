#pragma once
// Where the download cache lives, and the folder operations it is built from.
//
//   root:             local application-data folder / kCacheRootParent / kCacheRootName
//                     (or the kCacheRootLegacyName sibling when only that exists)
//   cache folder:     root / cache name (the root itself for an empty name)
//   entry folder:     cache folder / entry folder name
//   temporary folder: root / kTemporaryDownloadFolderName / a unique name, for
//                     unfinished downloads; every scan skips it
//
// On Linux the local application-data folder is $XDG_CACHE_HOME, else
// $HOME/.cache (a relative variable is ignored); it is asked once per process.
// Without it the root is empty, and so is every path built on it: the cache
// then keeps nothing rather than writing below the data or working folder.
//
// Threads: any. Folder creation by cacheFolderPath is serialised process-wide.
// Failures: false, 0 or an empty path; the reports are named below.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"

namespace engine::cache {

extern const char kCacheRootParent[];             // 5 characters
extern const char kCacheRootName[];               // 15 characters
extern const char kCacheRootLegacyName[];         // 16 characters
extern const char kTemporaryDownloadFolderName[];  // 4 characters
constexpr int32_t kTemporaryFolderAttempts = 100;

StdString getLocalAppDataFolder();
StdString cacheRootFolder();
// root / subPath. Without `create` the path as it is (the root for an empty
// subPath); with it, the folder is made with its missing parents and the path
// returned, or the empty text when it cannot be made.
StdString cacheFolderPath(const char* subPath, bool create);
// root / kTemporaryDownloadFolderName; empty without a root.
StdString temporaryDownloadRoot();

// A new, empty folder below the temporary folder (made when missing; a report
// when it cannot be), or the empty text.
StdString createTempDownloadFolder();
// Deletes every folder below the temporary folder unless it holds a lock file
// that is in use (by this process or another one).
void cleanupTempDownloadFolders();

// Refuses an existing destination; moves in place within one backend, else
// copies and deletes; clears the destination's attribute bit 0. Both failures
// are reported with both paths.
bool moveIntoCache(const char* source, const char* destination);

// The bytes of every file below the folder; 0 for a path that is no folder.
// Walks with its own stack, never following symbolic links.
uint64_t folderSize(const char* path);

struct ListedPath {
    StdString path;
    bool isFolder = false;
};
// The entries of one folder, by name.
DynamicArray<ListedPath> listFolderSorted(const char* folder);

// True when the folder, or a folder directly in it, is reported in use: a cache
// folder is busy while one of its entries holds a locked lock file.
bool isFolderOrEntryInUse(const char* folder);

}  // namespace engine::cache
