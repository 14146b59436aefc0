#pragma once
// Plain file access beneath the engine's file layer. Paths are UTF-8 with '/'.

#include <cstdint>

namespace platform {

enum class FileMode : uint8_t {
    read,       // existing file, read only
    write,      // create or truncate, write only
    readWrite,  // existing file, read and write
    append,     // create if missing, writes go to the end
};

struct FileHandle {
    int descriptor = -1;
    bool isOpen() const { return descriptor >= 0; }
};

bool openFile(const char* path, FileMode mode, FileHandle* outHandle);
// False when the system reports a failure (for a written file: data may be lost). The handle is
// empty afterwards either way.
bool closeFile(FileHandle* handle);
// Read and write return the byte count transferred, or -1 on failure; short
// counts happen only at the end of the file.
int64_t readFile(FileHandle handle, void* buffer, uint64_t size);
int64_t writeFile(FileHandle handle, const void* data, uint64_t size);
int64_t readFileAt(FileHandle handle, uint64_t offset, void* buffer, uint64_t size);
bool seekFile(FileHandle handle, int64_t offset);
int64_t fileSize(FileHandle handle);
bool flushFile(FileHandle handle);

bool fileExists(const char* path);
bool folderExists(const char* path);
// Creates the folder and any missing parents.
bool createFolders(const char* path);
bool deleteFile(const char* path);
// Replaces the file's content with `size` bytes as one step: they are written to
// `path` + ".tmp", flushed to the disk, and renamed over the file, so a crash
// leaves the old or the new file, never part of one. The file is readable and
// writable by its owner only. The parent folder must exist. False (the old file
// untouched, the temporary file removed) on any failure.
bool replaceFileAtomically(const char* path, const void* data, uint64_t size);

}  // namespace platform
