/*
 * Tracks the entry folders of one cache in a multimap keyed by last use, next to a running byte
 * total, and evicts from its oldest end. The scan thread started by open feeds addEntry, while
 * callers touch, evict and mark entries at the same time. Several methods call others that lock
 * mutex_ again while they hold it, so the mutex must allow its owner to relock. Joining the scan
 * has to happen without the mutex, because the scan needs it to finish.
 */
#include "files/cache/FileCache.h"

#include <atomic>
#include <ctime>

#include "core/io/FileHelpers.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/cache/ApplicationIdentity.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCacheList.h"
#include "files/vfs/FileSystem.h"

namespace engine::cache {

namespace {

constexpr char kUrlCut = '?';
constexpr char kHashSeparator = '_';
constexpr char kScanThreadName[] = "FileCacheScan";

int64_t systemTime() { return static_cast<int64_t>(std::time(nullptr)); }

std::atomic<FileCacheClock> gClock{nullptr};

void report(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

// The test is done by subtraction, which cannot wrap, so a sum past the 64-bit limit becomes the
// largest value.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > ~0ull - b ? ~0ull : a + b; }

// The disk space available under the cache root, asked of the backend that
// serves the root first, then of the file system (the native backend).
bool availableSpaceUnderRoot(uint64_t* out) {
    const StdString root = cacheRootFolder();
    vfs::FileSystem* fileSystem = vfs::getFileSystem();
    if (root.empty() || fileSystem == nullptr) return false;
    if (fileSystem->findBackend(root.c_str())->getAvailableSpace(root.c_str(), out)) return true;
    return fileSystem->getAvailableSpace(root.c_str(), out);
}

// Keeps an entry's folder name one component inside its cache folder.
void makeSafeFolderName(StdString* name) {
    bool onlyDots = true;
    for (char& c : *name) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
        // otherwise be negative, count as below 0x20 and be replaced.
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
        if (c != '.') onlyDots = false;
    }
    // An unprefixed ".." would name the parent folder; it becomes "_..". An empty name also
    // arrives here with onlyDots still true and becomes "_".
    if (onlyDots) name->insert(name->begin(), '_');
}

}  // namespace

void setFileCacheClock(FileCacheClock clock) { gClock.store(clock, std::memory_order_release); }

int64_t fileCacheCurrentTime() {
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
    // clock in between.
    const FileCacheClock clock = gClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : systemTime();
}

FileCache::FileCache(uint64_t sizeLimit, uint64_t maximumSizeLimit)
    : sizeLimit_(sizeLimit), maximumSizeLimit_(maximumSizeLimit) {
    scanThread_.setName(kScanThreadName);
}

FileCache::~FileCache() {
    // Comes before the lock: the scan takes mutex_ in addEntry, so joining it with the mutex held
    // could wait forever.
    stopScan();
    MutexLock hold(&mutex_);
    for (auto& [path, record] : inUse_) releaseLock(record);
    inUse_.clear();
    entries_.clear();
}

bool FileCache::open(const char* name, bool scan) {
    // Must be set before the thread starts, since the scan reads name_ through cacheFolder without
    // a lock.
    name_ = name != nullptr ? name : "";
    {
        MutexLock hold(&mutex_);
        expiryTime_ = fileCacheCurrentTime() + expirationDelay_;
        CacheInfo info;
        // Read into a local, so an info file that fails to parse halfway leaves the default expiry
        // in place.
        if (readCacheInfo(cacheFolder().c_str(), &info)) expiryTime_ = info.expiryTime;
    }
    if (!scan) {
        scanDone_.store(true, std::memory_order_release);
        return true;
    }
    // Must precede the start: scan leaves its loop as soon as it sees this flag true.
    scanDone_.store(false, std::memory_order_release);
    {
        MutexLock hold(&mutex_);
        usedBytes_ = 0;
        entries_.clear();
    }
    // Without a thread nothing else would set the flag, and callers waiting for scanDone would not
    // see it.
    if (!scanThread_.start(&FileCache::scanThreadMain, this)) scanDone_.store(true, std::memory_order_release);
    return true;
}

StdString FileCache::cacheFolder() const { return cacheFolderPath(name_.c_str(), false); }

StdString FileCache::folderPath(const char* entryName, bool create) const {
    return cacheFolderPath(appendPathComponent(name_, entryName != nullptr ? entryName : "").c_str(), create);
}

StdString FileCache::entryFolderName(const char* url, const Hash128& versionHash) const {
    StdString name = lastPathComponent(url != nullptr ? url : "");
    const size_t cut = name.find(kUrlCut);
    // Cut before the tag and hash are appended, so a '?' in the URL cannot remove them:
    // "a.png?v=2" becomes "a.png" and then gets its suffixes.
    if (cut != StdString::npos) name.resize(cut);
    if (qualifyEntryNames) {
        const EngineString tag = identityApplicationTag();
        name.append(tag.c_str(), tag.size());
    }
    if (!versionHash.isZero()) {
        name.push_back(kHashSeparator);
        name += hash128ToHexString(versionHash.bytes);
    }
    // Runs last so that the characters of the application tag are covered too.
    makeSafeFolderName(&name);
    return name;
}

uint32_t FileCache::scanThreadMain(void* cache) {
    static_cast<FileCache*>(cache)->scan();
    return 0;
}

void FileCache::scan() {
    const StdString folder = cacheFolder();
    const StdString temporary = temporaryDownloadRoot();
    for (const ListedPath& listed : listFolderSorted(folder.c_str())) {
        // Tested between folders, so a stop request takes effect after the folder being measured.
        // A stopped scan still writes the cache info from the entries added so far.
        if (scanDone() || scanThread_.isStopRequested()) break;
        if (!listed.isFolder || listed.path == temporary) continue;
        // The size is measured before addEntry takes the mutex, so slow disk work does not block
        // other threads.
        addEntry(listed.path.c_str(), folderSize(listed.path.c_str()));
    }
    MutexLock hold(&mutex_);
    writeCacheInfo(false);
    scanDone_.store(true, std::memory_order_release);
}

void FileCache::stopScan() {
    scanThread_.join(true);
    scanDone_.store(true, std::memory_order_release);
}

void FileCache::addEntry(const char* path, uint64_t size) {
    int64_t lastUsed = 0;
    // A failed parse may already have written lastUsed, hence the reset to 0.
    if (!readCacheInfoFile(path, &lastUsed, nullptr)) lastUsed = 0;
    const int64_t oldestKept = fileCacheCurrentTime() - expirationDelay();
    // With the delay at 12960000 and the time at 1700000000, the bound is 1687040000: an entry
    // used one second earlier is deleted, one used exactly then is kept. Time 0 means unknown and
    // does not expire here.
    if (lastUsed > 0 && lastUsed < oldestKept) {
        vfs::FileHandle folder(path);
        folder.remove(true);
        return;
    }
    MutexLock hold(&mutex_);
    usedBytes_ = saturatingAdd(usedBytes_, size);
    // A multimap inserts after the entries of the same time, so equal times keep their order.
    entries_.emplace(lastUsed, EntryRecord{StdString(path), size});
}

void FileCache::touchEntry(const char* path, int64_t time) {
    MutexLock hold(&mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->second.path != path) continue;
        // The map key cannot be changed in place, so the record is moved out before the erase
        // destroys it and is inserted again under the new time. The used bytes stay the same.
        EntryRecord record = std::move(entry->second);
        entries_.erase(entry);
        entries_.emplace(time, std::move(record));
        return;
    }
}

