#pragma once
// The streamed reader: the record the streamed read and the byte-swapped
// streamed read run against. Values are read whole, in the order the transfer
// names them, with nothing between them; alignment happens only where a
// transfer calls align4. Each fixed-size read copies at the cursor when the
// value lies inside the mapped page and calls PagedStream::read otherwise.
//
// Swapped reads read the bytes as a native read would and then reverse each
// 16-, 32- or 64-bit value (a 64-bit value all eight bytes); floats swap as
// words; bytes and byte arrays are as they are.
//
// Detects nothing itself: a read past the window fails in the stream, which
// then gives zeros. One thread at a time.

#include <cstdint>
#include <cstring>

#include "core/memory/MemoryLabel.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/PagedStream.h"
#include "objects/serialize/StreamedValue.h"

namespace engine {

class ArchiveReader {
public:
    uint32_t flags = 0;
    uint32_t reserved = 0;
    // Containers read into that hold no storage yet allocate under it (the label of the object read).
    MemoryLabel memoryLabel = 0;
    PagedStream stream;

    ArchiveReader() = default;
    ArchiveReader(uint32_t archiveFlags, MemoryLabel label) : flags(archiveFlags), memoryLabel(label) {}

    // The end test compares the value's end with the page end: one add feeds
    // both the test and the new cursor. Both paths store a cursor they hold,
    // so a run of reads keeps it in a register instead of each read waiting
    // on the store of the one before; the slow path hands the cursor over
    // first (see handOver).
    template <typename T>
    void readValue(T* out) {
        const uint8_t* at = stream.cursor;
        const uintptr_t next = reinterpret_cast<uintptr_t>(at) + sizeof(T);
        if (next <= reinterpret_cast<uintptr_t>(stream.pageEnd)) [[likely]] {
            loadAt(out, at);
            stream.cursor = reinterpret_cast<const uint8_t*>(next);
        } else {
            handOver(at);
            const PagedStream::Mapped mapped = stream.readPastPage(out, sizeof(T));
            stream.cursor = mapped.cursor;
            stream.pageEnd = mapped.pageEnd;
        }
    }

    // Any 1-, 2-, 4- or 8-byte value, its bytes reversed.
    template <typename T>
    void readValueSwapped(T* out) {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "whole values only");
        readValue(out);
        if constexpr (sizeof(T) == 2) {
            uint16_t bits;
            std::memcpy(&bits, out, 2);
            bits = swapBytes16(bits);
            std::memcpy(out, &bits, 2);
        } else if constexpr (sizeof(T) == 4) {
            uint32_t bits;
            std::memcpy(&bits, out, 4);
            bits = swapBytes32(bits);
            std::memcpy(out, &bits, 4);
        } else if constexpr (sizeof(T) == 8) {
            uint64_t bits;
            std::memcpy(&bits, out, 8);
            bits = swapBytes64(bits);
            std::memcpy(out, &bits, 8);
        }
    }

    void readByte(uint8_t* out) { readValue(out); }
    void readWord(uint32_t* out) { readValue(out); }
    void readFloat(float* out) { readValue(out); }
    void readUInt64(uint64_t* out) { readValue(out); }

    void readWordSwapped(uint32_t* out) { readValueSwapped(out); }
    void readUInt64Swapped(uint64_t* out) { readValueSwapped(out); }
    void readFloatSwapped(float* out) { readValueSwapped(out); }
    void readFourWords(uint32_t* out) { readValue(reinterpret_cast<uint32_t(*)[4]>(out)); }
    void readFourWordsSwapped(uint32_t* out) {
        readValue(reinterpret_cast<uint32_t(*)[4]>(out));
        for (int i = 0; i < 4; ++i) out[i] = swapBytes32(out[i]);
    }

    // Spans inside the mapped page are copied here (short ones without a
    // library call); readBulk takes the rest.
    // An empty span reads nothing (its pointer may be null).
    void readRaw(void* buffer, uint32_t count) {
        if (count == 0) return;
        const uint8_t* at = stream.cursor;
        if (reinterpret_cast<uintptr_t>(at) + count <= reinterpret_cast<uintptr_t>(stream.pageEnd)) [[likely]] {
            copySpan(static_cast<uint8_t*>(buffer), at, count);
            stream.cursor = at + count;
        } else {
            handOver(at);
            stream.readBulk(buffer, count);
        }
    }
    // Nothing when the buffer is null or the count 0.
    void readBytes(uint32_t count, void* buffer) {
        if (buffer && count) readRaw(buffer, count);
    }
    // Nothing at all for count 0; otherwise reads (a null buffer skips) and aligns.
    void readBytesAligned(uint32_t count, void* buffer) {
        if (count == 0) return;
        if (buffer) {
            readRaw(buffer, count);
        } else {
            stream.skip(count);
        }
        stream.align4();
    }
    void align4() { stream.align4(); }

    // The bytes left in the window and in the source: what a stored count is checked against.
    uint32_t bytesLeft() const {
        if (stream.failed() || !stream.source) return 0;
        const uint32_t end = stream.readableEnd();
        const uint32_t at = stream.position();
        return at < end ? end - at : 0;
    }

private:
    void handOver(const uint8_t* at) { handCursorOver(stream.cursor, at); }
};

}  // namespace engine
