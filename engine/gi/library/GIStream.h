#pragma once
// The stream interface the GI library reads its data through. The engine
// implements it over its files (GIFileStream); the library only calls it.
//
// Besides the transfers, a stream tells its name (for reports) and its total
// size, so that a reader can refuse a stored count that asks for more bytes than
// the stream holds before it allocates anything.

#include <cstddef>
#include <cstdint>

namespace engine::gi {

class GIStream {
public:
    virtual ~GIStream() = default;

    // Number of whole elements moved; a failed transfer clears the ok flag.
    virtual size_t read(void* buffer, size_t elementSize, size_t count) = 0;
    virtual size_t write(const void* buffer, size_t elementSize, size_t count) = 0;
    virtual bool flush() = 0;
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t tell() const = 0;
    virtual bool isOk() const = 0;
    virtual bool secondStatus() const = 0;
    // Bytes in the whole stream, and the text that names it in reports.
    virtual uint64_t size() const = 0;
    virtual const char* name() const = 0;

    // Bytes between the position and the end (0 past the end).
    uint64_t bytesLeft() const {
        uint64_t total = size();
        uint64_t at = tell();
        return at < total ? total - at : 0;
    }
};

}  // namespace engine::gi
