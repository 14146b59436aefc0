/*
 * Carries the parts of the bit stream that the header's inline fast paths fall back on: growing
 * the buffer, bulk bit copies, and appending one stream to another. Writes go through
 * writableBytes, which makes the buffer owned and large enough before any store, and advance
 * bitsUsed_ afterwards. Reads check the unread count once, then advance readOffset_. A write that
 * would pass kMaxBits is dropped whole, with no return value to tell the caller.
 */
#include "net/peer/BitStream.h"

namespace engine::net {

// Null data gives an empty stream whatever byteCount says. The cap comes first so that byteCount *
// 8 stays inside 32 bits.
BitStream::BitStream(const uint8_t* data, uint32_t byteCount, bool copyData) {
    if (byteCount > kMaxBits / 8u) byteCount = kMaxBits / 8u;
    if (copyData || data == nullptr) {
        if (data != nullptr && byteCount > 0) owned_.assign(data, data + byteCount);
        else byteCount = 0;
    } else {
        external_ = data;
    }
    bitsUsed_ = byteCount * 8u;
}

bool BitStream::hostIsLittleEndian() {
    static const bool little = [] {
        const uint16_t probe = 1;
        uint8_t first;
        std::memcpy(&first, &probe, 1);
        return first == 1;
    }();
    return little;
}

// Wrapped external bytes are copied before the first write, so the caller's memory is never
// modified. Growth at least doubles: an empty buffer becomes 64 bytes, and needing 65 then gives
// 128. Growing can move the buffer, so pointers from an earlier call must not be kept.
uint8_t* BitStream::writableBytes(uint32_t totalBits) {
    const size_t bytes = (static_cast<size_t>(totalBits) + 7u) / 8u;
    if (external_ != nullptr) {
        owned_.assign(external_, external_ + GetNumberOfBytesUsed());
        external_ = nullptr;
    }
    if (owned_.size() < bytes) {
        size_t grown = 2 * owned_.size();
        if (grown < 64) grown = 64;
        owned_.resize(bytes < grown ? grown : bytes, 0);
    }
    return owned_.data();
}

void BitStream::writeBitGrowing(bool value) {
    if (bitsUsed_ >= kMaxBits) return;
    uint8_t* bytes = writableBytes(bitsUsed_ + 1);
    const uint32_t offset = bitsUsed_ & 7u;
    uint8_t& target = bytes[bitsUsed_ >> 3];
    // The bits after the new one are cleared, so the padding of the last byte is 0.
    const uint32_t kept = offset == 0 ? 0u : target & (0xFFu << (8u - offset));
    target = static_cast<uint8_t>(kept | (value ? 0x80u >> offset : 0u));
    ++bitsUsed_;
}

void BitStream::writeWordGrowing(uint64_t value, uint32_t count) {
    if (count > kMaxBits - bitsUsed_) return;
    // Room for the eight-byte store of the fast path.
    writableBytes(bitsUsed_ + count + 64u);
    // The limit check and the spare room together guarantee that this call takes its fast path;
    // otherwise the two functions would call each other without end.
    writeBitsOfWord(value, count);
}

void BitStream::WriteBits(const uint8_t* input, uint32_t bitCount, bool rightAligned) {
    if (bitCount == 0 || input == nullptr || bitCount > kMaxBits - bitsUsed_) return;
    // With room for the eight-byte stores of the word writes below.
    uint8_t* bytes = writableBytes(bitsUsed_ + bitCount + 64u);
    uint32_t index = 0;
    if ((bitsUsed_ & 7u) == 0 && bitCount >= 8u) {
        const uint32_t whole = bitCount / 8u;
        std::memcpy(bytes + (bitsUsed_ >> 3), input, whole);
        bitsUsed_ += whole * 8u;
        bitCount -= whole * 8u;
        index = whole;
    }
    for (; bitCount >= 32u; bitCount -= 32u, index += 4) {
        writeWord(uint32_t(input[index]) << 24 | uint32_t(input[index + 1]) << 16 | uint32_t(input[index + 2]) << 8 |
                      input[index + 3],
                  32u);
    }
    bytes = owned_.data();
    while (bitCount > 0) {
        const uint32_t take = bitCount < 8u ? bitCount : 8u;
        // For the 14-bit number 0x1234 the bytes in memory are 34 12. The last step has take 6, so
        // 0x12 is shifted left by 2 to 0x48 and its top six bits go out.
        uint8_t value = input[index++];
        // The bits to write, moved to the top of the byte.
        if (take < 8u && rightAligned) value = static_cast<uint8_t>(value << (8u - take));
        value = static_cast<uint8_t>(value & (0xFFu << (8u - take)));
        const uint32_t offset = bitsUsed_ & 7u;
        uint8_t* out = bytes + (bitsUsed_ >> 3);
        if (offset == 0) {
            out[0] = value;
        } else {
            out[0] = static_cast<uint8_t>((out[0] & (0xFFu << (8u - offset))) | (value >> offset));
            // At offset 5 with take 6, three bits end this byte and three start the next. The next
            // byte is touched only when bits spill into it.
            if (take > 8u - offset) out[1] = static_cast<uint8_t>(value << (8u - offset));
        }
        bitsUsed_ += take;
        bitCount -= take;
    }
}

bool BitStream::ReadBits(uint8_t* output, uint32_t bitCount, bool alignRight) {
    if (bitCount == 0) return true;
    if (output == nullptr || GetNumberOfUnreadBits() < bitCount) return false;
    const uint8_t* bytes = GetData();
    uint32_t index = 0;
    if ((readOffset_ & 7u) == 0 && bitCount >= 8u) {
        const uint32_t whole = bitCount / 8u;
        std::memcpy(output, bytes + (readOffset_ >> 3), whole);
        readOffset_ += whole * 8u;
        bitCount -= whole * 8u;
        index = whole;
    }
    for (; bitCount >= 32u; bitCount -= 32u, index += 4) {
        uint32_t word = 0;
        // The result needs no check, since the unread count was tested for the whole request at
        // the top.
        readWord(32u, &word);
        output[index] = static_cast<uint8_t>(word >> 24);
        output[index + 1] = static_cast<uint8_t>(word >> 16);
        output[index + 2] = static_cast<uint8_t>(word >> 8);
        output[index + 3] = static_cast<uint8_t>(word);
    }
    while (bitCount > 0) {
        const uint32_t take = bitCount < 8u ? bitCount : 8u;
        const uint32_t offset = readOffset_ & 7u;
        const uint8_t* in = bytes + (readOffset_ >> 3);
        uint32_t value = static_cast<uint32_t>(in[0] << offset) & 0xFFu;
        // The second byte is loaded only when the bits cross into it, so a read ending in the last
        // byte does not run past the buffer.
        if (offset + take > 8u) value |= in[1] >> (8u - offset);
        value &= 0xFFu << (8u - take);
        if (take < 8u && alignRight) value >>= 8u - take;
        output[index++] = static_cast<uint8_t>(value);
        readOffset_ += take;
        bitCount -= take;
    }
    return true;
}

void BitStream::copyRemainingBits(BitStream& target) {
    // Copying a stream onto itself would append bits as fast as it reads them, and the loop would
    // not end.
    if (&target == this) return;
    uint8_t chunk[256];
    while (GetNumberOfUnreadBits() > 0) {
        const uint32_t bits = GetNumberOfUnreadBits() < 8u * sizeof chunk ? GetNumberOfUnreadBits() : 8u * sizeof chunk;
        // Both sides use left alignment, so a final partial byte passes through unshifted. Only
        // the last chunk can be partial: 3001 bits go as 2048 and then 953.
        ReadBits(chunk, bits, false);
        target.WriteBits(chunk, bits, false);
    }
}

}  // namespace engine::net
