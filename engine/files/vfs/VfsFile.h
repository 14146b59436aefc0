#pragma once
// An open file: a FileHandle whose file backend keeps the open state, and the
// open mark. open sets the mark before it tries, so a failed open still closes
// in the destructor; close leaves the mark, so the destructor closes once more
// (every backend's close is harmless on a closed handle) and then detaches.
//
// Counts, positions and `done` are unsigned 64-bit; the result says whether the
// operation ran, `done` how many bytes moved. Without a file backend the
// operations return false (tell and getSize 0). One thread at a time.

#include <cstdint>

#include "files/vfs/FileHandle.h"

namespace engine::vfs {

class VfsFile {
public:
    VfsFile() = default;
    virtual ~VfsFile();
    VfsFile(const VfsFile&) = delete;
    VfsFile& operator=(const VfsFile&) = delete;

    bool open(const FileHandle& source, uint32_t mode, uint32_t flags);
    bool openPath(const char* path, uint32_t mode, uint32_t flags);
    bool close();

    bool read(uint64_t count, void* buffer, uint64_t* done);
    bool readAt(uint64_t position, uint64_t count, void* buffer, uint64_t* done);
    // See FileSystemBackend: the one operation several threads may run at once.
    bool providesConcurrentReads() const;
    bool readAtConcurrent(uint64_t position, uint64_t count, void* buffer, uint64_t* done) const;
    bool write(uint64_t count, const void* buffer, uint64_t* done);
    bool writeAt(uint64_t position, uint64_t count, const void* buffer, uint64_t* done);
    // True only when the write ran and moved every byte.
    bool writeAll(uint64_t count, const void* buffer);
    bool seek(uint64_t offset, uint32_t origin);
    uint64_t tell();
    bool setSize(uint64_t size);
    uint64_t getSize();

    FileHandle handle;
    uint8_t openMark = 0;
};

}  // namespace engine::vfs
