/*
 * Holds the process-wide list of glow entries behind one global pointer. An emitter gets an id
 * from addEntry, passes it to updateEntry on each change and hands it back through removeEntry.
 * Those by-id calls go through the binary search in indexOf, so the list must stay sorted by id.
 */
#include "lighting/effects/GlowManager.h"

#include <algorithm>
#include <new>

#include "core/memory/Memory.h"

namespace engine {

namespace {
GlowManager* gGlowManager = nullptr;
}

GlowManager::GlowManager() : entries_(kMemBookkeeping) {}

int32_t GlowManager::indexOf(int32_t id) const {
    // Ids are handed out rising (the last one + 1) and removal keeps the
    // order, so the list is sorted by id and each id is there once.
    const GlowEntry* first = entries_.begin();
    const GlowEntry* last = entries_.end();
    const GlowEntry* at =
        std::lower_bound(first, last, id, [](const GlowEntry& entry, int32_t key) { return entry.id < key; });
    return at != last && at->id == id ? static_cast<int32_t>(at - first) : -1;
}

int32_t GlowManager::addEntry() {
    GlowEntry entry;
    // A freed id can come back: with entries 1, 2, 3, removing 3 makes the next id 3 again, while
    // removing 2 makes it 4. Ids start at 1, which leaves 0 free to mean no entry.
    entry.id = entries_.size() == 0 ? 1 : entries_[entries_.size() - 1].id + 1;
    entries_.push_back(entry);
    return entry.id;
}

void GlowManager::updateEntry(int32_t id, const Vector3& position, uint32_t color, float size, uint32_t layerBit) {
    const int32_t i = indexOf(id);
    if (i < 0) return;
    GlowEntry& entry = entries_[i];
    entry.position = position;
    entry.color = color;
    entry.size = size;
    entry.layerMask = layerBit;
}

void GlowManager::removeEntry(int32_t id) {
    const int32_t i = indexOf(id);
    if (i >= 0) entries_.erase(entries_.begin() + i);
}

const GlowEntry* GlowManager::findEntry(int32_t id) const {
    const int32_t i = indexOf(id);
    return i < 0 ? nullptr : &entries_[i];
}

GlowManager* getGlowManager() { return gGlowManager; }

void createGlowManager() {
    if (gGlowManager != nullptr) return;
    void* block = memAllocateSimple(sizeof(GlowManager), kMemBookkeeping, 16, ENGINE_MEM_SITE);
    gGlowManager = new (block) GlowManager();
}

void destroyGlowManager() {
    if (gGlowManager == nullptr) return;
    // Placement new built the manager, so its destructor is called by hand before the block is
    // freed under the same label.
    gGlowManager->~GlowManager();
    memFree(gGlowManager, kMemBookkeeping);
    gGlowManager = nullptr;
}

}  // namespace engine
