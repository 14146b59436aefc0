// The registry's static part rebuilt from real visibility data: two scenes
// that share one data asset, renderers registered in any order, a scene that
// is not loaded yet, and gates of both scenes.

#include <gtest/gtest.h>

#include "OcclusionTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The scene ids appear both in the asset's records and in the scenes' settings; that match is what
// assigns table ranges to scenes.
constexpr uint32_t kSceneA = 0xA;
constexpr uint32_t kSceneB = 0xB;

// Works through one layout: slot 0 names table index 3, scene B's range starts at 2, so the slot
// belongs to its second renderer, b1. In the same way slots 1, 2 and 3 lead to a0, b0 and a1, and
// slot 4 leads to no renderer. Gate 0 is gateB and gate 1 is gateA.
class RegistryStaticPart : public OcclusionFixture {
protected:
    // Renderer table: scene A's two renderers (0, 1), then scene B's (2, 3).
    // Static slots name table indices 3, 0, 2, 1 and 7 (outside the table).
    // Gate entries index the combined table: 4 + 1 (scene B's gate), 4 + 0 (scene A's).
    void SetUp() override {
        OcclusionFixture::SetUp();
        OcclusionDataDescription data;
        data.staticTable = {3, 0, 2, 1, 7};
        data.gateTable = {5, 4};
        asset = makeAsset(data, {record(kSceneA, 0, 2, 0, 1), record(kSceneB, 2, 2, 1, 1)});
        ASSERT_NE(asset->dataHandle, 0u);
        // The registration order differs from the slot order and the dynamic drawable comes first,
        // so a rebuild has to move entries and cannot pass by leaving them alone.
        dynamic = addDrawable();
        a0 = addDrawable();
        b1 = addDrawable();
        a1 = addDrawable();
        b0 = addDrawable();
        gateA = makeGate(false);
        gateB = makeGate(true);
        sceneA = makeScene(asset, kSceneA, {idOf(a0), idOf(a1)}, {gateA->getInstanceId()});
        sceneB = makeScene(asset, kSceneB, {idOf(b0), idOf(b1)}, {gateB->getInstanceId()});
        getSceneList()->setActiveScene(sceneA);
    }

    // After any move, each drawable must know the position it really has. Empty static slots have
    // no drawable to ask and are skipped. The cast holds because these tests register only
    // drawables made by addDrawable.
    void expectIndicesKnown() {
        for (int32_t i = 0; i < registry().rendererCount(); ++i) {
            auto* drawable = static_cast<OwnedDrawInfo*>(registry().entry(i).drawInfo);
            if (drawable == nullptr) continue;
            EXPECT_EQ(drawable->registryIndex, i) << "entry " << i;
        }
    }

    VisibilityDataAsset* asset = nullptr;
    OwnedDrawInfo *dynamic = nullptr, *a0 = nullptr, *a1 = nullptr, *b0 = nullptr, *b1 = nullptr;
    VisibilityGate *gateA = nullptr, *gateB = nullptr;
    SceneEntry *sceneA = nullptr, *sceneB = nullptr;
};

TEST_F(RegistryStaticPart, EntryIHoldsSlotIAndTheDynamicEntriesFollow) {
    EXPECT_TRUE(registry().isRebuildPending()) << "settings set up asked for it";
    registry().rebuildIfRequested();
    EXPECT_FALSE(registry().isRebuildPending());
    // The count is the length of the static table, including the slot that finds no renderer.
    ASSERT_EQ(registry().getStaticCount(), 5);
    EXPECT_EQ(registry().entry(0).drawInfo, b1);
    EXPECT_EQ(registry().entry(1).drawInfo, a0);
    EXPECT_EQ(registry().entry(2).drawInfo, b0);
    EXPECT_EQ(registry().entry(3).drawInfo, a1);
    EXPECT_EQ(registry().entry(4).drawInfo, nullptr) << "a table index outside the id table still gets its entry";
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(registry().entry(i).staticSlot, i);
    ASSERT_EQ(registry().getDynamicCount(), 1);
    // The dynamic nodes start right behind the static part, so node 0 here is entry 5.
    EXPECT_EQ(registry().getDynamicNodes()[0].drawInfo, dynamic);
    EXPECT_EQ(registry().getDynamicNodes()[0].staticSlot, -1);
    expectIndicesKnown();
}

