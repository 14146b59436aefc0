#pragma once
// Small pieces every render path shares: the light-layer stencil channels of
// the deferred paths, the per-draw argument record of their render jobs, the
// vector setter of one-off draw property tables, the layout-key and range
// helpers of the batcher and the queues, the winding flip and the built-in
// mesh look-up.
//
// Threads: all of these work on data the caller owns.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/properties/PropertyTable.h"
#include "math/Vector4.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class GraphicsDevice;
class MaterialSharedData;
class MeshAsset;
struct RenderNode;

// A property table with a list of entries waiting to be merged in
// (PropertyTable::commitPendingEntries); one-off draws fill it.
class DrawPropertyTable : public PropertyTable {
public:
    explicit DrawPropertyTable(MemoryLabel label) : PropertyTable(label), pending(label) {}
    // Empties entries and queue, keeping storage.
    void clearKeepingStorage() {
        clear(true);
        pending.clear();
    }
    bool empty() const { return entryCount() == 0 && pending.empty(); }
    // Trades entries, queue, values, hashes, labels and storage with `other`.
    void swapContents(DrawPropertyTable& other);

    DynamicArray<PendingPropertyEntry> pending;
};

// Up to four light layers get stencil channels: bits 0 to 3.
constexpr int32_t kLayerChannelCount = 4;

struct LayerChannelMap {
    uint32_t layerMask = 0;
    // The channel of each layer, -1 for none; channel c is stencil bit 1 << c.
    int32_t channels[32] = {};
    int32_t setBitCount = 0;

    // The lowest four set bits get channels 3, 2, 1, 0 in that order.
    void build(uint32_t mask);
};

// The complement of the AND of the non-zero culling masks: the layers that at
// least one light leaves out. 0 when no light has a non-zero mask.
uint32_t layersExcludedByAnyLight(const uint32_t* cullingMasks, int32_t count);
// The stencil bits of the channelled layers that the mask leaves out; 0 for
// an all-ones mask.
uint32_t excludedLayersToStencilBits(uint32_t cullingMask, const LayerChannelMap& channels);

// flags bits.
constexpr uint32_t kDrawArgsSubShaderMask = 0x7FFFu;
constexpr uint32_t kDrawArgsMirrored = 1u << 15;
constexpr uint32_t kDrawArgsFadeShift = 16;
constexpr uint32_t kDrawArgsFadeMask = 3u << kDrawArgsFadeShift;

struct NodeDrawArgs {
    MaterialSharedData* material = nullptr;
    ShaderAsset* shader = nullptr;
    uint32_t reserved = 0;
    uint32_t flags = 0;
    uint32_t lightmapIndexWord = 0;

    void init(const RenderNode& node, const RenderQueueEntry& entry);
    // Bits 16-17 as a signed two-bit number: 0, 1 or -1.
    int32_t fadeSign() const {
        const int32_t bits = static_cast<int32_t>((flags & kDrawArgsFadeMask) >> kDrawArgsFadeShift);
        return bits >= 2 ? bits - 4 : bits;
    }
};

// Six-word instanced layout keys: the six stage programs a pass bound.
constexpr int32_t kLayoutKeyWords = 6;
// True when the keys differ.
bool compareSixWords(const uintptr_t* a, const uintptr_t* b);

// The index of id within [first, last) of the table's id array; -1 when absent.
int32_t findIndexInRange(const PropertyTable& table, int32_t first, int32_t last, PropertyNameId id);

// setPassVectorProperty flags.
constexpr uint32_t kPassVectorColor = 1u << 0;
constexpr uint32_t kPassVectorAppend = 1u << 1;
// Sets a vector of a draw table: an existing vector entry in place, else a new
// pending entry. Colours (flag bit 0, or an entry marked as one) are stored
// converted with gammaToLinear per channel, alpha kept. Flag bit 1 appends
// without looking the id up.
void setPassVectorProperty(DrawPropertyTable& table, PropertyNameId id, const Vector4& value, uint32_t flags);

// Resizes the array to last - first entries and copies [first, last) into it.
void assignEntryRange(DynamicArray<RenderQueueEntry>& array, const RenderQueueEntry* first,
                      const RenderQueueEntry* last);

// Sets the device's winding for mirrored (negatively scaled) or normal
// geometry; answers the device when mirrored, else null.
GraphicsDevice* setDeviceWindingFlip(GraphicsDevice* device, bool mirrored);

// The built-in mesh of that name (loaded on first use); null, reported, when
// there is none.
MeshAsset* findBuiltinMesh(const char* name);

}  // namespace engine
