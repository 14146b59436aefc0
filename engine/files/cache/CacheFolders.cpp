/*
 * Locates the download cache's folders and creates, lists, measures, fills and cleans them. Every
 * path starts from cacheRootFolder, and an empty root passes through as an empty path, which
 * callers must test before use. Unfinished downloads get a unique folder under the temporary one,
 * and moveIntoCache takes a finished item to its destination. Size and in-use queries look at the
 * disk on each call; only the per-user base folder is kept.
 */
#include "files/cache/CacheFolders.h"

#include <algorithm>

#include "core/io/FileHelpers.h"
#include "core/log/Report.h"
#include "core/sync/Mutex.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/internal/KeptUserFolder.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/FileSystem.h"
#include "platform/FileSystemCalls.h"

namespace engine::cache {

const char kCacheRootParent[] = "Games";
const char kCacheRootName[] = "DownloadedFiles";
const char kCacheRootLegacyName[] = "Downloaded Files";
const char kTemporaryDownloadFolderName[] = "Temp";
static_assert(sizeof(kCacheRootParent) - 1 == 5 && sizeof(kCacheRootName) - 1 == 15 &&
                  sizeof(kCacheRootLegacyName) - 1 == 16 && sizeof(kTemporaryDownloadFolderName) - 1 == 4,
              "the cache root's folder names have 5, 15 and 16 characters, the temporary folder's 4");

namespace {

// An empty tag type that selects the process-wide lock for creating cache folders.
struct CacheFolderCreationLock {};


void report(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

// The native backend serves the path directly (no mounted or archive backend
// claims it), so the walk may use the system's listing with its sizes.
bool isServedNatively(const char* path) {
    vfs::FileSystem* fileSystem = vfs::getFileSystem();
    if (fileSystem == nullptr) return false;
    vfs::FileSystemBackend* backend = fileSystem->findBackend(path);
    if (backend == fileSystem->nativeBackend()) return true;
    vfs::FileSystemBackend* archive = fileSystem->mainArchive();
    // The default backend counts as native too, unless the main archive claims the path; its
    // entries would be missing from a system listing.
    return backend == fileSystem->defaultBackend() && (archive == nullptr || !archive->claimsPath(path));
}

// State of one size walk: the folders still to visit and the one being listed. It is passed as the
// callback's context, so it must outlive each listing.
struct NativeWalk {
    uint64_t total = 0;
    DynamicArray<StdString> pending{kMemSmallArray};
    const StdString* folder = nullptr;
};

void addNativeEntry(void* context, const char* name, const platform::PathInfo& info) {
    auto* walk = static_cast<NativeWalk*>(context);
    if (!info.isFolder) {
        walk->total += info.size;
        return;
    }
    // walk->folder points to a copy outside pending, so growing the array here cannot invalidate
    // it. Listing "a" with a subfolder "b" queues "a/b".
    StdString& below = walk->pending.emplace_back(*walk->folder);
    below.push_back('/');
    below += name;
}

uint64_t nativeFolderSize(const char* path) {
    NativeWalk walk;
    walk.pending.emplace_back(path);
    while (!walk.pending.empty()) {
        // Copied rather than referenced: pop_back destroys the element, and the callback adds to
        // the same array. Keeping the folders in an array means deep trees do not use up the call
        // stack.
        const StdString folder = walk.pending.back();
        walk.pending.pop_back();
        walk.folder = &folder;
        platform::listFolderEntries(folder.c_str(), addNativeEntry, &walk);
    }
    return walk.total;
}

uint64_t listedFolderSize(const char* path) {
    vfs::FileList entries(kMemSmallArray);
    // The listing is recursive, so one flat loop reaches files at every depth, and each file is
    // asked for its own size through a handle.
    vfs::enumeratePath(path, &entries, true, 0);
    uint64_t total = 0;
    for (const vfs::FileListEntry& entry : entries) {
        if (entry.isDirectory) continue;
        vfs::FileHandle file(entry.path);
        total += file.getSize();
    }
    return total;
}

}  // namespace

StdString getLocalAppDataFolder() {
    static const KeptUserFolder folder(platform::userCacheFolder);
    return folder.text();
}

StdString cacheRootFolder() {
    const StdString local = getLocalAppDataFolder();
    if (local.empty()) return StdString();
    const StdString parent = appendPathComponent(local, kCacheRootParent);
    StdString root = appendPathComponent(parent, kCacheRootName);
    // The current name wins when both folders exist. When neither does, the current name is
    // returned, so a new root never gets the legacy one.
    if (isDirectory(root.c_str())) return root;
    StdString legacy = appendPathComponent(parent, kCacheRootLegacyName);
    return isDirectory(legacy.c_str()) ? legacy : root;
}

StdString cacheFolderPath(const char* subPath, bool create) {
    const StdString base = cacheRootFolder();
    if (base.empty()) return StdString();
    const char* sub = subPath != nullptr ? subPath : "";
    // An empty subPath with create set goes on instead, so that the root folder itself can be
    // made.
    if (!sub[0] && !create) return base;
    StdString path = appendPathComponent(base, sub);
    // An existing folder returns without taking the lock; only threads that found it missing queue
    // up to create it.
    if (!create || isDirectory(path.c_str())) return path;
    MutexLock hold(&processLock<CacheFolderCreationLock>());
    return createDirectoryRecursive(path.c_str()) ? path : StdString();
}

StdString temporaryDownloadRoot() { return cacheFolderPath(kTemporaryDownloadFolderName, false); }

StdString createTempDownloadFolder() {
    const StdString temporary = cacheFolderPath(kTemporaryDownloadFolderName, true);
    if (temporary.empty()) {
        // Asked again only to word the report: an empty root means there is no per-user folder,
        // otherwise creating the folder failed.
        const StdString root = cacheRootFolder();
        report(root.empty() ? StdString("The folder for unfinished downloads cannot be made: the user has no "
                                        "application-data folder")
                            : formatString("The folder for unfinished downloads '%s/%s' cannot be made", root.c_str(),
                                           kTemporaryDownloadFolderName));
        return StdString();
    }
    // The added slash puts the unique part inside the temporary folder; without it the name would
    // extend "Temp" and land beside it.
    return createUniqueDirectory((temporary + "/").c_str(), kTemporaryFolderAttempts);
}

void cleanupTempDownloadFolders() {
    const StdString temporary = temporaryDownloadRoot();
    if (temporary.empty()) return;
    // The list is complete before the first deletion, so removing folders does not disturb the
    // listing. Loose files are left alone.
    for (const ListedPath& listed : listFolderSorted(temporary.c_str())) {
        if (!listed.isFolder) continue;
        vfs::FileHandle lockFile(appendPathComponent(listed.path, kCacheLockFileName).c_str());
        vfs::FileHandle folder(listed.path.c_str());
        // A folder without a lock file counts as abandoned and goes at once; one with a lock file
        // stays while it is in use. A download must therefore hold its lock for as long as it
        // needs the folder.
        if (!lockFile.exists() || !folder.isInUse()) folder.remove(true);
    }
}

bool moveIntoCache(const char* source, const char* destination) {
    vfs::FileHandle from(source);
    vfs::FileHandle to(destination);
    if (to.exists()) {
        report(formatString("'%s' cannot be moved into the cache: '%s' exists already", source, destination));
        return false;
    }
    if (!vfs::movePath(from, to, 0)) {
        // The error number comes from the source handle, so it must be read before that handle is
        // used again.
        report(formatString("Moving '%s' into the cache as '%s' failed (error %d)", source, destination,
                            from.lastError));
        return false;
    }
    to.setAttributes(1, 0);
    return true;
}

uint64_t folderSize(const char* path) {
    if (path == nullptr || !path[0]) return 0;
    vfs::FileHandle folder(path);
    if (!folder.isExistingDirectory()) return 0;
    // The native walk takes sizes straight from the system's listing; the other works for mounted
    // and archive paths at the cost of a handle per file.
    return isServedNatively(path) ? nativeFolderSize(path) : listedFolderSize(path);
}

DynamicArray<ListedPath> listFolderSorted(const char* folder) {
    DynamicArray<ListedPath> listed(kMemSmallArray);
    if (folder == nullptr || !folder[0]) return listed;
    vfs::FileList entries(kMemSmallArray);
    vfs::enumeratePath(folder, &entries, false, 0);
    listed.reserve(static_cast<uint32_t>(entries.size()));
    for (const vfs::FileListEntry& entry : entries) {
        ListedPath& item = listed.emplace_back();
        item.path = entry.path;
        item.isFolder = entry.isDirectory != 0;
    }
    std::sort(listed.begin(), listed.end(),
              [](const ListedPath& a, const ListedPath& b) { return a.path < b.path; });
    return listed;
}

bool isFolderOrEntryInUse(const char* folder) {
    vfs::FileHandle handle(folder);
    if (handle.isInUse()) return true;
    // Looks one level down only, so a lock deeper inside an entry is noticed only if that entry
    // itself reports being in use.
    for (const ListedPath& listed : listFolderSorted(folder)) {
        if (!listed.isFolder) continue;
        vfs::FileHandle entry(listed.path.c_str());
        if (entry.isInUse()) return true;
    }
    return false;
}

}  // namespace engine::cache
