#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/File.h"

namespace platform {

namespace {

thread_local int tLastError = 0;

bool fail() {
    tLastError = errno;
    return false;
}

std::string joinPath(const char* folder, const char* name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += name;
    return path;
}

bool isRealFolder(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool listInto(const std::string& folder, bool recursive, FolderVisitor visitor, void* context) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return fail();
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const std::string path = joinPath(folder.c_str(), entry->d_name);
        const bool folderEntry = isRealFolder(path.c_str());
        visitor(context, path.c_str(), folderEntry);
        if (recursive && folderEntry) listInto(path, true, visitor, context);
    }
    closedir(dir);
    return true;
}

}  // namespace

bool listFolder(const char* path, bool recursive, FolderVisitor visitor, void* context) {
    return listInto(path, recursive, visitor, context);
}

bool createFolder(const char* path) { return mkdir(path, 0755) == 0 || fail(); }

bool deletePathEntry(const char* path) {
    if (isRealFolder(path)) return rmdir(path) == 0 || fail();
    return unlink(path) == 0 || fail();
}

bool deleteRecursive(const char* path) {
    if (!isRealFolder(path)) return unlink(path) == 0 || fail();
    DIR* dir = opendir(path);
    if (!dir) return fail();
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ok = deleteRecursive(joinPath(path, entry->d_name).c_str()) && ok;
    }
    closedir(dir);
    return (rmdir(path) == 0 || fail()) && ok;
}

bool copyFile(const char* from, const char* to) {
    FileHandle source;
    if (!openFile(from, FileMode::read, &source)) return fail();
    FileHandle destination;
    if (!openFile(to, FileMode::write, &destination)) {
        tLastError = errno;
        closeFile(&source);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const int64_t count = readFile(source, buffer, sizeof(buffer));
        if (count < 0) {
            ok = fail();
            break;
        }
        if (count == 0) break;
        if (writeFile(destination, buffer, static_cast<uint64_t>(count)) != count) {
            ok = fail();
            break;
        }
    }
    closeFile(&source);
    if (!closeFile(&destination)) ok = fail();
    return ok;
}

bool renamePath(const char* from, const char* to) { return rename(from, to) == 0 || fail(); }

bool fileModificationTime(const char* path, uint64_t* fileTime) {
    struct stat info;
    if (stat(path, &info) != 0) return fail();
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600ll;
    const int64_t seconds = static_cast<int64_t>(info.st_mtim.tv_sec) + kSecondsFrom1601To1970;
    if (seconds < 0) {
        *fileTime = 0;
        return true;
    }
    *fileTime = static_cast<uint64_t>(seconds) * 10000000ull + static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
    return true;
}

bool createEmptyFile(const char* path) {
    int descriptor;
    do {
        descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return fail();
    close(descriptor);
    return true;
}

size_t lastFileErrorText(char* buffer, size_t capacity) {
    char text[256] = "";
    // The GNU form returns the text, which may or may not live in the buffer given.
    const char* reason = tLastError ? strerror_r(tLastError, text, sizeof(text)) : "";
    const size_t length = std::strlen(reason);
    if (capacity > 0) {
        const size_t copied = length < capacity ? length : capacity - 1;
        std::memcpy(buffer, reason, copied);
        buffer[copied] = '\0';
    }
    return length;
}

}  // namespace platform
