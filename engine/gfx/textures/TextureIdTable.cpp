/*
 * Maps surface handles to texture objects in a hash map behind a read-write spin lock, so lookups
 * can come from several threads. One table serves the process: it exists between
 * createTextureIdTable and destroyTextureIdTable, and getTextureIdTable returns null outside that
 * span. The lock guards the map alone, not the table pointer or the textures.
 */
#include "gfx/textures/TextureIdTable.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {
namespace {

TextureIdTable* processTable = nullptr;

// Surface records are 16-byte aligned, so neither reserved key is ever a surface.
const SurfaceRecord* const kEmptyKey = nullptr;
const SurfaceRecord* const kDeletedKey = reinterpret_cast<const SurfaceRecord*>(uintptr_t(1));

}  // namespace

void* TextureIdTable::LabelBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
}

void TextureIdTable::LabelBackend::free(void* block) { memFree(block, kMemHashMap); }

TextureIdTable::TextureIdTable() {
    // Both reserved keys must be set before the map is used: the empty key before any insert, the
    // deleted key before any erase. Neither can be stored, hence the early returns in the methods
    // below.
    map_.set_empty_key(kEmptyKey);
    map_.set_deleted_key(kDeletedKey);
}

TextureBase* TextureIdTable::findShared(SurfaceHandle surface) {
    if (surface == nullptr || surface == kDeletedKey) return nullptr;
    SpinReadLockScope read(lock_);
    auto found = map_.find(surface);
    return found != map_.end() ? found->second : nullptr;
}

void TextureIdTable::registerSurface(SurfaceHandle surface, TextureBase* texture) {
    if (surface == nullptr || surface == kDeletedKey) return;
    SpinWriteLockScope write(lock_);
    // A surface already present gets the new texture, unlike registerTextureGpuId, which keeps the
    // old entry.
    map_[surface] = texture;
}

void TextureIdTable::unregisterSurface(SurfaceHandle surface) {
    if (surface == nullptr || surface == kDeletedKey) return;
    SpinWriteLockScope write(lock_);
    map_.erase(surface);
}

int32_t TextureIdTable::size() {
    SpinReadLockScope read(lock_);
    return static_cast<int32_t>(map_.size());
}

int32_t TextureIdTable::bucketCount() {
    SpinReadLockScope read(lock_);
    return static_cast<int32_t>(map_.bucket_count());
}

TextureIdTable* getTextureIdTable() { return processTable; }

void createTextureIdTable() {
    if (processTable != nullptr) return;
    void* memory = memAllocate(sizeof(TextureIdTable), alignof(TextureIdTable), kMemRenderRecords, 0, ENGINE_MEM_SITE);
    processTable = new (memory) TextureIdTable();
}

void destroyTextureIdTable() {
    if (processTable == nullptr) return;
    // The destructor runs first so the map can return its own memory, which carries a different
    // label from the table's.
    processTable->~TextureIdTable();
    memFree(processTable, kMemRenderRecords);
    processTable = nullptr;
}

}  // namespace engine
