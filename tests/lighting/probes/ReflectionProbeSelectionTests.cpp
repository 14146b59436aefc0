/*
 * Checks reflection-probe selection at three levels: the overlap and weight arithmetic, the
 * finished blend record, and the path from live objects to a selection. The first fixture fills
 * ProbeTables by hand and calls selectCaptureProbes, comparing with worked values and with the
 * sorting reference. The second builds entities, probes and a probe manager, then asks how an
 * anchor transform changes the selection box or forces a probe, what scripts receive, and what a
 * render node is given. Probes are told apart by texture ids in the first fixture and by pointers
 * in the second.
 */
#include "lighting/probes/ReflectionProbeSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RenderNode.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/probes/ProbeVolumeTestHelpers.h"
#include "lighting/probes/ReflectionProbeSelectionReference.h"

namespace engine::test {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

class ReflectionProbeSelectionTest : public ::testing::Test {
protected:
    // Gives the default record a texture id of 99 and decode 1, unlike the probes of addProbe with
    // their 1 + slot and decode 2, so a test can tell which source filled an entry. The infinite
    // extents likewise match no probe's box.
    void SetUp() override {
        ProbeBlendData& fallback = tables.defaultBlendData;
        fallback.clear();
        for (ProbeBlendEntry& entry : fallback.entries) {
            for (float& e : entry.boxExtents) e = kInfinity;
            entry.textureId = 99;
            entry.decode[0] = 1.0f;
        }
    }

    // Appends to both tables together, since a slot indexes the two in parallel. The extents are
    // half sizes, and the returned slot is the texture id less one.
    int32_t addProbe(Vector3 centre, Vector3 extents, int32_t importance, bool boxProjection = false) {
        ProbeCubeBounds bounds{{centre.x, centre.y, centre.z}, {extents.x, extents.y, extents.z}};
        const int32_t slot = tables.cubeBounds.size();
        ProbeCubeParams params{};
        params.textureId = 1 + slot;
        params.decode[0] = 2.0f;
        params.position[0] = centre.x;
        params.boxProjection = boxProjection ? 1.0f : 0.0f;
        params.importance = importance;
        tables.cubeBounds.push_back(bounds);
        tables.cubeParams.push_back(params);
        return slot;
    }

    ProbeBlendData select(const AABB& box, int32_t mode, int32_t forcedSlot = -1, int32_t forcedImportance = -1) {
        ProbeBlendData out;
        // The record is compared byte for byte, so it starts from the same cleared state as the
        // reference record.
        out.clear();
        selectCaptureProbes(tables, box, forcedSlot, forcedImportance, mode, out);
        return out;
    }

    // Stricter than comparing floats: 0.0 and -0.0 have different bytes and would count as a
    // mismatch.
    static bool sameRecord(const ProbeBlendData& a, const ProbeBlendData& b) {
        return std::memcmp(&a, &b, sizeof(ProbeBlendData)) == 0;
    }

