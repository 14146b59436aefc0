/*
 * Checks three lookups that a draw depends on: which sub-shader to take for a tag, whether a pass
 * may draw at the current quality setting, and which shader an object id refers to. Shaders are
 * assembled in code by filling the parsed form and then finishing set-up, which yields the runtime
 * data holding the active sub-shader index. The tests change that index directly to show that
 * results follow it. The quality tests also share a manager in a global slot and a fallback shader
 * in the built-in resource table, so both must be in place before any pass is queried.
 */
#include "drawing/nodes/ShaderPassLookup.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/AppClasses.h"
#include "app/settings/QualitySettings.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class ShaderPassLookupTest : public ShaderAssetTest {
protected:
    // A set-up shader with one sub-shader per value of the "Kind" tag (null: no tag).
    ShaderAsset* shaderWithKinds(const char* name, std::vector<const char*> kinds) {
        // The parsed form must be filled before finishSetup, because the runtime sub-shader count
        // checked below comes from the records present at that moment.
        ShaderAsset* shader = makeShader(name, {});
        for (const char* kind : kinds) {
            // This reference is valid until the next emplace_back, which may move the records, so
            // each round takes a new one.
            SubShaderRecord& subShader = shader->parsedForm()->subShaders.emplace_back();
            if (kind != nullptr) subShader.tags.set(tagNameToId("Kind"), tagNameToId(kind));
            subShader.passes.push_back(normalPassRecord("P", "Always"));
        }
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
    // The key must be matched, not the position: the first pair carries "Opaque" under a
    // neighbouring key. Taking it would give sub-shader 2, while the right pair gives
    // "Transparent" and so sub-shader 0.
    const TagIdPair transparent[] = {{kind - 1, tagNameToId("Opaque")}, {kind, tagNameToId("Transparent")}};
    const TagIdPair unknownValue[] = {{kind, tagNameToId("Glass")}};
    // The only pair has a different key, so its "Transparent" must be ignored and the shader's own
    // "Opaque" used, giving 2 and not 0.
    const TagIdPair otherKeyOnly[] = {{kind + 1, tagNameToId("Transparent")}};

    struct Case {
        const char* name;
        const ShaderAsset* shader;
        ShaderTagQuery query;
        // A pointer to tag pairs and their number; the arrays above must outlive the table that
        // points to them.
        ShaderTagCache cache;
        int32_t expected;
    };
    // Two kinds of miss differ. Without a usable query (no replacement and no shader, or a
    // negative key) the result is 0, even though sub-shader 1 is active. With a replacement and a
    // valid key but no matching value it is -1. "Opaque" sits at 2 and 3 in the replacement, so 2
    // also proves that the first match wins.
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
    // The material now supplies "Cutout", which no replacement sub-shader holds, hence -1. Had
    // sub-shader 1 still been read, its "Opaque" would have given 2.
    EXPECT_EQ(findShaderPassForTag(material, {replacement, kind}, {}), -1);
}

// Passes tagged as optional draw only while the quality level allows them.
class QualityPassTest : public ShaderPassLookupTest {
protected:
    void SetUp() override {
        // The class registrations go in before the base set-up, and the manager is created by its
        // class descriptor after it.
        addAppClassRegistrations();
        ShaderPassLookupTest::SetUp();
        quality = static_cast<QualityLevelManager*>(createObjectOfClass(QualityLevelManager::staticDescriptor(), 0,
                                                                        kMemObjectCreation, kCreateRegisterLocked));
        // A fatal failure here leaves SetUp before the null pointer is used, and the test body is
        // then skipped.
        ASSERT_NE(quality, nullptr);
        quality->resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, quality);
    }
    void TearDown() override {
        // The slot is emptied before the base tear-down, so it does not point at this test's
        // manager while that runs.
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        ShaderPassLookupTest::TearDown();
    }

    // Sub-shaders of passes; true marks a pass as optional.
    ShaderAsset* shaderWithPasses(const char* name, std::vector<std::vector<bool>> subShaders) {
        ShaderAsset* shader = makeShader(name, {});
        for (const std::vector<bool>& passes : subShaders) {
            SubShaderRecord& subShader = shader->parsedForm()->subShaders.emplace_back();
            for (bool optional : passes) {
                PassRecord pass = normalPassRecord("P", "Always");
                // The optional mark is a tag on the pass's state block, unlike "Kind", which is
                // set on the sub-shader. The record is complete before push_back copies it.
                if (optional) pass.stateBlock.tags.set(kTagNeedsSceneTexture, tagNameToId("Yes"));
                subShader.passes.push_back(pass);
            }
        }
        shader->finishSetup(kSetupAfterLoad);
        EXPECT_NE(shader->runtimeData(), nullptr);
        return shader;
    }

    // A null shader is accepted and gives a material whose passes are looked up in the fallback
    // shader.
    MaterialAsset* materialFor(ShaderAsset* shader) {
        MaterialAsset* material = createMaterialObject(kSetupEntityByCode, kMemObjectCreation);
        material->setShader(shader);
        return material;
    }

    QualityLevelManager* quality = nullptr;
};

