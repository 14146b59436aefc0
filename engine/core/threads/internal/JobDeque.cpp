/*
 * Allocates, doubles and frees the rings that hold the deque's entries. Each grown ring links to
 * the one it replaced, so the chain from ring_ reaches them all, and release() walks it.
 */
#include "core/threads/internal/JobDeque.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {
namespace {

size_t ringBytes(int64_t capacity) {
    // Two header words, then the slots: 256 entries take 16 + 2048 = 2064 bytes with 8-byte words.
    return sizeof(uintptr_t) * 2 + sizeof(std::atomic<uintptr_t>) * static_cast<size_t>(capacity);
}

}  // namespace

JobDeque::Ring* JobDeque::newRing(int64_t capacity, Ring* older) {
    void* block = memAllocate(ringBytes(capacity), 64, kMemJobs, kAllocQuiet, ENGINE_MEM_SITE);
    if (!block) return nullptr;
    auto* ring = static_cast<Ring*>(block);
    // Works as a wrap only while capacity is a power of two.
    ring->mask = capacity - 1;
    ring->older = older;
    for (int64_t i = 0; i < capacity; ++i) new (&ring->slots[i]) std::atomic<uintptr_t>(0);
    return ring;
}

bool JobDeque::init() {
    Ring* ring = newRing(kInitialCapacity, nullptr);
    if (!ring) return false;
    top_.store(0, std::memory_order_relaxed);
    bottom_.store(0, std::memory_order_relaxed);
    ownBottom_ = ownTop_ = 0;
    ownRing_ = ring;
    ring_.store(ring, std::memory_order_release);
    return true;
}

void JobDeque::release() {
    ownRing_ = nullptr;
    Ring* ring = ring_.exchange(nullptr, std::memory_order_acq_rel);
    while (ring) {
        Ring* older = ring->older;
        memFree(ring, kMemJobs);
        ring = older;
    }
}

JobDeque::Ring* JobDeque::grow(Ring* ring, int64_t top, int64_t bottom) {
    const int64_t capacity = (ring->mask + 1) * 2;
    // Nine doublings lead from 256 to 131072; a tenth is refused and the current ring stays.
    if (capacity > kLargestCapacity) return nullptr;
    Ring* grown = newRing(capacity, ring);
    if (!grown) return nullptr;
    // Only the owner writes entries; thieves that still read the old ring find the same values there.
    for (int64_t i = top; i < bottom; ++i) {
        // Positions never change, only their slot: entry 300 moves from slot 44 of 256 to slot 300
        // of 512.
        grown->slots[i & grown->mask].store(ring->slots[i & ring->mask].load(std::memory_order_relaxed),
                                            std::memory_order_relaxed);
    }
    ring_.store(grown, std::memory_order_release);
    ownRing_ = grown;
    return grown;
}

}  // namespace engine
