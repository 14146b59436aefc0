/*
 * Serves blocks from the platform allocator and records each address and size in a hash table, so
 * that a free can tell these blocks from others. One mutex guards the table, while the live count
 * and byte total are atomics that can be read without it. An allocation that cannot be recorded is
 * undone and fails. Removed entries leave markers that keep probe chains intact until a rebuild
 * drops them.
 */
#include "core/memory/ForeignBlocks.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/sync/Mutex.h"
#include "platform/SystemMemory.h"

namespace engine {
namespace {

// Open addressing over block addresses (0 empty, 1 removed), in memory from
// the C runtime: the record must not allocate through the operators it serves.
struct Slot {
    uintptr_t block;
    size_t size;
};
constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kRemoved = 1;

Mutex& recordLock() {
    // Constructed on first use, so the lock is ready even when a static initialiser allocates.
    static Mutex lock;
    return lock;
}
Slot* gSlots = nullptr;
size_t gCapacity = 0;  // a power of two
size_t gUsed = 0;      // live and removed slots
std::atomic<size_t> gLive{0};
std::atomic<size_t> gBytes{0};

size_t slotOf(uintptr_t block) {
    // Blocks are at least 16-byte aligned, so the low four bits are zero and carry nothing for the
    // hash.
    uint64_t h = uint64_t(block) >> 4;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h) & (gCapacity - 1);
}

// The caller holds the lock. False when the record cannot grow.
bool growIfFull() {
    // At most half the slots are in use, removed ones included, so every probe loop reaches an
    // empty slot and ends.
    if (gCapacity != 0 && (gUsed + 1) * 2 <= gCapacity) return true;
    // Doubles only when more than a quarter of the slots are live; otherwise a rebuild at the same
    // size just clears removed markers. At capacity 1024, 300 live blocks lead to 2048, while 200
    // stay at 1024.
    const size_t capacity =
        gCapacity == 0 ? 1024 : (gLive.load(std::memory_order_relaxed) * 4 > gCapacity ? gCapacity * 2 : gCapacity);
    Slot* slots = static_cast<Slot*>(platform::alignedAllocate(capacity * sizeof(Slot), alignof(Slot)));
    if (slots == nullptr) return false;
    std::memset(slots, 0, capacity * sizeof(Slot));
    Slot* old = gSlots;
    const size_t oldCapacity = gCapacity;
    gSlots = slots;
    gCapacity = capacity;
    gUsed = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].block <= kRemoved) continue;
        size_t at = slotOf(old[i].block);
        while (gSlots[at].block != kEmpty)
            at = (at + 1) & (gCapacity - 1);
        gSlots[at] = old[i];
        ++gUsed;
    }
    platform::alignedFree(old);
    return true;
}

}  // namespace

void* allocateForeignBlock(size_t size, size_t alignment) {
    // The minimum alignment of 16 also keeps a block's address from equalling the removed marker.
    void* block = platform::alignedAllocate(size ? size : 1, alignment < 16 ? 16 : alignment);
    if (block == nullptr) return nullptr;
    MutexLock hold(&recordLock());
    if (!growIfFull()) {
        platform::alignedFree(block);
        return nullptr;
    }
    const uintptr_t key = reinterpret_cast<uintptr_t>(block);
    size_t at = slotOf(key);
    while (gSlots[at].block > kRemoved)
        at = (at + 1) & (gCapacity - 1);
    // A reused removed slot is already counted in gUsed.
    if (gSlots[at].block == kEmpty) ++gUsed;
    gSlots[at] = Slot{key, size};
    gLive.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    return block;
}

bool freeForeignBlock(void* block) {
    // Spares other frees the lock while no foreign block is live.
    if (block == nullptr || gLive.load(std::memory_order_relaxed) == 0) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(block);
    {
        MutexLock hold(&recordLock());
        if (gCapacity == 0) return false;
        size_t at = slotOf(key);
        // Steps over removed slots, because the key may have been placed beyond one.
        while (gSlots[at].block != kEmpty && gSlots[at].block != key)
            at = (at + 1) & (gCapacity - 1);
        if (gSlots[at].block != key) return false;
        gBytes.fetch_sub(gSlots[at].size, std::memory_order_relaxed);
        gLive.fetch_sub(1, std::memory_order_relaxed);
        gSlots[at].block = kRemoved;
    }
    // Freed only after its record is gone: otherwise another thread could receive the same address
    // and record it while the old entry still stood.
    platform::alignedFree(block);
    return true;
}

bool hasForeignBlocks() { return gLive.load(std::memory_order_relaxed) != 0; }

size_t foreignBlockBytes() { return gBytes.load(std::memory_order_relaxed); }

}  // namespace engine
