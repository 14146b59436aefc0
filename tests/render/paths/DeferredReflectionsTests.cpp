// The reflection probes of the deferred shading path: their drawing order,
// their placement against the near and far planes, their blend values and
// volumes, and the device states of a probe draw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredReflections.h"
#include "render/paths/DeferredTestSupport.h"

namespace engine::test {
namespace {

DeferredReflectionProbe probeOf(int16_t importance, float halfExtent, float z = 10.0f, float blend = 0.0f) {
    DeferredReflectionProbe probe;
    probe.importance = importance;
    probe.halfExtents = Vector3(halfExtent, halfExtent, halfExtent);
    probe.boxCenter = Vector3(0.0f, 0.0f, z);
    probe.blendDistance = blend;
    return probe;
}

TEST(DeferredReflectionsTest, ProbesDrawByLowerImportanceThenLargerBoxAndEqualOnesKeepTheirOrder) {
    const DeferredReflectionProbe important = probeOf(5, 1.0f);
    const DeferredReflectionProbe big = probeOf(0, 8.0f);
    const DeferredReflectionProbe small = probeOf(0, 2.0f);
    const DeferredReflectionProbe smallTwin = probeOf(0, 2.0f);
    const DeferredReflectionProbe tiny = probeOf(1, 0.1f);
    DynamicArray<const DeferredReflectionProbe*> probes(kMemDefault);
    for (const DeferredReflectionProbe* p : {&important, &small, &big, &smallTwin, &tiny})
        probes.push_back(p);
    probes.push_back(nullptr);  // importance 1, the default box (larger than tiny's)
    sortReflectionProbes(probes);
    const std::vector<const DeferredReflectionProbe*> order(probes.begin(), probes.end());
    EXPECT_EQ(order, (std::vector<const DeferredReflectionProbe*>{&big, &small, &smallTwin, nullptr, &tiny,
                                                                   &important}));
}

TEST(DeferredReflectionsTest, PlacementAgainstTheNearAndFarPlanes) {
    struct Case {
        const char* what;
        float z;
        float halfExtent;
        float blend;
        bool crossesNear, crossesFar, fullScreen, marked;
    };
    // Camera at the origin looking down +z, near 1, far 100.
    const Case cases[] = {
        {"in front, inside the range", 20, 2, 0, false, false, false, true},
        {"holding the camera", 0, 5, 0, true, false, false, false},
        {"reaching the camera only by its blend distance", 8, 4, 1.5f, true, false, false, false},
        {"crossing only the far plane", 98, 5, 0, false, true, false, false},
        {"holding the whole depth range", 50, 100, 0, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbePlacement p = classifyReflectionProbe(probeOf(0, c.halfExtent, c.z, c.blend), Vector3(0, 0, 0),
                                                         Vector3(0, 0, 1), 1.0f, 100.0f);
        EXPECT_EQ(p.crossesNear, c.crossesNear);
        EXPECT_EQ(p.crossesFar, c.crossesFar);
        EXPECT_EQ(p.fullScreen, c.fullScreen);
        EXPECT_EQ(p.marked, c.marked);
    }
}

TEST(DeferredReflectionsTest, ASmallBlendDistanceUsesTheFixedValueWhileTheVolumeStillGrowsByIt) {
    for (float blend : {0.0f, kProbeBlendEpsilon * 0.5f, 0.5f}) {
        SCOPED_TRACE(blend);
        const DeferredReflectionProbe probe = probeOf(0, 2.0f, 10.0f, blend);
        float vector[4];
        probeBlendVector(probe, vector);
        EXPECT_EQ(vector[3], blend > kProbeBlendEpsilon ? blend : kMinimumProbeBlend);
        const Matrix4x4 m = probeVolumeMatrix(probe);
        EXPECT_FLOAT_EQ(m.m[0], 2.0f * (2.0f + blend));
        EXPECT_FLOAT_EQ(m.m[14], 10.0f);
    }
    EXPECT_FALSE(drawsDefaultReflection(7, 7)) << "the black fallback is not drawn";
    EXPECT_TRUE(drawsDefaultReflection(8, 7));
    EXPECT_FALSE(compositesReflections(1));
    EXPECT_TRUE(compositesReflections(2));
}

TEST(DeferredReflectionsTest, ProbeDrawStatesFollowThePlacement) {
    struct Case {
        const char* what;
        ProbePlacement placement;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"marked", {false, false, false, true}, {"stencil read 0x90 write 0x10 cmp 3 ops 1/1/1 ref 0x90"}},
        {"holding the camera", {true, false, false, false}, {"cull 1", "depth 5", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80"}},
        {"crossing only the far plane", {false, true, false, false},
         {"cull 2", "depth 4", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80"}},
    };
    StateLogDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.log.clear();
        applyReflectionProbeStates(device, c.placement);
        EXPECT_EQ(device.log, c.log);
    }
}

}  // namespace
}  // namespace engine::test
