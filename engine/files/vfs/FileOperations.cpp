/*
 * Copies and moves files and folders, first by the backend's own means and then by slower ones.
 * copyFile sends folders to copyFolder, which calls it back for each entry, and pairs with
 * different backends to copyThroughFiles. movePath tries a rename and turns to moveByCopy only
 * when the source's lastError says that a rename cannot be done, so that field steers the control
 * flow. The steps that delete or set aside data are ordered so that a failure can be undone, and
 * reported when it cannot. The list helpers at the centre build and filter folder entries.
 */
#include "files/vfs/FileOperations.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "core/text/StringUtils.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {

const char kIgnoredListName[] = "Thumbs.db";
const char kTemporaryFileSuffix[] = ".tmp";

namespace {

// An upper limit; smaller files get a buffer of their own size.
constexpr uint64_t kCopyBufferSize = 65536;
constexpr char kBackupSeparator = '~';
constexpr char kMoveSourceBackupSuffix[] = "old";   // moveByCopy: the source, until it is removed
constexpr char kMoveDestinationBackupSuffix[] = "bak";  // movePath: the previous destination
constexpr uint32_t kBackupAttributes = 3;
constexpr uint32_t kBackupAttributeMask = 11;

void reportFailure(const StdString& text, uint32_t flags) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, flags, 0);
}

// The text after the last '/', else after the last '\', else the whole path.
const char* entryName(const char* path) {
    // A path that ends in the separator gives an empty name.
    const char* slash = std::strrchr(path, '/');
    if (slash) return slash + 1;
    const char* backslash = std::strrchr(path, '\\');
    return backslash ? backslash + 1 : path;
}

// The backup lies beside the original: "maps/a" with "old" becomes "maps/a~old".
StdString backupName(const char* path, const char* suffix) {
    StdString name(path);
    name.push_back(kBackupSeparator);
    name += suffix;
    return name;
}

// Lists one level only; subfolders are reached through copyFile. The first failing entry ends the
// copy, and what was copied before it stays.
bool copyFolder(FileHandle& source, FileHandle& destination) {
    FileList entries(kMemSmallArray);
    int32_t reserved = 0;
    source.pathBackend->enumerate(source, &entries, false, &reserved, 0);
    // The result is not checked, so a folder that already exists is filled further. Its other
    // entries stay, while those with a listed name are replaced.
    destination.createDirectory();
    for (const FileListEntry& entry : entries) {
        // A listed name of "." or ".." (or an empty one) would make the target
        // the destination itself or its parent: the copy writes only below it.
        const char* name = entryName(entry.path);
        if (!isContainedEntryName(name)) {
            reportFailure(formatString("'%s' is not copied into '%s': its name leaves the folder", entry.path,
                                       destination.path),
                          kReportError);
            return false;
        }
        FileHandle from(entry.path);
        StdString target(destination.path);
        target.push_back('/');
        target += name;
        FileHandle to(target.c_str());
        if (!copyFile(from, to, kCopyReplaceDestination)) return false;
    }
    return true;
}

// The size is read once, before the loop. With full reads, 150000 bytes pass in pieces of 65536,
// 65536 and 18928.
bool copyThroughFiles(FileHandle& source, FileHandle& destination) {
    VfsFile in;
    VfsFile out;
    if (!in.open(source, kFileModeRead, 0) || !out.open(destination, kFileModeWrite, 0)) return false;
    const uint64_t size = in.getSize();
    // Without this branch the buffer would have a size of 0.
    if (size == 0) {
        in.close();
        return out.close();
    }
    const uint64_t bufferSize = size < kCopyBufferSize ? size : kCopyBufferSize;
    void* buffer = memAllocate(static_cast<size_t>(bufferSize), 16, kMemSmallArray, 0, ENGINE_MEM_SITE);
    uint64_t total = 0;
    bool ok = true;
    while (total < size) {
        uint64_t got = 0;
        // A failed or early-ending read leaves ok true; the comparison of total with size at the
        // end turns it into a failure.
        if (!in.read(bufferSize, buffer, &got) || got == 0) break;
        uint64_t written = 0;
        if (!out.write(got, buffer, &written)) {
            ok = false;
            break;
        }
        total += written;
    }
    memFree(buffer, kMemSmallArray);
    in.close();
    // Closed on its own line so that it also happens after a failed write, and a failing close
    // makes the whole copy fail.
    const bool closed = out.close();
    return ok && closed && total == size;
}

