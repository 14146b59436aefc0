#pragma once
// The table from render surfaces to the texture objects that own them, so that
// a bound surface leads back to its texture (resolving, the active texture).
// One table per process, created with the main graphics device and destroyed
// with it.
//
// Threads: any. Lookups take the reader side of the table's spin lock, changes
// the writer side; the table does not own the surfaces or the textures.

#include <cstdint>

#include "core/sync/ReaderWriterSpinLock.h"
#include "gfx/device/DeviceTypes.h"
#include "platform/HashMap.h"

namespace engine {

class TextureBase;

class TextureIdTable {
public:
    TextureIdTable();
    TextureIdTable(const TextureIdTable&) = delete;
    TextureIdTable& operator=(const TextureIdTable&) = delete;

    // The texture that registered the surface; null for null, unknown and back-buffer surfaces.
    TextureBase* findShared(SurfaceHandle surface);
    // Inserts or replaces; a null surface is ignored.
    void registerSurface(SurfaceHandle surface, TextureBase* texture);
    // Removes the surface when present.
    void unregisterSurface(SurfaceHandle surface);
    int32_t size();
    // The map's slot count: erased slots are reused, so churn of the same
    // surfaces does not grow it.
    int32_t bucketCount();

private:
    struct LabelBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* block);
    };
    struct PointerHash {
        size_t operator()(const SurfaceRecord* surface) const {
            const uintptr_t bits = reinterpret_cast<uintptr_t>(surface);
            return static_cast<size_t>(bits ^ (bits >> 17));
        }
    };
    using Map = platform::DenseHashMap<const SurfaceRecord*, TextureBase*, PointerHash,
                                       std::equal_to<const SurfaceRecord*>,
                                       platform::HashMapAllocator<std::pair<const SurfaceRecord* const, TextureBase*>,
                                                                  LabelBackend>>;

    ReaderWriterSpinLock lock_;
    Map map_;
};

// The process's table, null while no main device exists; the record itself
// is a render record (kMemRenderRecords), its map storage a hash map's.
TextureIdTable* getTextureIdTable();
void createTextureIdTable();
void destroyTextureIdTable();

}  // namespace engine
