#pragma once
// The GI light inputs: the change hash of a light (any GI-relevant change
// gives a new hash, so an edited light is one removal and one addition), the
// collection of the lights that take part, and the descriptors the library
// takes for spot, point and directional lights. Area lights take part in the
// hashes and the live set but have no library kind, so they are never sent.
//
// The lights have no GI bounce factor of their own yet: it counts as 1.
//
// Main thread.

#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "gi/library/GIUpdateManager.h"
#include "objects/model/InstanceId.h"

namespace engine {
class LightComponent;
}  // namespace engine

namespace engine::gi {

// The engine's light types.
inline constexpr int32_t kGILightSpot = 0;
inline constexpr int32_t kGILightDirectional = 1;
inline constexpr int32_t kGILightPoint = 2;
inline constexpr int32_t kGILightArea = 3;

// A live light: {parameter hash, light instance id}, keyed by the hash.
struct GILightKeyRecord {
    Hash128 hash;
    int32_t lightId = 0;
};

// The falloff table's address as the library takes it: 8 bytes whatever the
// pointer width, so the descriptors keep their sizes and offsets on 32- and
// 64-bit builds alike.
union GIFalloffTableRef {
    const GIFalloffTable* table;
    uint64_t word;
};
static_assert(sizeof(GIFalloffTableRef) == 8);

struct GISpotLightDesc {
    int32_t kind = 0;
    int32_t zero[3] = {0, 0, 0};
    float position[4] = {0, 0, 0, 1};
    float direction[4] = {0, 0, 0, 0};
    float colour[4] = {0, 0, 0, 0};
    float reserved0 = 0.0f;
    float range = 0.0f;
    float spotAngle = 0.0f;  // radians
    float innerAngle = 0.0f;
    GIFalloffTableRef falloff{nullptr};
    uint32_t reserved[2] = {0, 0};
};
// 96 bytes with the table at byte 80, on 32-bit (a 4-byte pointer in an
// 8-byte slot) and on 64-bit builds.
static_assert(sizeof(GISpotLightDesc) == 96 && offsetof(GISpotLightDesc, falloff) == 80);

struct GIPointLightDesc {
    int32_t kind = 1;
    int32_t zero[3] = {0, 0, 0};
    float position[4] = {0, 0, 0, 1};
    float colour[4] = {0, 0, 0, 0};
    float reserved0 = 0.0f;
    float range = 0.0f;
    GIFalloffTableRef falloff{nullptr};  // its upper half is the reserved word on 32-bit builds
};
// 64 bytes with the table at byte 56, on 32- and 64-bit builds.
static_assert(sizeof(GIPointLightDesc) == 64 && offsetof(GIPointLightDesc, falloff) == 56);

struct GIDirectionalLightDesc {
    int32_t kind = 2;
    int32_t zero[3] = {0, 0, 0};
    float direction[4] = {0, 0, 0, 0};
    float colour[4] = {0, 0, 0, 0};
    int32_t minusOne = -1;
    uint32_t reserved[3] = {0, 0, 0};
};
static_assert(sizeof(GIDirectionalLightDesc) == 64);

// The factor of a spot's inner angle: 2 atan(tan(angle / 2) x factor).
inline constexpr float kGISpotInnerFactor = 0.8f;

Hash128 hashGILight(const LightComponent& light);
// The active lights (in list order) that are not persistent objects, run,
// sit on entities active with their parents and, unless `includeAll`, whose
// mode value (2 for area lights, else their GI mode word) has no bit outside
// `modeMask`. Returns the number appended.
int32_t collectGILights(DynamicArray<LightComponent*>& out, int32_t modeMask, bool includeAll);
inline int32_t collectGILightsForMask(DynamicArray<LightComponent*>& out, int32_t modeMask) {
    return collectGILights(out, modeMask, false);
}
// A live object of exactly the light class; nothing is loaded.
LightComponent* findLightById(InstanceId id);

// (0, 0, 0, 0) for point lights, else the light's world rotation applied to +Z.
void giLightDirection(const LightComponent& light, float out[4]);
// The share of a light's direct light that GI bounces: the light's last
// stored float (1 by default). A light with 0 is tracked but never sent.
float giBounceFactor(const LightComponent& light);
// gammaToLinear of colour x intensity x bounce per channel; alpha x intensity x bounce.
void giLightColor(const LightComponent& light, float out[4]);
float giSpotInnerAngle(const LightComponent& light);

void fillSpotLightDesc(GISpotLightDesc& out, const LightComponent& light, const GIFalloffTable* table);
void fillPointLightDesc(GIPointLightDesc& out, const LightComponent& light, const GIFalloffTable* table);
void fillDirectionalLightDesc(GIDirectionalLightDesc& out, const LightComponent& light);

}  // namespace engine::gi
