// The reflection probes of the deferred shading path: their drawing order,
// their placement against the near and far planes, their blend values and
// volumes, and the device states of a probe draw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/materials/MaterialAsset.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredReflections.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/DeferredTestSupport.h"

namespace engine::test {

using Lines = std::vector<std::string>;

namespace {

// Builds a cube-shaped box centred on the z axis. The members not set here, such as the position
// and box projection, keep their defaults.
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
    // The list holds pointers because two of the probes have equal values; only their addresses
    // show whether the sort kept their order.
    DynamicArray<const DeferredReflectionProbe*> probes(kMemDefault);
    // "small" goes in ahead of "big", so the sort has to swap them, and ahead of its twin, so it
    // must not swap those.
    for (const DeferredReflectionProbe* p : {&important, &small, &big, &smallTwin, &tiny})
        probes.push_back(p);
    probes.push_back(nullptr);  // importance 1, the default box (larger than tiny's)
    sortReflectionProbes(probes);
    const std::vector<const DeferredReflectionProbe*> order(probes.begin(), probes.end());
    // Importance 0 comes first, with half extents 8, 2 and 2, then importance 1 with the null
    // entry before the 0.1 box, then importance 5.
    EXPECT_EQ(order, (std::vector<const DeferredReflectionProbe*>{&big, &small, &smallTwin, nullptr, &tiny,
                                                                   &important}));
}

TEST(DeferredReflectionsTest, PlacementAgainstTheNearAndFarPlanes) {
    // In these cases a probe is marked only if it crosses neither plane, and full screen only if
    // it crosses both.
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
        // The third case shows how reach is measured. Along z alone, 4 + 1.5 from depth 8 stops at
        // 2.5, short of the near plane at 1. The distance to the box's corner fits: 4 * sqrt(3) is
        // about 6.9, just under the 7 between centre and plane, and the blend distance carries it
        // past.
        const ProbePlacement p = classifyReflectionProbe(probeOf(0, c.halfExtent, c.z, c.blend), Vector3(0, 0, 0),
                                                         Vector3(0, 0, 1), 1.0f, 100.0f);
        EXPECT_EQ(p.crossesNear, c.crossesNear);
        EXPECT_EQ(p.crossesFar, c.crossesFar);
        EXPECT_EQ(p.fullScreen, c.fullScreen);
        EXPECT_EQ(p.marked, c.marked);
    }
}

