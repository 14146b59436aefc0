/*
 * Turns light-layer masks into stencil bits, packs per-draw arguments and edits draw property
 * tables for the render paths. LayerChannelMap::build has to run before
 * excludedLayersToStencilBits reads the map, because an unbuilt map holds zeros and would put
 * every layer on channel 0. A vector set on a table either overwrites its stored value or joins
 * the pending list, which swapContents moves along with the rest.
 */
#include "render/paths/RenderPassHelpers.h"

#include <cstring>
#include <utility>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "loading/BuiltinResourceTable.h"
#include "math/ColorSpace.h"

namespace engine {

void LayerChannelMap::build(uint32_t mask) {
    layerMask = mask;
    setBitCount = 0;
    for (int32_t layer = 0; layer < 32; ++layer) {
        channels[layer] = -1;
        if ((mask & (1u << layer)) == 0) continue;
        // Mask 0x2C (layers 2, 3 and 5) gives them channels 3, 2 and 1. From the fifth set bit on,
        // layers keep -1, yet setBitCount goes on counting and can exceed kLayerChannelCount.
        if (setBitCount < kLayerChannelCount) channels[layer] = kLayerChannelCount - 1 - setBitCount;
        ++setBitCount;
    }
}

uint32_t layersExcludedByAnyLight(const uint32_t* cullingMasks, int32_t count) {
    uint32_t common = 0xFFFFFFFFu;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        // A zero mask would clear `common` and so report every layer as excluded.
        if (cullingMasks[i] == 0) continue;
        common &= cullingMasks[i];
        any = true;
    }
    return any ? ~common : 0u;
}

uint32_t excludedLayersToStencilBits(uint32_t cullingMask, const LayerChannelMap& channels) {
    if (cullingMask == 0xFFFFFFFFu) return 0;
    uint32_t bits = 0;
    const uint32_t excluded = ~cullingMask;
    for (int32_t layer = 0; layer < 32; ++layer) {
        if ((excluded & (1u << layer)) == 0) continue;
        const int32_t channel = channels.channels[layer];
        // With layers 2, 3 and 5 on channels 3, 2 and 1, a mask lacking layers 3 and 7 yields 1 <<
        // 2 = 4; layer 7 has no channel and adds nothing.
        if (channel >= 0) bits |= 1u << channel;
    }
    return bits;
}

void NodeDrawArgs::init(const RenderNode& node, const RenderQueueEntry& entry) {
    material = entry.materialSlot < node.materialCount && node.materials != nullptr
                   ? node.materials[entry.materialSlot].shared
                   : nullptr;
    shader = entry.shader;
    reserved = 0;
    uint32_t fadeBits = 0;
    // Negative fades store 3, which is -1 in two bits: fadeSign computes 3 - 4.
    if (node.lodFade > 0.0f)
        fadeBits = 1;
    else if (node.lodFade < 0.0f)
        fadeBits = 3;
    // The mask keeps a large sub-shader number out of the mirrored bit and the fade bits above it.
    flags = (entry.subShader & kDrawArgsSubShaderMask) |
            ((node.renderData.transformTypeFlags & 4u) != 0 ? kDrawArgsMirrored : 0u) | (fadeBits << kDrawArgsFadeShift);
    lightmapIndexWord = node.renderData.lightmapIndexWord;
}

bool compareSixWords(const uintptr_t* a, const uintptr_t* b) {
    for (int32_t i = 0; i < kLayoutKeyWords; ++i)
        if (a[i] != b[i]) return true;
    return false;
}

// A linear scan, so the ids need no order; the first match wins and an empty range gives -1. The
// range itself is not checked against the table.
int32_t findIndexInRange(const PropertyTable& table, int32_t first, int32_t last, PropertyNameId id) {
    const PropertyNameId* ids = table.nameIds.data();
    for (int32_t i = first; i < last; ++i)
        if (ids[i] == id) return i;
    return -1;
}

namespace {

Vector4 toLinear(const Vector4& value) {
    return Vector4(gammaToLinear(value.x), gammaToLinear(value.y), gammaToLinear(value.z), value.w);
}

}  // namespace

// The offset words locate values inside valueData, so these arrays must change hands together.
void DrawPropertyTable::swapContents(DrawPropertyTable& other) {
    std::swap(kindBounds, other.kindBounds);
    nameIds.swap(other.nameIds);
    offsetWords.swap(other.offsetWords);
    valueData.swap(other.valueData);
    pending.swap(other.pending);
    std::swap(valueHash, other.valueHash);
    std::swap(layoutHash, other.layoutHash);
    std::swap(memoryLabel, other.memoryLabel);
    std::swap(changeStamp, other.changeStamp);
}

void setPassVectorProperty(DrawPropertyTable& table, PropertyNameId id, const Vector4& value, uint32_t flags) {
    const uint32_t colorBit = (flags & kPassVectorColor) != 0 ? kOffsetWordColor : 0u;
    if ((flags & kPassVectorAppend) == 0) {
        // Only merged entries are searched; an id still waiting in `pending` is not found here.
        const int32_t position =
            findIndexInRange(table, table.kindBegin(kPropertyVector), table.kindEnd(kPropertyVector), id);
        if (position >= 0) {
            // The colour mark is only ever added, so later calls without the flag still convert
            // this entry.
            table.offsetWords[position] |= colorBit;
            const Vector4 stored = (table.offsetWords[position] & kOffsetWordColor) != 0 ? toLinear(value) : value;
            std::memcpy(table.valueData.data() + table.valueOffsetAt(position), &stored, sizeof(stored));
            return;
        }
    }
    const Vector4 stored = colorBit != 0 ? toLinear(value) : value;
    // back() is taken as the entry just queued, hence the mark only after a true result.
    if (table.queuePendingEntry(table.pending, kPropertyVector, id, &stored)) table.pending.back().offsetWord |= colorBit;
}

void assignEntryRange(DynamicArray<RenderQueueEntry>& array, const RenderQueueEntry* first,
                      const RenderQueueEntry* last) {
    const int32_t count = static_cast<int32_t>(last - first);
    // The copy writes every entry: none is constructed first.
    array.resizeUnfilled(count, array.label());
    // The source must lie outside `array`, whose storage the resize may replace.
    if (count > 0) std::memcpy(array.data(), first, sizeof(RenderQueueEntry) * static_cast<size_t>(count));
}

// Null comes back both without a device and after normal winding was set.
GraphicsDevice* setDeviceWindingFlip(GraphicsDevice* device, bool mirrored) {
    if (device == nullptr) return nullptr;
    device->setMirroredWorld(mirrored);
    return mirrored ? device : nullptr;
}

MeshAsset* findBuiltinMesh(const char* name) {
    BuiltinResourceTable* table = getBuiltinResourceTable();
    if (table == nullptr) return nullptr;
    return static_cast<MeshAsset*>(table->find(MeshAsset::staticDescriptor(), name));
}

}  // namespace engine
