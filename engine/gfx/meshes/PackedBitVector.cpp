/*
 * Turns arrays of integers, floats and quaternions into dense bit streams and back. Packing
 * settles the bit width first, from the data or a fixed layout, then sizes and zeroes the byte
 * array and appends codes through BitWriter. Unpacking tracks the stream position itself and
 * fetches each code through BitReader. The writer only sets bits and checks no bounds, so the
 * array must have its full zeroed size before the first write. Output buffers belong to the
 * caller, who must provide room for every value unpacked.
 */
#include "gfx/meshes/PackedBitVector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

constexpr uint32_t kMaxBits = 32;

// Zero is handled apart because __builtin_clz is undefined for it. For 5 there are 29 leading
// zeros, which gives 3 bits.
uint32_t bitLength(uint32_t value) { return value == 0 ? 0 : 32u - static_cast<uint32_t>(__builtin_clz(value)); }

// Appends values of a fixed bit count to a zeroed byte array.
class BitWriter {
public:
    explicit BitWriter(uint8_t* bytes) : bytes_(bytes) {}
    // Splits the value at byte boundaries, low bits first. Writing 22 (binary 10110) in 5 bits at
    // position 6 puts 10 into the top two bits of byte 0 and 101 into the low three of byte 1.
    void write(uint64_t value, uint32_t bits) {
        while (bits != 0) {
            const uint32_t byte = static_cast<uint32_t>(position_ >> 3);
            const uint32_t shift = static_cast<uint32_t>(position_ & 7);
            const uint32_t take = std::min(bits, 8u - shift);
            bytes_[byte] |= static_cast<uint8_t>((value & ((1u << take) - 1u)) << shift);
            value >>= take;
            bits -= take;
            position_ += take;
        }
    }

private:
    uint8_t* bytes_;
    uint64_t position_ = 0;
};

// Reads values of a fixed bit count; bits past the end of the bytes read as 0.
class BitReader {
public:
    // The stored width is a byte and can exceed 32, hence the clamp. mask_ is computed from bits_,
    // so bits_ must stay declared first. The reader keeps a bare pointer, so the array must not be
    // resized or freed while it is in use.
    BitReader(const DynamicArray<uint8_t>& bytes, uint32_t bits)
        : bytes_(bytes.data()), size_(static_cast<uint64_t>(bytes.size())), bits_(std::min(bits, kMaxBits)),
          mask_((uint64_t{1} << bits_) - 1) {}
    uint32_t bits() const { return bits_; }
    // The value at stream bit `position`.
    uint32_t readAt(uint64_t position) const {
        const uint64_t byte = position >> 3;
        const uint32_t shift = static_cast<uint32_t>(position & 7);
        uint64_t word = 0;
        // One 8-byte load is enough, since a shift of at most 7 plus 32 bits is 39. Nearer the end
        // only the remaining bytes are copied and the rest of word stays 0. The copy matches the
        // stream's order on a little-endian host.
        if (byte + 8 <= size_) {
            std::memcpy(&word, bytes_ + byte, 8);
        } else if (byte < size_) {
            std::memcpy(&word, bytes_ + byte, static_cast<size_t>(size_ - byte));
        }
        return static_cast<uint32_t>((word >> shift) & mask_);
    }

private:
    const uint8_t* bytes_;
    uint64_t size_;
    uint32_t bits_;
    uint64_t mask_;
};

template <typename T>
void packIntegers(PackedIntBits& vector, const T* values, uint32_t count) {
    uint32_t largest = 0;
    // The largest value sets the width for all: 3, 9 and 4 need 4 bits each, 12 bits in total,
    // stored in 2 bytes.
    for (uint32_t i = 0; i < count; ++i) largest = std::max<uint32_t>(largest, values[i]);
    const uint32_t bits = bitLength(largest);
    vector.valueCount = count;
    vector.bitsPerValue = static_cast<uint8_t>(bits);
    vector.packedBytes.clear();
    vector.packedBytes.resizeZeroed(static_cast<int32_t>(packedByteCount(count, bits)), vector.packedBytes.label());
    // All values are 0: valueCount alone describes them, and unpackIntegers writes that many
    // zeros.
    if (bits == 0) return;
    BitWriter writer(vector.packedBytes.data());
    for (uint32_t i = 0; i < count; ++i) writer.write(values[i], bits);
}

template <typename T>
void unpackIntegers(const PackedIntBits& vector, T* out) {
    const BitReader reader(vector.packedBytes, vector.bitsPerValue);
    const uint32_t bits = reader.bits();
    uint64_t position = 0;
    // With a width of 0 the mask is 0 and the position never moves, so each value reads as 0. The
    // cast keeps the low 16 bits when a wider code goes to uint16_t.
    for (uint32_t i = 0; i < vector.valueCount; ++i, position += bits) out[i] = static_cast<T>(reader.readAt(position));
}

}  // namespace

