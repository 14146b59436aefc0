#pragma once
// A stream of bits for network messages. Bits fill each byte from its most
// significant bit down; WriteBits with right alignment takes the low bits of the
// value's last byte (the value's bytes in memory order, little-endian for
// numbers), so a 14-bit number goes out as its low byte then its 6 next bits.
// The templated Write and Read of 16-, 32- and 64-bit values and floats put
// them in network byte order (most significant byte first).
//
// A stream owns a growable buffer, or reads external bytes it wraps (copied or
// not). Every read checks the bits left and returns false without touching the
// output when they run out.
//
// Threads: one thread at a time per stream.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace engine::net {

class BitStream {
public:
    BitStream() = default;
    // Reads `byteCount` bytes at `data`; copied when `copyData`, else the
    // caller keeps them alive and unchanged while the stream reads them.
    BitStream(const uint8_t* data, uint32_t byteCount, bool copyData);
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;

    void Reset();

    void Write0() { writeBit(false); }
    void Write1() { writeBit(true); }
    void Write(bool value) { writeBit(value); }
    // `bitCount` bits of `input`; right-aligned: the last partial byte gives its low bits.
    void WriteBits(const uint8_t* input, uint32_t bitCount, bool rightAligned = true);
    // Raw bytes at the current bit position.
    void Write(const char* input, uint32_t byteCount) { WriteBits(reinterpret_cast<const uint8_t*>(input), byteCount * 8u, true); }
    // All unread bits of `source` (its read offset moves to its end).
    void Write(BitStream& source) { source.copyRemainingBits(*this); }

    template <class T>
    std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>> Write(T value) {
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        toNetworkOrder(bytes, sizeof(T));
        WriteBits(bytes, sizeof(T) * 8u, true);
    }

    bool ReadBit(bool* value) {
        if (readOffset_ >= bitsUsed_) return false;
        *value = ((GetData()[readOffset_ >> 3] >> (7u - (readOffset_ & 7u))) & 1u) != 0;
        ++readOffset_;
        return true;
    }
    bool Read(bool& value) { return ReadBit(&value); }
    // Reads `bitCount` bits into `output` (its bytes up to the bits' end are
    // overwritten; right-aligned: the last partial byte in its low bits).
    bool ReadBits(uint8_t* output, uint32_t bitCount, bool alignRight = true);
    bool Read(char* output, uint32_t byteCount) { return ReadBits(reinterpret_cast<uint8_t*>(output), byteCount * 8u, true); }

    template <class T>
    std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, bool> Read(T& value) {
        uint8_t bytes[sizeof(T)];
        if (!ReadBits(bytes, sizeof(T) * 8u, true)) return false;
        toNetworkOrder(bytes, sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        return true;
    }

    // Appends every unread bit to `target` and moves the read offset to the end.
    void copyRemainingBits(BitStream& target);

    uint32_t GetNumberOfBitsUsed() const { return bitsUsed_; }
    uint32_t GetNumberOfBytesUsed() const { return (bitsUsed_ + 7u) / 8u; }
    uint32_t GetNumberOfUnreadBits() const { return bitsUsed_ > readOffset_ ? bitsUsed_ - readOffset_ : 0u; }
    uint32_t GetReadOffset() const { return readOffset_; }
    // Beyond the written bits the offset stops at their end.
    void SetReadOffset(uint32_t bitOffset) { readOffset_ = bitOffset < bitsUsed_ ? bitOffset : bitsUsed_; }
    void ResetReadPointer() { readOffset_ = 0; }
    void IgnoreBits(uint32_t bitCount) { SetReadOffset(readOffset_ + (bitCount < GetNumberOfUnreadBits() ? bitCount : GetNumberOfUnreadBits())); }
    const uint8_t* GetData() const { return external_ ? external_ : owned_.data(); }

    // The byte order of the host, tested once per process.
    static bool hostIsLittleEndian();

private:
    void writeBit(bool value) {
        if (external_ == nullptr && bitsUsed_ < 8u * owned_.size()) {
            const uint32_t offset = bitsUsed_ & 7u;
            uint8_t& target = owned_[bitsUsed_ >> 3];
            // The bits after the new one are cleared, so the padding of the last byte is 0.
            const uint32_t kept = offset == 0 ? 0u : target & (0xFFu << (8u - offset));
            target = static_cast<uint8_t>(kept | (value ? 0x80u >> offset : 0u));
            ++bitsUsed_;
            return;
        }
        writeBitGrowing(value);
    }
    void writeBitGrowing(bool value);
    uint8_t* writableBytes(uint32_t totalBits);
    static void toNetworkOrder(uint8_t* bytes, size_t count) {
        if (!hostIsLittleEndian()) return;
        for (size_t i = 0; i < count / 2; ++i) {
            uint8_t swap = bytes[i];
            bytes[i] = bytes[count - 1 - i];
            bytes[count - 1 - i] = swap;
        }
    }

    std::vector<uint8_t> owned_;
    const uint8_t* external_ = nullptr;
    uint32_t bitsUsed_ = 0;
    uint32_t readOffset_ = 0;
};

}  // namespace engine::net
