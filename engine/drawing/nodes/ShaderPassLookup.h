#pragma once
// Which sub-shader draws a material in a pass with a replacement shader: the
// replacement's first sub-shader whose tags give the pass's tag key the value
// the material's shader gives it.
//
// Threads: any thread that may read the shaders (their runtime data is not
// rebuilt while passes draw).

#include <cstdint>

#include "gfx/device/shaders/StoredPassRecords.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class MaterialAsset;
class ShaderAsset;

struct ShaderTagQuery {
    // Null: no replacement; the material's own shader draws.
    const ShaderAsset* replacementShader = nullptr;
    // A tag name id; negative for none.
    int32_t tagKey = -1;
};

// The material's tag values that win over its shader's, sorted by key.
struct ShaderTagCache {
    const TagIdPair* pairs = nullptr;
    int32_t count = 0;
};

// Without a replacement shader the shader's active sub-shader (0 without a
// shader); with one and a negative key 0. Otherwise the key's value from the
// cache, else from the shader's active sub-shader's tags (none gives -1),
// and then the replacement's first sub-shader holding that key and value, or -1.
int32_t findShaderPassForTag(const ShaderAsset* shader, const ShaderTagQuery& query, const ShaderTagCache& cache);

// The current quality level's switch for passes tagged as optional (tag flag
// bit 0); off without a quality level manager, as the levels' default is.
bool isQualityFlagSet();
// False only when pass `passIndex` of the active sub-shader of the material's
// shader (its fallback without one) carries tag flag bit 0 while the quality
// switch is off. No material, no runtime data or an index beyond the
// sub-shader's passes leaves nothing to forbid: true.
bool isPassAllowedByQuality(int32_t passIndex, const MaterialAsset* material);

// The live shader the reference names, loading it when needed; null for none,
// for an id of nothing and (reported) for an object of another class.
ShaderAsset* resolveShaderRef(const ObjectReference& reference);

}  // namespace engine