// The caller holds the mutex. Used bytes can exceed a limit lowered later, and 120 used of 100
// must give 0 instead of wrapping.
uint64_t FileCache::roomBelowLimit() const { return usedBytes_ >= sizeLimit_ ? 0 : sizeLimit_ - usedBytes_; }

bool FileCache::deleteUnusedEntry(const EntryRecord& entry) {
    vfs::FileHandle folder(entry.path.c_str());
    if (!folder.isExistingDirectory()) return false;
    // Looks at the map whatever the record's locked flag says, so an entry whose lock file could
    // not be locked is still protected within this cache.
    if (inUse_.find(entry.path) != inUse_.end()) return false;
    if (folder.isInUse()) return false;
    return folder.remove(true);
}

void FileCache::forgetDeletedEntry(EntryMap::iterator* entry) {
    const uint64_t size = (*entry)->second.size;
    // The size is read before the erase frees the record. The iterator then moves to the next
    // entry, so the eviction loops must not advance it themselves.
    usedBytes_ = usedBytes_ >= size ? usedBytes_ - size : 0;
    *entry = entries_.erase(*entry);
}

bool FileCache::ensureSpace(uint64_t bytes) {
    MutexLock hold(&mutex_);
    auto entry = entries_.begin();
    // With a limit of 100, 90 used and 30 wanted, the room is 10; evicting an entry of 25 raises
    // it to 35 and the loop ends. Entries in use are stepped over and stay listed.
    while (roomBelowLimit() < bytes && entry != entries_.end()) {
        if (deleteUnusedEntry(entry->second)) {
            forgetDeletedEntry(&entry);
        } else {
            ++entry;
        }
    }
    return roomBelowLimit() >= bytes;
}

bool FileCache::makeRoom(uint64_t bytes) {
    MutexLock hold(&mutex_);
    // Measured once; the loop then counts evicted bytes instead of asking the disk again. From 40
    // free, evicting 30 and 50 reaches 120.
    const uint64_t start = freeSpace();
    uint64_t freed = 0;
    auto entry = entries_.begin();
    while (saturatingAdd(start, freed) < bytes && entry != entries_.end()) {
        if (deleteUnusedEntry(entry->second)) {
            // Must come before forgetDeletedEntry, which erases the record this size is read from.
            freed = saturatingAdd(freed, entry->second.size);
            forgetDeletedEntry(&entry);
        } else {
            ++entry;
        }
    }
    return saturatingAdd(start, freed) >= bytes;
}

