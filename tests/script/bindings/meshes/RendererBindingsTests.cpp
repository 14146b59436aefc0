/*
 * Drives a script class named Renderers against native renderers, mesh slots and a skinned
 * renderer, and checks the values that cross in both directions. Tests make a component through
 * the shared fixture, change it from the script or directly, and then read the other side. Several
 * compare the engine's packed fields before and after a call, to show that neighbouring bits stay
 * put. Copies that a read creates are handed to keep, since no native code here made them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MeshesTestSupport.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/DeformableMeshRenderer.h"
#include "renderers/RigidMeshRenderer.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class RendererBindingsTest : public MeshBindingTest {
protected:
    // A rigid renderer with `count` materials of its own, named m0, m1, ...
    RigidMeshRenderer* rendererWithMaterials(int32_t count) {
        auto* renderer = make<RigidMeshRenderer>("renderer");
        // The slots have to exist before the loop fills them, so the count is set first.
        renderer->setMaterialCount(count);
        for (int32_t i = 0; i < count; ++i) {
            const std::string name = "m" + std::to_string(i);
            renderer->setMaterialAt(ObjectReference{makeMaterial(name.c_str())->getInstanceId()}, i);
        }
        return renderer;
    }
    // Sixteen floats with the offset at indices 12 to 14, in the order in which the script returns
    // a matrix.
    static std::vector<float> translation(float x, float y, float z) {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    }
    static std::vector<float> identity() { return translation(0, 0, 0); }
};

TEST_F(RendererBindingsTest, SetMaterialReplacesOnlyTheFirstSlot) {
    // Three slots stay three and one stays one, while a renderer with no slot grows to one to hold
    // the new material.
    const struct {
        int32_t slots;
        int32_t slotsAfter;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slots);
        RigidMeshRenderer* renderer = rendererWithMaterials(c.slots);
        // The ids are noted before the call so that the later slots can be compared afterwards.
        // Slot 0 is left out of that comparison because it is the one replaced.
        std::vector<InstanceId> before;
        for (int32_t i = 0; i < c.slots; ++i) before.push_back(renderer->materialAt(i).instanceId);
        MaterialAsset* replacement = makeMaterial("replacement");
        call("Renderers", "SetMaterial", {wrap(renderer), wrap(replacement)});
        ASSERT_EQ(renderer->getMaterialCount(), c.slotsAfter);
        EXPECT_EQ(renderer->materialAt(0).instanceId, replacement->getInstanceId());
        for (int32_t i = 1; i < c.slots; ++i) EXPECT_EQ(renderer->materialAt(i).instanceId, before[size_t(i)]) << i;
    }
}

TEST_F(RendererBindingsTest, TheMaterialsReadTwiceAreTheSameOwnCopies) {
    RigidMeshRenderer* renderer = rendererWithMaterials(3);
    // Taken before any read from the script, because the first such read swaps the slots over to
    // copies.
    const InstanceId shared1 = renderer->materialAt(1).instanceId;
    {
        ReportCapture capture;  // the first read makes the copies, with a warning each
        EXPECT_EQ(text("Renderers", "MaterialsTwice", {wrap(renderer)}), "same 3");
    }
    // After the first read the shared array holds the copies: a second pair of reads agrees with it.
    EXPECT_NE(renderer->materialAt(1).instanceId, shared1);
    auto* copy = static_cast<MaterialAsset*>(resolveInstanceId(renderer->materialAt(1).instanceId));
    ASSERT_NE(copy, nullptr);
    // The copy was made by the read, so nothing else has noted it for the tear-down.
    keep(copy);
    ScriptArray* shared = reinterpret_cast<ScriptArray*>(call("Renderers", "Shared", {wrap(renderer)}));
    ASSERT_EQ(getScriptArrayLengthDirect(shared), 3);
    // Comparing wrappers works as a test of identity here: both sides have to lead to the same
    // script object for the same material.
    EXPECT_EQ(getScriptArrayRef(shared, 1), wrap(copy));
    // A second capture, opened after the copies exist, so that a warning counted here could come
    // only from copying again.
    ReportCapture quiet;
    call("Renderers", "MaterialsTwice", {wrap(renderer)});
    EXPECT_EQ(quiet.countWithSeverity(kSeverityWarning), 0u) << "no further copies";
    // Covers the copies in the other slots. The one in slot 1 is then listed twice, which does no
    // harm because the tear-down skips an id that no longer resolves.
    for (int32_t i = 0; i < 3; ++i) keep(resolveInstanceId(renderer->materialAt(i).instanceId));
}

TEST_F(RendererBindingsTest, SetMaterialsTakesTheArrayAndANullArrayRaises) {
    RigidMeshRenderer* renderer = rendererWithMaterials(1);
    MaterialAsset* a = makeMaterial("a");
    ScriptClass* materialClass = getScriptClassForNativeType(MaterialAsset::staticDescriptor());
    // Element 1 is left unset on purpose, to show that a null inside the array becomes an empty
    // slot instead of being dropped or refused.
    ScriptArray* array = newScriptArray(materialClass, int32_t(kScriptArrayRefSize), 3);
    scriptArraySetRef(array, 0, wrap(a));
    scriptArraySetRef(array, 2, wrap(a));
    EXPECT_EQ(text("Renderers", "SetMaterials", {wrap(renderer), reinterpret_cast<ScriptObject*>(array)}), "none");
    ASSERT_EQ(renderer->getMaterialCount(), 3);
    EXPECT_EQ(renderer->materialAt(0).instanceId, a->getInstanceId());
    // An instance id of 0 marks an empty slot; the material after it stays at index 2.
    EXPECT_EQ(renderer->materialAt(1).instanceId, 0);
    EXPECT_EQ(renderer->materialAt(2).instanceId, a->getInstanceId());

    const std::string raised = text("Renderers", "SetMaterials", {wrap(renderer), static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(raised.rfind("NullReferenceException", 0), 0u) << raised;
    // The null array was refused before anything changed, so the three slots remain.
    EXPECT_EQ(renderer->getMaterialCount(), 3);
}

TEST_F(RendererBindingsTest, CastingShadowsAsABoolStoresModeOneOrZero) {
    auto* renderer = make<RigidMeshRenderer>("renderer");
    // Each row stores a mode first and then writes the bool. True gives 1 even over 2 or 3, so the
    // finer mode is lost, and false gives 0.
    const struct {
        int32_t mode;
        bool value;
        int32_t stored;
    } cases[] = {{2, true, 1}, {3, true, 1}, {0, true, 1}, {2, false, 0}, {1, false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(integer("Renderers", "SetCastsShadows", {wrap(renderer), c.mode, int32_t(c.value)}), c.stored)
            << c.mode << " " << c.value;
    }
    // Only the low two bits of a mode are kept, and no other flag moves.
    const uint32_t others = renderer->renderData.renderFlags & ~kRenderFlagShadowCasterMask;
    // 6 is 110 in binary, and its low two bits are 10, so 2 is read back.
    EXPECT_EQ(integer("Renderers", "SetShadowCastingMode", {wrap(renderer), 6}), 2);
    EXPECT_EQ(renderer->renderData.renderFlags & ~kRenderFlagShadowCasterMask, others);
}

TEST_F(RendererBindingsTest, FlagFieldsKeepTheirTwoBitsApart) {
    auto* renderer = make<RigidMeshRenderer>("renderer");
    // Values too wide for a field are cut, not refused: motion 5 is 101 in binary and reads 1, and
    // lightProbe 7 reads 3. The order is a signed 16-bit number, so -5 survives while 70000 wraps
    // to 4464.
    const struct {
        const char* what;
        int32_t value;
        int32_t read;
    } cases[] = {
        {"motion", 2, 2},          {"motion", 5, 1},     {"lightProbe", 2, 2},      {"lightProbe", 7, 3},
        {"reflectionProbe", 3, 3}, {"usesLightProbes", 1, 1}, {"usesLightProbes", 0, 0}, {"receives", 0, 0},
        {"receives", 1, 1},        {"order", -5, -5},    {"order", 70000, 70000 - 65536},
    };
    for (const auto& c : cases) {
        // The shadow bits share a word with other flags, so a write with a wrong mask or shift
        // would show up as a change here.
        const uint32_t shadowBits = renderer->renderData.renderFlags & kRenderFlagShadowCasterMask;
        EXPECT_EQ(integer("Renderers", "Flag", {wrap(renderer), c.what, c.value}), c.read) << c.what << c.value;
        EXPECT_EQ(renderer->renderData.renderFlags & kRenderFlagShadowCasterMask, shadowBits) << c.what;
    }
}

TEST_F(RendererBindingsTest, LocalToWorldFollowsTheTransformOrTheStaticBatchRoot) {
    auto* renderer = make<RigidMeshRenderer>("renderer", Vector3{1, 2, 3});
    TransformComponent* root = makeTransform("root", Vector3{10, 0, 0});
    EXPECT_EQ(floats("Renderers", "LocalToWorld", {wrap(renderer)}), translation(1, 2, 3));

    // A count of 0 keeps the renderer's own transform even with a root set.
    call("Renderers", "StaticBatch", {wrap(renderer), 0, 0, root});
    EXPECT_FALSE(boolean("Renderers", "IsStaticBatched", {wrap(renderer)}));
    EXPECT_EQ(floats("Renderers", "LocalToWorld", {wrap(renderer)}), translation(1, 2, 3));

    renderer->setMaterialCount(2);
    // Two submeshes from 0 now count as batched, so the matrix comes from the root at (10, 0, 0)
    // and no longer from the renderer at (1, 2, 3).
    call("Renderers", "StaticBatch", {wrap(renderer), 0, 2, root});
    EXPECT_TRUE(boolean("Renderers", "IsStaticBatched", {wrap(renderer)}));
    EXPECT_EQ(floats("Renderers", "LocalToWorld", {wrap(renderer)}), translation(10, 0, 0));
    // The inverse of a move by 10 along x is a move by -10.
    EXPECT_EQ(floats("Renderers", "WorldToLocal", {wrap(renderer)}), translation(-10, 0, 0));

    // Still batched, but without a root: the result is the identity, not a return to the
    // renderer's own transform.
    call("Renderers", "StaticBatch", {wrap(renderer), 0, 2, static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(floats("Renderers", "LocalToWorld", {wrap(renderer)}), identity()) << "no root";

    TransformComponent* gone = makeTransform("gone", Vector3{5, 5, 5});
    call("Renderers", "StaticBatch", {wrap(renderer), 0, 2, gone});
    // The root is destroyed while the renderer still refers to it, and the read has to treat that
    // like having no root.
    destroyEntityHierarchy(gone->getEntity());
    EXPECT_EQ(floats("Renderers", "LocalToWorld", {wrap(renderer)}), identity()) << "root gone";
}

TEST_F(RendererBindingsTest, LightmapIndexNoneReadsMinusOne) {
    auto* renderer = make<RigidMeshRenderer>("renderer");
    // The low 16 bits hold the baked index and the high 16 bits the realtime one, and 0xFFFF in
    // either half means none. So 0x0002FFFF reads -1 and 2, while 0xFFFE is still an ordinary
    // index, 65534.
    const struct {
        uint32_t word;
        int32_t baked;
        int32_t realtime;
    } cases[] = {{0xFFFFFFFFu, -1, -1}, {0xFFFF0003u, 3, -1}, {0x0002FFFFu, -1, 2}, {0xFFFEFFFEu, 65534, 65534}};
    for (const auto& c : cases) {
        // Written straight into the render data, so that the read is tested alone with an exact
        // bit pattern.
        renderer->renderData.lightmapIndexWord = c.word;
        EXPECT_EQ(integer("Renderers", "LightmapIndex", {wrap(renderer)}), c.baked) << std::hex << c.word;
        EXPECT_EQ(integer("Renderers", "RealtimeLightmapIndex", {wrap(renderer)}), c.realtime) << std::hex << c.word;
    }
}

TEST_F(RendererBindingsTest, TheBakedScaleOffsetOfAStaticBatchIsReportedAndStillSet) {
    auto* renderer = make<RigidMeshRenderer>("batched");
    {
        ReportCapture capture;
        EXPECT_EQ(floats("Renderers", "LightmapScaleOffset", {wrap(renderer), 2.0f, 2.0f, 0.5f, 0.5f}),
                  (std::vector<float>{2, 2, 0.5f, 0.5f}));
        // Counts reports of any severity: outside a batch the write has to be silent.
        EXPECT_EQ(capture.count(), 0u);
    }
    renderer->setMaterialCount(1);
    // A range of one submesh is enough to make the renderer count as batched.
    renderer->setCombinedSubmeshRange(0, 1);
    ReportCapture capture;
    EXPECT_EQ(floats("Renderers", "LightmapScaleOffset", {wrap(renderer), 3.0f, 3.0f, 0.0f, 0.0f}),
              (std::vector<float>{3, 3, 0, 0}));
    // The report does not stop the write: the values read back above are the new ones.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("batched"));
}

TEST_F(RendererBindingsTest, TheMeshSlotsOwnMeshIsACopyAndTheSharedOneIsNot) {
    auto* slot = make<MeshSlotComponent>("slot");
    MeshAsset* shared = makeQuadMesh("shared");
    call("Renderers", "SetSlotSharedMesh", {wrap(slot), wrap(shared)});
    EXPECT_EQ(slot->getMeshReference().instanceId, shared->getInstanceId());
    // The first read of the slot's own mesh makes a copy of the shared one, so the shared mesh has
    // to be set before it.
    ReflectedObject* own = scriptWrapperEngineObject(call("Renderers", "SlotMesh", {wrap(slot)}));
    ASSERT_NE(own, nullptr);
    keep(own);
    EXPECT_NE(own, shared);
    EXPECT_EQ(static_cast<MeshAsset*>(own)->vertexCount(), 4u);
    // A second read gives the same wrapper, so the copy is made on the first read and reused after
    // it.
    EXPECT_EQ(call("Renderers", "SlotMesh", {wrap(slot)}), wrap(own)) << "made once";
}

TEST_F(RendererBindingsTest, BonesRoundTripWithNullsForMissingTransforms) {
    auto* renderer = make<DeformableMeshRenderer>("skin");
    TransformComponent* a = makeTransform("a");
    TransformComponent* b = makeTransform("b");
    ScriptClass* transformClass = getScriptClassForNativeType(TransformComponent::staticDescriptor());
    // The middle element stays null, to show that a gap keeps its place and the bones after it do
    // not shift.
    ScriptArray* bones = newScriptArray(transformClass, int32_t(kScriptArrayRefSize), 3);
    scriptArraySetRef(bones, 0, wrap(a));
    scriptArraySetRef(bones, 2, wrap(b));
    call("Renderers", "SetBones", {wrap(renderer), reinterpret_cast<ScriptObject*>(bones)});
    ASSERT_EQ(renderer->bones().size(), 3);
    EXPECT_EQ(renderer->bones()[1].instanceId, 0);
    // Destroyed between the write and the read, so the list still has an entry for b that leads to
    // no object.
    destroyEntityHierarchy(b->getEntity());
    ScriptArray* back = reinterpret_cast<ScriptArray*>(call("Renderers", "Bones", {wrap(renderer)}));
    ASSERT_EQ(getScriptArrayLengthDirect(back), 3);
    EXPECT_EQ(getScriptArrayRef(back, 0), wrap(a));
    EXPECT_EQ(getScriptArrayRef(back, 1), nullptr);
    EXPECT_EQ(getScriptArrayRef(back, 2), nullptr) << "a gone bone reads null";

    // Unlike the materials, a null array of bones raises nothing and empties the list.
    call("Renderers", "SetBones", {wrap(renderer), static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(renderer->bones().size(), 0) << "a null array sets an empty list";
}

TEST_F(RendererBindingsTest, DeformableSettingsAreStoredAndBakingANullMeshRaises) {
    auto* renderer = make<DeformableMeshRenderer>("skin");
    EXPECT_EQ(text("Renderers", "Deformable", {wrap(renderer), 2, 0, 0}), "2/False/False");
    EXPECT_EQ(renderer->influenceSetting(), 2);
    EXPECT_EQ(renderer->storedBounds().center.x, 1.0f);
    EXPECT_EQ(renderer->storedBounds().extent.z, 6.0f);
    // Both flags are now turned on, after being off in the first call, so neither answer can be
    // just a default value.
    EXPECT_EQ(text("Renderers", "Deformable", {wrap(renderer), 0, 1, 1}), "0/True/True");
    const std::string raised = text("Renderers", "BakeNull", {wrap(renderer)});
    EXPECT_EQ(raised.rfind("NullReferenceException", 0), 0u) << raised;
}

TEST_F(RendererBindingsTest, AnUnknownDrawGroupIsReportedAndTheOldOneKept) {
    // The draw group lookup needs this manager. It is made only when the process has none, and it
    // is left in its slot for whatever runs later.
    if (getTagLayerManager() == nullptr) {
        ReflectedObject* tags =
            createObjectOfClass(TagLayerManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked);
        tags->resetToDefaults();
        setGlobalManager(kTagLayerManagerSlot, tags);
    }
    auto* renderer = make<RigidMeshRenderer>("renderer");
    // Id 0 and a null name give the text of the default group, which serves as the expected answer
    // for the refused changes below.
    const std::string defaultGroup = text("Renderers", "DrawGroup", {wrap(renderer), 0, static_cast<ScriptObject*>(nullptr)});
    EXPECT_EQ(defaultGroup.rfind("0 ", 0), 0u) << defaultGroup;
    // An unknown id is reported with one error, while an unknown name is ignored without one. In
    // both cases the group stays as it was.
    const struct {
        int32_t id;
        const char* name;
    } unknown[] = {{5, nullptr}, {0, "No such group"}};
    for (const auto& c : unknown) {
        ReportCapture capture;
        ScriptObject* name = c.name != nullptr ? reinterpret_cast<ScriptObject*>(newScriptStringUtf8(c.name)) : nullptr;
        // The comparison uses the whole text, so a change to any part of what the script returns
        // would be noticed.
        EXPECT_EQ(text("Renderers", "DrawGroup", {wrap(renderer), c.id, name}), defaultGroup);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.name != nullptr ? 0u : 1u) << c.id;
    }
}

TEST_F(RendererBindingsTest, ANullRendererRaisesTheNullReferenceError) {
    const std::string raised = text("Renderers", "OnNull", {});
    // Checks the start only, since the rest of the text is the exception's own message.
    EXPECT_EQ(raised.rfind("NullReferenceException", 0), 0u) << raised;
}

}  // namespace
}  // namespace engine::test