TEST_F(QualityPassTest, OptionalPassesOfTheActiveSubShaderNeedTheQualitySwitch) {
    // The built-in fallback's second pass is optional.
    ShaderAsset* fallback = shaderWithPasses("Internal/Fallback", {{false, true}});
    // The fallback is found through the built-in table, so its entry is added and the table sorted
    // before the first lookup. The assertion below stops the test if another shader is returned,
    // since the fallback rows would then mean nothing.
    getBuiltinResourceTable()->addEntry(
        {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 1, fallback->getInstanceId(), 0});
    getBuiltinResourceTable()->sortEntries();
    ASSERT_EQ(getFallbackShader(), fallback);
    // Sub-shader 1 is active: its pass 0 is optional, sub-shader 0's pass 0 is not.
    ShaderAsset* shader = shaderWithPasses("Tests/Optional", {{false, false}, {true, false}});
    shader->runtimeData()->activeSubShader = 1;
    MaterialAsset* own = materialFor(shader);
    MaterialAsset* noShader = materialFor(nullptr);

    struct Case {
        const char* name;
        const MaterialAsset* material;
        int32_t pass;
        // Expected answers with the quality switch off and on; a pass is optional exactly where
        // the two differ.
        bool allowedOff;
        bool allowedOn;
    };
    // A pass is refused only when it is found and marked optional. Indices 2 and -1 and a null
    // material find no pass, so they are allowed with the switch in either position.
    const Case cases[] = {
        {"an optional pass of the active sub-shader", own, 0, false, true},
        {"a plain pass", own, 1, true, true},
        {"an index past the passes", own, 2, true, true},
        {"a negative index", own, -1, true, true},
        {"the fallback's plain pass", noShader, 0, true, true},
        {"the fallback's optional pass", noShader, 1, false, true},
        {"no material", nullptr, 0, true, true},
    };
    for (bool on : {false, true}) {
        quality->setMarkedPassesEnabled(on);
        EXPECT_EQ(isQualityFlagSet(), on);
        for (const Case& c : cases) {
            EXPECT_EQ(isPassAllowedByQuality(c.pass, c.material), on ? c.allowedOn : c.allowedOff)
                << c.name << (on ? ", switch on" : ", switch off");
        }
    }
    // Only the active sub-shader counts.
    quality->setMarkedPassesEnabled(false);
    shader->runtimeData()->activeSubShader = 0;
    // The same index 0 was refused while sub-shader 1 was active; in sub-shader 0 that pass is
    // plain.
    EXPECT_TRUE(isPassAllowedByQuality(0, own));
    // Without a quality level manager the switch is off.
    setGlobalManager(kQualityLevelManagerSlot, nullptr);
    EXPECT_FALSE(isQualityFlagSet());
    EXPECT_FALSE(isPassAllowedByQuality(1, noShader));
}

TEST_F(QualityPassTest, AShaderReferenceResolvesOnlyToAShader) {
    ShaderAsset* shader = shaderWithPasses("Tests/Referenced", {{false}});
    MaterialAsset* material = materialFor(shader);
    struct Case {
        const char* name;
        InstanceId id;
        const ShaderAsset* expected;
        // Number of reports the lookup must make: an unknown id gives null silently, while an id
        // of a live object of the wrong class gives null and one report.
        size_t reports;
    };
    const Case cases[] = {
        {"no reference", 0, nullptr, 0},
        {"a shader", shader->getInstanceId(), shader, 0},
        {"an id of nothing", 0x7FFFFF00, nullptr, 0},
        {"an object of another class", material->getInstanceId(), nullptr, 1},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps one row's report out of the next row's count.
        ReportCapture capture;
        EXPECT_EQ(resolveShaderRef(ObjectReference{c.id}), c.expected) << c.name;
        EXPECT_EQ(capture.count(), c.reports) << c.name;
    }
}

}  // namespace
}  // namespace engine::test