uint64_t FileCache::freeSpace() {
    MutexLock hold(&mutex_);
    uint64_t room = roomBelowLimit();
    uint64_t available = 0;
    // If the disk space cannot be found out, the room below the limit stands alone.
    if (availableSpaceUnderRoot(&available) && available < room) room = available;
    return room;
}

void FileCache::markInUse(const char* path) {
    MutexLock hold(&mutex_);
    auto [found, inserted] = inUse_.try_emplace(StdString(path));
    if (!inserted) return;
    InUseRecord& record = found->second;
    record.lockFile.setPath(appendPathComponent(path, kCacheLockFileName).c_str());
    // The record stays in the map even when locking fails; locked then tells releaseLock to leave
    // the file alone.
    record.locked = record.lockFile.lock(vfs::kLockExclusive, nullptr);
}

void FileCache::releaseLock(InUseRecord& record) {
    // Without this test, a record that did not get the lock would go on to delete a lock file that
    // another holder may own.
    if (!record.locked) return;
    record.lockFile.lock(vfs::kLockRelease, nullptr);
    record.lockFile.remove(false);
    record.lockFile.release();
    record.locked = false;
}

void FileCache::releaseInUse(const char* path) {
    MutexLock hold(&mutex_);
    auto found = inUse_.find(std::string_view(path != nullptr ? path : ""));
    if (found == inUse_.end()) return;
    releaseLock(found->second);
    inUse_.erase(found);
}

bool FileCache::isMarkedInUse(const char* path) {
    MutexLock hold(&mutex_);
    return inUse_.find(std::string_view(path != nullptr ? path : "")) != inUse_.end();
}

void FileCache::setExpirationDelay(int32_t seconds) {
    if (seconds > kMaximumExpirationDelay) {
        report(formatString("The cache's expiration delay of %d seconds is longer than the longest, %d seconds "
                            "(150 days); that is used instead",
                            seconds, kMaximumExpirationDelay));
        seconds = kMaximumExpirationDelay;
    }
    MutexLock hold(&mutex_);
    // Set before writeCacheInfo, which derives the new expiry from it. If the cache folder does
    // not exist, that call returns early and the expiry stays unchanged.
    expirationDelay_ = seconds;
    writeCacheInfo(true);
}

bool FileCache::setSizeLimit(uint64_t bytes) {
    if (bytes > maximumSizeLimit_) {
        report(formatString("The cache's size limit cannot be %llu bytes: the most it may be is %llu bytes",
                            static_cast<unsigned long long>(bytes),
                            static_cast<unsigned long long>(maximumSizeLimit_)));
        return false;
    }
    MutexLock hold(&mutex_);
    // Lowering the limit evicts nothing by itself; the next ensureSpace or makeRoom works against
    // the new value.
    sizeLimit_ = bytes;
    return true;
}

bool FileCache::clean() {
    stopScan();
    {
        // This scope must close before clearCacheList: the guard unlocks mutex_ on leaving, and
        // the mutex is gone once the list has destroyed this cache.
        MutexLock hold(&mutex_);
        if (!inUse_.empty()) return false;
        if (!removeCacheFolderIfUnused(name_.c_str())) return false;
        usedBytes_ = 0;
        entries_.clear();
    }
    // The list may hold this very cache: nothing of it is touched after this call.
    clearCacheList();
    return true;
}

void FileCache::writeCacheInfo(bool updateExpiry) {
    MutexLock hold(&mutex_);
    const StdString folder = cacheFolder();
    if (folder.empty() || !isDirectory(folder.c_str())) return;
    if (updateExpiry) expiryTime_ = fileCacheCurrentTime() + expirationDelay_;
    // The map is sorted by time, so its first key is the oldest use. It is also 0 when some
    // entry's last use is unknown.
    const int64_t oldest = entries_.empty() ? 0 : entries_.begin()->first;
    writeInfoFileText(folder.c_str(), formatCacheInfo(expiryTime_, oldest));
}

uint64_t FileCache::usedBytes() {
    MutexLock hold(&mutex_);
    return usedBytes_;
}

uint64_t FileCache::sizeLimit() {
    MutexLock hold(&mutex_);
    return sizeLimit_;
}

int32_t FileCache::expirationDelay() {
    MutexLock hold(&mutex_);
    return expirationDelay_;
}

int64_t FileCache::expiryTime() {
    MutexLock hold(&mutex_);
    return expiryTime_;
}

DynamicArray<CacheEntry> FileCache::entries() {
    MutexLock hold(&mutex_);
    DynamicArray<CacheEntry> out(kMemSmallArray);
    out.reserve(static_cast<uint32_t>(entries_.size()));
    // Paths are copied under the mutex, so the result is a snapshot that later evictions do not
    // alter.
    for (const auto& [lastUsed, record] : entries_) out.push_back(CacheEntry{record.path, record.size, lastUsed});
    return out;
}

}  // namespace engine::cache
