// The per-drawable tests: mask and detail levels, layer distances, spheres
// against planes, the shadow-caster tests and the receivers' shadow range.

#include <gtest/gtest.h>

#include "render/culling/CullingScenes.h"
#include "render/culling/CullingTests.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Small scenes put one per-drawable test at a time on the edge between keeping and culling. The
// boxes come from boxAt, whose extents are half sizes, so a box 1 unit wide on either side still
// passes a plane its centre has crossed by less than 1. The distance and plane tests borrow a
// CullingScene frustum, while the shadow tests share CasterFixture, whose render state, caster
// parameters and node point at one another, so a change to one member is seen by the next call.
// The filter functions work in place on an index array, and the tests read the survivors from its
// front.
AABB boxAt(float x, float y, float z, float extent = 1.0f) { return AABB{{x, y, z}, {extent, extent, extent}}; }

TEST(CullingMaskAndLod, TheLayerDrawableRemovalAndLevelByteDecide) {
    RendererDrawInfo drawInfo(kRendererKindRigidMesh);
    // The group index selects the byte and the node's level mask is tested against it: group 2
    // shows 0x5, so 0x4 shares a bit and 0x2 does not. Group 7 lies past the three bytes and has
    // to pass without a read.
    const uint8_t levels[3] = {0, 0x2, 0x5};
    DetailLevelDataSet set{levels, nullptr, 3};
    DetailLevelData data{&set, 1};
    CullingParameters p;
    // Bit 3 alone is set. Layer 35 is 3 modulo 32, so a shift that wrapped around would wrongly
    // find this bit.
    p.cullingMask = 1u << 3;
    p.detailLevels = &data;
    struct Case {
        const char* name;
        int32_t layer;
        bool drawable;
        uint8_t flags;
        uint16_t group;
        uint32_t levelMask;
        bool passes;
    };
    const Case cases[] = {
        {"in the mask, no group", 3, true, 0, 0, 0, true},
        {"outside the mask", 4, true, 0, 0, 0, false},
        {"a layer past 31", 35, true, 0, 0, 0, false},
        {"an empty slot", 3, false, 0, 0, 0, false},
        {"removal pending", 3, true, kRegistryEntryRemovalPending, 0, 0, false},
        {"the dirty bit alone", 3, true, kRegistryEntryDirty, 0, 0, true},
        {"a group whose shown levels share a bit", 3, true, 0, 2, 0x4, true},
        {"a group whose shown levels share none", 3, true, 0, 2, 0x2, false},
        {"a group without data passes", 3, true, 0, 7, 0x1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryEntry node;
        node.layer = c.layer;
        node.drawInfo = c.drawable ? &drawInfo : nullptr;
        node.flags = c.flags;
        node.lodGroupIndex = c.group;
        node.lodMask = c.levelMask;
        EXPECT_EQ(nodePassesMaskAndLod(p, node), c.passes);
    }
}

TEST(CullingLayerDistance, EachModeTestsItsOwnWay) {
    CullingScene scene;
    scene.setFrustum();
    CullingParameters& p = scene.parameters;
    // This has to follow setFrustum, which puts the viewer at y = 2; the radial cases count their
    // distances from the origin.
    p.viewerPosition = Vector3(0.0f, 0.0f, 0.0f);
    p.layerCullDistances[1] = 50.0f;
    p.layerCullDistances[2] = 0.0f;
    // The far plane's normal points back at the camera (+z): a distance 50 plane keeps z >= -50.
    struct Case {
        const char* name;
        int32_t mode;
        int32_t layer;
        AABB box;
        bool passes;
    };
    // Worked for distance 50: the plane sum at z = -50.5 is -50.5 + 50 + 1 = 0.5, so the box
    // stays, while -60 gives -9. The radial test compares squared centre distances and ignores the
    // extent: (0, 30, -40) gives 900 + 1600 = 2500, equal to 50 squared and kept, but -50.5 gives
    // 2550.25 and is culled.
    const Case cases[] = {
        {"planes: in front of the layer plane", kLayerDistancePlanes, 1, boxAt(0, 0, -40), true},
        {"planes: straddling it", kLayerDistancePlanes, 1, boxAt(0, 0, -50.5f), true},
        {"planes: wholly beyond it", kLayerDistancePlanes, 1, boxAt(0, 0, -60), false},
        {"radial: inside", kLayerDistanceRadial, 1, boxAt(0, 0, -40), true},
        {"radial: the centre exactly at the distance", kLayerDistanceRadial, 1, boxAt(0, 30, -40), true},
        {"radial: the centre beyond, the box reaching in", kLayerDistanceRadial, 1, boxAt(0, 0, -50.5f), false},
        {"radial: a distance of 0 never culls", kLayerDistanceRadial, 2, boxAt(0, 0, -5000), true},
        {"no mode passes", kLayerDistanceNone, 1, boxAt(0, 0, -5000), true},
        {"another mode passes", 7, 1, boxAt(0, 0, -5000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.layerDistanceMode = c.mode;
        EXPECT_EQ(passesLayerDistance(p, c.layer, c.box), c.passes);
    }
}

TEST(CullingLayerDistance, FilteringKeepsTheSurvivorsInOrder) {
    CullingParameters p;
    p.layerDistanceMode = kLayerDistanceRadial;
    p.layerCullDistances[0] = 10.0f;
    RegistryEntry nodes[4];
    const AABB bounds[4] = {boxAt(0, 0, 5), boxAt(0, 0, 50), boxAt(3, 0, 0), boxAt(0, 0, 11)};
    // The indices run backwards so that a filter returning registry order would fail. Index 3 has
    // its centre at 11 and goes although its box reaches 10, index 2 stays, index 1 at 50 goes and
    // index 0 stays, which leaves 2, 0.
    int32_t indices[4] = {3, 2, 1, 0};
    IndexList list{indices, 4};
    filterByLayerDistance(p, nodes, bounds, list);
    ASSERT_EQ(list.count, 2);
    // The survivors are moved to the front of the caller's own array; entries past the new count
    // mean nothing.
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[1], 0);
}

TEST(CullingPlanes, SpheresSetOrClearTheirBit) {
    CullingScene scene;
    scene.setFrustum();
    // The camera sits at (0, 2, 0) looking down -z, so z = -20 is in view and z = 20 is behind it.
    const Sphere spheres[3] = {{{0, 2, -20}, 1}, {{0, 2, 20}, 1}, {{0, 2, 20}, 1}};
    uint8_t flags[3] = {0x1, 0x3, 0x3};
    // The range is half open: this call handles spheres 0 and 1. If it also took sphere 2, the
    // clear flag would turn that sphere's 0x3 into 0x1. Bit 0x1 belongs to another test and has to
    // survive both calls.
    markSpheresAgainstPlanes(scene.parameters, spheres, 0, 2, flags, 0x2, true);
    markSpheresAgainstPlanes(scene.parameters, spheres, 2, 3, flags, 0x2, false);
    EXPECT_EQ(flags[0], 0x3) << "inside: set";
    EXPECT_EQ(flags[1], 0x1) << "outside with the clear flag: cleared";
    EXPECT_EQ(flags[2], 0x3) << "outside without it: unchanged";
}

TEST(CullingPlanes, MoreThanTenPlanesAreCutAndReported) {
    Plane planes[12];
    for (Plane& plane : planes) plane = Plane{{0, 0, 1}, 100};
    // For a box at the origin this plane sums to 0 - 1000 + 1, which is negative, while the others
    // give 0 + 100 + 1. The final check therefore passes only if the last plane was really cut
    // off.
    planes[11] = Plane{{0, 0, 1}, -1000};  // would cull everything
    CullingParameters p;
    // The capture has to exist before the planes are set, or the report would go by unseen.
    ReportCapture capture;
    p.setCullingPlanes(planes, 12);
    EXPECT_EQ(p.planeCount, kCullingMaxPlanes);
    EXPECT_TRUE(capture.contains("more planes"));
    EXPECT_TRUE(boxPassesPlanes(p, boxAt(0, 0, 0)));
}

// A render state with its second plane set's far plane at z = -30 (shadow
// distance 30 along -z from the origin) and radial or plane layer distances.
struct CasterFixture : ::testing::Test {
    // The node is in layer 1, which the caster mask 0x3 includes, and has a layer distance of 20,
    // shorter than the shadow distance. Each test starts from a caster that passes and then spoils
    // one condition.
    CasterFixture() {
        state.shadowPlanes[kCullingFarPlane] = Plane{{0, 0, 1}, 30};
        state.shadowBaseDistance = 0.0f;
        state.layerFarDistances[1] = 20.0f;
        caster.renderState = &state;
        caster.layerMask = 0x3;
        node.drawInfo = &drawInfo;
        node.layer = 1;
    }
    CameraRenderState state;
    CasterCullParameters caster;
    RendererDrawInfo drawInfo{kRendererKindRigidMesh};
    RegistryEntry node;
};

TEST_F(CasterFixture, CastersNeedShadowsTheMaskAndTheLayerDistance) {
    // The far box is still within the shadow distance (-25 + 30 + 1 = 6) but fails the layer plane
    // (-25 + 20 + 1 = -4), so the layer distance alone rejects it.
    const AABB near = boxAt(0, 0, -10), far = boxAt(0, 0, -25);
    EXPECT_TRUE(casterPassesLayerDistance(node, caster, near));
    EXPECT_FALSE(casterPassesLayerDistance(node, caster, far)) << "beyond the layer's plane at 20";
    state.layerFarDistancesRadial = 1;
    EXPECT_FALSE(casterPassesLayerDistance(node, caster, far)) << "beyond the radial distance";
    EXPECT_TRUE(casterPassesLayerDistance(node, caster, boxAt(0, 20, 0))) << "exactly at the distance";
    state.layerFarDistances[1] = 0.0f;
    EXPECT_TRUE(casterPassesLayerDistance(node, caster, far)) << "a distance of 0 never culls";

    // The layer distance stays 0 from here on, so it cannot cause the rejections below. A lightmap
    // index by itself does not exclude a caster; skipLightmapped has to be set too, and index -1
    // counts as no lightmap.
    drawInfo.setLightmapIndex(4, 0);
    EXPECT_TRUE(casterPassesLayerDistance(node, caster, near));
    caster.skipLightmapped = 1;
    EXPECT_FALSE(casterPassesLayerDistance(node, caster, near)) << "lightmapped nodes are skipped";
    drawInfo.setLightmapIndex(-1, 0);
    EXPECT_TRUE(casterPassesLayerDistance(node, caster, near));

    caster.layerMask = 0x1;
    EXPECT_FALSE(casterPassesLayerDistance(node, caster, near)) << "outside the caster mask";
    caster.layerMask = 0x3;
    // The mask is restored first, so the cleared casting mode is the one reason left to reject the
    // node.
    drawInfo.renderData.renderFlags &= ~kRenderFlagShadowCasterMask;
    EXPECT_FALSE(casterPassesLayerDistance(node, caster, near)) << "casting mode 0";
}

TEST_F(CasterFixture, PointCastersMustTouchTheLightSphere) {
    RegistryEntry nodes[3] = {node, node, node};
    const AABB bounds[3] = {boxAt(0, 0, -5), boxAt(8, 0, -5), boxAt(2, 0, -5)};
    // The sphere reaches x = 3 at this depth. Box 1 spans x from 7 to 9 and misses it, while box 2
    // spans 1 to 3 and touches.
    caster.lightSphere = Sphere{{0, 0, -5}, 3.0f};
    int32_t indices[3] = {0, 1, 2};
    IndexList list{indices, 3};
    EXPECT_EQ(filterCastersInSphere(list, nodes, bounds, caster), 2);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 2);
}

TEST_F(CasterFixture, SpotCastersNeedTheirWorldBoxAndTheirPlacedLocalBoxInTheLightFrustum) {
    // A light at the origin looking down -z, 90 degrees, from 0.5 to 20.
    caster.worldToLight.setIdentity();
    caster.spotProjection.setPerspective(90.0f, 1.0f, 0.5f, 20.0f);
    // The planes are derived from the projection, so this has to come after setPerspective. With
    // an identity worldToLight, light space and world space are the same and one set of numbers
    // serves both boxes.
    extractFrustumPlanes(caster.spotProjection, caster.lightPlanes);
    struct Case {
        const char* name;
        Vector3 placed;  // where localToWorld puts the local unit box
        AABB world;      // the registry's box
        bool kept;
    };
    // The two boxes disagree on purpose in the last two cases: a filter that checked just one of
    // them would keep a caster it should drop.
    const Case cases[] = {
        {"both inside", {0, 0, -10}, boxAt(0, 0, -10), true},
        {"the world box outside", {0, 0, -10}, boxAt(0, 0, 10), false},
        {"the placed local box outside", {0, 0, 10}, boxAt(0, 0, -10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawInfo.renderData.localToWorld.setTranslate(c.placed);
        drawInfo.renderData.localBounds = boxAt(0, 0, 0);
        int32_t indices[1] = {0};
        IndexList list{indices, 1};
        filterCastersInLightFrustum(list, &node, &c.world, caster);
        EXPECT_EQ(list.count, c.kept ? 1 : 0);
    }
}

TEST_F(CasterFixture, ReceiversUseTheShadowSphereWhenValidElseTheFarPlane) {
    // The far plane keeps z >= -30: the sum is -29 + 30 + 1 = 2 here and -40 + 30 + 1 = -9 in the
    // next check.
    EXPECT_TRUE(isBoxInShadowRange(state, boxAt(0, 0, -29)));
    EXPECT_FALSE(isBoxInShadowRange(state, boxAt(0, 0, -40)));
    state.shadowSphereValid = 1;
    state.shadowSphereCenter = Vector3(0, 0, -10);
    state.shadowSphereRadius = 5.0f;
    // The radius and its square are separate fields and have to be set together. The sphere spans
    // z from -15 to -5, so the box at -15.5, which starts at -14.5, overlaps it.
    state.shadowSphereRadiusSquared = 25.0f;
    EXPECT_TRUE(isBoxInShadowRange(state, boxAt(0, 0, -12)));
    EXPECT_TRUE(isBoxInShadowRange(state, boxAt(0, 0, -15.5f))) << "the box reaches into the sphere";
    EXPECT_FALSE(isBoxInShadowRange(state, boxAt(0, 0, -29))) << "inside the plane, outside the sphere";
}

}  // namespace
}  // namespace engine::test