TEST_F(RegistryStaticPart, GateBitsFollowTheGatesOfBothScenes) {
    registry().rebuildFromOcclusionData();
    ASSERT_NE(registry().gateRuntime(), nullptr);
    EXPECT_EQ(gateB->gateIndex, 0);
    EXPECT_EQ(gateA->gateIndex, 1);
    // Only the two lowest bits belong to gates, and the mask leaves out the rest, which stay set.
    // Bit 0 set and bit 1 clear gives 1.
    EXPECT_EQ(registry().gateRuntime()[0] & 3u, 1u) << "gate 0 (scene B's) open, gate 1 (scene A's) closed";
    gateA->setOpen(true);
    EXPECT_EQ(registry().gateRuntime()[0] & 3u, 3u);
    gateB->setOpen(false);
    EXPECT_EQ(registry().gateRuntime()[0] & 3u, 2u);
    // A gate that leaves the scene counts as open.
    gateB->getEntity()->setActiveFlag(false);
    gateB->deactivate(0);
    // Gate 0 was closed last, yet its bit is set again once it is deactivated: 2 becomes 3.
    EXPECT_EQ(registry().gateRuntime()[0] & 3u, 3u);
    EXPECT_FALSE(gateB->isLinked());
}

TEST_F(RegistryStaticPart, AnUnloadedSceneLeavesEmptySlotsThatALaterLoadAndRebuildFill) {
    sceneB->setState(kSceneNotLoaded);
    registry().rebuildFromOcclusionData();
    ASSERT_EQ(registry().getStaticCount(), 5);
    EXPECT_EQ(registry().entry(0).drawInfo, nullptr);
    EXPECT_EQ(registry().entry(1).drawInfo, a0);
    EXPECT_EQ(registry().entry(2).drawInfo, nullptr);
    EXPECT_EQ(registry().entry(3).drawInfo, a1);
    // The three are the dynamic drawable, b0 and b1. Their slots 0 and 2 stay reserved, so a0 and
    // a1 keep the slots the data gives them.
    EXPECT_EQ(registry().getDynamicCount(), 3) << "scene B's renderers stay dynamic";
    EXPECT_EQ(gateB->gateIndex, -1);
    EXPECT_EQ(gateA->gateIndex, 1);
    expectIndicesKnown();

    sceneB->setState(kSceneLoaded);
    registry().requestRebuild();
    EXPECT_EQ(registry().getStaticCount(), 0) << "a request clears the static part at once";
    // With the static part cleared, the empty slots are gone as well, and each remaining entry
    // holds a drawable.
    for (int32_t i = 0; i < registry().rendererCount(); ++i) EXPECT_NE(registry().entry(i).drawInfo, nullptr);
    registry().rebuildIfRequested();
    EXPECT_EQ(registry().entry(0).drawInfo, b1);
    EXPECT_EQ(registry().entry(2).drawInfo, b0);
    // Five static entries, one of them empty, plus the dynamic one.
    EXPECT_EQ(registry().rendererCount(), 6);
    expectIndicesKnown();
}

