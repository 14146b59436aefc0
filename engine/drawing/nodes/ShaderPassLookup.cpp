/*
 * Picks the sub-shader index that draws a material under a replacement shader and, separately,
 * decides whether a pass may draw at the current quality level, reading both from shader runtime
 * data and keeping no state between calls.
 */
#include "drawing/nodes/ShaderPassLookup.h"

#include <algorithm>

#include "app/settings/QualitySettings.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "objects/serialize/TypedReference.h"

namespace engine {

int32_t findShaderPassForTag(const ShaderAsset* shader, const ShaderTagQuery& query, const ShaderTagCache& cache) {
    // The index returned here counts sub-shaders of `shader`; every later return refers to the
    // replacement, so a caller must pair the index with the matching shader.
    if (query.replacementShader == nullptr) return shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    if (query.tagKey < 0) return 0;
    int32_t value = -1;
    const TagIdPair* end = cache.pairs + cache.count;
    // Needs ascending keys. With keys 3, 7, 9, a query for 8 stops at 9, so the key is compared
    // again below.
    const TagIdPair* found = std::lower_bound(cache.pairs, end, query.tagKey,
                                              [](const TagIdPair& pair, int32_t key) { return pair.key < key; });
    if (found != end && found->key == query.tagKey) {
        // A negative cached value still wins: the shader's own tag is not consulted and the result
        // is -1.
        value = found->value;
    } else if (shader != nullptr && shader->runtimeData() != nullptr) {
        value = shader->runtimeData()->getTag(query.tagKey, true);
    }
    if (value < 0) return -1;
    return query.replacementShader->findSubShaderByTag(query.tagKey, value);
}

bool isQualityFlagSet() {
    const QualityLevelManager* quality = getQualityLevelManager();
    return quality != nullptr && quality->markedPassesEnabled();
}

bool isPassAllowedByQuality(int32_t passIndex, const MaterialAsset* material) {
    if (material == nullptr) return true;
    const ShaderAsset* shader = material->shaderOrFallback();
    const ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    const SubShaderRuntime* subShader = runtime != nullptr ? runtime->activeSubShaderRuntime() : nullptr;
    // The range test must come before the indexing below; with two passes, index 2 returns true
    // here.
    if (subShader == nullptr || passIndex < 0 || passIndex >= subShader->passes.size()) return true;
    const ShaderPass* pass = subShader->passes[passIndex];
    // A null pass counts as allowed, and the quality level is only looked up for flagged passes.
    if (pass == nullptr || (pass->tagFlags & kPassTagNeedsSceneTexture) == 0) return true;
    return isQualityFlagSet();
}

ShaderAsset* resolveShaderRef(const ObjectReference& reference) {
    return resolveReferenceAs<ShaderAsset>(reference.instanceId, false, "shader");
}

}  // namespace engine
