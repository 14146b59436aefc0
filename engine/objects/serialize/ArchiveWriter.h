#pragma once
// The streamed writer: the record the streamed write runs against. Each
// fixed-size write stores at the cursor when it ends strictly before the page
// end and calls PagedWriteStream::write otherwise, so a value ending exactly on
// the page end maps the next page. One thread at a time.

#include <cstdint>
#include <cstring>

#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/PagedWriteStream.h"
#include "objects/serialize/StreamedValue.h"

namespace engine {

class ArchiveWriter {
public:
    uint32_t flags = 0;
    uint32_t reserved[2] = {0, 0};
    PagedWriteStream stream;
    int32_t trailing[2] = {-2, 0};  // not read anywhere

    ArchiveWriter() = default;
    explicit ArchiveWriter(uint32_t archiveFlags) : flags(archiveFlags) {}

    template <typename T>
    void writeValue(const T& value) {
        uint8_t* at = stream.cursor;
        if (reinterpret_cast<uintptr_t>(at) + sizeof(T) < reinterpret_cast<uintptr_t>(stream.pageEnd)) [[likely]] {
            storeAt(at, value);
            stream.cursor = at + sizeof(T);
        } else {
            stream.write(&value, sizeof(T));
        }
    }

    void writeByte(uint8_t value) { writeValue(value); }
    void writeWord(const uint32_t* value) { writeValue(*value); }
    void writeFloat(const float* value) { writeValue(*value); }
    void writeUInt64(const uint64_t* value) { writeValue(*value); }

    void writeBytes(uint32_t count, const void* bytes) { stream.writeChunked(bytes, count); }
    void writeBytesAligned(uint32_t count, const void* bytes) {
        stream.writeChunked(bytes, count);
        stream.padTo4();
    }
    void align4() { stream.padTo4(); }
};

}  // namespace engine