TEST_F(RegistryStaticPart, RemovingAStaticEntryLeavesItsSlotEmpty) {
    registry().rebuildFromOcclusionData();
    // The entry is marked dirty first, so the removal also has to take it off the dirty list and
    // clear its flag.
    registry().markEntryDirty(1);
    EXPECT_EQ(registry().remove(1), a0);
    // The count stays at 6 because static positions are fixed by the data: closing the gap would
    // shift the later entries away from their slots.
    EXPECT_EQ(registry().rendererCount(), 6);
    EXPECT_EQ(registry().entry(1).drawInfo, nullptr);
    EXPECT_EQ(registry().visibilityState(1), 0);
    EXPECT_EQ(registry().entry(1).flags & kRegistryEntryDirty, 0);
    EXPECT_TRUE(registry().dirtyList().empty());
    EXPECT_EQ(registry().entry(5).drawInfo, dynamic) << "nothing moved";
    // Removing the dynamic entry still moves nothing into the static part.
    EXPECT_EQ(registry().remove(5), dynamic);
    EXPECT_EQ(registry().rendererCount(), 5);
    EXPECT_EQ(registry().getDynamicCount(), 0);
}

TEST_F(RegistryStaticPart, WithoutDataEverythingIsDynamic) {
    // Scene B still names the asset, but scene A is the active one, and clearing its reference is
    // enough to leave the registry without data.
    settingsOf(sceneA)->visibilityData.instanceId = 0;
    registry().rebuildFromOcclusionData();
    EXPECT_EQ(registry().getStaticCount(), 0);
    EXPECT_EQ(registry().occlusionHandle(), 0u);
    EXPECT_EQ(registry().gateRuntime(), nullptr);
    EXPECT_EQ(registry().rendererCount(), 5);
    // Gates then reach no service call and change nothing.
    ReportCapture capture;
    // With no gate bits present the call returns quietly and reports no error, unlike an index out
    // of range when there are bits.
    registry().setGateState(0, false);
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(RegistryStaticPart, AGateIndexAtTheGateCountIsReportedAndChangesNothing) {
    registry().rebuildFromOcclusionData();
    const uint32_t before = registry().gateRuntime()[0];
    ReportCapture capture;
    // Gates 0 and 1 exist, so 2 is the first index out of range. Bit 2 is one of the unused bits
    // that stay set, so a stray write would change the compared word.
    registry().setGateState(2, false);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(registry().gateRuntime()[0], before);
}

TEST_F(RegistryStaticPart, DestroyedSettingsAskForARebuildThatEmptiesTheStaticPart) {
    registry().rebuildFromOcclusionData();
    ASSERT_EQ(registry().getStaticCount(), 5);
    // Scene B is not the active scene, yet losing its settings is enough to request a rebuild, and
    // the static part is emptied before that rebuild runs.
    destroyObjectIgnoringFiles(settingsOf(sceneB));
    EXPECT_TRUE(registry().isRebuildPending());
    EXPECT_EQ(registry().getStaticCount(), 0);
    // The five drawables remain. The sixth entry was the empty slot 4.
    EXPECT_EQ(registry().rendererCount(), 5) << "the empty entries went";
    expectIndicesKnown();
}

TEST_F(RegistryStaticPart, ARendererTheDataNamesTwiceKeepsItsFirstSlotAndTheOtherStaysEmpty) {
    OcclusionDataDescription twice;
    // Table index 1 is a1 and index 0 is a0. Slots 0 and 1 both ask for a1; slot 0 gets it,
    // because a drawable can have only one registry position.
    twice.staticTable = {1, 1, 0};
    VisibilityDataAsset* other = makeAsset(twice, {record(kSceneA, 0, 2, 0, 0)});
    settingsOf(sceneA)->visibilityData.instanceId = other->getInstanceId();
    sceneB->setState(kSceneNotLoaded);
    registry().rebuildFromOcclusionData();
    ASSERT_EQ(registry().getStaticCount(), 3);
    EXPECT_EQ(registry().entry(0).drawInfo, a1);
    EXPECT_EQ(registry().entry(1).drawInfo, nullptr);
    EXPECT_EQ(registry().entry(2).drawInfo, a0);
    // Three static slots, one of them empty, plus the dynamic drawable, b0 and b1, which stay
    // dynamic while scene B is not loaded.
    EXPECT_EQ(registry().rendererCount(), 3 + 3);
    expectIndicesKnown();
}

}  // namespace
}  // namespace engine::test