// These two codes mean that copying may still work. Any other error is final for the callers.
bool isRenameImpossibleInPlace(int32_t code) { return code == kFileErrorCrossBackend || code == kFileErrorNotProvided; }

}  // namespace

// Each filter bit works alone, and one match drops the entry. The temporary suffix is tested on
// files only: "a.TMP" is dropped as a file but kept as a folder. Hidden names apply to both.
bool filterDropsEntry(const FileListEntry& entry, const char* name, uint32_t filter) {
    if (filter == 0) return false;
    const bool marked = entry.attributeB != 0;
    if (entry.isDirectory) {
        if ((filter & kFilterFoldersWithAttribute) && marked) return true;
        if ((filter & kFilterFoldersWithoutAttribute) && !marked) return true;
    } else {
        if ((filter & kFilterFilesWithAttribute) && marked) return true;
        if ((filter & kFilterFilesWithoutAttribute) && !marked) return true;
        const size_t length = std::strlen(name);
        if ((filter & kFilterTemporaryFiles) &&
            endsWithIgnoreCase(name, length, kTemporaryFileSuffix, std::strlen(kTemporaryFileSuffix))) {
            return true;
        }
    }
    if (filter & kFilterHiddenNames) {
        const size_t length = std::strlen(name);
        if (name[0] == '.' || compareIgnoreCase(name, kIgnoredListName) == 0) return true;
        // The length test keeps an empty name from being read at index -1.
        if (length > 0 && name[length - 1] == kIgnoredListSuffix) return true;
    }
    return false;
}

// Builds the entry in place, runs the filter on it and takes it off again if it is dropped, in
// which case the result is null. Otherwise the pointer leads into the list.
FileListEntry* appendListEntry(FileList* entries, const char* path, bool isDirectory, uint64_t time,
                               uint8_t attributeA, uint8_t attributeB, uint32_t filter) {
    FileListEntry& entry = entries->emplace_back();
    // Also supplies the path's terminator, as only the characters are copied below. Longer paths
    // are cut.
    std::memset(&entry, 0, sizeof(entry));
    size_t length = std::strlen(path);
    if (length > kMaxPathLength) length = kMaxPathLength;
    std::memcpy(entry.path, path, length);
    entry.time = time;
    entry.isDirectory = isDirectory ? 1 : 0;
    entry.attributeA = attributeA;
    entry.attributeB = attributeB;
    if (!filterDropsEntry(entry, entryName(entry.path), filter)) return &entry;
    entries->pop_back();
    return nullptr;
}

bool copyFile(FileHandle& source, FileHandle& destination, uint32_t flags) {
    if (!source.pathBackend || !destination.pathBackend) return false;
    // The destination is gone before the source is read, so the two must not name the same place.
    // A failed removal does not stop the copy, which lets a missing destination pass.
    if (flags & kCopyReplaceDestination) destination.remove(true);
    if (source.isDirectory()) return copyFolder(source, destination);
    if (source.sharesBackendsWith(destination)) return source.pathBackend->copy(source, destination);
    return copyThroughFiles(source, destination);
}