void PackedFloatBits::clear() {
    valueCount = 0;
    valueRange = 0.0f;
    minValue = 0.0f;
    packedBytes.clear();
    bitsPerValue = 0;
}

void PackedIntBits::clear() {
    valueCount = 0;
    packedBytes.clear();
    bitsPerValue = 0;
}

void PackedRotationBits::clear() {
    valueCount = 0;
    packedBytes.clear();
}

void PackedBitVector::packUInt16(PackedIntBits& vector, const uint16_t* values, uint32_t count) {
    packIntegers(vector, values, count);
}
void PackedBitVector::packUInt32(PackedIntBits& vector, const uint32_t* values, uint32_t count) {
    packIntegers(vector, values, count);
}
void PackedBitVector::unpackInt16(const PackedIntBits& vector, uint16_t* out) { unpackIntegers(vector, out); }
void PackedBitVector::unpackInt32(const PackedIntBits& vector, uint32_t* out) { unpackIntegers(vector, out); }

void PackedBitVector::packFloats(PackedFloatBits& vector, const float* data, uint32_t componentsPerItem,
                                 uint32_t strideBytes, uint32_t itemCount, int32_t requestedBits, bool addRangeBits) {
    // Multiplied in 64 bits so that a product too large for the 32-bit valueCount is seen; the
    // vector is then left cleared.
    const uint64_t valueCount = static_cast<uint64_t>(itemCount) * componentsPerItem;
    vector.clear();
    if (valueCount == 0 || valueCount > 0xFFFFFFFFu) return;
    const uint8_t* items = reinterpret_cast<const uint8_t*>(data);
    float maximum = -FLT_MAX;
    float minimum = FLT_MAX;
    // Channel memory may hold floats at any byte offset: loads and stores go through memcpy.
    const auto load = [&](uint32_t i, uint32_t c) {
        float v;
        std::memcpy(&v, items + static_cast<size_t>(i) * strideBytes + 4 * c, 4);
        return v;
    };
    for (uint32_t i = 0; i < itemCount; ++i) {
        for (uint32_t c = 0; c < componentsPerItem; ++c) {
            const float v = load(i, c);
            // A NaN fails both comparisons, so it does not affect the range.
            if (v > maximum) maximum = v;
            if (v < minimum) minimum = v;
        }
    }
    vector.valueRange = static_cast<float>(static_cast<double>(maximum) - static_cast<double>(minimum));
    vector.minValue = minimum;
    int32_t bits = requestedBits;
    // A wider range gets more bits. With 8 requested, a range of 10 adds 4 and gives 12, while a
    // range of 0.25 adds -2 and gives 6.
    if (addRangeBits && vector.valueRange > 0.0f) {
        // An infinite range (infinite values, or extremes whose difference
        // overflows a float) asks for every bit there is.
        const double rangeBits = std::ceil(std::log2(static_cast<double>(vector.valueRange)));
        bits += rangeBits > kMaxBits ? static_cast<int32_t>(kMaxBits) : static_cast<int32_t>(rangeBits);
    }
    bits = std::clamp(bits, 0, static_cast<int32_t>(kMaxBits));
    // Equal values need no codes: minValue alone restores them.
    if (maximum == minimum) bits = 0;
    vector.valueCount = static_cast<uint32_t>(valueCount);
    vector.bitsPerValue = static_cast<uint8_t>(bits);
    vector.packedBytes.resizeZeroed(static_cast<int32_t>(packedByteCount(valueCount, static_cast<uint32_t>(bits))),
                                    vector.packedBytes.label());
    if (bits == 0) return;
    const float scale = vector.valueRange > 0.0f ? 1.0f / vector.valueRange : 0.0f;
    // Shifted in 64 bits because a width of 32 would overflow a 32-bit shift.
    const uint64_t largest = (uint64_t{1} << bits) - 1;
    const float codes = static_cast<float>(largest);
    BitWriter writer(vector.packedBytes.data());
    for (uint32_t i = 0; i < itemCount; ++i) {
        for (uint32_t c = 0; c < componentsPerItem; ++c) {
            float t = (load(i, c) - vector.minValue) * scale;
            // A NaN stores code 0.
            t = t >= 0.0f ? std::min(t, 1.0f) : 0.0f;
            // Adding 0.5 rounds to the nearest code. With 8 bits over 0 to 10, 2.5 gives 63.75 +
            // 0.5, stored as 64 and read back as about 2.51.
            const float rounded = codes * t + 0.5f;
            // At 32 bits codes rounds up to 2^32 as a float, so the top value would wrap to code 0
            // without this limit.
            writer.write(std::min(static_cast<uint64_t>(rounded), largest), static_cast<uint32_t>(bits));
        }
    }
}

