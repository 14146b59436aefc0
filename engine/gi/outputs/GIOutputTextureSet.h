#pragma once
// The output textures shared by the GI systems of one lightmap atlas: three
// texture instance ids (slots 0 and 1: the systems' two outputs, slot 2: the
// auxiliary texture), a refresh flag per slot (texels the GPU has not received
// yet), a reference count (one per output index per system, so two per
// system) and a construction guard (1 while the set is built).
//
// Threads: the count and the guard change atomically, since systems are
// destroyed wherever the library destroys them; the refresh flags are plain
// bytes that a system's output notification sets and the main thread reads
// and clears once the library is idle.

#include <atomic>
#include <cstdint>

namespace engine::gi {

struct GIOutputTextureSet {
    static constexpr int32_t kSlotCount = 3;

    int32_t textureIds[kSlotCount] = {0, 0, 0};
    uint8_t refreshFlags[kSlotCount] = {0, 0, 0};
    std::atomic<int32_t> referenceCount{0};
    std::atomic<int32_t> constructionGuard{0};

    void addReference() { referenceCount.fetch_add(1, std::memory_order_acq_rel); }
    void dropReference() { referenceCount.fetch_sub(1, std::memory_order_acq_rel); }
    // No system holds it and it is not being built.
    bool isUnused() const {
        return referenceCount.load(std::memory_order_acquire) == 0 &&
               constructionGuard.load(std::memory_order_acquire) == 0;
    }
};

}  // namespace engine::gi
