#pragma once
// Handles for data that is not a named file, so code written for files reads
// memory and streams the same way. The handle has no path and no path backend;
// its file backend is a StreamHandleBackend that serves this one handle and
// destroys itself (and an owned stream) when the handle's file is closed. Open
// the handle with VfsFile::open; until then the backend lives on.

#include "core/memory/MemoryLabel.h"
#include "files/vfs/StreamBackedBackend.h"

namespace engine::vfs {

class FileDataStream;

class StreamHandleBackend final : public StreamBackedBackend {
public:
    StreamHandleBackend(FileDataStream* stream, MemoryLabel label, bool ownsStream);

    // Mode and flags are ignored.
    bool open(FileHandle& handle, uint32_t mode, uint32_t flags) override;
    // Ends the owned stream, destroys this backend and empties the handle's file part.
    bool close(FileHandle& handle) override;
    uint64_t getSize(FileHandle& handle) override;

private:
    FileDataStream* stream_;
    MemoryLabel label_;
    bool ownsStream_;
};

// Makes `out` an unattached handle with an empty path whose file backend serves `stream`.
void makeStreamHandle(FileHandle* out, MemoryLabel label, FileDataStream* stream, bool ownsStream);

// Opens a memory buffer as a file in `mode`. Data with a non-zero size is used in
// place: borrowed (writes are cut at its size) unless takeOwnership, when it is
// freed with `label`. Null data gives an empty buffer with room for `size` bytes.
void openMemoryBufferAsFile(FileHandle* out, MemoryLabel label, uint32_t mode, void* data, uint64_t size,
                            bool takeOwnership);

}  // namespace engine::vfs
