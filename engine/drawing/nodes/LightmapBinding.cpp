/*
 * Turns a node's two lightmap indices into pass keyword bits and texture bindings.
 * bindLightmapsForNode settles the directional bits, then calls the static and realtime binders,
 * which set their own keyword bit. Both reach the current device's built-in texture table through
 * bindLightmapSlot and bindBuiltinTexture.
 */
#include "drawing/nodes/LightmapBinding.h"

#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyTable.h"

namespace engine {

namespace {

// By the slot id's low bits, from kLightmapSlotStatic on.
constexpr int32_t kLightmapSlotEntries[] = {
    kBuiltinTextureLightmap,
    kBuiltinTextureLightmapDirection,
    kBuiltinTextureDynamicLightmap,
    kBuiltinTextureDynamicLightmapDirection,
    kBuiltinTextureDynamicLightmapNormal,
};
constexpr uint32_t kLightmapSlotCount = sizeof(kLightmapSlotEntries) / sizeof(kLightmapSlotEntries[0]);

void bindLightmapSlot(uint32_t slotId, TextureId texture) {
    bindBuiltinTexture(lightmapSlotTableEntry(slotId), texture, kTextureDimension2D, kTextureDimension2D);
}

}  // namespace

int32_t lightmapSlotTableEntry(uint32_t slotId) {
    if ((slotId & kPropertyIdTagMask) != kPropertyIdTextureTag) return -1;
    // The subtraction is unsigned, so low bits below the first slot wrap to a huge offset and fail
    // the same test as those above the last: 0xC gives offset 2, the dynamic lightmap, while 0x9
    // gives 0xFFFFFFFF and so -1.
    const uint32_t offset = (slotId & kPropertyIdIndexMask) - (kLightmapSlotStatic & kPropertyIdIndexMask);
    return offset < kLightmapSlotCount ? kLightmapSlotEntries[offset] : -1;
}

void bindBuiltinTexture(int32_t tableEntry, TextureId texture, int32_t dimension, int32_t expectedDimension) {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr || tableEntry < 0 || tableEntry >= kBuiltinTextureCount) return;
    BuiltinTextureSlot& slot = device->builtinValues().textures[tableEntry];
    // The dimension check works on this scratch entry; the device slot then takes over just the
    // fields it stores.
    TextureEntry binding = kBareTextureEntry;
    binding.expectedDimension = expectedDimension;
    checkTextureDimension(&binding, texture, dimension, 0,
                          static_cast<PropertyNameId>(kPropertyIdTextureTag | static_cast<uint32_t>(tableEntry)));
    slot.textureId = binding.textureId;
    slot.dimensionKind = binding.dimension;
    slot.auxiliary = binding.auxiliary;
}

void bindStaticLightmap(const LightmapTextureSet& set, uint32_t* keywords, uint16_t index) {
    const StaticLightmapPair pair = index < set.staticCount ? set.staticPairs[index] : StaticLightmapPair{};
    *keywords |= kKeywordStaticLightmap;
    bindLightmapSlot(kLightmapSlotStatic, pair.light);
    bindLightmapSlot(kLightmapSlotStaticDirection, pair.direction);
}

void bindRealtimeLightmap(const LightmapTextureSet& set, uint32_t* keywords, uint16_t index) {
    const RealtimeLightmapEntry entry =
        index < set.realtimeCount ? set.realtimeEntries[index] : RealtimeLightmapEntry{};
    *keywords |= kKeywordRealtimeLightmap;
    bindLightmapSlot(kLightmapSlotRealtime, entry.light);
    // In mode 0 neither this slot nor the normal slot is written, so both keep what was bound
    // before; the keyword bits, not the slots, tell the shader what to sample.
    if (set.directionalMode != 0) bindLightmapSlot(kLightmapSlotRealtimeDirection, entry.direction);
    if (set.directionalMode == 2) bindLightmapSlot(kLightmapSlotRealtimeNormal, entry.normal);
}

void bindLightmapsForNode(const LightmapTextureSet& set, uint16_t staticIndex, uint16_t realtimeIndex,
                          uint32_t* keywords) {
    constexpr uint32_t kDirectionalBits = kKeywordLightmapDirectional | kKeywordLightmapDirectionalWithNormal;
    // kNoLightmapBound counts as "none" for the static index alone; a realtime index is compared
    // with kNoLightmap only.
    const bool noStatic = staticIndex == kNoLightmap || staticIndex == kNoLightmapBound;
    if (noStatic && realtimeIndex == kNoLightmap) {
        *keywords &= ~(kKeywordStaticLightmap | kDirectionalBits);
    } else {
        *keywords &= ~kDirectionalBits;
        // Both bits were cleared just above, so a mask reused from node to node ends with at most
        // one of them. A node with only a realtime lightmap needs them too, which is why this does
        // not depend on noStatic.
        if (set.lightmapMode != 2) {
            if (set.directionalMode == 1) *keywords |= kKeywordLightmapDirectional;
            if (set.directionalMode == 2) *keywords |= kKeywordLightmapDirectionalWithNormal;
        }
        if (noStatic) {
            *keywords &= ~kKeywordStaticLightmap;
        } else {
            bindStaticLightmap(set, keywords, staticIndex);
        }
    }
    if (realtimeIndex == kNoLightmap) {
        *keywords &= ~kKeywordRealtimeLightmap;
    } else {
        bindRealtimeLightmap(set, keywords, realtimeIndex);
    }
}

}  // namespace engine
