#include "platform/FileSystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600ll;

void fillInfo(const struct stat& status, PathInfo* outInfo) {
    outInfo->exists = true;
    outInfo->isFolder = S_ISDIR(status.st_mode);
    outInfo->readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    outInfo->size = outInfo->isFolder ? 0 : static_cast<uint64_t>(status.st_size);
    const int64_t seconds = static_cast<int64_t>(status.st_mtim.tv_sec) + kSecondsFrom1601To1970;
    outInfo->fileTime = seconds < 0 ? 0
                                    : static_cast<uint64_t>(seconds) * 10000000ull +
                                          static_cast<uint64_t>(status.st_mtim.tv_nsec) / 100;
}

}  // namespace

int64_t writeFileAt(FileHandle handle, uint64_t offset, const void* data, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        ssize_t count = pwrite(handle.descriptor, static_cast<const char*>(data) + done, size - done,
                               static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return -1;
        done += static_cast<uint64_t>(count);
    }
    return static_cast<int64_t>(done);
}

int64_t seekFileFrom(FileHandle handle, int64_t offset, SeekOrigin origin) {
    const int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::current ? SEEK_CUR : SEEK_END;
    const off_t position = lseek(handle.descriptor, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

bool truncateFile(FileHandle handle, uint64_t size) {
    int result;
    do {
        result = ftruncate(handle.descriptor, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool tryLockFileExclusive(FileHandle handle) {
    int result;
    do {
        result = flock(handle.descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool unlockFile(FileHandle handle) { return flock(handle.descriptor, LOCK_UN) == 0; }

bool queryPath(const char* path, PathInfo* outInfo) {
    *outInfo = PathInfo{};
    struct stat status;
    if (stat(path, &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    fillInfo(status, outInfo);
    return true;
}

bool setPathReadOnly(const char* path, bool readOnly) {
    struct stat status;
    if (stat(path, &status) != 0) return false;
    mode_t mode = status.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return chmod(path, mode) == 0;
}

bool listFolderEntries(const char* path, FolderEntryVisitor visitor, void* context) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    DIR* dir = fdopendir(folder);
    if (!dir) {
        close(folder);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        PathInfo info;
        struct stat status;
        if (fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) fillInfo(status, &info);
        visitor(context, entry->d_name, info);
    }
    closedir(dir);
    return true;
}

bool availableSpace(const char* path, uint64_t* outBytes) {
    struct statvfs volume;
    if (statvfs(path, &volume) != 0) return false;
    *outBytes = static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
    return true;
}

bool getExecutablePath(char* buffer, size_t capacity) {
    if (capacity == 0) return false;
    const ssize_t length = readlink("/proc/self/exe", buffer, capacity);
    if (length < 0 || static_cast<size_t>(length) >= capacity) {
        buffer[0] = 0;
        return false;
    }
    buffer[length] = 0;
    return true;
}

bool getCurrentFolder(char* buffer, size_t capacity) {
    if (capacity == 0) return false;
    if (getcwd(buffer, capacity) == nullptr) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

int lastSystemError() { return errno; }

bool isCrossDeviceError(int code) { return code == EXDEV; }

void describeSystemError(int code, char* buffer, size_t capacity) {
    if (capacity == 0) return;
    // The GNU form returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(code, buffer, capacity);
    if (text != buffer) std::snprintf(buffer, capacity, "%s", text);
}

}  // namespace platform
