#pragma once
// The lightmap textures of a node's draw: the scene's static and realtime
// lightmaps bound to the current device's built-in lightmap slots, with the
// pass keyword bits that tell the shader which are there.
//
// The five lightmap slots are named by ids whose low bits run from
// kLightmapSlotStatic to kLightmapSlotRealtimeNormal; each reaches its own
// entry of the device's built-in texture table (lightmapSlotTableEntry). The
// table's entries below them (the G-buffer and camera depth textures) keep
// their indices.
//
// Threads: the thread that draws with the current device. An index beyond the
// scene's tables binds no texture (id 0) rather than failing.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyNameRegistry.h"

namespace engine {

// Pass keyword bits.
constexpr uint32_t kKeywordStaticLightmap = 1u << 11;
constexpr uint32_t kKeywordLightmapDirectional = 1u << 12;
constexpr uint32_t kKeywordLightmapDirectionalWithNormal = 1u << 13;
constexpr uint32_t kKeywordRealtimeLightmap = 1u << 14;

// The slot ids (their low bits) of the lightmap textures.
constexpr uint32_t kLightmapSlotStatic = 0xC000000Au;
constexpr uint32_t kLightmapSlotStaticDirection = 0xC000000Bu;
constexpr uint32_t kLightmapSlotRealtime = 0xC000000Cu;
constexpr uint32_t kLightmapSlotRealtimeDirection = 0xC000000Du;
constexpr uint32_t kLightmapSlotRealtimeNormal = 0xC000000Eu;

struct StaticLightmapPair {
    TextureId light = 0;
    TextureId direction = 0;
};
struct RealtimeLightmapEntry {
    TextureId light = 0;
    TextureId direction = 0;
    TextureId normal = 0;
};

// The scene's lightmap textures as the render paths hold them for a pass.
// lightmapMode 2 draws no directional keywords; directionalMode 1 binds a
// direction map, 2 also a normal map for realtime lightmaps.
struct LightmapTextureSet {
    int32_t lightmapMode = 0;
    int32_t directionalMode = 0;
    const StaticLightmapPair* staticPairs = nullptr;
    int32_t staticCount = 0;
    const RealtimeLightmapEntry* realtimeEntries = nullptr;
    int32_t realtimeCount = 0;
};

// The built-in texture table entry a lightmap slot id reaches; -1 for an id
// that is not a lightmap slot.
int32_t lightmapSlotTableEntry(uint32_t slotId);

// Stores the texture in the current device's built-in texture entry through
// the dimension check of texture properties: a dimension other than the
// expected one (kTextureDimensionAny accepts all) is reported, naming both
// and the entry's property name, and the texture is bound all the same. No
// device: nothing happens.
void bindBuiltinTexture(int32_t tableEntry, TextureId texture, int32_t dimension, int32_t expectedDimension);

// The node's lightmaps (its two lightmapIndex halves; kNoLightmap and, for
// the static one, kNoLightmapBound name none): the keyword bits by the set's modes and the indices,
// then the static pair and the realtime entry bound when the node names them.
void bindLightmapsForNode(const LightmapTextureSet& set, uint16_t staticIndex, uint16_t realtimeIndex,
                          uint32_t* keywords);
// Pair `index` (or an empty one past the table) to the two static slots as
// flat textures; sets kKeywordStaticLightmap.
void bindStaticLightmap(const LightmapTextureSet& set, uint32_t* keywords, uint16_t index);
// Entry `index` (or an empty one) to the realtime slot, its direction map
// too when the directional mode is not 0 and its normal map when it is 2;
// sets kKeywordRealtimeLightmap.
void bindRealtimeLightmap(const LightmapTextureSet& set, uint32_t* keywords, uint16_t index);

}  // namespace engine
