#pragma once
// Which sub-shader draws a material in a pass with a replacement shader: the
// replacement's first sub-shader whose tags give the pass's tag key the value
// the material's shader gives it.
//
// Threads: any thread that may read the shaders (their runtime data is not
// rebuilt while passes draw).

#include <cstdint>

#include "gfx/device/shaders/StoredPassRecords.h"

namespace engine {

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

}  // namespace engine
