#pragma once
// A backend whose open files are FileDataStream objects kept in the handle's
// openStream: the data operations of an open handle go to its stream, and fail
// without one. The memory backend, the archive backends and stream handles
// share this.

#include "files/vfs/FileSystemBackend.h"

namespace engine::vfs {

class FileDataStream;

class StreamBackedBackend : public FileSystemBackend {
public:
    bool read(FileHandle& handle, uint64_t count, void* buffer, uint64_t* done) override;
    bool readAt(FileHandle& handle, uint64_t position, uint64_t count, void* buffer, uint64_t* done) override;
    bool write(FileHandle& handle, uint64_t count, const void* buffer, uint64_t* done) override;
    bool writeAt(FileHandle& handle, uint64_t position, uint64_t count, const void* buffer, uint64_t* done) override;
    bool seek(FileHandle& handle, uint64_t offset, uint32_t origin) override;
    uint64_t tell(FileHandle& handle) override;
    bool setSize(FileHandle& handle, uint64_t size) override;

protected:
    // The handle's open stream when this backend opened it, else null.
    FileDataStream* streamOf(const FileHandle& handle) const;
};

}  // namespace engine::vfs
