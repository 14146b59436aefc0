#pragma once
// The shadow maps one camera render produced, by light: a light's shadow map is
// rendered once per camera render and found again by the later passes of the
// same render; when the render ends every cached texture goes back to the
// temporary render-target pool. Keys are the lights' identifiers as the render
// paths pass them, ordered by signed comparison; a key's first record wins.
//
// Threads: the main thread, which renders. Memory: the map and its nodes use
// kMemOrderedMap. The cache does not own the textures: releaseAll hands them
// back to the pool, destroy drops the entries without returning any.

#include <cstdint>
#include <functional>
#include <map>

#include "core/memory/LabelAllocator.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

namespace engine {

class RenderTargetTexture;

// Cascades a cached shadow map describes at most.
constexpr int32_t kShadowMapRecordCascades = 4;

// A light's cached shadow map. The first field is the render texture taken
// from the temporary pool; the cache copies the record without reading the
// rest. The rest is what the later passes of the render bind with the map:
// each cascade's world-to-shadow matrix (the first serves spot and point
// lights too), the split distances and the cascades' culling spheres.
struct ShadowMapRecord {
    RenderTargetTexture* texture = nullptr;
    Matrix4x4 shadowMatrices[kShadowMapRecordCascades] = {Matrix4x4::identity(), Matrix4x4::identity(),
                                                          Matrix4x4::identity(), Matrix4x4::identity()};
    float splitDistances[kShadowMapRecordCascades + 1] = {};
    Vector4 cascadeSpheres[kShadowMapRecordCascades] = {};
    int32_t cascadeCount = 0;
};

class IntermediateTargetCache {
public:
    // An empty map; null when the allocation fails.
    static IntermediateTargetCache* create();
    // Erases every entry and frees the map; null is ignored. No texture goes back to the pool.
    static void destroy(IntermediateTargetCache* map);

    // A copy of the record under the key; nothing when the key is present.
    static void insert(IntermediateTargetCache* map, const ShadowMapRecord& record, int32_t key);
    // The stored record, or null.
    static ShadowMapRecord* find(IntermediateTargetCache* map, int32_t key);
    // In key order, each non-null texture goes back to the temporary pool; then the map is empty.
    static void releaseAll(IntermediateTargetCache* map);

    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

private:
    using Entries = std::map<int32_t, ShadowMapRecord, std::less<int32_t>,
                             LabelAllocator<std::pair<const int32_t, ShadowMapRecord>, kMemOrderedMap>>;
    Entries entries_;
};

}  // namespace engine