// The source is removed only after the copy is complete. For a file, a failed removal takes the
// copy away again, so that the source alone remains.
bool moveByCopy(FileHandle& source, FileHandle& destination, uint32_t flags) {
    const bool folder = source.isDirectory();
    if (!copyFile(source, destination, flags)) {
        if (destination.remove(true)) return false;
        reportFailure(formatString("Moving '%s' to '%s' failed, and the partial copy could not be removed",
                                   source.path, destination.path),
                      kReportError);
        return false;
    }
    if (!folder) {
        if (source.remove(false)) return true;
        if (!destination.remove(false)) {
            reportFailure(formatString("Moving '%s' to '%s': the source stays and so does the copy",
                                       source.path, destination.path),
                          kReportError);
        }
        return false;
    }
    // A folder is renamed before it is deleted, so a deletion that stops halfway leaves its
    // remains under the backup name and not under the source's.
    const StdString backup = backupName(source.path, kMoveSourceBackupSuffix);
    FileHandle backupHandle(backup.c_str());
    FileHandle* doomed = &backupHandle;
    if (!source.moveTo(backupHandle)) {
        // Where renaming is not possible at all, the source is deleted under its own name. Other
        // errors undo the copy and leave the source in place.
        if (!isRenameImpossibleInPlace(source.lastError)) {
            if (!destination.remove(true)) {
                reportFailure(formatString("Moving '%s' to '%s' failed, and the copy could not be removed",
                                           source.path, destination.path),
                              kReportError);
            }
            return false;
        }
        doomed = &source;
    }
    if (doomed->remove(true)) return true;
    // Callers look at the source's error, and the backup handle ends with this function.
    source.lastError = doomed->lastError;
    FileHandle restoreFrom(destination);
    FileHandle restoreTo(source);
    // The failed deletion may have taken part of the tree, so the source is filled again from the
    // complete copy at the destination.
    if (!copyFile(restoreFrom, restoreTo, kCopyRestoreFolder)) {
        reportFailure(formatString("Moving '%s' to '%s' could not be finished or undone ('%s' remains)",
                                   source.path, destination.path, doomed->path),
                      kReportScriptError);
    }
    return false;
}

// False without a copy attempt when the rename failed for a reason that copying would not get
// round.
bool movePath(FileHandle& source, FileHandle& destination, uint32_t flags) {
    if (source.sharesBackendsWith(destination)) {
        if (source.pathBackend && source.pathBackend->move(source, destination)) return true;
    } else {
        // No backend was asked, so the code is set here; it lets the check below go on to the
        // copy.
        source.lastError = kFileErrorCrossBackend;
    }
    if (!isRenameImpossibleInPlace(source.lastError)) return false;

    FileHandle backupHandle;
    bool backedUp = false;
    // No backup is made when the replace flag is set, since copyFile then removes the destination
    // itself.
    if ((flags & kMoveKeepBackup) && !(flags & kCopyReplaceDestination) && destination.exists()) {
        backupHandle.setPath(backupName(destination.path, kMoveDestinationBackupSuffix).c_str());
        // Nothing has been copied yet, so stopping here leaves the source untouched.
        if (!destination.moveTo(backupHandle)) return false;
        backupHandle.setAttributes(kBackupAttributeMask, kBackupAttributes);
        backedUp = true;
    }
    if (!moveByCopy(source, destination, flags)) {
        // moveByCopy has by now tried to remove a partial copy, which frees the name for the old
        // destination to return to.
        if (backedUp && !backupHandle.moveTo(destination)) {
            reportFailure(formatString("Moving '%s' to '%s' failed, and the old destination stays as '%s'",
                                       source.path, destination.path, backupHandle.path),
                          kReportScriptError);
        }
        return false;
    }
    // The move itself is done, so a backup that cannot be removed is reported but does not change
    // the result.
    if (backedUp && !backupHandle.remove(true)) {
        reportFailure(formatString("Moved '%s' to '%s', but the old destination '%s' could not be removed",
                                   source.path, destination.path, backupHandle.path),
                      kReportError);
    }
    return true;
}

}  // namespace engine::vfs
