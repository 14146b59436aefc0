/*
 * Picks the sub-shader to draw with, matching a replacement shader by the value the material's
 * cache or shader gives the query's tag.
 */
#include "render/nodes/ShaderPassLookup.h"

#include <algorithm>

#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"

namespace engine {

int32_t findShaderPassForTag(const ShaderAsset* shader, const ShaderTagQuery& query, const ShaderTagCache& cache) {
    if (query.replacementShader == nullptr) return shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    if (query.tagKey < 0) return 0;
    int32_t value = -1;
    const TagIdPair* end = cache.pairs + cache.count;
    // The binary search needs pairs sorted by key. With keys 3 and 5, a query for 4 lands on 5,
    // fails the equality test and falls through to the shader's own tags.
    const TagIdPair* found = std::lower_bound(cache.pairs, end, query.tagKey,
                                              [](const TagIdPair& pair, int32_t key) { return pair.key < key; });
    if (found != end && found->key == query.tagKey) {
        value = found->value;
    } else if (shader != nullptr && shader->runtimeData() != nullptr) {
        value = shader->runtimeData()->getTag(query.tagKey, true);
    }
    if (value < 0) return -1;
    return query.replacementShader->findSubShaderByTag(query.tagKey, value);
}

}  // namespace engine
