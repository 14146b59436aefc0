#pragma once
// Small value records that fields hold, each visiting its parts in one order
// for every archive kind (transferFields with a kind adapter, TransferKinds.h).
// Records named for their shape belong to no single subsystem; those with a
// role carry its name.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

// Four floats, then four 32-bit integers.
struct Float4Int4Record {
    float floats[4] = {};
    int32_t ints[4] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        for (float& value : floats) kind.field(value);
        for (int32_t& value : ints) kind.field(value);
    }
};

// Three 32-bit integers, then four floats.
struct Int3Float4Record {
    int32_t ints[3] = {};
    float floats[4] = {};

    template <typename Kind>
    void transferFields(Kind& kind) {
        for (int32_t& value : ints) kind.field(value);
        for (float& value : floats) kind.field(value);
    }
};

// A 32-bit mask. Stored at version 1, bit 5 stood for bits 16-31 as well (the
// converting read upgrades it); the streamed form is the word.
struct BitMask32 {
    uint32_t bits = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(bits);
    }
};

// An int32 and a bool, aligned after the bool.
struct IntBoolRecord {
    int32_t value = 0;
    bool flag = false;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(value);
        kind.field(flag);
        kind.align();
    }
};

// A reference and an int32; the int32 travels first.
struct ReferenceIntRecord {
    ObjectReference reference;
    int32_t value = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(value);
        kind.field(reference);
    }
};

// Two 32-bit words and a string, aligned after the string.
struct TwoWordsStringRecord {
    uint32_t first = 0;
    uint32_t second = 0;
    StdString text;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(first);
        kind.field(second);
        kind.field(text);
        kind.align();
    }
};

// A string and two 64-bit values; equality compares the string, then both values.
struct StringTwoInt64Record {
    StdString text;
    int64_t first = 0;
    int64_t second = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(text, 0x1);
        kind.align();
        kind.field(first, 0x1);
        kind.field(second, 0x1);
    }

    friend bool operator==(const StringTwoInt64Record& a, const StringTwoInt64Record& b) {
        return a.text == b.text && a.first == b.first && a.second == b.second;
    }
};

// One asset of an asset collection: a slice of the collection's reference
// list and the asset itself.
struct AssetCollectionEntry {
    int32_t listStart = 0;
    int32_t listCount = 0;
    ObjectReference asset;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(listStart);
        kind.field(listCount);
        kind.field(asset);
    }
};

}  // namespace engine
