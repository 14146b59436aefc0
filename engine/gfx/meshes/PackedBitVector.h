#pragma once
// Values packed into a byte array least significant bit first: stream bit k
// is bit (k mod 8) of byte k / 8, value i of a vector with b bits per value
// starts at stream bit i x b. Three forms share the stream:
//
//   PackedFloatBits     floats quantised over [minValue, minValue + valueRange]
//   PackedIntBits       unsigned integers of the bit length of the largest
//   PackedRotationBits  unit quaternions, 32 bits each: a 3-bit header (the
//                       dropped component's index, bit 2 its sign), then the
//                       three kept components in index order, 10 bits each
//                       except the one after the dropped, which has 9
//
// Readers never look past packedBytes: missing bits read as 0, and a stored
// bit count above 32 reads as 32.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

// Stored as valueCount, valueRange, minValue, the bytes (aligned), the bit count (aligned).
struct PackedFloatBits {
    static constexpr const char* kTypeName = "PackedFloatBits";
    static constexpr uint32_t kMinimumStoredSize = 20;
    uint32_t valueCount = 0;
    float valueRange = 0.0f;
    float minValue = 0.0f;
    DynamicArray<uint8_t> packedBytes = DynamicArray<uint8_t>(kMemMesh);
    uint8_t bitsPerValue = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("valueCount", valueCount);
        kind.field("valueRange", valueRange);
        kind.field("minValue", minValue);
        kind.field("packedBytes", packedBytes);
        kind.align();
        kind.field("bitsPerValue", bitsPerValue);
        kind.align();
    }
    bool empty() const { return valueCount == 0; }
    void clear();
};

// Stored as valueCount, the bytes (aligned), the bit count (aligned).
struct PackedIntBits {
    static constexpr const char* kTypeName = "PackedIntBits";
    static constexpr uint32_t kMinimumStoredSize = 12;
    uint32_t valueCount = 0;
    DynamicArray<uint8_t> packedBytes = DynamicArray<uint8_t>(kMemMesh);
    uint8_t bitsPerValue = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("valueCount", valueCount);
        kind.field("packedBytes", packedBytes);
        kind.align();
        kind.field("bitsPerValue", bitsPerValue);
        kind.align();
    }
    bool empty() const { return valueCount == 0; }
    void clear();
};

// valueCount quaternions, 4 bytes each.
struct PackedRotationBits {
    static constexpr const char* kTypeName = "PackedRotationBits";
    static constexpr uint32_t kMinimumStoredSize = 8;
    uint32_t valueCount = 0;
    DynamicArray<uint8_t> packedBytes = DynamicArray<uint8_t>(kMemMesh);

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("valueCount", valueCount);
        kind.field("packedBytes", packedBytes);
        kind.align();
    }
    void clear();
};

// ⌈count x bits / 8⌉, in 64 bits.
inline uint64_t packedByteCount(uint64_t count, uint32_t bits) { return (count * bits + 7) / 8; }

// Whether `bytes` hold `count` values of `bits` bits, at most 32: what a
// consumer checks a stored vector against before it makes room for the values.
inline bool holdsPackedValues(const DynamicArray<uint8_t>& bytes, uint64_t count, uint32_t bits) {
    return bits <= 32 && static_cast<uint64_t>(bytes.size()) >= packedByteCount(count, bits);
}

struct PackedBitVector {
    // Bits: the bit length of the largest value, 0 when all are 0.
    static void packUInt16(PackedIntBits& vector, const uint16_t* values, uint32_t count);
    static void packUInt32(PackedIntBits& vector, const uint32_t* values, uint32_t count);
    // valueCount values into out.
    static void unpackInt16(const PackedIntBits& vector, uint16_t* out);
    static void unpackInt32(const PackedIntBits& vector, uint32_t* out);

    // itemCount items of componentsPerItem floats, strideBytes apart; with
    // addRangeBits the bits of the range (⌈log2 range⌉, negative below 1) are
    // added to requestedBits; 0 to 32 bits, 0 when all values are equal.
    static void packFloats(PackedFloatBits& vector, const float* data, uint32_t componentsPerItem,
                           uint32_t strideBytes, uint32_t itemCount, int32_t requestedBits, bool addRangeBits);
    // itemCount items (valueCount / componentsPerItem when -1) from value
    // firstValue on, componentsPerItem floats each, strideBytes apart in out.
    static void unpackFloats(const PackedFloatBits& vector, float* out, uint32_t componentsPerItem,
                             uint32_t strideBytes, uint32_t firstValue, int32_t itemCount);

    // Four floats (x, y, z, w) per quaternion.
    static void packQuaternions(PackedRotationBits& vector, const float* quaternions, uint32_t count);
    static void unpackQuaternions(const PackedRotationBits& vector, float* out);
};

}  // namespace engine
