#pragma once
// Small value records that fields hold, each visiting its named parts in one
// order for every archive kind (transferFields with a kind adapter,
// ContainerTransfers.h). kTypeName is the record's type name in schemas, so it
// is part of the stored format. Records named for their shape belong to no
// single subsystem; those with a role carry its name.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "math/Quaternion.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

// A quaternion as a field: four named floats x, y, z, w under the type name
// the transform's rotation is stored with; streamed as the four floats. The
// record names the quaternion it transfers (the Quaternion overloads of the
// transfer headers make one).
struct QuaternionFields {
    static constexpr const char* kTypeName = "Quaternionf";
    Quaternion& q;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("x", q.x);
        kind.field("y", q.y);
        kind.field("z", q.z);
        kind.field("w", q.w);
    }
};

// Four floats, then four 32-bit integers.
struct Float4Int4Record {
    static constexpr const char* kTypeName = "Float4Int4";
    float floats[4] = {};
    int32_t ints[4] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* floatNames[4] = {"float0", "float1", "float2", "float3"};
        static constexpr const char* intNames[4] = {"int0", "int1", "int2", "int3"};
        for (int i = 0; i < 4; ++i) kind.field(floatNames[i], floats[i]);
        for (int i = 0; i < 4; ++i) kind.field(intNames[i], ints[i]);
    }
};

// Three 32-bit integers, then four floats.
struct Int3Float4Record {
    static constexpr const char* kTypeName = "Int3Float4";
    int32_t ints[3] = {};
    float floats[4] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* intNames[3] = {"int0", "int1", "int2"};
        static constexpr const char* floatNames[4] = {"float0", "float1", "float2", "float3"};
        for (int i = 0; i < 3; ++i) kind.field(intNames[i], ints[i]);
        for (int i = 0; i < 4; ++i) kind.field(floatNames[i], floats[i]);
    }
};

// A 32-bit mask, at version 2. Stored at version 1, bit 5 stood for bits
// 16-31 as well, and the converting read sets them; the streamed form is the word.
struct BitMask32 {
    static constexpr const char* kTypeName = "BitMask32";
    static constexpr uint32_t kVersion1WideBit = 0x20;
    static constexpr uint32_t kVersion1WideBits = 0xffff0000u;
    uint32_t bits = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(2);
        kind.field("bits", bits);
        if (kind.versionEquals(1) && (bits & kVersion1WideBit)) bits |= kVersion1WideBits;
    }
};

// A rectangle of four floats, at version 2: x and y named as in the two-float
// record, then width and height. Streamed as the four floats.
struct FloatRect {
    static constexpr const char* kTypeName = "Rect";
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(2);
        kind.field("x", x);
        kind.field("y", y);
        kind.field("width", width);
        kind.field("height", height);
    }

    friend bool operator==(const FloatRect& a, const FloatRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

// An int32 and a bool, aligned after the bool.
struct IntBoolRecord {
    static constexpr const char* kTypeName = "IntBool";
    int32_t value = 0;
    bool flag = false;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("flag", flag);
        kind.align();
    }
};

// A reference and an int32; the int32 travels first.
struct ReferenceIntRecord {
    static constexpr const char* kTypeName = "ReferenceInt";
    ObjectReference reference;
    int32_t value = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("value", value);
        kind.field("reference", reference);
    }
};

// Two 32-bit words and a string, aligned after the string. The converting
// read takes its fields whatever type name the stored record has.
struct TwoWordsStringRecord {
    static constexpr const char* kTypeName = "TwoWordsString";
    static constexpr bool kWaivesTypeMismatch = true;
    uint32_t first = 0;
    uint32_t second = 0;
    StdString text;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("first", first);
        kind.field("second", second);
        kind.field("text", text);
        kind.align();
    }
};

// A string and two 64-bit values; equality compares the string, then both values.
struct StringTwoInt64Record {
    static constexpr const char* kTypeName = "StringTwoInt64";
    StdString text;
    int64_t first = 0;
    int64_t second = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("text", text, 0x1);
        kind.align();
        kind.field("first", first, 0x1);
        kind.field("second", second, 0x1);
    }

    friend bool operator==(const StringTwoInt64Record& a, const StringTwoInt64Record& b) {
        return a.text == b.text && a.first == b.first && a.second == b.second;
    }
};

// One asset of an asset collection: a slice of the collection's reference
// list and the asset itself.
struct AssetCollectionEntry {
    static constexpr const char* kTypeName = "AssetCollectionEntry";
    int32_t listStart = 0;
    int32_t listCount = 0;
    ObjectReference asset;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("listStart", listStart);
        kind.field("listCount", listCount);
        kind.field("asset", asset);
    }
};

}  // namespace engine