    ProbeTables tables;
};

TEST_F(ReflectionProbeSelectionTest, OverlapVolumeAndBlendWeight) {
    const AABB unit{Vector3::zero(), Vector3(1, 1, 1)};
    // The boxes share x from 0 to 1 and the full 2 units of y and z: 1 * 2 * 2 = 4.
    EXPECT_FLOAT_EQ(probeOverlapVolume(unit, AABB{Vector3(1, 0, 0), Vector3(1, 1, 1)}), 4.0f);
    EXPECT_EQ(probeOverlapVolume(unit, AABB{Vector3(2, 0, 0), Vector3(1, 1, 1)}), kProbeOverlapEpsilon)
        << "touching boxes meet";
    // With a gap of 0.5 in x the result is a plain -1, not a measure of the distance.
    EXPECT_EQ(probeOverlapVolume(unit, AABB{Vector3(2.5f, 0, 0), Vector3(1, 1, 1)}), -1.0f);

    const AABB renderer{Vector3::zero(), Vector3(1, 1, 1)};  // volume 8
    const AABB big{Vector3::zero(), Vector3(5, 5, 5)};
    const AABB small{Vector3(0.5f, 0, 0), Vector3(0.5f, 0.5f, 0.5f)};
    const AABB other{Vector3(1, 0, 0), Vector3(1, 1, 1)};
    // The wanted factors are the first probe's share, and the renderer's volume is 8. A less
    // important second leaves the first its own part, 4 / 8 = 0.5; a more important one takes its
    // part away, 1 - 6 / 8 = 0.25. Nested peers work the same way: 1 / 8 = 0.125 for the inner box
    // first, 1 - 1 / 8 = 0.875 for the outer. Overlapping peers split 4 to 4. Alone, the pair mode
    // gives 1, and fading to the default gives 4 / 8, held to 1 when the overlap is 20.
    struct Row {
        const char* what;
        AABB box0;
        float overlap0;
        int32_t importance0;
        AABB box1;
        float overlap1;
        int32_t importance1;
        int32_t mode;
        float want;
    } rows[] = {
        {"second less important", other, 4, 2, big, 8, 1, probeBlendPair, 0.5f},
        {"second more important", other, 4, 1, big, 6, 2, probeBlendPair, 0.25f},
        {"first inside second", small, 1, 1, big, 8, 1, probeBlendPair, 0.125f},
        {"second inside first", big, 8, 1, small, 1, 1, probeBlendPair, 0.875f},
        {"overlapping peers", other, 4, 1, AABB{Vector3(-1, 0, 0), Vector3(1, 1, 1)}, 4, 1, probeBlendPair, 0.5f},
        {"alone in pair mode", other, 4, 1, AABB{}, 0, -1, probeBlendPair, 1.0f},
        {"alone, fading to the default", other, 4, 1, AABB{}, 0, -1, probeBlendWithDefault, 0.5f},
        {"alone, more than the renderer", big, 20, 1, AABB{}, 0, -1, probeBlendWithDefault, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FLOAT_EQ(probeBlendWeight(renderer, row.box0, row.overlap0, row.importance0, row.box1, row.overlap1,
                                         row.importance1, row.mode),
                        row.want);
    }
}

TEST_F(ReflectionProbeSelectionTest, TheRecordForTheCasesThatMatter) {
    const AABB renderer{Vector3::zero(), Vector3(1, 1, 1)};
    // No tables, then no overlapping probe: the default record.
    EXPECT_TRUE(sameRecord(select(renderer, probeBlendPair), tables.defaultBlendData));
    // Slot 0 lies far outside the renderer, so its importance of 5 must not bring it in. The
    // forced selection at the end of this test uses the same slot.
    addProbe(Vector3(10, 0, 0), Vector3(1, 1, 1), 5);
    EXPECT_TRUE(sameRecord(select(renderer, probeBlendPair), tables.defaultBlendData));

    // One probe holding the renderer half: pair mode gives 1 and the default as the second entry.
    const int32_t half = addProbe(Vector3(1.5f, 3, 0), Vector3(1.5f, 5, 5), 1);
    ProbeBlendData pair = select(renderer, probeBlendPair);
    EXPECT_EQ(pair.entries[0].textureId, 1 + half);
    EXPECT_EQ(pair.entries[0].decode[0], 2.0f);
    EXPECT_EQ(pair.entries[0].boxCentre[0], 1.5f);
    EXPECT_EQ(std::memcmp(&pair.entries[1], &tables.defaultBlendData.entries[1], sizeof(ProbeBlendEntry)), 0);
    EXPECT_EQ(pair.blendFactor, 1.0f);
    // The probe spans x from 0 to 3 and so shares 1 * 2 * 2 = 4 of the renderer's 8 units.
    EXPECT_FLOAT_EQ(select(renderer, probeBlendWithDefault).blendFactor, 0.5f);

    // Equal importance, overlaps within the epsilon: the nearer centre goes
    // first, though its overlap is a little smaller.
    const int32_t near = addProbe(Vector3(-1.5f, 0, 0), Vector3(1.5f, 5, 5), 1);
    // Moving the box by 0.001 makes the shared widths 0.999 and 1.001, so the overlaps are 3.996
    // for the nearer probe and 4.004 for the other. A comparison by overlap alone would give the
    // opposite order.
    ProbeBlendData tie = select(AABB{Vector3(0.001f, 0, 0), Vector3(1, 1, 1)}, probeBlendPair);
    EXPECT_EQ(tie.entries[0].textureId, 1 + near);
    EXPECT_EQ(tie.entries[1].textureId, 1 + half);
    // Higher importance wins whatever the overlap.
    const int32_t important = addProbe(Vector3(0, 0.9f, 0), Vector3(0.1f, 0.1f, 0.1f), 3, true);
    // The mode that uses just the first probe still fills the second entry, which the box check
    // below relies on.
    ProbeBlendData ranked = select(renderer, probeBlendFirstOnly);
    EXPECT_EQ(ranked.entries[0].textureId, 1 + important);
    EXPECT_EQ(ranked.blendFactor, 1.0f);
    // A box-projected entry grows to hold the renderer; the other keeps its box.
    EXPECT_FLOAT_EQ(ranked.entries[0].boxCentre[1], 0.0f);
    // In x the probe's -0.1 to 0.1 joins the renderer's -1 to 1, and in y its 0.8 to 1.0 does, so
    // both extents become 1 and the centre moves from 0.9 to 0.
    EXPECT_FLOAT_EQ(ranked.entries[0].boxExtents[0], 1.0f);
    EXPECT_FLOAT_EQ(ranked.entries[0].boxExtents[1], 1.0f);
    // Both remaining candidates have a y extent of 5, so this holds whichever of them comes
    // second.
    EXPECT_EQ(ranked.entries[1].boxExtents[1], 5.0f);

    // The anchor's probe alone, factor 1, whatever the others.
    ProbeBlendData forced = select(renderer, probeBlendPair, 0, 5);
    EXPECT_EQ(forced.entries[0].textureId, 1);
    EXPECT_EQ(forced.blendFactor, 1.0f);
    EXPECT_EQ(std::memcmp(&forced.entries[1], &tables.defaultBlendData.entries[1], sizeof(ProbeBlendEntry)), 0);
    // The tables hold four probes here, so slot 17 is out of range. The result is the default
    // record, not a normal selection among the probes that do overlap.
    EXPECT_TRUE(sameRecord(select(renderer, probeBlendPair, 17, 0), tables.defaultBlendData))
        << "a slot past the tables is none";
}

TEST_F(ReflectionProbeSelectionTest, AgreesWithSortingEveryCandidateOnRandomBoxes) {
    // The fixed seed gives the same tables and boxes on every run with one standard library, so
    // the box number in a failure message can be used to find the case again.
    std::mt19937 random(78);
    fillRandomProbeTables(tables, random, 64);
    int32_t checked = 0, ambiguous = 0;
    std::vector<ProbeCandidate> scratch;
    for (int32_t i = 0; i < 3000; ++i) {
        const AABB box = randomRendererBox(random);
        // On such a box the engine and the reference may both be right and still differ, so it is
        // counted and left out.
        if (hasAmbiguousOrder(tables, box)) {
            ++ambiguous;
            continue;
        }
        for (int32_t mode : {probeBlendPair, probeBlendWithDefault, probeBlendFirstOnly}) {
            ProbeBlendData want;
            want.clear();
            selectBySorting(tables, box, mode, want, scratch);
            const ProbeBlendData got = select(box, mode);
            if (!sameRecord(got, want)) {
                ADD_FAILURE() << "box " << i << " mode " << mode << ": " << got.entries[0].textureId << "/"
                              << got.entries[1].textureId << " " << got.blendFactor << " want "
                              << want.entries[0].textureId << "/" << want.entries[1].textureId << " "
                              << want.blendFactor;
                // Stops at the first mismatch, because one broken rule would otherwise report
                // thousands of boxes.
                return;
            }
        }
        ++checked;
    }
    // Guards against a test that passes by skipping: more than two thirds of the 3000 boxes must
    // really have been compared.
    EXPECT_GT(checked, 2000) << ambiguous << " ambiguous";
}

// Stands in for an extension that supplies an anchor's box itself. It answers for the entity named
// "extension" and returns false for others without touching the output, so one test can see both
// the override and the fallback.
struct AnchorExtension final : RenderExtensionInterface {
    void onRendererIndicesShifted(int32_t, int32_t, int32_t, int32_t) override {}
    void onAddedRenderersShifted(LoadIntegrationQueue*, int32_t, int32_t) override {}
    bool probeAnchorBox(const void* entity, float centre[3], float extents[3]) override {
        if (std::strcmp(static_cast<const GameEntity*>(entity)->getName(), "extension") != 0) return false;
        for (int32_t i = 0; i < 3; ++i) {
            centre[i] = -1.0f;
            extents[i] = 9.0f;
        }
        return true;
    }
};

class ProbeAnchorTest : public ProbeVolumeFixture {
protected:
    void SetUp() override {
        ProbeVolumeFixture::SetUp();
        createCubemapCaptureProbeManager();
    }
    void TearDown() override {
        // The installed extension is a local of the test body and is already destroyed here, so
        // the pointer must be cleared before more engine code runs.
        setRenderExtensionInterface(nullptr);
        // The loop ends because disabling a probe takes it out of the registered list; it takes
        // the first entry each time instead of iterating over a list that shrinks. It has to
        // finish before the manager goes, and the manager goes before the base fixture destroys
        // the objects.
        CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
        while (!manager->registeredProbes().empty()) manager->registeredProbes()[0]->setEnabled(0);
        destroyCubemapCaptureProbeManager();
        ProbeVolumeFixture::TearDown();
    }
    // A running cube probe with a box around its transform.
    CubemapCaptureProbe* addProbe(TransformComponent* transform, Vector3 size, int16_t importance) {
        // Box, importance and entity are in place before finishSetup, so the probe starts with its
        // final values. The size is the full edge length: 3 around x = 1.5 covers 0 to 3.
        auto* probe = make<CubemapCaptureProbe>(*CubemapCaptureProbe::staticDescriptor());
        probe->resetToDefaults();
        probe->setBox(size, Vector3::zero());
        probe->setImportance(importance);
        transform->getEntity()->addComponentRaw(probe);
        probe->finishSetup(0);
        return probe;
    }
    struct Result {
        CubemapCaptureProbe* probe;
        AABB box;
        int32_t slot, importance;
    };
    Result resolve(TransformComponent* anchor) {
        // The result starts zeroed, so the -1 values that the tests expect for slot and importance
        // must come from resolveProbeAnchor itself.
        Result r{};
        r.probe = resolveProbeAnchor(anchor, renderer, r.box, r.slot, r.importance);
        return r;
    }
    // Each axis has its own centre, and z its own extent, so a test can tell whether a value came
    // from the renderer or the anchor.
    const AABB renderer{Vector3(1, 2, 3), Vector3(0.5f, 0.5f, 2)};
};

TEST_F(ProbeAnchorTest, TheAnchorGivesTheSelectionBoxOrForcesItsProbe) {
    TransformComponent* plain = node("plain");
    TransformComponent* probe = node("probe");
    TransformComponent* extension = node("extension");
    TransformComponent* loose = node("loose");
    // "loose" is left out on purpose: it has no hierarchy, and its case below expects the
    // renderer's box to stay as it is.
    for (TransformComponent* t : {plain, probe, extension}) build(t);
    plain->setLocalPosition(Vector3(7, 8, 9));
    probe->setLocalPosition(Vector3(-4, 0, 0));

    Result none = resolve(nullptr);
    EXPECT_EQ(none.probe, nullptr);
    EXPECT_EQ(none.slot, -1);
    EXPECT_EQ(none.importance, -1);
    EXPECT_EQ(none.box.center.z, 3.0f);
    EXPECT_EQ(resolve(loose).box.center.x, 1.0f) << "outside a hierarchy an anchor has no position";

    Result moved = resolve(plain);
    EXPECT_EQ(moved.probe, nullptr);
    // The anchor's position replaces the centre and the renderer's extents stay, so the selection
    // box is the renderer's box moved.
    EXPECT_EQ(moved.box.center.x, 7.0f);
    EXPECT_EQ(moved.box.center.z, 9.0f);
    EXPECT_EQ(moved.box.extent.z, 2.0f);

    CubemapCaptureProbe* cube = addProbe(probe, Vector3(2, 2, 2), 7);
    // Three things must hold before an anchor forces its probe: a probe on the entity, a table
    // slot that is not -1, and the cube type. The next steps break the slot and then the type, and
    // the last one satisfies them all.
    cube->setTableSlot(-1);
    EXPECT_EQ(resolve(probe).probe, nullptr) << "a probe without a table slot forces nothing";
    EXPECT_EQ(resolve(probe).box.center.x, -4.0f) << "and the anchor is a plain one";
    cube->setType(probeTypeCard);
    cube->setTableSlot(2);
    EXPECT_EQ(resolve(probe).probe, nullptr) << "a card probe forces nothing";
    cube->setType(probeTypeCube);
    Result forced = resolve(probe);
    EXPECT_EQ(forced.probe, cube);
    EXPECT_EQ(forced.slot, 2);
    EXPECT_EQ(forced.importance, 7);
    EXPECT_EQ(forced.box.center.x, 1.0f) << "the renderer's own box";

    AnchorExtension service;
    // Without the extension the anchor is a plain one at the origin, which gives the value to
    // compare with once the service is installed.
    EXPECT_EQ(resolve(extension).box.center.x, 0.0f);
    setRenderExtensionInterface(&service);
    Result extended = resolve(extension);
    EXPECT_EQ(extended.box.center.x, -1.0f);
    // The extension replaces the extents as well as the centre, unlike a plain anchor.
    EXPECT_EQ(extended.box.extent.y, 9.0f);
    EXPECT_EQ(resolve(plain).box.center.x, 7.0f);
}

TEST_F(ProbeAnchorTest, ScriptsGetTheProbesWithTheirWeights) {
    TransformComponent* a = node("a");
    TransformComponent* b = node("b");
    TransformComponent* far = node("far");
    for (TransformComponent* t : {a, b, far}) build(t);
    a->setLocalPosition(Vector3(1.5f, 0, 0));
    b->setLocalPosition(Vector3(-1.5f, 0, 0));
    far->setLocalPosition(Vector3(50, 0, 0));
    CubemapCaptureProbe* pa = addProbe(a, Vector3(3, 10, 10), 1);  // holds the renderer's right half
    CubemapCaptureProbe* pb = addProbe(b, Vector3(3, 10, 10), 2);  // the left half, more important
    // The highest importance of the three, but its box from 49.5 to 50.5 misses the renderer, so
    // it must not show up in any list.
    addProbe(far, Vector3(1, 1, 1), 9);
    const AABB renderer{Vector3::zero(), Vector3(1, 1, 1)};
    DynamicArray<ProbeWeight> out(kMemDefault);
    // A leftover entry shows the two behaviours apart: the off mode keeps it, and the pair mode
    // replaces it instead of appending.
    out.push_back(ProbeWeight{nullptr, 5.0f});
    collectProbesForRenderer(nullptr, renderer, probeBlendOff, out);
    EXPECT_EQ(out.size(), 1) << "mode 0 leaves the list";
    collectProbesForRenderer(nullptr, renderer, probeBlendPair, out);
    ASSERT_EQ(out.size(), 2);
    // Importance 2 puts this probe before the other, although both cover 4 of the renderer's 8
    // units. Its weight is 4 / 8, and the second gets the remaining 1 - 0.5.
    EXPECT_EQ(out[0].probe, pb);
    EXPECT_FLOAT_EQ(out[0].weight, 0.5f);  // a less important second: overlap0 / volume
    EXPECT_EQ(out[1].probe, pa);
    EXPECT_FLOAT_EQ(out[1].weight, 0.5f);
    collectProbesForRenderer(nullptr, renderer, probeBlendFirstOnly, out);
    EXPECT_EQ(out[0].weight, 1.0f);
    // The second probe stays in the list with weight 0, so a script must read the weights and not
    // just the presence of a probe.
    EXPECT_EQ(out[1].weight, 0.0f);
    // The anchor can force its probe only when the probe has a table slot, so one is given by hand
    // before the call.
    pb->setTableSlot(0);
    collectProbesForRenderer(b, renderer, probeBlendPair, out);
    ASSERT_EQ(out.size(), 1) << "the anchor's probe alone";
    EXPECT_EQ(out[0].probe, pb);
    EXPECT_EQ(out[0].weight, 1.0f);
}

TEST_F(ProbeAnchorTest, RenderNodesTakeTheirVolumeAndAnchorFromTheLighting) {
    TransformComponent* root = node("volume");
    TransformComponent* anchor = node("plain");
    build(root);
    build(anchor);
    anchor->setLocalPosition(Vector3(5, 0, 0));
    RigidMeshRenderer* renderer = addRenderer(root, AABB{Vector3::zero(), Vector3(1, 1, 1)});
    ProbeLightingVolume* volume = addVolume(root);
    volume->finishSetup(0);
    // The test sets the index by hand, and probeVolumeIndexForNode is expected to return this same
    // number once the volumes are enabled.
    volume->setListIndex(0);
    RenderNode node;
    node.drawInfo = renderer;
    node.renderData = renderer->renderData;
    EXPECT_EQ(probeVolumeIndexForNode(node), -1) << "volumes are not sampled this frame";
    volumes().setEnabled(true);
    EXPECT_EQ(probeVolumeIndexForNode(node), 0);
    // The old bits are cleared first, because addRenderer set mode 2 and adding 1 to it with an OR
    // would make 3.
    node.renderData.renderFlags &= ~kRenderFlagLightProbeMask;
    node.renderData.renderFlags |= 1u << kRenderFlagLightProbeShift;
    EXPECT_EQ(probeVolumeIndexForNode(node), -1) << "light-probe mode 1";

    renderer->probeAnchor.instanceId = anchor->getInstanceId();
    // Copying the renderer's data again brings back mode 2, since the change above was made to the
    // node's copy alone.
    node.renderData = renderer->renderData;
    fillNodeProbeData(*renderer, node);
    EXPECT_EQ(node.probeSelectionBox.center.x, 5.0f);
    // The anchor carries no probe, so it moves the selection box to x = 5 but forces no slot.
    EXPECT_EQ(node.probeAnchorSlot, -1);
    EXPECT_EQ(node.probeVolumeIndex, 0);
}

}  // namespace
}  // namespace engine::test
