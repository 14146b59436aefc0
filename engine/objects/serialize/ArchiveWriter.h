#pragma once
// The streamed writer: the record the streamed write runs against. Each
// fixed-size write stores at the cursor when it ends strictly before the page
// end and calls PagedWriteStream::write otherwise, so a value ending exactly on
// the page end maps the next page. One thread at a time.

#include <cstdint>
#include <cstring>
#include <type_traits>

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

    // The slow path is given the stream's fields, not the stream (see
    // PagedWriteStream::runPastPage). A value of 1, 2, 4 or 8 bytes goes to it
    // in a register, any other as a copy, so the caller's variable does not
    // escape either way.
    template <typename T>
    void writeValue(const T& value) {
        uint8_t* at = stream.cursor;
        const uintptr_t next = reinterpret_cast<uintptr_t>(at) + sizeof(T);
        if (next < reinterpret_cast<uintptr_t>(stream.pageEnd)) [[likely]] {
            storeAt(at, value);
            stream.cursor = reinterpret_cast<uint8_t*>(next);
        } else if constexpr (kTravelsAsNumber<T>) {
            const auto bits = valueBits(value);
            stream.runPastPage(
                [bits](auto... fields) { return PagedWriteStream::writeValuePastPage(fields..., bits); });
        } else {
            uint8_t copy[sizeof(T)];
            std::memcpy(copy, &value, sizeof(T));
            stream.runPastPage(
                [&copy](auto... fields) { return PagedWriteStream::writePastPage(fields..., copy, sizeof(T)); });
        }
    }

    void writeByte(uint8_t value) { writeValue(value); }
    void writeWord(const uint32_t* value) { writeValue(*value); }
    void writeFloat(const float* value) { writeValue(*value); }
    void writeUInt64(const uint64_t* value) { writeValue(*value); }
    // Four 32-bit words as they are (a record of four integers, an identifier).
    void writeFourWords(const uint32_t* words) {
        uint32_t copy[4];
        std::memcpy(copy, words, sizeof(copy));
        writeValue(copy);
    }

    // Spans ending before the page end are copied here (short ones without a
    // library call); writeChunked takes the rest.
    // An empty span writes nothing (its pointer may be null).
    void writeBytes(uint32_t count, const void* bytes) {
        if (count == 0) return;
        uint8_t* at = stream.cursor;
        if (reinterpret_cast<uintptr_t>(at) + count < reinterpret_cast<uintptr_t>(stream.pageEnd)) [[likely]] {
            copySpan(at, static_cast<const uint8_t*>(bytes), count);
            stream.cursor = at + count;
        } else {
            stream.runPastPage([bytes, count](auto... fields) {
                return PagedWriteStream::writeChunkedPastPage(fields..., bytes, count);
            });
        }
    }
    void writeBytesAligned(uint32_t count, const void* bytes) {
        writeBytes(count, bytes);
        align4();
    }
    // Padding that ends before the page end is stored here; padTo4 takes the
    // rest. With a word of room the padding is one zero word: the bytes of it
    // past the padding lie ahead of the cursor in the mapped page, where the
    // next write puts its own bytes or finish leaves them out.
    void align4() {
        uint8_t* at = stream.cursor;
        const size_t pad = (size_t(0) - static_cast<size_t>(at - stream.pageStart)) & 3;
        if (reinterpret_cast<uintptr_t>(at) + 4 < reinterpret_cast<uintptr_t>(stream.pageEnd)) [[likely]] {
            storeAt(at, uint32_t(0));
            stream.cursor = at + pad;
        } else if (reinterpret_cast<uintptr_t>(at) + pad < reinterpret_cast<uintptr_t>(stream.pageEnd)) {
            for (size_t i = 0; i < pad; ++i)
                at[i] = 0;
            stream.cursor = at + pad;
        } else {
            stream.runPastPage([](auto... fields) { return PagedWriteStream::padTo4PastPage(fields...); });
        }
    }

private:
    template <size_t kSize>
    using UnsignedOfSize = std::conditional_t<
        kSize == 1, uint8_t,
        std::conditional_t<kSize == 2, uint16_t, std::conditional_t<kSize == 4, uint32_t, uint64_t>>>;
    template <typename T>
    static constexpr bool kTravelsAsNumber = sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8;

    // The value's bytes as an unsigned number of its size (writeValuePastPage).
    template <typename T>
    static UnsignedOfSize<sizeof(T)> valueBits(const T& value) {
        UnsignedOfSize<sizeof(T)> bits;
        std::memcpy(&bits, &value, sizeof(T));
        return bits;
    }
};

}  // namespace engine
