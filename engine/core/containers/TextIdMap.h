#pragma once
// A hash map from a text to an int32 id that owns a copy of every key: the
// storage behind the engine's name registries (shader property names, keywords,
// tags). Keys are compared bytewise, or with the ASCII letters A-Z folded to
// lower case when the map is made case-insensitive. Ids are whatever the owner
// stores; the map never invents them.
//
// An entry may carry a secondary 32-bit key (such as a short hash of its text)
// under which all entries that share it can be visited without walking the map.
//
// Key copies are length + 1 bytes, 16-byte aligned, with the map's label; they
// keep their address for the map's life, so owners may hand them out as names.
// The map frees them when it is destroyed.
//
// Not thread-safe: the owner guards it (the registries use a reader/writer spin
// lock). Allocation failures are reported by the allocator.

#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"

namespace engine {

class TextIdMap {
public:
    struct Entry {
        const char* key;
        uint32_t length;
        int32_t id;
        uint32_t secondaryKey;
        int32_t nextWithSecondaryKey;  // entry index, -1 at the end of the chain
    };

    // The hash and length of a text as the map sees it; computed once per lookup
    // so that a lookup that misses can be followed by an insertion.
    struct Probe {
        const char* text;
        uint32_t length;
        uint32_t hash;
    };

    // Without secondary keys the secondary key of insertCopy is ignored.
    TextIdMap(MemoryLabel label, bool ignoreCase, bool withSecondaryKeys = false);
    ~TextIdMap();
    TextIdMap(const TextIdMap&) = delete;
    TextIdMap& operator=(const TextIdMap&) = delete;

    Probe probe(const char* text) const;
    // The stored id of the text, or false.
    bool find(const Probe& probe, int32_t* outId) const;

    // A copy of the probe's text with the map's label, made before the owner
    // takes its writer lock; either inserted or given back with freeKeyCopy.
    char* copyKey(const Probe& probe) const;
    void freeKeyCopy(char* copy) const;
    // Inserts a copy made by copyKey; the text must not be present.
    void insertCopy(char* copy, const Probe& probe, int32_t id, uint32_t secondaryKey = 0);

    int32_t size() const { return entries_.size(); }
    const Entry& entryAt(int32_t index) const { return entries_[index]; }
    // The first entry that carries the secondary key, or -1; follow nextWithSecondaryKey.
    int32_t firstWithSecondaryKey(uint32_t secondaryKey) const;

private:
    struct Slot {
        uint32_t hash;
        int32_t entry;  // -1 when the slot is empty
    };

    bool sameKey(const Entry& entry, const Probe& probe) const;
    void growSlots();
    void growSecondarySlots();

    MemoryLabel label_;
    bool ignoreCase_;
    bool withSecondaryKeys_;
    DynamicArray<Entry> entries_;
    // Open addressing with linear probing; the capacity is a power of two and
    // at least twice the entry count.
    DynamicArray<Slot> slots_;
    // Heads of the secondary-key chains, the same way.
    DynamicArray<Slot> secondarySlots_;
    int32_t secondaryCount_ = 0;
};

}  // namespace engine