TEST(DeferredReflectionsTest, ASmallBlendDistanceUsesTheFixedValueWhileTheVolumeStillGrowsByIt) {
    // The values lie at zero, below the epsilon and well above it, so both sides of the choice are
    // covered.
    for (float blend : {0.0f, kProbeBlendEpsilon * 0.5f, 0.5f}) {
        SCOPED_TRACE(blend);
        const DeferredReflectionProbe probe = probeOf(0, 2.0f, 10.0f, blend);
        float vector[4];
        probeBlendVector(probe, vector);
        // The fourth component carries the blend distance. At or below the epsilon it is replaced
        // by the fixed minimum.
        EXPECT_EQ(vector[3], blend > kProbeBlendEpsilon ? blend : kMinimumProbeBlend);
        const Matrix4x4 m = probeVolumeMatrix(probe);
        // The x scale is the full width with the blend on both sides: a half extent of 2 and a
        // blend of 0.5 give 5. The unreplaced blend is used here, so a blend of 0 gives exactly 4.
        EXPECT_FLOAT_EQ(m.m[0], 2.0f * (2.0f + blend));
        EXPECT_FLOAT_EQ(m.m[14], 10.0f);
    }
    // Equal ids mean that the default texture is the black one; the next line shows that a
    // differing id is drawn.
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
    // A marked probe tests bit 0x10 along with 0x80, since the marking pass has written that bit
    // for its box. The other two test 0x80 alone and set their own cull and depth states instead.
    const Case cases[] = {
        {"marked", {false, false, false, true}, {"stencil read 0x90 write 0x10 cmp 3 ops 1/1/1 ref 0x90"}},
        {"holding the camera", {true, false, false, false}, {"cull 1", "depth 5", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80"}},
        {"crossing only the far plane", {false, true, false, false},
         {"cull 2", "depth 4", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80"}},
    };
    StateLogDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device is shared by the cases, so its log is emptied to hold the states of one
        // placement only.
        device.log.clear();
        applyReflectionProbeStates(device, c.placement);
        EXPECT_EQ(device.log, c.log);
    }
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// The whole reflection pass on a recording device: the default reflection,
// then the probes in order, each with its passes, states and box draw.
std::vector<DeferredReflectionProbe>& sourceProbes() {
    // Kept static because the source's callbacks are plain functions that ignore their user
    // pointer; the tests reach them through this list.
    static std::vector<DeferredReflectionProbe> probes;
    return probes;
}
TextureId& sourceDefault() {
    static TextureId id = 0;
    return id;
}

// Replaces the process-wide draw services and probe source with logging functions, so a test sets
// the probes, runs the pass and compares the recorded lines.
class DeferredReflectionPassTest : public DeferredPathFixture {
protected:
    void SetUp() override {
        DeferredPathFixture::SetUp();
        startWith(recorder);
        context = createCameraRenderContext(camera, nullptr, camera->renderPathData);
        pass = new DeferredShadingPass(kMemFrame);
        pass->cameraContext = context;
        // The services are reached through a shared reference, so the previous value is kept for
        // TearDown. Otherwise later tests in the same process would call this fixture's functions.
        savedServices = deferredLightServices();
        deferredLightServices() = DeferredLightServices{&logPass, &logBox, nullptr};
        savedSource = deferredReflectionSource();
        deferredReflectionSource() = DeferredReflectionSource{&collect, &defaultOf, nullptr};
        // The statics outlive a test, so the probes and default texture of the previous one are
        // reset here.
        sourceProbes().clear();
        // An id other than 0, which stands for the black cube map in these tests, so the default
        // reflection is drawn unless a test changes it.
        sourceDefault() = 77;
    }
    void TearDown() override {
        deferredLightServices() = savedServices;
        deferredReflectionSource() = savedSource;
        // Released with the memory label it was created with, and before the base fixture is torn
        // down.
        pass->release(kMemFrame);
        DeferredPathFixture::TearDown();
    }
    // The marking pass is told apart from a probe's own pass by its material. The returned channel
    // array is static because the pointer outlives the call.
    static const uint32_t* logPass(void*, MaterialAsset* material, int32_t index, ShaderPassContext&) {
        static const uint32_t kChannels[1] = {0u};
        logLine(std::string(material == getSecondaryDefaultMaterial() ? "marking pass " : "probe pass ") +
                std::to_string(index));
        return kChannels;
    }
    // The x scale identifies the probe in the log: it is twice the half extent plus blend, so the
    // box of half extent 3 logs as 6.
    static void logBox(void*, const uint32_t*, int32_t mesh, const Matrix4x4& matrix) {
        char text[64];
        std::snprintf(text, sizeof(text), "%s x-scale %.3g", mesh == kReflectionMeshBox ? "box" : "?", matrix.m[0]);
        logLine(text);
    }
    static void collect(void*, DynamicArray<DeferredReflectionProbe>& out) {
        for (const DeferredReflectionProbe& probe : sourceProbes()) out.push_back(probe);
    }
    static void defaultOf(void*, TextureId* texture, float decode[4]) {
        *texture = sourceDefault();
        decode[0] = 1.0f;
    }
    DeferredDrawLogDevice recorder;
    CameraRenderContext* context = nullptr;
    DeferredShadingPass* pass = nullptr;
    DeferredLightServices savedServices;
    DeferredReflectionSource savedSource;
};

TEST_F(DeferredReflectionPassTest, TheDefaultThenEachProbeInOrderWithItsPlacementStates) {
    // The camera looks down +z from the origin, near 0.3 and far 1000.
    sourceProbes() = {probeOf(2, 1.0f, 10.0f),     // important, in front: marked
                      probeOf(0, 3.0f, 0.0f),      // holds the camera: front faces culled
                      probeOf(0, 5000.0f, 0.0f)};  // holds the whole depth range: full screen
    RenderTargetTexture* reflections = nullptr;
    renderDeferredReflections(*pass, nullptr, &reflections);
    ASSERT_NE(reflections, nullptr);
    // The target handed back must also be the one registered with the camera's path data, where
    // later passes can look it up.
    EXPECT_EQ(camera->renderPathData->getBuiltinTarget(kBuiltinTargetReflections), reflections);
    // The important probe was given first but draws last. The two probes of importance 0 follow
    // box size, 5000 before 3. The same stencil-off line opens and closes the list, so the pass
    // leaves no stencil test behind.
    const Lines expected = {
        "stencil off read 0xFF write 0xFF cmp 8 ops 0/0/0 ref 0x0",
        // The default reflection over the screen.
        "probe pass 0", "depth 8", "quad begin 2",
        // The full-screen probe (larger box, equal importance) first: no marking, no box.
        "probe pass 0", "quad begin 2",
        // The probe around the camera.
        "probe pass 0", "cull 1", "depth 5", "stencil on read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80",
        "box x-scale 6",
        // The important probe last, marked first (no layer bits: the marking always passes).
        "marking pass 0", "colour mask 0", "cull 0", "depth 4",
        "stencil on read 0xFF write 0x10 cmp 8 ops 0/0/5 ref 0x80", "box x-scale 2", "colour mask 15",
        "probe pass 0", "stencil on read 0x90 write 0x10 cmp 3 ops 1/1/1 ref 0x90", "box x-scale 2",
        "stencil off read 0xFF write 0xFF cmp 8 ops 0/0/0 ref 0x0"};
    EXPECT_EQ(deferredDrawLines(), expected);
}

TEST_F(DeferredReflectionPassTest, TheBlackFallbackIsNotDrawnButTheProbesStillAre) {
    sourceDefault() = 0;  // the built-in black cube map
    // A probe around the camera draws one box and no quad, so the quad count below speaks for the
    // default reflection alone. A marked probe would have logged two boxes.
    sourceProbes() = {probeOf(0, 3.0f, 0.0f)};
    RenderTargetTexture* reflections = nullptr;
    renderDeferredReflections(*pass, nullptr, &reflections);
    EXPECT_EQ(linesStartingWith("quad begin").size(), 0u) << "no default reflection";
    EXPECT_EQ(linesStartingWith("box").size(), 1u);
}

}  // namespace
}  // namespace engine::test
