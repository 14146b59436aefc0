/*
 * Checks which material and pass chooseMetaDraws picks for each pair of material and submesh. Each
 * test first installs a fallback shader, whose passes decide what the default material can draw,
 * then builds materials on small shaders made from lists of pass modes. A material with a
 * BakeInput pass is drawn with it, and otherwise the default material stands in. A pair that
 * neither can draw is dropped, and for the emission kind the material's option word filters the
 * pairs as well.
 */
#include "gi/inputs/GIMetaPass.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"

namespace engine::gi {
namespace {

// Shaders set up from parsed forms (one pass per mode text), the fallback
// shader (which the default material uses) among them, and materials on them.
class GIMetaDrawTest : public engine::test::ShaderAssetTest {
protected:
    ShaderAsset* setUpShader(const char* name, std::initializer_list<const char*> modes) {
        ShaderAsset* shader = makeShader(name, modes);
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }
    // The shader is reached through the builtin resource table by its instance id, so the entry
    // has to be in place before anything asks for the fallback. The final check proves that the
    // lookup finds this shader. A failed ASSERT in a helper leaves only the helper, and the test
    // body still goes on.
    void installFallbackWith(std::initializer_list<const char*> modes) {
        ShaderAsset* fallback = makeShader("Internal/Fallback", modes);
        getBuiltinResourceTable()->addEntry(
            {kBuiltinFallbackShaderName, ShaderAsset::staticDescriptor(), 1, fallback->getInstanceId(), 0});
        getBuiltinResourceTable()->sortEntries();
        fallback->finishSetup(kSetupAfterLoad);
        ASSERT_EQ(getFallbackShader(), fallback);
    }
    MaterialAsset* material(ShaderAsset* shader, int32_t emissionWord) {
        MaterialAsset* made = MaterialAsset::createForShader(shader, 0);
        made->setOptionWord(emissionWord);
        return made;
    }
    // Reduces each draw to its material and pass. The submesh is only checked for not being
    // negative, so a test that cares which submesh was drawn calls chooseMetaDraws itself.
    std::vector<std::pair<MaterialAsset*, int32_t>> draws(const DynamicArray<GIMetaDrawPair>& pairs, int32_t flags,
                                                          GIMetaPassKind kind) {
        DynamicArray<GIMetaDraw> out(kMemDefault);
        chooseMetaDraws(pairs, flags, kind, 7, out);
        std::vector<std::pair<MaterialAsset*, int32_t>> list;
        for (const GIMetaDraw& draw : out) {
            list.emplace_back(draw.material, draw.pass);
            EXPECT_GE(draw.submesh, 0);
        }
        return list;
    }
};

TEST_F(GIMetaDrawTest, ASlotWithoutAMetaPassDrawsWithTheDefaultMaterials) {
    installFallbackWith({"Always", "BakeInput"});
    MaterialAsset* plain = material(setUpShader("Tests/Plain", {"LitBase", "ShadowCaster"}), 0);
    ShaderAsset* metaShader = setUpShader("Tests/Meta", {"LitBase", "BakeInput", "ShadowCaster"});
    MaterialAsset* meta = material(metaShader, 0);
    // The index counts from zero in the order of the mode list, so BakeInput after LitBase gives
    // 1. A shader without that mode gives -1.
    EXPECT_EQ(findMetaPassIndex(meta), 1);
    EXPECT_EQ(findMetaPassIndex(plain), -1);

    DynamicArray<GIMetaDrawPair> pairs(kMemDefault);
    pairs.push_back({plain, 0});
    pairs.push_back({meta, 1});
    pairs.push_back({nullptr, 2});  // an empty slot
    DynamicArray<GIMetaDraw> out(kMemDefault);
    chooseMetaDraws(pairs, kGIMetaAlbedo, GIMetaPassKind::Albedo, 7, out);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].material, getDefaultMaterial());
    // This 1 is the place of BakeInput in the fallback shader, after Always. It happens to equal
    // the index in Tests/Meta, so it is the material check that tells the two apart.
    EXPECT_EQ(out[0].pass, 1);
    EXPECT_EQ(out[0].submesh, 0);
    EXPECT_EQ(out[1].material, meta);
    EXPECT_EQ(out[1].pass, 1);
    EXPECT_EQ(out[1].submesh, 1);
    EXPECT_EQ(out[2].material, getDefaultMaterial());
    EXPECT_EQ(out[2].submesh, 2);
}

TEST_F(GIMetaDrawTest, TheEmissionPassKeepsOnlyMaterialsWhoseEmissionWordMatches) {
    installFallbackWith({"Always", "BakeInput"});
    ShaderAsset* shader = setUpShader("Tests/Meta", {"BakeInput"});
    struct Row {
        const char* name;
        int32_t word;
        bool realtime;  // drawn with flags 2
        bool baked;     // drawn with flags 4
    };
    // The black bit overrules the other two: a row that has it expects no emission draw whatever
    // else is set.
    const Row rows[] = {
        {"no emission", 0, false, false},
        {"real-time", kGIEmissionRealtime, true, false},
        {"baked", kGIEmissionBaked, false, true},
        {"both", kGIEmissionRealtime | kGIEmissionBaked, true, true},
        {"real-time but black", kGIEmissionRealtime | kGIEmissionBlack, false, false},
        {"both but black", kGIEmissionRealtime | kGIEmissionBaked | kGIEmissionBlack, false, false},
    };
    for (const Row& row : rows) {
        DynamicArray<GIMetaDrawPair> pairs(kMemDefault);
        MaterialAsset* made = material(shader, row.word);
        pairs.push_back({made, 0});
        EXPECT_EQ(draws(pairs, kGIMetaRealtimeEmission, GIMetaPassKind::Emission).size(), row.realtime ? 1u : 0u)
            << row.name << ", flags 2";
        // One shared bit is enough. The baked row gives no draw with flags 2 but one draw with
        // flags 6.
        EXPECT_EQ(draws(pairs, kGIMetaRealtimeEmission | kGIMetaBakedEmission, GIMetaPassKind::Emission).size(),
                  row.realtime || row.baked ? 1u : 0u)
            << row.name << ", flags 6";
        // The albedo kind ignores the emission word, so even the black rows are drawn.
        EXPECT_EQ(draws(pairs, kGIMetaAlbedo, GIMetaPassKind::Albedo).size(), 1u) << row.name << ", albedo";
    }
}

TEST_F(GIMetaDrawTest, APairNeitherMaterialCanDrawIsLoggedAndSkipped) {
    // Without BakeInput in the fallback, the default material cannot stand in for the plain one.
    installFallbackWith({"Always"});
    MaterialAsset* plain = material(setUpShader("Tests/Plain", {"LitBase"}), 0);
    MaterialAsset* meta = material(setUpShader("Tests/Meta", {"BakeInput"}), 0);
    DynamicArray<GIMetaDrawPair> pairs(kMemDefault);
    pairs.push_back({plain, 0});
    pairs.push_back({meta, 1});
    engine::test::PrintedLines printed;
    const auto list = draws(pairs, kGIMetaAlbedo, GIMetaPassKind::Albedo);
    ASSERT_EQ(list.size(), 1u);
    // The pair that was skipped comes first, which shows that the loop carries on to later pairs.
    EXPECT_EQ(list[0].first, meta);
    EXPECT_TRUE(printed.contains("no meta pass"));
}

}  // namespace
}  // namespace engine::gi
