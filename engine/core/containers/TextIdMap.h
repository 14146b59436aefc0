#pragma once
// A hash map from a text to an int32 id that owns a copy of every key: the
// storage behind the engine's name registries (shader property names, keywords,
// tags). Keys are compared bytewise, or with the ASCII letters A-Z folded to
// lower case when the map is made case-insensitive. Ids are whatever the owner
// stores; the map never invents them, and entries are never removed.
//
// An entry may carry a secondary 32-bit key (such as a short hash of its text)
// under which all entries that share it can be visited without walking the map.
//
// Threads: find may run on any number of threads at the same time as one
// inserting thread, without a lock: entries are immutable once published and
// the slot tables are replaced, never changed in place, when they grow (the
// replaced ones are kept until the map is destroyed). Every other call needs
// the owner's exclusion of inserting threads (the registries' writer lock for
// insertions, their reader lock for walks).
//
// Memory: each entry and its key are one block with the map's label (16-byte
// aligned); keys keep their address for the map's life, so owners may hand them
// out as names. Allocation failures are reported by the allocator.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/MemoryLabel.h"

namespace engine {

class TextIdMap {
public:
    struct Entry {
        uint32_t hash;
        uint32_t length;
        int32_t id;
        uint32_t secondaryKey;
        Entry* nextWithSecondaryKey;  // null at the end of the chain
        const char* key;              // the text, stored right after the entry
    };

    // The hash and length of a text as the map sees it; computed once per lookup
    // so that a lookup that misses can be followed by an insertion.
    struct Probe {
        const char* text;
        uint32_t length;
        uint32_t hash;
    };

    // Without secondary keys the secondary key of insertEntry is ignored.
    TextIdMap(MemoryLabel label, bool ignoreCase, bool withSecondaryKeys = false);
    ~TextIdMap();
    TextIdMap(const TextIdMap&) = delete;
    TextIdMap& operator=(const TextIdMap&) = delete;

    Probe probe(const char* text) const;
    // The stored id of the text, or false. Safe beside one inserting thread.
    bool find(const Probe& probe, int32_t* outId) const;

    // A new entry for the probe's text, made before the owner takes its writer
    // lock; then either inserted or given back with freeEntry.
    Entry* makeEntry(const Probe& probe, int32_t id, uint32_t secondaryKey = 0) const;
    void freeEntry(Entry* entry) const;
    // Publishes an entry made by makeEntry; its text must not be present.
    void insertEntry(Entry* entry);

    int32_t size() const { return entries_.size(); }
    // In insertion order.
    const Entry& entryAt(int32_t index) const { return *entries_[index]; }
    // The first entry inserted with the secondary key, or null; follow nextWithSecondaryKey.
    const Entry* firstWithSecondaryKey(uint32_t secondaryKey) const;

private:
    struct SlotTable {
        uint32_t mask;
        SlotTable* replaced;        // the table this one replaced, freed with the map
        std::atomic<Entry*>* slots;  // mask + 1 slots, in the same block after the table
    };

    static SlotTable* allocateTable(uint32_t count, MemoryLabel label);
    bool sameKey(const Entry& entry, const Probe& probe) const;
    void growSlots();
    void growSecondarySlots();

    MemoryLabel label_;
    bool ignoreCase_;
    bool withSecondaryKeys_;
    std::atomic<SlotTable*> table_{nullptr};
    DynamicArray<Entry*> entries_;
    // Heads of the secondary-key chains: open addressing, capacity a power of two.
    DynamicArray<Entry*> secondaryHeads_;
    int32_t secondaryCount_ = 0;
};

}  // namespace engine
