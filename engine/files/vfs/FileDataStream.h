#pragma once
// The open state of one file for the backends that keep open files as objects
// (the memory backend, archives and stream handles). The source is what the
// stream reads; a stream without one is closed.
//
// Used by one thread at a time. The owner (the file backend) destroys it.

#include <cstdint>

namespace engine::vfs {

class FileDataStream {
public:
    virtual ~FileDataStream() = default;

    virtual bool isOpen() { return source != nullptr; }
    virtual bool close() = 0;
    // read and write work at the current position.
    virtual bool read(uint64_t count, void* buffer, uint64_t* done) { return readAt(position, count, buffer, done); }
    // Leaves the position at position + done.
    virtual bool readAt(uint64_t position, uint64_t count, void* buffer, uint64_t* done) = 0;
    virtual bool write(uint64_t count, const void* buffer, uint64_t* done) {
        return writeAt(position, count, buffer, done);
    }
    virtual bool writeAt(uint64_t position, uint64_t count, const void* buffer, uint64_t* done) = 0;
    virtual bool seek(uint64_t offset, uint32_t origin) = 0;
    virtual uint64_t tell() { return position; }
    virtual bool setSize(uint64_t size) = 0;
    virtual uint64_t getSize() = 0;

protected:
    void* source = nullptr;
    uint64_t position = 0;
};

}  // namespace engine::vfs
