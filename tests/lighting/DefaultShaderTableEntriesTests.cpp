// The table's entries, the materials the passes make from them, the warm-up of
// the preloaded variant sets and the stored form.

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class DefaultShaderTableEntriesTest : public ShaderAssetTest {
protected:
    // The lighting classes are registered first, so that DefaultShaderTable is a known class by
    // the time make creates one at the end.
    void SetUp() override {
        addLightingClassRegistrations();
        ShaderAssetTest::SetUp();
        installFallback();
        table = make<DefaultShaderTable>();
    }

    // Creates a registered object, which is what lets the tests refer to it by instance id. The
    // cast is unchecked and relies on T's descriptor creating a T.
    template <typename T>
    T* make() {
        return static_cast<T*>(
            createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }

    ShaderAsset* setUpShader(const char* name, std::initializer_list<const char*> modes) {
        ShaderAsset* shader = makeShader(name, modes);
        shader->finishSetup(kSetupAfterLoad);
        return shader;
    }

    DefaultShaderTable* table = nullptr;
};

TEST_F(DefaultShaderTableEntriesTest, KindsSelectTheirStoredPositions) {
    struct Row {
        int32_t kind;
        int32_t position;
    };
    // Kinds 2 and 3 are crossed in storage: kind 2 sits at position 3 and kind 3 at position 2.
    // Kinds outside 0 to 7, such as 8, -1 and 1000, fall back to position 0 instead of indexing
    // beyond the array.
    const Row rows[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 0}, {-1, 0}, {1000, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(table->entryForKind(row.kind), &table->builtinShaders[row.position]);
    }
}

TEST_F(DefaultShaderTableEntriesTest, ATwoPassShaderServesTwoPassKindsAndRefusesThreeEveryCall) {
    ShaderAsset* shader = setUpShader("Tests/TwoPasses", {"Always", "Always"});
    // Entries name their shader by instance id, so two kinds can share one shader and still get
    // separate materials through separate slots.
    table->entryForKind(kDeferredShadingLights)->shader.instanceId = shader->getInstanceId();
    table->entryForKind(kPrepassLights)->shader.instanceId = shader->getInstanceId();

    MaterialAsset* lights = nullptr;
    MaterialAsset* prepass = nullptr;
    // The slot is both output and cache: while it is null a material is made and stored there, and
    // later calls with it return that same material.
    MaterialAsset* made = table->getOrCreateMaterial(*table->entryForKind(kDeferredShadingLights), &lights, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, lights);
    EXPECT_EQ(lights->shaderOrFallback(), shader);
    EXPECT_EQ(lights->getAuxFlags(), kEngineMaterialFlags);
    EXPECT_EQ(table->getOrCreateMaterial(*table->entryForKind(kDeferredShadingLights), &lights, 2), made)
        << "the slot's material is handed out again";
    EXPECT_NE(table->getOrCreateMaterial(*table->entryForKind(kPrepassLights), &prepass, 2), nullptr);
    EXPECT_NE(prepass, lights) << "each pass has its own slot";

    // A request for three passes: a report naming the count on every call, slot kept.
    table->entryForKind(kMotionVectorTexture)->shader.instanceId = shader->getInstanceId();
    MaterialAsset* motion = nullptr;
    // A copy of the filled slot, so that lights stays available to show whether the refused calls
    // changed it.
    MaterialAsset* kept = lights;
    ReportCapture capture;
    for (int call = 0; call < 2; ++call) {
        // The shader has two passes, so a request for three returns null, whether the slot is
        // empty, like motion, or already filled, like kept.
        EXPECT_EQ(table->getOrCreateMaterial(*table->entryForKind(kMotionVectorTexture), &motion, 3), nullptr);
        EXPECT_EQ(table->getOrCreateMaterial(*table->entryForKind(kDeferredShadingLights), &kept, 3), nullptr);
    }
    // Two rounds of two refused requests make 4 errors; reporting once per entry would give only
    // 2.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 4u);
    EXPECT_TRUE(capture.contains("3 passes"));
    EXPECT_EQ(motion, nullptr);
    EXPECT_EQ(kept, lights) << "a slot filled earlier keeps its material";
}

TEST_F(DefaultShaderTableEntriesTest, WithoutAShaderNothingIsMadeAndAChangedShaderRetargetsTheSameMaterial) {
    MaterialAsset* slot = nullptr;
    ReportCapture capture;
    // A shader can be missing in two ways: the entry refers to nothing, as here, or it holds an id
    // that no object has, as below. Both return null and leave the slot empty.
    EXPECT_EQ(table->getOrCreateMaterial(*table->entryForKind(kGlowSprites), &slot, 1), nullptr);
    table->entryForKind(kGlowSprites)->shader.instanceId = 123456;  // gone
    EXPECT_EQ(table->getOrCreateMaterial(*table->entryForKind(kGlowSprites), &slot, 1), nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(capture.count(), 0u) << "a missing shader is silent";

    ShaderAsset* first = setUpShader("Tests/GlowA", {"Always"});
    ShaderAsset* second = setUpShader("Tests/GlowB", {"Always"});
    table->entryForKind(kGlowSprites)->shader.instanceId = first->getInstanceId();
    MaterialAsset* material = table->getOrCreateMaterial(*table->entryForKind(kGlowSprites), &slot, 1);
    ASSERT_NE(material, nullptr);
    table->entryForKind(kGlowSprites)->shader.instanceId = second->getInstanceId();
    // The slot is filled but the entry now names another shader, so the existing material is
    // switched over. Code holding the pointer sees the new shader without asking for the material
    // again.
    EXPECT_EQ(table->getOrCreateMaterial(*table->entryForKind(kGlowSprites), &slot, 1), material);
    EXPECT_EQ(slot, material);
    EXPECT_EQ(material->shaderOrFallback(), second);
}

TEST_F(DefaultShaderTableEntriesTest, AKeptMaterialIsFoundAgainByIdAndMadeAfreshOnceDestroyed) {
    ShaderAsset* shader = setUpShader("Tests/Kept", {"Always"});
    table->entryForKind(kShadowCollection)->shader.instanceId = shader->getInstanceId();
    // The kept form stores an instance id instead of a pointer. After the material is destroyed
    // the lookup by id fails cleanly, where a stored pointer would dangle. 0 means none was made
    // yet.
    InstanceId kept = 0;
    MaterialAsset* material = table->getOrCreateKeptMaterial(*table->entryForKind(kShadowCollection), &kept, 1);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(kept, material->getInstanceId());
    EXPECT_EQ(findLiveMaterial(kept), material);
    EXPECT_EQ(table->getOrCreateKeptMaterial(*table->entryForKind(kShadowCollection), &kept, 1), material)
        << "found again while it lives";

    // Destroyed since (an engine shut down and started again): a live one is made.
    destroyObjectIgnoringFiles(material);
    EXPECT_EQ(findLiveMaterial(kept), nullptr);
    MaterialAsset* again = table->getOrCreateKeptMaterial(*table->entryForKind(kShadowCollection), &kept, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(findLiveObject(again->getInstanceId()), again);
    EXPECT_EQ(kept, again->getInstanceId());
    EXPECT_EQ(again->shaderOrFallback(), shader);

    // An id that names no material (here the shader) is not taken for one.
    InstanceId wrong = shader->getInstanceId();
    EXPECT_EQ(findLiveMaterial(wrong), nullptr);
    // The id belongs to a live object of another class, so it is treated like a missing material
    // and overwritten with the new one's id.
    MaterialAsset* made = table->getOrCreateKeptMaterial(*table->entryForKind(kShadowCollection), &wrong, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(wrong, made->getInstanceId());
}

TEST_F(DefaultShaderTableEntriesTest, TheNoneFlagGivesAnEmptyDefaultMaterial) {
    table->defaultSpriteMaterial.instanceId = 77;
    // 5 is neither expected result, so both the 77 and the 0 must have been written by the calls.
    ObjectReference out{5};
    table->getDefaultMaterial(&out, false);
    EXPECT_EQ(out.instanceId, 77);
    table->getDefaultMaterial(&out, true);
    EXPECT_EQ(out.instanceId, 0);
}

TEST_F(DefaultShaderTableEntriesTest, WarmUpSkipsNullAndUnresolvableSets) {
    ShaderVariantSet* set = make<ShaderVariantSet>();
    ShaderAsset* shader = setUpShader("Tests/Warm", {"Always"});
    set->add(shader, 0, KeywordSet());
    ASSERT_FALSE(set->isWarmedUp());
    // The real set goes in last: it is warmed up only if the null reference, the unknown id and
    // the shader's id are each skipped without ending the loop.
    table->preloadedVariantSets.push_back(ObjectReference{0});
    table->preloadedVariantSets.push_back(ObjectReference{987654});
    table->preloadedVariantSets.push_back(ObjectReference{shader->getInstanceId()});  // not a set
    table->preloadedVariantSets.push_back(ObjectReference{set->getInstanceId()});
    table->warmUpPreloadedVariantSets();
    EXPECT_TRUE(set->isWarmedUp());
}

TEST_F(DefaultShaderTableEntriesTest, ResetSwitchesEveryPassOnAndZeroesTheTiersButKeepsReferences) {
    for (BuiltinShaderEntry& entry : table->builtinShaders) {
        entry.mode = 0;
        // The id need not name a live object, as the test only checks that the reset leaves the
        // number alone.
        entry.shader.instanceId = 9;
    }
    table->tierSettings[1] = GraphicsTierSettings{3, 1};
    table->includedShaders.push_back(ObjectReference{4});
    table->resetToDefaults();
    for (const BuiltinShaderEntry& entry : table->builtinShaders) {
        EXPECT_EQ(entry.mode, 1);
        EXPECT_EQ(entry.shader.instanceId, 9);
    }
    EXPECT_EQ(table->tierSettings[1].defaultRenderingPath, 0);
    EXPECT_EQ(table->tierSettings[1].cascadedShadowsAllowed, 0);
    EXPECT_EQ(table->includedShaders.size(), 1);
}

// ---- Stored form ----

class DefaultShaderTableStoredTest : public DefaultShaderTableEntriesTest {
protected:
    void SetUp() override {
        DefaultShaderTableEntriesTest::SetUp();
        for (int32_t i = 0; i < kBuiltinShaderEntryCount; ++i) {
            // Gives the fields distinct values so that a swapped or skipped one shows up: shaders
            // 100 to 107 and modes 10 to 17, except that entry 4 has mode 0, so a zero mode is
            // covered too.
            table->builtinShaders[i].mode = i == 4 ? 0 : 10 + i;
            table->builtinShaders[i].shader.instanceId = 100 + i;
        }
        table->includedShaders.push_back(ObjectReference{200});
        table->includedShaders.push_back(ObjectReference{201});
        table->preloadedVariantSets.push_back(ObjectReference{300});
        table->defaultSpriteMaterial.instanceId = 400;
        table->tierSettings[0] = GraphicsTierSettings{1, 0};
        table->tierSettings[1] = GraphicsTierSettings{2, 1};
        table->tierSettings[2] = GraphicsTierSettings{3, 1};
    }

    // A reference without file references: the instance id and 8 zero bytes.
    static void reference(ByteBuilder& b, uint32_t id) { b.u32(id).u32(0).u32(0); }

    // Spells out by hand the values SetUp puts in the table, in stored order, so the two must be
    // changed together. With withTiers false the bytes end after the default material, as the
    // older table needs.
    static std::vector<uint8_t> expectedBytes(bool big, bool withTiers = true) {
        ByteBuilder b(big);
        for (uint32_t i = 0; i < 8; ++i) {
            b.u32(i == 4 ? 0 : 10 + i);
            reference(b, 100 + i);
        }
        // Each list is stored as a 32-bit element count followed by its references.
        b.u32(2);
        reference(b, 200);
        reference(b, 201);
        b.u32(1);
        reference(b, 300);
        reference(b, 400);
        if (withTiers) {
            // A tier is a 32-bit rendering path and a one-byte flag. The align call pads after the
            // flag; without it the next tier's path would start right behind that byte.
            b.u32(1).u8(0).align();
            b.u32(2).u8(1).align();
            b.u32(3).u8(1).align();
        }
        return b.bytes;
    }

    void expectSameContent(DefaultShaderTable* read, bool withTiers = true) {
        for (int32_t i = 0; i < kBuiltinShaderEntryCount; ++i) {
            EXPECT_EQ(read->builtinShaders[i].mode, table->builtinShaders[i].mode) << i;
            EXPECT_EQ(read->builtinShaders[i].shader, table->builtinShaders[i].shader) << i;
        }
        ASSERT_EQ(read->includedShaders.size(), 2);
        EXPECT_EQ(read->includedShaders[1].instanceId, 201);
        ASSERT_EQ(read->preloadedVariantSets.size(), 1);
        EXPECT_EQ(read->preloadedVariantSets[0].instanceId, 300);
        EXPECT_EQ(read->defaultSpriteMaterial.instanceId, 400);
        for (int32_t tier = 0; tier < kGraphicsTierCount; ++tier) {
            // Data without tier records has nothing to fill the tiers with, so they are compared
            // with value-initialised settings instead of the table's.
            const GraphicsTierSettings want = withTiers ? table->tierSettings[tier] : GraphicsTierSettings{};
            EXPECT_EQ(read->tierSettings[tier].defaultRenderingPath, want.defaultRenderingPath) << tier;
            EXPECT_EQ(read->tierSettings[tier].cascadedShadowsAllowed, want.cascadedShadowsAllowed) << tier;
        }
    }
};

TEST_F(DefaultShaderTableStoredTest, TheWrittenTableMatchesHandWrittenBytesAndReadsBackInEitherByteOrder) {
    EXPECT_EQ(writeStreamed(table, 0), expectedBytes(false));
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        DefaultShaderTable* read = make<DefaultShaderTable>();
        // The flag is used twice: it picks the byte order of the input and tells the reader to
        // swap, so the two have to agree.
        readStreamed(read, expectedBytes(swapped), 0, swapped);
        expectSameContent(read);
    }
}

TEST_F(DefaultShaderTableStoredTest, ConvertingReadsTakeTheCurrentSchemaAndOneWithoutTierRecords) {
    StoredObject stored;
    generateSchemaForObject(table, &stored.tree, 0);
    // The schema is generated but the bytes are hand-written, so the conversion is not merely
    // reading back what the table's own writer produced.
    stored.bytes = toByteArray(expectedBytes(false));
    DefaultShaderTable* read = make<DefaultShaderTable>();
    convertObject(stored, read);
    expectSameContent(read);

    // An older table: the same schema cut before the first tier record.
    StoredObject older;
    generateSchemaForObject(table, &older.tree, 0);
    int32_t cut = -1;
    for (int32_t i = 0; i < older.tree.nodes.size(); ++i) {
        // The tiers come last in the schema, so cutting at the first one drops them all and leaves
        // every earlier field whole.
        if (std::string(SchemaTreeIterator{&older.tree, i}.fieldName()) == "tierSettings0") {
            cut = i;
            break;
        }
    }
    // -1 would mean the field was not found and 0 would leave an empty tree; either one ends the
    // test before the resize.
    ASSERT_GT(cut, 0);
    older.tree.nodes.resize(cut);
    // The bytes must be cut to match the schema, because the schema is what tells the conversion
    // which fields the data holds.
    older.bytes = toByteArray(expectedBytes(false, false));
    DefaultShaderTable* readOlder = make<DefaultShaderTable>();
    convertObject(older, readOlder);
    expectSameContent(readOlder, false);
}

// Logs each id and returns it raised by 1000, so one run shows both the order of the visits and
// whether the returned id was written back: 107 becomes 1107.
class OffsetFunctor final : public ReferenceFunctor {
public:
    InstanceId operator()(InstanceId id, uint32_t) override {
        seen.push_back(id);
        return id + 1000;
    }
    std::vector<InstanceId> seen;
};

TEST_F(DefaultShaderTableStoredTest, TheRemapVisitsEntryShadersListsAndTheDefaultMaterialInOrder) {
    ReferenceRemapper remapper(0, true);
    OffsetFunctor functor;
    // The remapper holds only a pointer, so the functor must live until transferRemap returns.
    remapper.functor = &functor;
    table->transferRemap(remapper);
    // This is the order of the references in the stored bytes: the eight entry shaders, both
    // lists, then the default material. An extra id here would mean that a plain number had been
    // taken for a reference.
    const std::vector<InstanceId> order = {100, 101, 102, 103, 104, 105, 106, 107, 200, 201, 300, 400};
    EXPECT_EQ(functor.seen, order);
    EXPECT_EQ(table->builtinShaders[7].shader.instanceId, 1107);
    EXPECT_EQ(table->includedShaders[0].instanceId, 1200);
    EXPECT_EQ(table->preloadedVariantSets[0].instanceId, 1300);
    EXPECT_EQ(table->defaultSpriteMaterial.instanceId, 1400);
    EXPECT_EQ(table->builtinShaders[0].mode, 10) << "modes are not references";
}

}  // namespace
}  // namespace engine::test
