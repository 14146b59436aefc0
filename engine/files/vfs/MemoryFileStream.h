#pragma once
// The open-file state over any MemoryFileData (chunked, buffer or pipe): the
// mode and the stream's own position. Reads are allowed in modes 0 and 2,
// writes and resizing in 1, 2 and 3. Reads past the end deliver what exists.
//
// Holds one reference to its data and drops it on close, freeing the data with
// the stream's label when that was the last. One thread at a time.

#include "core/memory/MemoryLabel.h"
#include "files/vfs/FileDataStream.h"
#include "files/vfs/MemoryFileData.h"

namespace engine::vfs {

class MemoryFileStream final : public FileDataStream {
public:
    // Without data the stream makes an empty chunked store of its own under `label`.
    MemoryFileStream(MemoryLabel label, MemoryFileData* data, uint32_t mode);
    ~MemoryFileStream() override;

    bool close() override;
    bool readAt(uint64_t position, uint64_t count, void* buffer, uint64_t* done) override;
    bool writeAt(uint64_t position, uint64_t count, const void* buffer, uint64_t* done) override;
    // A position beyond the size is refused; the size itself is allowed.
    bool seek(uint64_t offset, uint32_t origin) override;
    bool setSize(uint64_t size) override;
    uint64_t getSize() override;

    MemoryFileData* data() const { return static_cast<MemoryFileData*>(source); }

private:
    uint32_t mode_;
    MemoryLabel label_;
};

// Allocates a stream under `label`; destroy it with destroyStream(stream, label).
MemoryFileStream* createMemoryFileStream(MemoryLabel label, MemoryFileData* data, uint32_t mode);
void destroyStream(FileDataStream* stream, MemoryLabel label);

}  // namespace engine::vfs
