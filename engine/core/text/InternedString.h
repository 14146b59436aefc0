#pragma once
// Interned strings: one pointer to characters that lie either in the built-in
// constant string block (never copied, counted or freed) or in a shared,
// reference-counted heap block. Assigning a text looks it up among the built-in
// strings first, so a text the program already holds as a constant costs no memory.
//
// Threads: reference counts change atomically, so copies of one string may be
// held and released on different threads; a single InternedString object is not
// locked. The built-in table is built once during start-up and only read after.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

struct BuiltinStringEntry {
    uint32_t hash;
    const char* text;  // into the built-in block
};

// One bucket: a dynamic array of entries under its own label.
struct BuiltinStringBucket {
    BuiltinStringEntry* entries;
    MemoryLabel label;
    uint32_t size;
    uint32_t capacity;  // top bit set: the storage is not owned
};

constexpr uint32_t kBuiltinStringBucketCount = 20;
constexpr uint32_t kCapacityNotOwned = 0x80000000u;

struct BuiltinStringTable {
    BuiltinStringBucket buckets[kBuiltinStringBucketCount];
};

// Allocates (label 66), builds and installs the global table; null when the
// allocation failed. Call once at start-up before other threads look texts up;
// a second call returns the installed table.
BuiltinStringTable* createBuiltinStringTable();
// Frees every owned bucket and the table and clears the global. Interned strings
// keep working: built-in texts live in the constant block, not in the table.
void destroyBuiltinStringTable();
BuiltinStringTable* getBuiltinStringTable();

class InternedString {
public:
    InternedString() = default;
    InternedString(const InternedString& other) { assign(other); }
    InternedString& operator=(const InternedString& other) {
        assign(other);
        return *this;
    }
    ~InternedString() { release(); }

    // The characters, or null when the string holds none.
    const char* text() const { return text_; }
    bool isBuiltin() const;

    // The built-in copy of `text`, or null (also while no table is installed). A
    // null text and a text inside the built-in block are returned unchanged.
    static const char* findBuiltin(const char* text);
    static void buildBuiltinTable(BuiltinStringTable* table);

    // Drops this string's reference; the pointer becomes null.
    void release();
    // Points at the built-in empty text.
    void resetToEmpty();
    // Shares the other's characters (heap blocks by reference count).
    void assign(const InternedString& other);
    void copyFrom(const InternedString& other) { assign(other); }
    // Takes the built-in copy of `text` when there is one; otherwise a new heap
    // block under `label` (equal texts assigned twice make two blocks). A null
    // text is reported as an error and leaves the string null.
    void assignText(const char* text, MemoryLabel label);

private:
    const char* text_ = nullptr;
};

}  // namespace engine
