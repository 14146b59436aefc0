/*
 * Checks which sub-shader of a replacement shader is chosen for a material. The lookup takes the
 * tag's value from the cache, or else from the active sub-shader of the material's shader, and
 * returns the first replacement sub-shader with that value. The fixture builds shaders that differ
 * only in their tags, and a table of cases runs the lookup over them.
 */
#include "render/nodes/ShaderPassLookup.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/TagRegistry.h"

namespace engine::test {
namespace {

class ShaderPassLookupTest : public ShaderAssetTest {
protected:
    // A set-up shader with one sub-shader per value of the "Kind" tag (null: no tag).
    ShaderAsset* shaderWithKinds(const char* name, std::vector<const char*> kinds) {
        ShaderAsset* shader = makeShader(name, {});
        for (const char* kind : kinds) {
            SubShaderRecord& subShader = shader->parsedForm()->subShaders.emplace_back();
            if (kind != nullptr) subShader.tags.set(tagNameToId("Kind"), tagNameToId(kind));
            subShader.passes.push_back(normalPassRecord("P", "Always"));
        }
        // The sub-shaders have to be added to the parsed form before this call, which builds the
        // runtime data from it.
        shader->finishSetup(kSetupAfterLoad);
        EXPECT_NE(shader->runtimeData(), nullptr);
        EXPECT_EQ(shader->runtimeData()->subShaderCount(), static_cast<int32_t>(kinds.size()));
        return shader;
    }
};

TEST_F(ShaderPassLookupTest, TheReplacementSubShaderFollowsTheMaterialsTagValue) {
    installFallback();
    // The material's shader: sub-shader 1 is active and says "Opaque".
    ShaderAsset* material = shaderWithKinds("Tests/Material", {"Cutout", "Opaque"});
    material->runtimeData()->activeSubShader = 1;
    ShaderAsset* replacement = shaderWithKinds("Tests/Replacement", {"Transparent", nullptr, "Opaque", "Opaque"});
    const int32_t kind = tagNameToId("Kind");
    // The first pair has the value "Opaque" under another key. A lookup that ignored keys would
    // return 2 instead of 0.
    const TagIdPair transparent[] = {{kind - 1, tagNameToId("Opaque")}, {kind, tagNameToId("Transparent")}};
    const TagIdPair unknownValue[] = {{kind, tagNameToId("Glass")}};
    const TagIdPair otherKeyOnly[] = {{kind + 1, tagNameToId("Transparent")}};

    struct Case {
        const char* name;
        const ShaderAsset* shader;
        ShaderTagQuery query;
        ShaderTagCache cache;
        int32_t expected;
    };
    // Two results must not be confused: -1 means that no replacement sub-shader matched, while 0
    // is also the answer for a negative key or for no shader and no replacement.
    const Case cases[] = {
        {"no replacement: the active sub-shader", material, {nullptr, kind}, {}, 1},
        {"no replacement, no shader", nullptr, {nullptr, kind}, {}, 0},
        {"a negative key", material, {replacement, -1}, {}, 0},
        {"the shader's value: the first sub-shader holding it", material, {replacement, kind}, {}, 2},
        {"the cached value wins over the shader's", material, {replacement, kind}, {transparent, 2}, 0},
        {"a cache without the key asks the shader", material, {replacement, kind}, {otherKeyOnly, 1}, 2},
        {"a value no replacement sub-shader holds", material, {replacement, kind}, {unknownValue, 1}, -1},
        {"a key the shader does not give", material, {replacement, tagNameToId("Unset")}, {}, -1},
        {"no shader and nothing cached", nullptr, {replacement, kind}, {}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findShaderPassForTag(c.shader, c.query, c.cache), c.expected) << c.name;
    }
    // Only the active sub-shader's tags count: sub-shader 0's "Cutout" does not.
    material->runtimeData()->activeSubShader = 0;
    // If other sub-shaders counted too, "Opaque" from sub-shader 1 would match and give 2.
    EXPECT_EQ(findShaderPassForTag(material, {replacement, kind}, {}), -1);
}

}  // namespace
}  // namespace engine::test
