#pragma once
// One cache folder of the download cache: the entries it knows with the bytes
// they use, least-recently-used eviction, the expiry of the whole cache and
// the lock files of the entries in use.
//
// Opening with a scan starts a thread that lists the cache folder by name,
// measures each entry folder and adds it; until scanDone the used bytes grow
// as entries arrive, and eviction, clean and the downloads work on what is
// known so far. An entry that was last used longer ago than the expiration
// delay is deleted when it is added; one without an info file counts as used
// at time 0 and goes first.
//
// Other processes: every folder this cache marks in use holds a locked lock
// file, and eviction, clean and the temporary-folder clean-up leave alone any
// folder whose lock file another process holds.
//
// Threads: the scan thread, the main thread and download threads use a cache
// at once; one mutex guards the used bytes, the entries, the in-use map and
// the expiry. Open and destroy a cache on one owner thread; destruction stops
// and joins the scan and releases every lock file.

#include <atomic>
#include <cstdint>
#include <map>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "core/threads/Thread.h"
#include "files/vfs/FileHandle.h"

namespace engine::cache {

// Seconds since 1970. Tests replace the clock; null puts the system's back.
using FileCacheClock = int64_t (*)();
void setFileCacheClock(FileCacheClock clock);
int64_t fileCacheCurrentTime();

struct CacheEntry {
    StdString path;  // the entry folder
    uint64_t size = 0;
    int64_t lastUsed = 0;
};

class FileCache {
public:
    static constexpr int32_t kMaximumExpirationDelay = 12960000;  // 150 days
    static constexpr int64_t kInitialExpiryTime = 2147483647;

    FileCache(uint64_t sizeLimit, uint64_t maximumSizeLimit);
    ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Sets the name; the expiry is now + the delay unless the cache info file
    // gives one. With `scan`, forgets the entries and starts the scan thread.
    // Always true.
    bool open(const char* name, bool scan);

    const StdString& name() const { return name_; }
    // cacheFolderPath(name, false).
    StdString cacheFolder() const;
    // cacheFolderPath(name / entryName, create).
    StdString folderPath(const char* entryName, bool create) const;
    // The URL's last path component cut before '?', then the application tag
    // when qualifyEntryNames is set, then '_' and the hash's 32 hex digits when
    // it is not zero. '/', '\', ':' and bytes below 0x20 become '_', and a name
    // of dots alone (or none) gets a leading '_', so the name always stays one
    // folder inside the cache folder.
    StdString entryFolderName(const char* url, const Hash128& versionHash) const;

    void addEntry(const char* path, uint64_t size);
    // Moves the first entry of that path to `time`; nothing without one.
    void touchEntry(const char* path, int64_t time);
    // Evicts oldest first while the room below the limit is under `bytes`.
    bool ensureSpace(uint64_t bytes);
    // Evicts oldest first until freeSpace() at the start plus the evicted bytes reach `bytes`.
    bool makeRoom(uint64_t bytes);
    // The room below the limit, or the disk's available space under the root when that is smaller.
    uint64_t freeSpace();

    // Creates and locks the folder's lock file; a second mark changes nothing,
    // and one release unlocks and removes it.
    void markInUse(const char* path);
    void releaseInUse(const char* path);

    // Above kMaximumExpirationDelay: reported and clamped. Rewrites the cache
    // info with a fresh expiry.
    void setExpirationDelay(int32_t seconds);
    // Above the maximum: reported, false, no change.
    bool setSizeLimit(uint64_t bytes);
    // Stops the scan; false while any entry is in use (here, or in another
    // process), else deletes the cache folder and forgets every entry.
    bool clean();
    // Only when the cache folder exists: with `updateExpiry` the expiry
    // becomes now + the delay; writes expiry, 1 and the oldest entry's last use.
    void writeCacheInfo(bool updateExpiry);

    // Stops the scan thread and waits for it.
    void stopScan();
    bool scanDone() const { return scanDone_.load(std::memory_order_acquire); }

    uint64_t usedBytes();
    uint64_t sizeLimit();
    uint64_t maximumSizeLimit() const { return maximumSizeLimit_; }
    int32_t expirationDelay();
    int64_t expiryTime();
    bool isMarkedInUse(const char* path);
    // The entries oldest first, for callers that show or test them.
    DynamicArray<CacheEntry> entries();

    uint8_t qualifyEntryNames = 1;

private:
    struct InUseRecord {
        vfs::FileHandle lockFile;
        bool locked = false;
    };
    struct EntryRecord {
        StdString path;
        uint64_t size = 0;
    };
    using EntryMap = std::multimap<int64_t, EntryRecord, std::less<int64_t>,
                                   LabelAllocator<std::pair<const int64_t, EntryRecord>, kMemFiles>>;
    using InUseMap = std::map<StdString, InUseRecord, std::less<>,
                              LabelAllocator<std::pair<const StdString, InUseRecord>, kMemFiles>>;

    static uint32_t scanThreadMain(void* cache);
    void scan();
    uint64_t roomBelowLimit() const;
    // Under the mutex: deletes the entry's folder when nothing uses it.
    bool deleteUnusedEntry(const EntryRecord& entry);
    void forgetDeletedEntry(EntryMap::iterator* entry);
    void releaseLock(InUseRecord& record);

    StdString name_;
    int64_t expiryTime_ = kInitialExpiryTime;
    uint64_t usedBytes_ = 0;
    uint64_t sizeLimit_;
    uint64_t maximumSizeLimit_;
    int32_t expirationDelay_ = kMaximumExpirationDelay;
    Thread scanThread_;
    Mutex mutex_;
    std::atomic<bool> scanDone_{true};
    EntryMap entries_;
    InUseMap inUse_;
};

}  // namespace engine::cache
