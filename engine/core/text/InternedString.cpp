/*
 * Keeps string pointers that refer either to the constant block or to a counted heap block, and
 * tells the two apart by address range alone. A hash table over the constant block lets assignText
 * swap an equal text for its built-in copy before it allocates anything. Assign and release adjust
 * the count stored just in front of heap characters, and the last release frees the block. The
 * table pointer is a plain global, so creating or destroying the table must not overlap with
 * lookups on other threads.
 */
#include "core/text/InternedString.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/BuiltinStrings.h"
#include "core/hash/Hash.h"

namespace engine {

namespace {

BuiltinStringTable* gBuiltinTable = nullptr;

// Heap strings: {reference count; label; characters; zero byte}, the string
// pointing at the characters.
constexpr size_t kHeapHeaderSize = 8;

// The label is kept beside the count because the release that frees the block may come from a
// string that never saw the original assignment.
struct HeapHeader {
    int32_t references;
    MemoryLabel label;
};
static_assert(sizeof(HeapHeader) == kHeapHeaderSize, "interned heap header is two 32-bit words");

// Valid only for heap text. Callers rule out null and built-in pointers first, because the bytes
// in front of a built-in text belong to its neighbour, not to a header.
HeapHeader* headerOf(const char* text) {
    return reinterpret_cast<HeapHeader*>(const_cast<char*>(text) - kHeapHeaderSize);
}

// Adds one entry, growing the storage through capacities 1, 2, 4, 8 and so on. On a failed
// allocation the bucket is left as it was and the result is false.
bool appendEntry(BuiltinStringBucket& bucket, const BuiltinStringEntry& entry) {
    const uint32_t capacity = bucket.capacity & ~kCapacityNotOwned;
    if (bucket.size == capacity) {
        const uint32_t grown = capacity == 0 ? 1 : capacity * 2;
        // Storage the bucket does not own must not be resized or freed, so null is passed in its
        // place and the entries are copied over by hand below.
        BuiltinStringEntry* owned = (bucket.capacity & kCapacityNotOwned) ? nullptr : bucket.entries;
        void* storage = memReallocate(owned, grown * sizeof(BuiltinStringEntry), alignof(BuiltinStringEntry),
                                      bucket.label, 0, ENGINE_MEM_SITE);
        if (!storage) return false;
        if (!owned && bucket.size) std::memcpy(storage, bucket.entries, bucket.size * sizeof(BuiltinStringEntry));
        bucket.entries = static_cast<BuiltinStringEntry*>(storage);
        // Writing the plain number also clears the not-owned bit, so the new storage is later
        // freed with the table.
        bucket.capacity = grown;
    }
    bucket.entries[bucket.size++] = entry;
    return true;
}

}  // namespace

BuiltinStringTable* createBuiltinStringTable() {
    if (gBuiltinTable) return gBuiltinTable;
    void* storage = memAllocate(sizeof(BuiltinStringTable), 16, kMemString, 0, ENGINE_MEM_SITE);
    if (!storage) return nullptr;
    auto* table = new (storage) BuiltinStringTable;
    // The buckets are filled before the global is set, so findBuiltin does not meet a half-built
    // table.
    InternedString::buildBuiltinTable(table);
    gBuiltinTable = table;
    return table;
}

void destroyBuiltinStringTable() {
    BuiltinStringTable* table = gBuiltinTable;
    if (!table) return;
    gBuiltinTable = nullptr;
    for (BuiltinStringBucket& bucket : table->buckets) {
        if (!(bucket.capacity & kCapacityNotOwned)) memFree(bucket.entries, bucket.label);
    }
    memFree(table, kMemString);
}

BuiltinStringTable* getBuiltinStringTable() { return gBuiltinTable; }

void InternedString::buildBuiltinTable(BuiltinStringTable* table) {
    // The table was created without initial values, so every bucket needs its null storage, label
    // and zero counts before the first append.
    for (BuiltinStringBucket& bucket : table->buckets) bucket = {nullptr, kMemString, 0, 0};
    // Each step passes one text and its zero byte. An empty text moves on by one byte and gets an
    // entry like the others.
    for (const char* text = builtinStringBlockBegin(); text < builtinStringBlockEnd(); text += std::strlen(text) + 1) {
        const uint32_t hash = elfHashString(text);
        // When memory runs out the table stays usable but incomplete: texts left out are not found
        // by content, and assignText then makes heap copies of them.
        if (!appendEntry(table->buckets[hash % kBuiltinStringBucketCount], {hash, text})) break;
    }
    // Doubling can leave spare room, for example 5 entries in a capacity of 8; each owned bucket
    // is cut down to its size, as nothing is added after the build.
    for (BuiltinStringBucket& bucket : table->buckets) {
        if ((bucket.capacity & kCapacityNotOwned) || !bucket.entries || bucket.size == bucket.capacity) continue;
        void* shrunk = memReallocate(bucket.entries, bucket.size * sizeof(BuiltinStringEntry), 4, bucket.label, 0,
                                     ENGINE_MEM_SITE);
        if (!shrunk) continue;  // the larger block stays valid
        bucket.entries = static_cast<BuiltinStringEntry*>(shrunk);
        bucket.capacity = bucket.size;
    }
}

const char* InternedString::findBuiltin(const char* text) {
    if (!text || isBuiltinString(text)) return text;
    const BuiltinStringTable* table = gBuiltinTable;
    if (!table) return nullptr;
    const uint32_t hash = elfHashString(text);
    const BuiltinStringBucket& bucket = table->buckets[hash % kBuiltinStringBucketCount];
    for (uint32_t i = 0; i < bucket.size; ++i) {
        const BuiltinStringEntry& entry = bucket.entries[i];
        // Comparing the full hash first spares a string comparison for most entries that merely
        // share the bucket.
        if (entry.hash == hash && std::strcmp(entry.text, text) == 0) return entry.text;
    }
    return nullptr;
}

bool InternedString::isBuiltin() const { return isBuiltinString(text_); }

void InternedString::release() {
    const char* text = text_;
    text_ = nullptr;
    if (!text || isBuiltinString(text)) return;
    HeapHeader* header = headerOf(text);
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier use of the block complete before it
    // is freed.
    if (std::atomic_ref<int32_t>(header->references).fetch_sub(1, std::memory_order_acq_rel) == 1) {
        memFree(header, header->label);
    }
}

void InternedString::resetToEmpty() {
    release();
    text_ = builtinStringText(BuiltinString::Empty);
}

void InternedString::assign(const InternedString& other) {
    // Without this check, releasing first could free the very block that is about to be shared.
    if (&other == this) return;
    release();
    text_ = other.text_;
    if (text_ && !isBuiltinString(text_)) {
        // Relaxed order is enough for taking a reference, because the other string already holds
        // one and keeps the block alive meanwhile.
        std::atomic_ref<int32_t>(headerOf(text_)->references).fetch_add(1, std::memory_order_relaxed);
    }
}

void InternedString::assignText(const char* text, MemoryLabel label) {
    if (!text) {
        release();
        reportError("An interned string was assigned a null text", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    if (const char* builtin = findBuiltin(text)) {
        release();
        text_ = builtin;
        return;
    }
    // Copy before releasing: the text may be this string's own heap block.
    const size_t length = std::strlen(text);
    // Header, characters and terminator share one allocation: "abc" takes 8 + 3 + 1 = 12 bytes.
    void* storage = memAllocate(length + kHeapHeaderSize + 1, 16, label, 0, ENGINE_MEM_SITE);
    if (!storage) {
        // A failed allocation still drops the old text, so the string ends up null rather than
        // keeping its previous value.
        release();
        return;
    }
    auto* header = static_cast<HeapHeader*>(storage);
    header->references = 1;
    header->label = label;
    char* characters = static_cast<char*>(storage) + kHeapHeaderSize;
    std::memcpy(characters, text, length + 1);
    release();
    text_ = characters;
}

}  // namespace engine
