#pragma once
// Handles for data that is not a named file, so code written for files reads
// memory and streams the same way. The handle has an empty path; its path and
// file backend is a StreamHandleBackend that counts the handles attached to it
// (the first one, its copies, the files opened on them) and destroys itself,
// with an owned stream, when the last of them is released. Closing a file
// only ends that file's use, so a holder that keeps a copy of the handle (a
// container reader) can close its file and open it again.
//
// Threads: the count is atomic; the stream is used by one thread at a time.

#include <atomic>

#include "core/memory/MemoryLabel.h"
#include "files/vfs/StreamBackedBackend.h"

namespace engine::vfs {

class FileDataStream;

class StreamHandleBackend final : public StreamBackedBackend {
public:
    StreamHandleBackend(FileDataStream* stream, MemoryLabel label, bool ownsStream);

    // Mode and flags are ignored.
    bool open(FileHandle& handle, uint32_t mode, uint32_t flags) override;
    // Ends this file's use of the stream; the stream stays for the other users.
    bool close(FileHandle& handle) override;
    uint64_t getSize(FileHandle& handle) override;
    void attach(FileHandle& handle) override;
    // The last detach ends and destroys an owned stream, then this backend.
    void detach(FileHandle& handle) override;

private:
    FileDataStream* stream_;
    MemoryLabel label_;
    bool ownsStream_;
    std::atomic<int32_t> users_{0};
};

// Makes `out` an unattached handle with an empty path whose file backend serves `stream`.
void makeStreamHandle(FileHandle* out, MemoryLabel label, FileDataStream* stream, bool ownsStream);

// Opens a memory buffer as a file in `mode`. Data with a non-zero size is used in
// place: borrowed (writes are cut at its size) unless takeOwnership, when it is
// freed with `label`. Null data gives an empty buffer with room for `size` bytes.
void openMemoryBufferAsFile(FileHandle* out, MemoryLabel label, uint32_t mode, void* data, uint64_t size,
                            bool takeOwnership);

}  // namespace engine::vfs
