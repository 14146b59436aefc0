// The deferred reflections' probe source over the reflection-probe manager:
// the records come from the frame's tables in the registered order, card
// probes and probes newer than the tables stay out, a missing texture binds
// none, and the default source reads the installed manager.
#include <gtest/gtest.h>

#include "gfx/textures/BuiltinTextures.h"
#include "lighting/probes/ProbeCaptureTestHelpers.h"
#include "render/paths/DeferredReflections.h"

namespace engine::test {
namespace {

// Each test registers probes, runs a frame to build the manager's tables and then collects;
// without the frame a new probe does not appear in the list.
class DeferredReflectionSourceTest : public ProbeFixture {
protected:
    // Setup is finished at once, so this suits probes left at their defaults. A test that sets a
    // box, type or texture calls makeProbe and finishes setup after its changes.
    CubemapCaptureProbe* cubeProbe(const char* name, Vector3 position) {
        CubemapCaptureProbe* probe = makeProbe(name, position);
        probe->finishSetup(0);
        return probe;
    }
    // A fresh array per call keeps the counts of successive calls from adding up.
    DynamicArray<DeferredReflectionProbe> collect() {
        DynamicArray<DeferredReflectionProbe> out(kMemDefault);
        collectManagerReflectionProbes(*manager, out);
        return out;
    }
};

TEST_F(DeferredReflectionSourceTest, RecordsFollowTheTablesInRegisteredOrder) {
    CubemapCaptureProbe* boxed = makeProbe("boxed", {1, 2, 3});
    // A size of (2, 4, 6) gives half extents of 1, 2 and 3. The offset lifts the box centre from y
    // 2 to y 3 and leaves the probe's position at 2.
    boxed->setBox(Vector3(2, 4, 6), Vector3(0, 1, 0));
    boxed->setBoxProjection(true);
    boxed->setImportance(3);
    boxed->setBlendDistance(0.5f);
    boxed->setIntensity(2.0f);
    CubemapTexture* cube = make<CubemapTexture>(*CubemapTexture::staticDescriptor());
    boxed->setBakedTexture(cube);
    boxed->finishSetup(0);
    // Registered between the two cube probes, so skipping it must leave no gap: "plain" has to
    // land at index 1.
    CubemapCaptureProbe* card = makeProbe("card", {0, 5, 0});
    card->setType(probeTypeCard);
    card->finishSetup(0);
    CubemapCaptureProbe* plain = cubeProbe("plain", {-4, 0, 0});
    runFrame();

    const DynamicArray<DeferredReflectionProbe> probes = collect();
    ASSERT_EQ(probes.size(), 2) << "the card probe has no cube map to draw";
    const DeferredReflectionProbe& a = probes[0];
    EXPECT_EQ(a.importance, 3);
    EXPECT_EQ(a.boxCenter.y, 3.0f) << "the position plus the box offset";
    EXPECT_EQ(a.halfExtents.x, 1.0f);
    EXPECT_EQ(a.halfExtents.z, 3.0f);
    EXPECT_EQ(a.position.y, 2.0f) << "the position without the offset";
    EXPECT_TRUE(a.boxProjection);
    EXPECT_EQ(a.blendDistance, 0.5f);
    EXPECT_EQ(a.texture, cube->getTextureId());
    float decode[4];
    // Compared with what the probe itself reports, so the test does not depend on how the values
    // are encoded.
    boxed->getDecodeValues(decode);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a.decode[i], decode[i]) << i;

    const DeferredReflectionProbe& b = probes[1];
    EXPECT_EQ(b.boxCenter.x, -4.0f);
    EXPECT_FALSE(b.boxProjection);
    EXPECT_EQ(b.blendDistance, plain->blendDistance());
    EXPECT_EQ(b.texture, 0) << "no texture loaded: none bound, not the tables' black stand-in";
    // The tables do hold the black cube map for this probe, so the 0 above has to come from the
    // collecting step.
    EXPECT_EQ(manager->tables().cubeParams[plain->tableSlot()].textureId, getBuiltinBlackCubemapId());
}

TEST_F(DeferredReflectionSourceTest, TheListFollowsRegistrationOnlyOnceTheTablesAreRebuilt) {
    CubemapCaptureProbe* first = cubeProbe("first", {1, 0, 0});
    EXPECT_EQ(collect().size(), 0) << "registered after the tables were built";
    runFrame();
    ASSERT_EQ(collect().size(), 1);

    CubemapCaptureProbe* second = cubeProbe("second", {2, 0, 0});
    // The second probe is registered but waits for the next frame, while the first is still
    // listed.
    EXPECT_EQ(collect().size(), 1);
    runFrame();
    ASSERT_EQ(collect().size(), 2);

    // A stopped probe leaves at once (its slot is dropped); the rest keep theirs.
    first->setEnabled(0);
    // Collected before another frame runs, to show that leaving, unlike joining, needs no rebuild.
    DynamicArray<DeferredReflectionProbe> probes = collect();
    ASSERT_EQ(probes.size(), 1);
    runFrame();
    probes = collect();
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes[0].boxCenter.x, 2.0f);
    (void)second;
}

TEST_F(DeferredReflectionSourceTest, TheDefaultSourceReadsTheInstalledManager) {
    const DeferredReflectionSource& source = deferredReflectionSource();
    ASSERT_NE(source.collectProbes, nullptr);
    DynamicArray<DeferredReflectionProbe> probes(kMemDefault);
    // From here until it is fetched again, the fixture's manager pointer names a destroyed object.
    destroyCubemapCaptureProbeManager();
    source.collectProbes(source.user, probes);
    EXPECT_EQ(probes.size(), 0) << "no manager, no probes";
    createCubemapCaptureProbeManager();
    manager = getCubemapCaptureProbeManager();

    cubeProbe("one", {0, 0, 7});
    runFrame();
    // The array was still empty after the first call, so the single record comes from this one.
    source.collectProbes(source.user, probes);
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes[0].boxCenter.z, 7.0f);
}

}  // namespace
}  // namespace engine::test
