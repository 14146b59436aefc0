/*
 * Checks how a ShadowMapJob is set up, how its casters are gathered and how its matrices come out.
 * A test that builds its own job configures it for the light, sets the device conventions if they
 * matter, adds casters and then computes the matrices. The results are mostly judged by sending
 * world points through the matrices and seeing where they land. The preparation tests instead go
 * through prepareShadowMapJob with hand-made culling lists, and must release each job they are
 * given.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/GpuCaps.h"
#include "render/culling/CullingResults.h"
#include "math/Quaternion.h"
#include "shadows/ShadowJobFixtures.h"
#include "shadows/ShadowMatrices.h"

namespace engine {
namespace {

using test::CameraFixture;
using test::CasterDrawInfo;
using test::sunPointingDown;

// Quality with a shadow distance of 100 units. A projection of 0 selects the close fit and 1 the
// stable fit. Only the four-cascade splits are set here; jobs with two cascades use the default
// split.
ShadowQualityValues quality(int32_t cascades, int32_t projection) {
    ShadowQualityValues values;
    values.cascadeCount = cascades;
    values.projection = projection;
    values.shadowDistance = 100.0f;
    values.fourCascadeSplits[0] = 0.1f;
    values.fourCascadeSplits[1] = 0.25f;
    values.fourCascadeSplits[2] = 0.5f;
    values.nearPlaneOffset = 0.0f;
    return values;
}

// Given as centre and extent: it covers x -30 to 30, y 0 to 2 and z -50 to 10. It lives at
// namespace scope because caster records keep only its address.
const AABB kCasterBox{{0, 1, -20}, {30, 1, 30}};

// A sun job with one caster that is ready for computeShadowMatrices. The job is given the address
// of the receivers, so the object must stay in place while the job is used.
struct SunJob {
    CornerBox receivers{{-100, -1, -150}, {100, 5, 50}};
    CameraFixture camera;
    ShadowMapJob job;

    SunJob(const CameraFixture& fixture, int32_t cascades, int32_t projection, int32_t size = 2048)
        : camera(fixture), job(sunPointingDown(), &receivers, fixture.state, quality(cascades, projection)) {
        job.configureForLight(camera.projection, camera.cameraToWorld, true);
        // The size is set by hand because these tests do not call chooseTarget; the tile sizes are
        // derived from it.
        job.width = job.height = size;
        // Turns centre and extent into two corners. Tests that replace the casters but not these
        // bounds still fit their cascades to this box.
        job.casterBounds = {kCasterBox.center - kCasterBox.extent, kCasterBox.center + kCasterBox.extent};
        ShadowCasterRecord record;
        record.bounds = &kCasterBox;
        job.casters.push_back(record);
    }
};

// Returns the point before the division by w. The sun's projection is orthographic, so its tests
// read x and y directly, while the spot light tests divide.
Vector4 transform(const Matrix4x4& m, const Vector3& p) { return m.multiplyVector4({p, 1.0f}); }

// The first case meets all the conditions for cascades; each of the others breaks exactly one of
// them and must fall back to a single cascade.
TEST(ShadowJobSetUp, CascadesOnlyForPerspectiveDirectionalLightsOnCapableDevices) {
    struct Case {
        bool orthographic;
        int32_t type;
        bool deviceCascades;
        int32_t expected;
    };
    const Case cases[] = {{false, kShadowLightDirectional, true, 4}, {true, kShadowLightDirectional, true, 1},
                          {false, kShadowLightDirectional, false, 1}, {false, kShadowLightSpot, true, 1}};
    for (const Case& c : cases) {
        CameraFixture camera({0, 2, 0}, 0.0f, c.orthographic);
        ShadowLightParameters light = sunPointingDown();
        light.type = c.type;
        ShadowMapJob job(light, nullptr, camera.state, quality(4, 1));
        job.configureForLight(camera.projection, camera.cameraToWorld, c.deviceCascades);
        EXPECT_EQ(job.cascadeCount, c.expected);
        // The first split is the camera's near clip and the last one in use is the shadow
        // distance, which is the fraction 1.
        EXPECT_EQ(job.splitDistances[0], 0.5f);
        EXPECT_EQ(job.splitDistances[job.cascadeCount], 100.0f);
        EXPECT_EQ(job.splitFractions[job.cascadeCount], 1.0f);
        // Entries past the count are extended, so the stable fit never reads zeros.
        for (int i = job.cascadeCount + 1; i <= kMaxShadowCascades; ++i) {
            EXPECT_FLOAT_EQ(job.splitDistances[i], job.splitDistances[i - 1] * kShadowSplitExtension);
        }
    }
    CameraFixture camera({0, 2, 0}, 0.0f);
    // A far clip of 40 is nearer than the shadow distance of 100, so the job must use 40: nothing
    // beyond it can be seen.
    camera.state.farClip = 40.0f;
    ShadowMapJob job(sunPointingDown(), nullptr, camera.state, quality(4, 1));
    job.configureForLight(camera.projection, camera.cameraToWorld, true);
    EXPECT_EQ(job.shadowDistance, 40.0f);
}

TEST(ShadowJobSetUp, TwoCascadesHalveTheHeight) {
    CameraFixture camera({0, 2, 0}, 0.0f);
    ShadowLightParameters light = sunPointingDown();
    // A resolution set on the light fixes the width, so the expected size does not depend on the
    // view or the video memory.
    light.customResolution = 2048;
    ShadowMapJob job(light, nullptr, camera.state, quality(2, 1));
    job.configureForLight(camera.projection, camera.cameraToWorld, true);
    GpuCaps caps;
    caps.videoMemorySize = 2048.0f;
    caps.maxTextureSize = 8192;
    // Native shadow map support is what makes the job choose the comparison format; the
    // preparation test below turns it off and gets the depth format.
    caps.supportsNativeShadowMaps = true;
    ASSERT_TRUE(job.chooseTarget(caps, 1920, 1080, 1, 1));
    EXPECT_EQ(job.width, 2048);
    EXPECT_EQ(job.height, 1024);
    EXPECT_EQ(job.format, kShadowFormatComparison);
    EXPECT_EQ(job.cube, 0);
}

TEST(ShadowMatrices, NoCastersEndsTheJob) {
    SunJob sun(CameraFixture({0, 2, 0}, 0.0f), 4, 1);
    sun.job.casters.clear();
    // A marker value. It must survive, which shows that the cascade records are left untouched
    // when there are no casters, while the matrices are set to zero.
    sun.job.cascades[2].texelSizeX = 7.0f;
    computeShadowMatrices(sun.job);
    for (const Matrix4x4& matrix : sun.job.cascadeMatrices) EXPECT_TRUE(Matrix4x4::approximatelyEqual(matrix, Matrix4x4().setZero(), 0));
    EXPECT_EQ(sun.job.cascades[2].texelSizeX, 7.0f);
}

// Runs all four combinations of the two fits and the two row directions, because a flip applied to
// the whole map instead of to each tile would swap the upper and lower cascades.
TEST(ShadowMatrices, FourCascadesTileTheMap) {
    // Rows flipped within each tile leave every cascade in its own tile.
    for (int projection : {0, 1}) for (uint8_t flipsRows : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(flipsRows);
        SunJob sun(CameraFixture({0, 2, 0}, 0.0f), 4, projection);
        sun.job.flipsRows = flipsRows;
        computeShadowMatrices(sun.job);
        EXPECT_EQ(sun.job.tileColumns, 2);
        EXPECT_EQ(sun.job.tileRows, 2);
        EXPECT_EQ(sun.job.tileWidth, 1024);
        EXPECT_EQ(sun.job.tileHeight, 1024);
        // The low corner of each tile in map coordinates: cascade n sits in column n % 2 and row n
        // / 2.
        const float low[4][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(sun.job.cascades[n].valid, 1) << n << " kind " << projection;
            // A point on the ground in the middle of the slice lands in the cascade's tile.
            const float middle = 0.5f * (sun.job.cascades[n].sliceNear + sun.job.cascades[n].sliceFar);
            // The camera stands at z 0 and looks along -z, so a distance along the view is the
            // negated z.
            const Vector3 ground{0.0f, 1.0f, -middle};
            const Vector4 inTile = transform(sun.job.cascadeMatrices[n], ground);
            EXPECT_GT(inTile.x, low[n][0]) << n;
            EXPECT_LT(inTile.x, low[n][0] + 0.5f) << n;
            EXPECT_GT(inTile.y, low[n][1]) << n;
            EXPECT_LT(inTile.y, low[n][1] + 0.5f) << n;
            // The tile matrix maps the cascade's own corners onto the tile corners.
            const Matrix4x4 tile = cascadeTileMatrix(n % 2, n / 2, 2, 2);
            const Vector4 a = tile.multiplyVector4({0, 0, 0, 1});
            const Vector4 b = tile.multiplyVector4({1, 1, 0, 1});
            EXPECT_FLOAT_EQ(a.x, low[n][0]);
            EXPECT_FLOAT_EQ(a.y, low[n][1]);
            EXPECT_FLOAT_EQ(b.x, low[n][0] + 0.5f);
            EXPECT_FLOAT_EQ(b.y, low[n][1] + 0.5f);
        }
    }
}

TEST(ShadowMatrices, CastersGetTheCascadesTheyCanShadowInto) {
    SunJob sun(CameraFixture({0, 2, 0}, 0.0f), 4, 1);
    // The records point to these boxes, so they must live as long as the job. One box lies three
    // units in front of the camera, inside the first cascade; the other is 5000 units to the side,
    // out of reach of every cascade.
    static const AABB nearBox{{0, 1, -3}, {0.5f, 0.5f, 0.5f}};
    static const AABB farAway{{5000, 1, -3}, {0.5f, 0.5f, 0.5f}};
    sun.job.casters.clear();
    ShadowCasterRecord record;
    record.bounds = &nearBox;
    sun.job.casters.push_back(record);
    record.bounds = &farAway;
    sun.job.casters.push_back(record);
    computeShadowMatrices(sun.job);
    EXPECT_EQ(sun.job.casters[0].cascadeMask & 1u, 1u);
    EXPECT_EQ(sun.job.casters[1].cascadeMask, 0u);
}

// A long caster list gets its masks in chunks on the job workers: the masks
// of one walk, whatever the number of workers.
TEST(ShadowMatrices, CascadeMasksOfALongListMatchOneWalk) {
    constexpr int32_t kCasters = 6000;
    std::vector<AABB> boxes(kCasters);
    for (int32_t i = 0; i < kCasters; ++i) {
        // Along the view (-z) through every cascade and beyond the shadow
        // distance, some far to the side.
        const float x = float(i % 41) * (i % 5 == 0 ? 40.0f : 1.5f) - 30.0f;
        // z runs from 0 to -154.8, well past the shadow distance of 100. Most x values stay within
        // 30 units of the axis, but every fifth box is spread by 40 per step and reaches x 1570.
        boxes[i] = AABB{{x, 1.0f, -float(i % 173) * 0.9f}, {0.5f, 0.5f + float(i % 3), 0.5f}};
    }
    // Computes the masks of the same boxes with the given number of workers. Zero creates no
    // scheduler, which gives the serial result that the others are compared with.
    const auto masksWith = [&](int32_t workers) {
        if (workers > 0) createJobScheduler(nullptr, "Cascade Mask Test", workers);
        SunJob sun(CameraFixture({0, 2, 0}, 20.0f), 4, 1);
        sun.job.casters.clear();
        for (const AABB& box : boxes) {
            ShadowCasterRecord record;
            record.bounds = &box;
            sun.job.casters.push_back(record);
        }
        computeShadowMatrices(sun.job);
        if (workers > 0) destroyJobScheduler();
        std::vector<uint32_t> masks;
        // The masks are read without waiting on anything, so computeShadowMatrices must have
        // finished its chunks by the time it returns.
        for (const ShadowCasterRecord& record : sun.job.casters) masks.push_back(record.cascadeMask);
        return masks;
    };
    const std::vector<uint32_t> serial = masksWith(0);
    ASSERT_EQ(serial.size(), size_t(kCasters));
    // The list mixes casters of no cascade, of one and of several.
    std::set<uint32_t> kinds(serial.begin(), serial.end());
    // Guards the comparison below: if all masks were equal, a chunk that wrote to the wrong
    // records would go unnoticed.
    EXPECT_GE(kinds.size(), 3u);
    for (int32_t workers : {1, 3, 7}) EXPECT_EQ(masksWith(workers), serial) << workers << " workers";
}

// The arguments are the first sub-mesh, the number of sub-meshes and the material slot. Slot 3 of
// two sub-meshes starting at 4 is held to the last one, 5. With no sub-meshes there is nothing to
// hold it to, and slot 2 stays 2.
TEST(ShadowCasterList, MaterialSlotsBeyondTheSubMeshesDrawTheLastOne) {
    const int32_t threeSlotsTwoSubMeshes[3] = {0, 1, 1};
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(shadowCasterSubMesh(0, 2, slot), threeSlotsTwoSubMeshes[slot]);
    EXPECT_EQ(shadowCasterSubMesh(4, 2, 3), 5);
    EXPECT_EQ(shadowCasterSubMesh(0, 0, 2), 2);
}

TEST(ShadowCasterList, AnEmptyQueueAddsNoCasters) {
    SunJob sun(CameraFixture({0, 2, 0}, 0.0f), 4, 1);
    sun.job.casters.clear();
    // Minimum above maximum means empty bounds. They must come out still inverted, since no caster
    // was there to grow them.
    sun.job.casterBounds = {kLargeVector, -kLargeVector};
    buildShadowCasterList(sun.job);
    EXPECT_EQ(sun.job.casters.size(), 0);
    EXPECT_GT(sun.job.casterBounds.min.x, sun.job.casterBounds.max.x);
}

// A device that draws cascades into large maps.
GpuCaps cascadeCaps() {
    GpuCaps caps;
    caps.videoMemorySize = 4096.0f;
    caps.maxTextureSize = 8192;
    caps.shaderLevel = kCascadeShaderLevel;
    return caps;
}

// Two cascades of the sun for the camera's view of the lists.
ShadowJobRequest sunRequest(const CameraFixture& camera, const RenderInputList* inputs, const VisibleList* visible,
                            const CornerBox* receivers) {
    // The request only points to the camera state, the lists and the receiver bounds, so the
    // caller has to keep them alive while the request is used. The light and the two matrices are
    // held by value.
    ShadowJobRequest request;
    request.camera = &camera.state;
    request.light = sunPointingDown();
    request.quality = quality(2, 1);
    request.inputs = inputs;
    request.visible = visible;
    request.receiverBounds = receivers;
    request.standardProjection = camera.projection;
    request.cameraToWorld = camera.cameraToWorld;
    return request;
}

// Walks through the early exits one at a time: inverted receiver bounds, then proper receivers
// without any lists, then lists that hold nothing.
TEST(ShadowJobPreparation, NoReceiversOrNoCastersGiveNoJob) {
    CameraFixture camera({0, 2, 0}, 0.0f);
    GpuCaps caps;
    ShadowJobRequest request;
    request.camera = &camera.state;
    request.light = sunPointingDown();
    const CornerBox empty{kLargeVector, -kLargeVector};
    request.receiverBounds = &empty;
    EXPECT_EQ(prepareShadowMapJob(request, caps), nullptr);
    const CornerBox receivers{{-1, -1, -1}, {1, 1, 1}};
    request.receiverBounds = &receivers;
    EXPECT_EQ(prepareShadowMapJob(request, caps), nullptr);
    RenderInputList inputs[kCullingListCount];
    VisibleList visible[kCullingListCount];
    request.inputs = inputs;
    request.visible = visible;
    EXPECT_EQ(prepareShadowMapJob(request, caps), nullptr);
}

// With two cascades, the chosen width of 4096 comes with half the height, so each tile is 2048 by
// 2048.
TEST(ShadowJobPreparation, VisibleCastersGiveAScheduledJobOfTheChosenSize) {
    CameraFixture camera({0, 2, 0}, 0.0f);
    camera.state.pixelWidth = 1920.0f;
    camera.state.pixelHeight = 1080.0f;
    GpuCaps caps = cascadeCaps();
    caps.supportsNativeShadowMaps = false;
    CasterDrawInfo drawables[3];
    RegistryEntry entries[3];
    for (int i = 0; i < 3; ++i) entries[i].drawInfo = &drawables[i];
    int32_t indices[3] = {0, 1, 2};
    RenderInputList inputs[kCullingListCount];
    inputs[kCullingDynamicList] = {nullptr, entries, 3};
    // The visible list holds indices into the entries of the input list with the same number, so
    // both are filled at kCullingDynamicList.
    VisibleList visible[kCullingListCount];
    visible[kCullingDynamicList].indices = indices;
    visible[kCullingDynamicList].count = 3;
    visible[kCullingDynamicList].capacity = 3;
    const CornerBox receivers{{-10, -1, -50}, {10, 5, 0}};
    ShadowJobRequest request = sunRequest(camera, inputs, visible, &receivers);
    ShadowMapJob* job = prepareShadowMapJob(request, caps);
    ASSERT_NE(job, nullptr);
    // The job comes back with work still scheduled under its fence. The caster queue and the
    // caster list may be read only after this wait.
    waitForJobAndClear(job->fence);
    EXPECT_EQ(job->casterQueue.nodeCount(), 3);
    EXPECT_EQ(job->cascadeCount, 2);
    EXPECT_EQ(job->width, 4096);
    EXPECT_EQ(job->height, 2048);
    EXPECT_EQ(job->format, kShadowFormatDepth);
    // Nodes without a caster pass give no caster: the matrices stay zero.
    EXPECT_EQ(job->casters.size(), 0);
    EXPECT_EQ(job->cascadeMatrices[0].m[0], 0.0f);
    releaseShadowMapJob(job);

    // No format for a point light on a device without cube targets.
    caps.supportsCubeRenderTextures = false;
    request.light.type = kShadowLightPoint;
    EXPECT_EQ(prepareShadowMapJob(request, caps), nullptr);
    // The index array belongs to the test, so the lists let go of it before they are destroyed.
    for (VisibleList& list : visible) list.indices = nullptr;
}

// A caster fill started ahead over the job's lists hands the job the queue
// its own fill makes, the nodes in the same order, and the slot is emptied;
// a request that ends before the fill leaves the slot as it was.
TEST(ShadowJobPreparation, AFillStartedAheadGivesTheQueueOfTheJobsOwnFill) {
    // Large enough that a fill may be split among the workers, which is where the order of the
    // nodes could go wrong.
    constexpr int32_t kDrawables = 700;
    CameraFixture camera({0, 2, 0}, 0.0f);
    camera.state.pixelWidth = 1920.0f;
    camera.state.pixelHeight = 1080.0f;
    const GpuCaps caps = cascadeCaps();
    std::vector<CasterDrawInfo> drawables(kDrawables);
    std::vector<RegistryEntry> entries(kDrawables);
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < kDrawables; ++i) {
        // The x of the centre is the drawable's own index, so nodeCentres can tell from a node
        // which drawable it came from.
        drawables[i].renderData.worldBounds = AABB{{float(i), 1.0f, -float(i % 11)}, {0.5f, 0.5f, 0.5f}};
        // Every seventh casts no shadow and gets no node.
        if (i % 7 == 3) drawables[i].renderData.renderFlags &= ~(3u << kRenderFlagShadowCasterShift);
        entries[i].drawInfo = &drawables[i];
        // The visible list skips some and runs out of order.
        if (i % 5 != 4) indices.push_back((i * 37) % kDrawables);
    }
    const int32_t visibleCount = static_cast<int32_t>(indices.size());
    int32_t casting = 0;
    // Counts the visible drawables that cast. Of the 560 indices, 80 have the remainder 3 that
    // switches casting off, so 480 nodes are expected.
    for (int32_t index : indices) casting += index % 7 != 3 ? 1 : 0;
    RenderInputList inputs[kCullingListCount];
    inputs[kCullingDynamicList] = {nullptr, entries.data(), kDrawables};
    VisibleList visible[kCullingListCount];
    visible[kCullingDynamicList].indices = indices.data();
    visible[kCullingDynamicList].count = visibleCount;
    visible[kCullingDynamicList].capacity = visibleCount;
    const CornerBox receivers{{-10, -1, -50}, {10, 5, 0}};
    ShadowJobRequest request = sunRequest(camera, inputs, visible, &receivers);
    // Lists the nodes in queue order, so comparing two results checks the order as well as the
    // contents.
    const auto nodeCentres = [](const ShadowMapJob& job) {
        std::vector<float> centres;
        for (int32_t n = 0; n < job.casterQueue.nodeCount(); ++n)
            centres.push_back(job.casterQueue.node(n).renderData.worldBounds.center.x);
        return centres;
    };
    for (int32_t workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(workers);
        if (workers > 0) createJobScheduler(nullptr, "Early Caster Fill Test", workers);
        // Must be reset on each pass, because the pass before left the address of its own fill
        // here; the first job has to make its own queue.
        request.earlyFill = nullptr;
        ShadowMapJob* own = prepareShadowMapJob(request, caps);
        ASSERT_NE(own, nullptr);
        EarlyCasterFill* fill = startEarlyCasterFill(inputs, visible, nullptr);
        ASSERT_NE(fill, nullptr);
        // The request gets the address of the pointer, not its value, so that prepareShadowMapJob
        // can take the fill over and empty the slot. From then on the job's release covers it, and
        // the test must not release it again.
        request.earlyFill = &fill;
        ShadowMapJob* taken = prepareShadowMapJob(request, caps);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(fill, nullptr);
        const std::vector<float> expected = nodeCentres(*own);
        // Compared with the separate count as well, so two queues that are wrong in the same way
        // do not pass.
        EXPECT_EQ(int32_t(expected.size()), casting);
        EXPECT_EQ(nodeCentres(*taken), expected);
        releaseShadowMapJob(own);
        releaseShadowMapJob(taken);

        // No receivers: no job, and the fill stays for its owner to release.
        fill = startEarlyCasterFill(inputs, visible, nullptr);
        const CornerBox none{kLargeVector, -kLargeVector};
        request.receiverBounds = &none;
        EXPECT_EQ(prepareShadowMapJob(request, caps), nullptr);
        EXPECT_NE(fill, nullptr);
        // The job ended before it took the fill, so the test still owns it and has to release it
        // here.
        releaseEarlyCasterFill(fill);
        // The empty bounds go out of scope with this pass, so the request must point to the real
        // receivers again.
        request.receiverBounds = &receivers;
        // Comes last, after the jobs and fills that may have used the workers are released.
        if (workers > 0) destroyJobScheduler();
    }
    for (VisibleList& list : visible) list.indices = nullptr;
}

TEST(ShadowMatrices, TileLayoutByCascadeCount) {
    // Indexed by the cascade count. Only 2 and 4 split the map; 0, 1 and 3 give a single tile.
    const int32_t expected[5][2] = {{1, 1}, {1, 1}, {2, 1}, {1, 1}, {2, 2}};
    for (int count = 0; count <= 4; ++count) {
        int32_t columns = 0, rows = 0;
        cascadeTileLayout(count, columns, rows);
        EXPECT_EQ(columns, expected[count][0]) << count;
        EXPECT_EQ(rows, expected[count][1]) << count;
    }
}

// The stable fit encloses each slice in a sphere, whose radius does not depend on where the camera
// looks. If the texel size changed with the yaw, shadow edges would shimmer as the camera turns.
TEST(ShadowMatrices, TheStableFitKeepsItsTexelSizeWhileTheCameraTurnsInPlace) {
    SunJob first(CameraFixture({3, 2, 1}, 0.0f), 4, 1);
    computeShadowMatrices(first.job);
    for (float yaw : {17.0f, 45.0f, 90.0f, 133.0f, 270.0f}) {
        SunJob turned(CameraFixture({3, 2, 1}, yaw), 4, 1);
        computeShadowMatrices(turned.job);
        for (int n = 0; n < 4; ++n) {
            ASSERT_EQ(turned.job.cascades[n].valid, 1);
            EXPECT_NEAR(turned.job.cascades[n].texelSizeX, first.job.cascades[n].texelSizeX,
                        1e-4f * first.job.cascades[n].texelSizeX)
                << yaw << " cascade " << n;
            EXPECT_NEAR(turned.job.cascades[n].sphereRadius, first.job.cascades[n].sphereRadius, 1e-3f);
        }
    }
}

// The stable fit moves the centre of the map in whole texels, so that the same ground falls on the
// same texels while the camera drifts. The test moves the camera sideways by a tenth of a texel at
// a time.
TEST(ShadowMatrices, SubTexelCameraMovesKeepTheSnappedCentre) {
    SunJob base(CameraFixture({0, 2, 0}, 0.0f), 1, 1);
    computeShadowMatrices(base.job);
    const ShadowCascadeRecord& record = base.job.cascades[0];
    ASSERT_EQ(record.valid, 1);
    const float texel = record.texelSizeX;
    const Vector3 right{1, 0, 0};
    // The light's right axis is the world x axis, so this is the snapped coordinate in the
    // direction in which the camera moves.
    auto snapped = [&](const ShadowCascadeRecord& r) { return dot(r.eye.getPosition(), right); };
    const float start = snapped(record);
    // The centre lies on the texel grid.
    EXPECT_NEAR(std::remainder(start, texel), 0.0f, 1e-3f * texel);
    int changes = 0;
    float previous = start;
    for (int step = 1; step <= 9; ++step) {
        // Each step builds a new job at its full offset from the start, so rounding does not add
        // up over the steps.
        SunJob moved(CameraFixture({0.1f * texel * step, 2, 0}, 0.0f), 1, 1);
        computeShadowMatrices(moved.job);
        const float now = snapped(moved.job.cascades[0]);
        EXPECT_NEAR(std::remainder(now, texel), 0.0f, 1e-3f * texel) << step;
        if (std::fabs(now - previous) > 1e-3f * texel) {
            ++changes;
            // When the centre does move, it has to be by one whole texel.
            EXPECT_NEAR(std::fabs(now - previous), texel, 1e-3f * texel) << step;
        }
        previous = now;
    }
    // 0.9 texel of travel crosses at most one grid line.
    EXPECT_LE(changes, 1);
}

// With no caster bounds there is no depth range to fit. The function reports this by returning
// false and leaves an identity eye matrix in the record.
TEST(ShadowMatrices, EmptyCasterBoundsGiveTheFixedBox) {
    SunJob sun(CameraFixture({0, 2, 0}, 0.0f), 1, 1);
    ShadowCascadeRecord record;
    const CornerBox empty{kLargeVector, -kLargeVector};
    EXPECT_FALSE(computeCascadeShadowMatrix(sun.job, 0, 1024, 1024, empty, record));
    EXPECT_TRUE(record.eye.isIdentity(0.0f));
}

// The points lie two units below the camera's axis. At 5 units out, a 60 degree view reaches about
// 2.9 units down, so even the nearest one is in sight and must be inside the map.
TEST(ShadowMatrices, TheCloseFitHoldsTheReceiversItSees) {
    SunJob sun(CameraFixture({0, 2, 0}, 0.0f), 1, 0);
    computeShadowMatrices(sun.job);
    ASSERT_EQ(sun.job.cascades[0].valid, 1);
    // Ground points in front of the camera inside the receivers project inside the map.
    for (float z : {-5.0f, -20.0f, -60.0f}) {
        const Vector4 p = transform(sun.job.cascadeMatrices[0], {0.0f, 0.0f, z});
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 1.0f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 1.0f);
    }
}

TEST(ShadowMatrices, PointLightFacesLookOutFromTheLight) {
    CameraFixture camera({0, 2, 0}, 0.0f);
    ShadowLightParameters light;
    light.type = kShadowLightPoint;
    light.range = 20.0f;
    light.effectiveRange = 20.0f;
    // Lower than the smallest near plane allowed for a range of 20, so the minimum must be used
    // instead.
    light.shadowNearPlane = 0.01f;
    light.lightToWorld.setTranslate({5, 6, 7});
    CornerBox receivers{{-1, -1, -1}, {1, 1, 1}};
    ShadowMapJob job(light, &receivers, camera.state, quality(1, 0));
    job.configureForLight(camera.projection, camera.cameraToWorld, true);
    // An empty record is enough here, but without any record the job would end before it computed
    // a matrix.
    job.casters.push_back(ShadowCasterRecord{});
    computeShadowMatrices(job);
    // The order of the faces, which the face index of the matrices follows: +x, -x, +y, -y, +z,
    // -z.
    const Vector3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float nearPlane = getMinShadowNearPlane(20.0f);
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(job.faceNegatedPositions[face].x, -5.0f);
        const Vector3 ahead = Vector3{5, 6, 7} + directions[face] * 10.0f;
        // A point straight ahead of the face must land in the middle of it, with a positive w that
        // shows it is in front of the light and not behind it.
        const Vector4 clip = job.faceProjections[face].multiplyVector4({job.faceViews[face].multiplyPoint3(ahead), 1});
        ASSERT_GT(clip.w, 0.0f) << face;
        EXPECT_NEAR(clip.x / clip.w, 0.0f, 1e-4f) << face;
        EXPECT_NEAR(clip.y / clip.w, 0.0f, 1e-4f) << face;
        EXPECT_LT(std::fabs(clip.z / clip.w), 1.0f) << face;
        // Near and far planes: near = max(minimum, the light's), far = range x extension.
        const Vector3 atFar = Vector3{5, 6, 7} + directions[face] * (20.0f * kShadowSplitExtension);
        const Vector4 far = job.faceProjections[face].multiplyVector4({job.faceViews[face].multiplyPoint3(atFar), 1});
        EXPECT_NEAR(far.z / far.w, 1.0f, 1e-3f) << face;
        const Vector3 atNear = Vector3{5, 6, 7} + directions[face] * nearPlane;
        const Vector4 near = job.faceProjections[face].multiplyVector4({job.faceViews[face].multiplyPoint3(atNear), 1});
        // The projection's depth runs from -1 at the near plane to 1 at the far plane.
        EXPECT_NEAR(near.z / near.w, -1.0f, 1e-3f) << face;
    }
}

TEST(ShadowMatrices, SpotLightMapsItsAxisToTheMapCentre) {
    CameraFixture camera({0, 2, 0}, 0.0f);
    ShadowLightParameters light;
    light.type = kShadowLightSpot;
    light.range = 10.0f;
    light.effectiveRange = 10.0f;
    // A cotangent of 1 is a half angle of 45 degrees: the edge of the cone is as far from the axis
    // as the point is from the light.
    light.spotCotangent = 1.0f;
    light.lightToWorld.setTranslate({1, 2, 3});
    Matrix4x4::invert(light.lightToWorld, light.worldToLight);
    ShadowMapJob job(light, nullptr, camera.state, quality(1, 0));
    job.configureForLight(camera.projection, camera.cameraToWorld, true);
    job.casters.push_back(ShadowCasterRecord{});
    computeShadowMatrices(job);
    // The light shines along its +z.
    const Vector4 p = transform(job.cascadeMatrices[0], {1, 2, 8});
    EXPECT_NEAR(p.x / p.w, 0.5f, 1e-5f);
    EXPECT_NEAR(p.y / p.w, 0.5f, 1e-5f);
    EXPECT_GT(p.z / p.w, 0.0f);
    EXPECT_LT(p.z / p.w, 1.0f);
}

// The map is drawn through the device's render-target projection, which
// negates y on a device without a top texture origin: its first row holds the
// light's +y side there, and the matrices that read it say so.
TEST(ShadowMatrices, TheMapsRowsAndDepthFollowTheDevicesConventions) {
    struct Case {
        bool textureOriginTop;
        bool reversedZ;
        uint8_t flipsRows;
        uint8_t flipsDepth;
    };
    // Rows flip on a device whose texture origin is not at the top, and depth flips only with
    // reversed z. The third case has both flips together.
    for (const Case& c : {Case{false, false, 1, 0}, Case{true, false, 0, 0}, Case{false, true, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "origin top " << c.textureOriginTop << " reversed z " << c.reversedZ);
        GpuCaps caps;
        caps.textureOriginTop = c.textureOriginTop;
        caps.usesReversedZ = c.reversedZ;
        CameraFixture camera({0, 2, 0}, 0.0f);
        ShadowLightParameters light;
        light.type = kShadowLightSpot;
        light.range = light.effectiveRange = 10.0f;
        light.spotCotangent = 1.0f;
        light.lightToWorld.setTranslate({1, 2, 3});
        Matrix4x4::invert(light.lightToWorld, light.worldToLight);
        ShadowMapJob job(light, nullptr, camera.state, quality(1, 0));
        job.configureForLight(camera.projection, camera.cameraToWorld, true);
        // Has to come before computeShadowMatrices, which reads the two flags to build the
        // matrices.
        setShadowDeviceConventions(job, caps);
        EXPECT_EQ(job.flipsRows, c.flipsRows);
        EXPECT_EQ(job.flipsDepth, c.flipsDepth);
        job.casters.push_back(ShadowCasterRecord{});
        computeShadowMatrices(job);
        // A point above the light's axis and one to its right, five units out.
        const Vector4 above = transform(job.cascadeMatrices[0], {1, 3, 8});
        const Vector4 right = transform(job.cascadeMatrices[0], {2, 2, 8});
        EXPECT_NEAR(above.x / above.w, 0.5f, 1e-5f);
        EXPECT_NEAR(above.y / above.w, c.flipsRows != 0 ? 0.4f : 0.6f, 1e-5f);
        EXPECT_NEAR(right.x / right.w, 0.6f, 1e-5f);
        EXPECT_NEAR(right.y / right.w, 0.5f, 1e-5f);
        // The bias matrix takes -1..1 to 0..1, and this is where y turns over: the top edge maps
        // to 1, or to 0 with flipped rows.
        EXPECT_EQ(shadowBiasMatrix(c.flipsRows != 0).multiplyVector4({0, 1, 0, 1}).y, c.flipsRows != 0 ? 0.0f : 1.0f);
    }
}

// Where the cube lookup reads a direction: its face (+x, -x, +y, -y, +z, -z)
// and the texel column s and row t on it (0..1, row 0 first), from the
// lookup's own table of major axis and face coordinates.
struct CubeTexel {
    int32_t face;
    float s, t;
};
CubeTexel cubeLookup(const Vector3& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int32_t face;
    float major, sc, tc;
    if (ax >= ay && ax >= az) {
        face = d.x > 0.0f ? 0 : 1;
        major = ax;
        sc = d.x > 0.0f ? -d.z : d.z;
        tc = -d.y;
    } else if (ay >= az) {
        face = d.y > 0.0f ? 2 : 3;
        major = ay;
        sc = d.x;
        tc = d.y > 0.0f ? d.z : -d.z;
    } else {
        face = d.z > 0.0f ? 4 : 5;
        major = az;
        sc = d.z > 0.0f ? d.x : -d.x;
        tc = -d.y;
    }
    return {face, 0.5f * (sc / major + 1.0f), 0.5f * (tc / major + 1.0f)};
}

// Each face draws a direction where the cube lookup reads it back, under the
// flat maps' row rule: a map whose rows flip holds row 0 at the projection's
// +y, else at its -y. The faces are a hair wider than 90 degrees, which pulls
// every texel a little towards the middle.
TEST(ShadowMatrices, CubeFacesDrawEachDirectionWhereTheCubeLookupReadsIt) {
    // The cotangent of half the field of view, slightly below 1. It scales the distance of a texel
    // from the middle of the face, so the expected positions below are the lookup's own ones drawn
    // in by this factor.
    const float spread = 1.0f / std::tan(kCubeFaceFieldOfView * 0.5f * 3.14159265f / 180.0f);
    for (bool originTop : {false, true}) {
        SCOPED_TRACE(originTop ? "top texture origin" : "bottom texture origin");
        GpuCaps caps;
        caps.textureOriginTop = originTop;
        ShadowLightParameters light;
        light.type = kShadowLightPoint;
        ShadowMapJob job(light, nullptr, CameraRenderState{}, quality(1, 0));
        setShadowDeviceConventions(job, caps);
        // Set by hand because this test skips configureForLight and calls computeCubeFaceMatrices
        // directly.
        job.lightPosition = {5.0f, 6.0f, 7.0f};
        computeCubeFaceMatrices(job, 0.1f, 20.0f);
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (float sign : {1.0f, -1.0f}) {
                // Both values are smaller than 1, so the chosen axis stays the major one and each
                // face is reached twice. They differ in size, and one is negative, so swapped or
                // mirrored face axes show up.
                for (const auto& [u, v] : {std::pair{0.5f, 0.3f}, std::pair{-0.4f, 0.7f}}) {
                    float d[3];
                    d[axis] = sign;
                    d[(axis + 1) % 3] = u;
                    d[(axis + 2) % 3] = v;
                    const Vector3 direction{d[0], d[1], d[2]};
                    SCOPED_TRACE(testing::Message() << "direction " << d[0] << ", " << d[1] << ", " << d[2]);
                    const CubeTexel read = cubeLookup(direction);
                    const Matrix4x4& view = job.faceViews[read.face];
                    // The distance of three units does not matter, since dividing by w removes it;
                    // it only has to lie between the near and far planes.
                    const Vector4 clip = job.faceProjections[read.face].multiplyVector4(
                        {view.multiplyPoint3(job.lightPosition + direction * 3.0f), 1.0f});
                    ASSERT_GT(clip.w, 0.0f);
                    const float x = clip.x / clip.w, y = clip.y / clip.w;
                    const float column = 0.5f * (x + 1.0f);
                    // With flipped rows, y 1 is row 0; without them, y -1 is.
                    const float row = job.flipsRows != 0 ? 0.5f * (1.0f - y) : 0.5f * (y + 1.0f);
                    EXPECT_NEAR(column, 0.5f + (read.s - 0.5f) * spread, 1e-4f);
                    EXPECT_NEAR(row, 0.5f + (read.t - 0.5f) * spread, 1e-4f);
                }
            }
        }
    }
}

}  // namespace
}  // namespace engine
