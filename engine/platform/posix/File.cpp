#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

bool openFile(const char* path, FileMode mode, FileHandle* outHandle) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case FileMode::read: flags |= O_RDONLY; break;
        case FileMode::write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case FileMode::readWrite: flags |= O_RDWR; break;
        case FileMode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    int descriptor;
    do {
        descriptor = open(path, flags, 0644);
    } while (descriptor < 0 && errno == EINTR);
    outHandle->descriptor = descriptor;
    return descriptor >= 0;
}

bool closeFile(FileHandle* handle) {
    // Linux releases the descriptor even when close fails, so it is never retried.
    bool closed = handle->descriptor < 0 || close(handle->descriptor) == 0;
    handle->descriptor = -1;
    return closed;
}

int64_t readFile(FileHandle handle, void* buffer, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        ssize_t count = read(handle.descriptor, static_cast<char*>(buffer) + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return -1;
        if (count == 0) break;
        done += static_cast<uint64_t>(count);
    }
    return static_cast<int64_t>(done);
}

int64_t writeFile(FileHandle handle, const void* data, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        ssize_t count = write(handle.descriptor, static_cast<const char*>(data) + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return -1;
        done += static_cast<uint64_t>(count);
    }
    return static_cast<int64_t>(done);
}

int64_t readFileAt(FileHandle handle, uint64_t offset, void* buffer, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        ssize_t count = pread(handle.descriptor, static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return -1;
        if (count == 0) break;
        done += static_cast<uint64_t>(count);
    }
    return static_cast<int64_t>(done);
}

bool seekFile(FileHandle handle, int64_t offset) {
    return lseek(handle.descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t fileSize(FileHandle handle) {
    struct stat info;
    if (fstat(handle.descriptor, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool flushFile(FileHandle handle) { return fsync(handle.descriptor) == 0; }

bool fileExists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool folderExists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool createFolders(const char* path) {
    std::string partial;
    std::string full(path);
    for (size_t i = 0; i <= full.size(); ++i) {
        if (i == full.size() || full[i] == '/') {
            if (!partial.empty() && !folderExists(partial.c_str())) {
                if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
            }
        }
        if (i < full.size()) partial.push_back(full[i]);
    }
    return folderExists(path);
}

bool deleteFile(const char* path) { return unlink(path) == 0; }

bool replaceFileAtomically(const char* path, const void* data, uint64_t size) {
    std::string temporary(path);
    temporary.append(".tmp");
    int descriptor;
    do {
        descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    FileHandle handle{descriptor};
    bool written = writeFile(handle, data, size) == static_cast<int64_t>(size) && fsync(descriptor) == 0;
    written = closeFile(&handle) && written;
    if (!written || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
