/*
 * Gives the engine path-level file operations on top of whichever file system is installed. Most
 * helpers take the same route: fileSystemFor fetches the file system and rejects overlong paths,
 * the path is resolved, and the backend does the work; a null path is treated as an empty one.
 * Alongside these are conversions between file times and a compact time record, and two ways to
 * work on an open file: FileCursor tracks a position over it, and FileStream owns the file
 * together with the handle it was opened through. FileStream's opening and closing both end in
 * releaseParts when they fail or finish, which resets it for reuse.
 */
#include "core/io/FileHelpers.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/Thread.h"
#include "core/hash/Hash128.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"

namespace engine {

namespace {

// A file time counts units of 100 nanoseconds.
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600ll;
// Checked before a string is sized, so an enormous file is refused without trying to allocate for
// it.
constexpr uint64_t kMaxStringFileSize = 0x7FFFFFFEull;
// With the delay below, a retried open sleeps at most four times, 0.2 seconds in all.
constexpr int kOpenAttempts = 5;
constexpr double kOpenRetryDelaySeconds = 0.05;
// Open files and the stream's handle are created and destroyed under this one label; the two sides
// must stay in step.
constexpr MemoryLabel kStreamLabel = kMemManagers;

void report(const StdString& text, uint32_t flags) {
    // The recorded source line is this one for all callers, so the text itself has to name the
    // operation and the path.
    reportError(text.c_str(), 0, __FILE__, __LINE__, flags, 0);
}

// The installed file system, or null after reporting that there is none.
FileSystemInterface* fileSystemFor(const char* operation, const char* path) {
    FileSystemInterface* fs = getFileSystem();
    if (!fs) {
        StdString text("No file system is installed: ");
        text += operation;
        text += " '";
        text += path ? path : "";
        text += "' fails";
        report(text, kReportError);
        return nullptr;
    }
    // The file system would cut the path and name another file: what the
    // caller meant is reported as too long, never as missing.
    const size_t length = path ? std::strlen(path) : 0;
    // A path of exactly kMaxFilePathLength characters still passes. A null path has length 0 here.
    if (length > kMaxFilePathLength) {
        report(formatString("%s '%.60s...' fails: the path has %zu characters, more than the %u a path may have",
                            operation, path, length, unsigned(kMaxFilePathLength)),
               kReportError);
        return nullptr;
    }
    return fs;
}

const char* textOrEmpty(const char* text) { return text ? text : ""; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path relative to `base` when base is a whole leading part of it.
StdString relativeTo(const StdString& path, const StdString& base) {
    // The comparison is exact, including case and the kind of slash. A path that does not start
    // with the base comes back whole.
    if (base.empty() || path.compare(0, base.size(), base) != 0) return path;
    const bool baseEndsInSeparator = isSeparator(base.back());
    // The match must end at a component boundary: with the base "a/b", "a/bc/d" stays as it is
    // while "a/b/c" becomes "c".
    if (path.size() > base.size() && !baseEndsInSeparator && !isSeparator(path[base.size()])) return path;
    size_t at = base.size();
    while (at < path.size() && isSeparator(path[at])) ++at;
    // All separators after the base are skipped, so the result never starts with one. A path equal
    // to the base gives an empty string.
    return path.substr(at);
}

bool createDirectoryResolved(FileSystemInterface* fs, const StdString& resolved, bool logFailure) {
    // An existing folder is success, which makes creation repeatable. Something else under that
    // name fails without a message, even when logging is asked for.
    if (fs->isDirectory(resolved.c_str())) return true;
    if (fs->exists(resolved.c_str())) return false;
    if (fs->createDirectory(resolved.c_str())) return true;
    if (logFailure) {
        StdString text("Could not create the folder '");
        text += resolved;
        text += "': ";
        text += fs->lastErrorText();
        report(text, kReportLogMessage);
    }
    return false;
}

}  // namespace

// Splits a file time into 48-bit seconds since 1970 and a fraction in 1/65536 seconds.
// 116444736005000000 gives 11644473600 whole seconds and 5000000 ticks, stored as second 0 with
// subSecond 32768.
void fileTimeToUnixSeconds(uint64_t fileTime, FileTimeRecord* out) {
    const uint64_t wholeSeconds = fileTime / kTicksPerSecond;
    const uint64_t remainder = fileTime - wholeSeconds * kTicksPerSecond;
    // Times before 1970 wrap around in unsigned arithmetic. One second before gives all bits set,
    // and its low 48 bits are what the record keeps.
    const uint64_t seconds = wholeSeconds - static_cast<uint64_t>(kSecondsFrom1601To1970);
    out->secondsHigh = static_cast<uint16_t>(seconds >> 32);
    // The remainder is below 10000000, so the shift cannot overflow and the quotient is at most
    // 65535.
    out->subSecond = static_cast<uint16_t>((remainder << 16) / kTicksPerSecond);
    out->secondsLow = static_cast<uint32_t>(seconds);
}

uint64_t unixSecondsToFileTime(const FileTimeRecord& record) {
    // 48-bit seconds, negative before 1970.
    uint64_t seconds = (uint64_t{record.secondsHigh} << 32) | record.secondsLow;
    // Bit 47 is the sign. Copying it upwards lets the unsigned addition below wrap back to the
    // right second.
    if (seconds & (uint64_t{1} << 47)) seconds |= 0xFFFF000000000000ull;
    const uint64_t wholeSeconds = seconds + static_cast<uint64_t>(kSecondsFrom1601To1970);
    // Rounds up, because the other direction rounds down. subSecond 1 becomes 153 ticks, which
    // converts back to 1; 152 ticks would convert back to 0. Ticks finer than 1/65536 second are
    // not recovered.
    const uint64_t ticks = (uint64_t{record.subSecond} * kTicksPerSecond + 0xFFFF) >> 16;
    return wholeSeconds * kTicksPerSecond + ticks;
}

StdString resolveFilePath(const char* path) {
    FileSystemInterface* fs = fileSystemFor("resolving", path);
    return fs ? fs->resolvePath(textOrEmpty(path)) : StdString();
}

bool pathExists(const char* path) {
    // An empty path is simply absent, and is answered before a file system is needed.
    if (!path || !*path) return false;
    FileSystemInterface* fs = fileSystemFor("checking", path);
    return fs && fs->exists(fs->resolvePath(path).c_str());
}

bool acceptDataPath(StdString* path, const char* what) {
    // The normalised form goes to a separate string so that a refusal can quote the original and
    // leave *path unchanged.
    StdString contained;
    const DataPathCheck check = normalizeDataPath(*path, &contained);
    if (check != DataPathCheck::plain) {
        report(formatString("%s '%s' %s; it is refused", what, path->c_str(), describeDataPathCheck(check)),
               kReportError);
        return false;
    }
    *path = std::move(contained);
    return true;
}

bool isDirectory(const char* path) {
    FileSystemInterface* fs = fileSystemFor("checking", path);
    if (!fs) return false;
    const StdString resolved = fs->resolvePath(textOrEmpty(path));
    return fs->exists(resolved.c_str()) && fs->isDirectory(resolved.c_str());
}

bool isFile(const char* path) {
    FileSystemInterface* fs = fileSystemFor("checking", path);
    if (!fs) return false;
    const StdString resolved = fs->resolvePath(textOrEmpty(path));
    // The existence test is essential here: a missing path is not a directory either and would
    // otherwise pass as a file.
    return fs->exists(resolved.c_str()) && !fs->isDirectory(resolved.c_str());
}

uint64_t fileSize(const char* path) {
    FileSystemInterface* fs = fileSystemFor("sizing", path);
    // Zero also stands for a missing file system or an overlong path, so it does not prove that a
    // file is empty.
    return fs ? fs->fileSize(fs->resolvePath(textOrEmpty(path)).c_str()) : 0;
}

bool createDirectory(const char* path) {
    FileSystemInterface* fs = fileSystemFor("creating the folder", path);
    return fs && createDirectoryResolved(fs, fs->resolvePath(textOrEmpty(path)), true);
}

bool ensureDirectory(const char* path) {
    FileSystemInterface* fs = fileSystemFor("creating the folder", path);
    // Differs from createDirectory in that a failed creation is not logged.
    return fs && createDirectoryResolved(fs, fs->resolvePath(textOrEmpty(path)), false);
}

bool ensureFile(const char* path) {
    FileSystemInterface* fs = fileSystemFor("creating the file", path);
    if (!fs) return false;
    const StdString resolved = fs->resolvePath(textOrEmpty(path));
    // Existing contents are left alone; a folder of that name counts as failure.
    if (fs->exists(resolved.c_str())) return !fs->isDirectory(resolved.c_str());
    return fs->createFile(resolved.c_str());
}

// Creates missing parents from the top down. For "a/b/c" with only "a" present, the call for "a/b"
// finds its parent and creates it, then "c" is created inside. Folders already made stay if a
// later one fails.
bool createDirectoryRecursive(const char* path) {
    const char* text = textOrEmpty(path);
    if (!*text) return createDirectory(text);
    if (isDirectory(text)) return true;
    const StdString parent = deleteLastPathComponent(text);
    if (isDirectory(parent.c_str())) return isFile(text) ? false : createDirectory(text);
    // A path without a parent part is created directly rather than assumed.
    if (parent.empty() || parent == text) return createDirectory(text);
    // The walk stays on the backend that claims the whole path: above a
    // mount's root ("x/a::memory::b" has the parent "x") lies another backend,
    // which must not create anything for this path.
    if (isPathHandledByMount(text) && !isPathHandledByMount(parent.c_str())) return createDirectory(text);
    if (!createDirectoryRecursive(parent.c_str())) return false;
    return createDirectory(text);
}

// Appends a fresh GUID to `base` as plain text, so a base meant as a folder must end in a
// separator. Returns the path created, or an empty string once the attempts are used up.
StdString createUniqueDirectory(const char* base, int32_t attempts) {
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        Hash128 guid;
        // A failed generation uses up an attempt, which keeps the loop bounded.
        if (guid.generateGuid() != 0) continue;
        StdString candidate(textOrEmpty(base));
        candidate += guidToString(guid.words);
        // Must come before the creation, since createDirectory also returns true for a folder that
        // is already there.
        if (pathExists(candidate.c_str())) {
            report(StdString("Unique folder name already exists, trying another: ") + candidate, kReportWarning);
            continue;
        }
        if (createDirectory(candidate.c_str())) return candidate;
        report(StdString("Could not create the unique folder ") + candidate, kReportWarning);
    }
    return StdString();
}

bool deletePath(const char* path) {
    FileSystemInterface* fs = fileSystemFor("deleting", path);
    // Asks for recursive deletion; deleteIfExists lets the caller choose.
    return fs && fs->deletePath(fs->resolvePath(textOrEmpty(path)).c_str(), true);
}

bool deleteIfExists(const char* path, bool recursive) {
    FileSystemInterface* fs = fileSystemFor("deleting", path);
    if (!fs) return false;
    const StdString resolved = fs->resolvePath(textOrEmpty(path));
    // Nothing to delete gives false, the same answer as a failed deletion.
    if (!fs->exists(resolved.c_str())) return false;
    return fs->deletePath(resolved.c_str(), recursive);
}

bool setPathAttributes(const char* path, uint32_t mask, uint32_t values) {
    FileSystemInterface* fs = fileSystemFor("setting attributes of", path);
    return fs && fs->setAttributes(fs->resolvePath(textOrEmpty(path)).c_str(), mask, values);
}

bool isPathProtected(const char* path) {
    FileSystemInterface* fs = fileSystemFor("querying", path);
    return fs && fs->isProtected(textOrEmpty(path));
}

bool isPathHandledByMount(const char* path) {
    FileSystemInterface* fs = fileSystemFor("querying", path);
    // The path is passed as given, without resolving it first.
    return fs && fs->isHandledByMount(textOrEmpty(path));
}

bool writeFile(const void* data, uint64_t size, const char* path) {
    FileSystemInterface* fs = fileSystemFor("writing", path);
    if (!fs) return false;
    const StdString resolved = fs->resolvePath(textOrEmpty(path));
    OpenFile* file = fs->openFile(resolved.c_str(), FileOpenMode::write, kStreamLabel);
    if (!file) return false;
    uint64_t written = 0;
    // A short write is a failure even if the backend reports success. What was written stays on
    // disk.
    const bool ok = file->write(size, data, &written) && written == size;
    // The close result counts too, and the file object is destroyed whatever the outcome.
    const bool closed = file->close();
    destroyOpenFile(file, kStreamLabel);
    return ok && closed;
}

bool readFileRange(const char* path, void* buffer, uint64_t offset, uint64_t size) {
    FileSystemInterface* fs = fileSystemFor("reading", path);
    if (!fs) return false;
    OpenFile* file = fs->openFile(textOrEmpty(path), FileOpenMode::read, kStreamLabel);
    if (!file) return false;
    uint64_t count = 0;
    // The range must be there in full: asking for 100 bytes where 60 remain gives false, though
    // the buffer may have been partly filled.
    const bool ok = file->readAt(offset, size, buffer, &count) && count == size;
    file->close();
    destroyOpenFile(file, kStreamLabel);
    return ok;
}

bool readFileToString(StdString* text, const char* path) {
    FileSystemInterface* fs = fileSystemFor("reading", path);
    if (!fs) return false;
    const StdString resolved = fs->resolvePath(textOrEmpty(path));
    const uint64_t size = fs->fileSize(resolved.c_str());
    if (size > kMaxStringFileSize) return false;
    OpenFile* file = fs->openFile(resolved.c_str(), FileOpenMode::read, kStreamLabel);
    if (!file) return false;
    // Up to here a failure leaves *text untouched; from here on a failure clears it.
    text->resize(static_cast<size_t>(size));
    uint64_t count = 0;
    // An empty file succeeds without a read. A file that shrank after it was measured fails on the
    // count.
    const bool ok = size == 0 || (file->read(size, text->data(), &count) && count == size);
    file->close();
    destroyOpenFile(file, kStreamLabel);
    if (!ok) text->clear();
    return ok;
}

void setDataFolder(const char* path) {
    if (FileSystemInterface* fs = fileSystemFor("setting the data folder", path)) fs->setDataFolder(textOrEmpty(path));
}

StdString getDataFolder() {
    // The empty path is there to pass the length check; no path is involved.
    FileSystemInterface* fs = fileSystemFor("reading the data folder", "");
    return fs ? fs->dataFolder() : StdString();
}

StdString getPrimaryLocation() {
    FileSystemInterface* fs = fileSystemFor("reading the primary location", "");
    return fs ? fs->primaryLocation() : StdString();
}

StdString getSecondaryLocation() {
    FileSystemInterface* fs = fileSystemFor("reading the secondary location", "");
    return fs ? fs->secondaryLocation() : StdString();
}

bool enumeratePath(const char* path, bool recursive, PathSet* set, EnumerateMode mode, const char* base) {
    FileSystemInterface* fs = fileSystemFor("listing", path);
    if (!fs) return true;
    FileSystemEntryList entries;
    fs->enumerate(fs->resolvePath(textOrEmpty(path)).c_str(), recursive, &entries);
    // Stays empty in the unchanged mode, where it is not used.
    StdString prefix;
    if (mode == EnumerateMode::relativeToDataFolder) prefix = fs->dataFolder();
    if (mode == EnumerateMode::relativeToBase) prefix = textOrEmpty(base);
    for (const FileSystemEntry& entry : entries) {
        // Entries are added to what the set already holds. With the data folder "/app/data",
        // "/app/data/x/y" is stored as "x/y", and an entry outside that folder keeps its full
        // path.
        set->insert(mode == EnumerateMode::unchanged ? entry.path : relativeTo(entry.path, prefix));
    }
    return true;
}

bool enumeratePath(const char* path, PathSet* set, EnumerateMode mode, const char* base) {
    return enumeratePath(path, false, set, mode, base);
}

uint64_t FileCursor::readAt(uint64_t offset, void* buffer, uint64_t size) {
    uint64_t count = 0;
    // A failed read counts as no bytes, whatever the file reported.
    if (file && !file->readAt(offset, size, buffer, &count)) count = 0;
    // A positioned read also moves the cursor: 30 bytes read at offset 100 leave it at 130, where
    // the next read() continues.
    position = offset + count;
    return count;
}

uint64_t FileCursor::read(void* buffer, uint64_t size) {
    uint64_t count = 0;
    // The offset comes from the cursor's own position, so sequential reads do not depend on the
    // file's.
    if (file && !file->readAt(position, size, buffer, &count)) count = 0;
    position += count;
    return count;
}

bool FileCursor::write(const void* data, uint64_t size) {
    if (!file) return false;
    uint64_t count = 0;
    // No offset is passed: the open file decides where the data goes, and the position merely
    // advances by the bytes written, even when the write fails.
    const bool ok = file->write(size, data, &count);
    position += count;
    return ok && count == size;
}

uint64_t FileCursor::size() const { return file ? file->size() : 0; }

// The result is lost here, but close() reports a failure itself.
FileStream::~FileStream() { close(); }

void FileStream::releaseParts() {
    // Does not call the file's close(), which is why FileStream::close does so first.
    if (file) destroyOpenFile(file, kStreamLabel);
    if (handle) {
        // The handle was built in place by open(), so it is destroyed by hand and freed under the
        // same label.
        handle->~FileSystemHandle();
        memFree(handle, kStreamLabel);
    }
    // Cleared pointers make a second release harmless.
    file = nullptr;
    handle = nullptr;
    openFlag = false;
}

bool FileStream::open(const FileSystemHandle& fileHandle, FileOpenMode mode, uint32_t flags) {
    // The given handle may be this stream's own, which the release below frees.
    FileSystemHandle given(fileHandle);
    releaseParts();
    position = 0;
    if (!given.fileSystem) return false;
    void* storage = memAllocate(sizeof(FileSystemHandle), alignof(FileSystemHandle), kStreamLabel, 0, ENGINE_MEM_SITE);
    if (!storage) return false;
    handle = new (storage) FileSystemHandle(std::move(given));
    // Without the retry flag there is a single attempt and no delay.
    const int attempts = (flags & kFileOpenRetry) ? kOpenAttempts : 1;
    for (int attempt = 0; attempt < attempts && !file; ++attempt) {
        if (attempt > 0) sleepFor(kOpenRetryDelaySeconds);
        file = handle->fileSystem->openFile(handle->path.c_str(), mode, kStreamLabel);
    }
    if (!file) {
        // No file exists at this point, so this just releases the handle and leaves the stream
        // empty.
        close();
        return false;
    }
    openFlag = true;
    return true;
}

bool FileStream::openPath(const char* path, FileOpenMode mode, uint32_t flags) {
    FileSystemInterface* fs = fileSystemFor("opening", path);
    if (!fs) return false;
    // Keeps the path as the caller wrote it; the handle holds the resolved one. It is stored even
    // if the open then fails.
    this->path = textOrEmpty(path);
    return open(FileSystemHandle{fs->resolvePath(textOrEmpty(path)), fs}, mode, flags);
}

bool FileStream::close() {
    bool result = true;
    // Closing a stream that has nothing open returns true, so repeated calls are fine.
    if (file && file->isOpen()) {
        result = file->close();
        if (!result) {
            // Has to happen before releaseParts, which frees the handle whose path the message
            // uses.
            report(StdString("Failed to close the file ") + (handle ? handle->path : StdString()), kReportError);
        }
    }
    releaseParts();
    return result;
}

bool FileStream::applyHandleOperation(uint32_t value) {
    // Works on the path of the retained handle and gives false once the stream has been closed.
    return handle && handle->fileSystem && handle->fileSystem->applyOperation(handle->path.c_str(), value);
}

}  // namespace engine
