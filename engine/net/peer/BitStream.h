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

#include <bit>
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

    // The buffer stays for the next message; bits past the end are never read.
    void Reset() {
        external_ = nullptr;
        bitsUsed_ = 0;
        readOffset_ = 0;
    }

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
        if constexpr (sizeof(T) <= 4) {
            writeWord(static_cast<uint32_t>(wordOf(value)), sizeof(T) * 8u);
        } else if constexpr (sizeof(T) == 8) {
            const uint64_t word = wordOf(value);
            if (bitsUsed_ > kMaxBits - 64u) return;
            writeWord(static_cast<uint32_t>(word >> 32), 32u);
            writeWord(static_cast<uint32_t>(word), 32u);
        } else {
            uint8_t bytes[sizeof(T)];
            std::memcpy(bytes, &value, sizeof(T));
            toNetworkOrder(bytes, sizeof(T));
            WriteBits(bytes, sizeof(T) * 8u, true);
        }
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
        if constexpr (sizeof(T) <= 4) {
            uint32_t word = 0;
            if (!readWord(sizeof(T) * 8u, &word)) return false;
            setFromWord(value, word);
            return true;
        } else if constexpr (sizeof(T) == 8) {
            if (GetNumberOfUnreadBits() < 64u) return false;
            uint32_t high = 0, low = 0;
            readWord(32u, &high);
            readWord(32u, &low);
            setFromWord(value, uint64_t{high} << 32 | low);
            return true;
        } else {
            uint8_t bytes[sizeof(T)];
            if (!ReadBits(bytes, sizeof(T) * 8u, true)) return false;
            toNetworkOrder(bytes, sizeof(T));
            std::memcpy(&value, bytes, sizeof(T));
            return true;
        }
    }

    // Up to kMaxWordBits bits at once: the low `count` bits (1 to 57) of
    // `value`, most significant first. The fast path stores eight bytes at once
    // where the buffer has room for them; the bytes past the new end come out 0.
    static constexpr uint32_t kMaxWordBits = 57;
    void writeBitsOfWord(uint64_t value, uint32_t count) {
        const uint32_t byte = bitsUsed_ >> 3;
        if (external_ == nullptr && static_cast<size_t>(byte) + 8u <= owned_.size() && bitsUsed_ <= kMaxBits - count) {
            const uint32_t offset = bitsUsed_ & 7u;
            uint8_t* out = owned_.data() + byte;
            const uint64_t kept = offset == 0 ? 0u : static_cast<uint64_t>(out[0] & (0xFFu << (8u - offset))) << 56;
            const uint64_t bits = (value & ((uint64_t{1} << count) - 1u)) << (64u - offset - count);
            storeBigEndian(out, kept | bits);
            bitsUsed_ += count;
            return;
        }
        writeWordGrowing(value, count);
    }
    // `count` bits (1 to 57) into the low bits of `value`; false, with nothing read, when fewer are left.
    bool readBitsOfWord(uint32_t count, uint64_t* value) {
        if (!peekBitsOfWord(count, value)) return false;
        readOffset_ += count;
        return true;
    }
    // Moves the read offset on by `count` bits, which a peek has just shown are there.
    void skipPeekedBits(uint32_t count) { readOffset_ += count; }
    // The same without moving the read offset.
    bool peekBitsOfWord(uint32_t count, uint64_t* value) const {
        if (GetNumberOfUnreadBits() < count) return false;
        const uint32_t byte = readOffset_ >> 3;
        const size_t available = external_ != nullptr ? GetNumberOfBytesUsed() : owned_.size();
        uint64_t window;
        if (static_cast<size_t>(byte) + 8u <= available) {
            window = loadBigEndian(GetData() + byte);
        } else {
            window = 0;
            const uint32_t end = (readOffset_ + count + 7u) >> 3;
            const uint8_t* bytes = GetData();
            for (uint32_t i = byte; i < end; ++i) window |= static_cast<uint64_t>(bytes[i]) << (56u - 8u * (i - byte));
        }
        *value = (window << (readOffset_ & 7u)) >> (64u - count);
        return true;
    }

    // Appends `count` bits (at most 64 * W) held from the most significant bit of
    // words[0] on; the bits of the words past `count` must be 0. One room check
    // for the whole run, then whole eight-byte stores; the bytes past the new
    // end come out 0.
    template <int W>
    [[gnu::always_inline]] void writeTopAlignedWords(const uint64_t (&words)[W], uint32_t count) {
        const uint32_t byte = bitsUsed_ >> 3;
        if (external_ != nullptr || static_cast<size_t>(byte) + 8u * (W + 1) > owned_.size()) {
            if (count > kMaxBits - bitsUsed_) return;
            writableBytes(bitsUsed_ + 64u * (W + 1));
        } else if (count > kMaxBits - bitsUsed_) {
            return;
        }
        uint8_t* out = owned_.data() + byte;
        const uint32_t offset = bitsUsed_ & 7u;
        uint64_t carry = offset == 0 ? 0u : static_cast<uint64_t>(out[0] & (0xFFu << (8u - offset))) << 56;
        const uint32_t used = (count + 63u) / 64u;
        for (uint32_t i = 0; i < used; ++i) {
            storeBigEndian(out + 8u * i, carry | (words[i] >> offset));
            carry = offset == 0 ? 0u : words[i] << (64u - offset);
        }
        if (offset != 0) storeBigEndian(out + 8u * used, carry);
        bitsUsed_ += count;
    }

    // The written bytes as a reader sees them, taken once for a run of reads
    // that keeps its offset in a register: `loadable` bytes from the start may
    // be loaded eight at a time.
    struct ReadView {
        const uint8_t* bytes;
        size_t loadable;
        uint32_t byteCount;
        // The bits from `bitOffset` on in a word, the first one in its most
        // significant bit; past the written bytes come zeros. `bitOffset` lies
        // inside the written bits.
        [[gnu::always_inline]] uint64_t windowAt(uint32_t bitOffset) const {
            const uint32_t byte = bitOffset >> 3;
            uint64_t window;
            if (static_cast<size_t>(byte) + 8u <= loadable) {
                window = loadBigEndian(bytes + byte);
            } else {
                window = 0;
                for (uint32_t i = byte; i < byteCount && i < byte + 8u; ++i)
                    window |= static_cast<uint64_t>(bytes[i]) << (56u - 8u * (i - byte));
            }
            return window << (bitOffset & 7u);
        }
    };
    ReadView readView() const {
        return {GetData(), external_ != nullptr ? GetNumberOfBytesUsed() : owned_.size(), GetNumberOfBytesUsed()};
    }
    // Moves the read offset to `bitOffset`, which the caller has checked lies
    // inside the written bits.
    void setReadOffsetUnchecked(uint32_t bitOffset) { readOffset_ = bitOffset; }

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
    // A stream never grows past this many bits, so bit counts stay inside 32 bits.
    static constexpr uint32_t kMaxBits = 0x7FFFFFF8u;

    template <class T>
    using WordOf = std::conditional_t<sizeof(T) == 1, uint8_t,
                   std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    // The value as the unsigned number of its bits: written from its most
    // significant bit, that is network byte order on any host.
    template <class T>
    static uint64_t wordOf(T value) {
        WordOf<T> word;
        std::memcpy(&word, &value, sizeof(T));
        return word;
    }
    template <class T>
    static void setFromWord(T& value, uint64_t word) {
        const WordOf<T> narrow = static_cast<WordOf<T>>(word);
        std::memcpy(&value, &narrow, sizeof(T));
    }
    static uint64_t loadBigEndian(const uint8_t* bytes) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
    static void storeBigEndian(uint8_t* bytes, uint64_t word) {
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        std::memcpy(bytes, &word, 8);
    }

    // The low `count` bits of `value` (1 to 32), most significant first.
    void writeWord(uint32_t value, uint32_t count) { writeBitsOfWord(value, count); }
    // `count` bits (1 to 32) into the low bits of `value`; false, with nothing read, when fewer are left.
    bool readWord(uint32_t count, uint32_t* value) {
        uint64_t word = 0;
        if (!readBitsOfWord(count, &word)) return false;
        *value = static_cast<uint32_t>(word);
        return true;
    }
    void writeWordGrowing(uint64_t value, uint32_t count);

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