void PackedBitVector::unpackFloats(const PackedFloatBits& vector, float* out, uint32_t componentsPerItem,
                                   uint32_t strideBytes, uint32_t firstValue, int32_t itemCount) {
    if (componentsPerItem == 0) return;
    // A negative count means the whole vector; values left over after the last full item are
    // ignored.
    const uint32_t items =
        itemCount < 0 ? vector.valueCount / componentsPerItem : static_cast<uint32_t>(itemCount);
    if (static_cast<uint64_t>(strideBytes) * items == 0) return;
    const BitReader reader(vector.packedBytes, vector.bitsPerValue);
    const uint32_t bits = reader.bits();
    // Without bits the divisor would be 0. Each code then reads as 0, so the result is minValue
    // whatever the step.
    const float step = bits > 0 ? vector.valueRange / static_cast<float>((uint64_t{1} << bits) - 1) : vector.valueRange;
    const float minimum = vector.minValue;
    uint8_t* to = reinterpret_cast<uint8_t*>(out);
    // firstValue counts single values, not items: item 2 of a three-component vector is value 6,
    // which at 10 bits starts at bit 60.
    uint64_t position = static_cast<uint64_t>(firstValue) * bits;
    for (uint32_t i = 0; i < items; ++i, to += strideBytes) {
        for (uint32_t c = 0; c < componentsPerItem; ++c, position += bits) {
            const float value = minimum + step * static_cast<float>(reader.readAt(position));
            std::memcpy(to + 4 * c, &value, 4);
        }
    }
}

void PackedBitVector::packQuaternions(PackedRotationBits& vector, const float* quaternions, uint32_t count) {
    vector.valueCount = count;
    vector.packedBytes.clear();
    vector.packedBytes.resizeZeroed(static_cast<int32_t>(4 * static_cast<uint64_t>(count)), vector.packedBytes.label());
    BitWriter writer(vector.packedBytes.data());
    for (uint32_t q = 0; q < count; ++q) {
        const float* v = quaternions + 4 * static_cast<size_t>(q);
        int32_t dropped = 0;
        for (int32_t i = 1; i < 4; ++i) {
            // Drops the component of largest magnitude, the lowest index on a tie. It can be
            // rebuilt from the others because the squares of a unit quaternion sum to 1, so the
            // input must be normalised.
            if (std::fabs(v[i]) > std::fabs(v[dropped])) dropped = i;
        }
        // For (0, 0, 0, -1) component 3 is dropped with its sign bit set, so the header is 7.
        writer.write(static_cast<uint32_t>(dropped) | (v[dropped] < 0.0f ? 4u : 0u), 3);
        for (int32_t i = 0; i < 4; ++i) {
            if (i == dropped) continue;
            // The index wraps, so dropping component 3 gives component 0 the 9 bits. The total is
            // 3 + 9 + 10 + 10 = 32.
            const uint32_t bits = i == ((dropped + 1) & 3) ? 9 : 10;
            float t = (v[i] + 1.0f) * 0.5f;
            t = t >= 0.0f ? std::min(t, 1.0f) : 0.0f;
            writer.write(static_cast<uint32_t>(static_cast<float>((1u << bits) - 1) * t), bits);
        }
    }
}

void PackedBitVector::unpackQuaternions(const PackedRotationBits& vector, float* out) {
    uint64_t position = 0;
    for (uint32_t q = 0; q < vector.valueCount; ++q) {
        float* v = out + 4 * static_cast<size_t>(q);
        // Header and codes have different widths and a reader's width is fixed, so each read makes
        // its own reader. The order and widths must mirror packQuaternions. Past the end of the
        // bytes all codes are 0, which yields (0, -1, -1, -1).
        const uint32_t header = BitReader(vector.packedBytes, 3).readAt(position);
        position += 3;
        const int32_t dropped = static_cast<int32_t>(header & 3);
        float sum = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
            if (i == dropped) continue;
            const uint32_t bits = i == ((dropped + 1) & 3) ? 9 : 10;
            const uint32_t code = BitReader(vector.packedBytes, bits).readAt(position);
            position += bits;
            // Maps the code range back to -1 to 1: of 10 bits, 0 gives -1 and 1023 gives 1.
            v[i] = static_cast<float>(code) / (0.5f * static_cast<float>((1u << bits) - 1)) - 1.0f;
            sum += v[i] * v[i];
        }
        // Quantisation can push the kept components' squares past 1: the
        // dropped one is then 0, never a NaN.
        const float w = std::sqrt(std::max(0.0f, 1.0f - sum));
        v[dropped] = (header & 4) != 0 ? -w : w;
    }
}

}  // namespace engine
