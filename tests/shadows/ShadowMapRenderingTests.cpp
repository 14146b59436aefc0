/*
 * Checks how a prepared shadow job is drawn: how many render contexts it gets, how casters are
 * shared among them, how their items are keyed and sorted, and what the device is told. The first
 * groups call the functions directly on small hand-made jobs and scenes. The ShadowMapDrawing
 * group draws whole maps on a device that logs its calls as text, then compares the log. Maps
 * handed out by a draw belong to the test, which releases them to the pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/log/Report.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/lights/LightSharedData.h"
#include "render/camera/CameraComponent.h"
#include "shadows/ShadowCasterLightScope.h"
#include "shadows/ShadowMapRendering.h"
#include "shadows/ShadowMatrices.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// One row of the table: the inputs of computeShadowRenderContextCount and the count it must
// return.
struct ContextCountCase {
    int32_t lightType;
    int32_t casters;
    int32_t workers;
    int32_t contexts;
};

// The rows sit close to the points where the count changes. 128 spot casters are enough for two
// contexts while 100 get one; a point light still gets one at 256 casters. Each count expected for
// a cube map divides its six faces evenly, so 800 casters on 5 workers give 3 contexts, not 5.
TEST(ShadowRenderContextCount, FollowsCasterCountAndWorkers) {
    const ContextCountCase cases[] = {
        {kShadowLightSpot, 1000, 4, 4},
        {kShadowLightSpot, 1000, 3, 3},
        {kShadowLightSpot, 100, 4, 1},
        {kShadowLightSpot, 128, 4, 2},
        {kShadowLightDirectional, 1000, 1, 1},
        // No workers: the casters are still drawn, by one context.
        {kShadowLightSpot, 1000, 0, 1},
        {kShadowLightDirectional, 0, 0, 1},
        {kShadowLightPoint, 500, 3, 3},
        {kShadowLightPoint, 800, 6, 6},
        {kShadowLightPoint, 800, 5, 3},
        {kShadowLightPoint, 384, 3, 2},
        {kShadowLightPoint, 300, 2, 2},
        {kShadowLightPoint, 256, 4, 1},
        {kShadowLightPoint, 257, 1, 1},
        {kShadowLightPoint, 900, 0, 1},
    };
    for (const ContextCountCase& c : cases) {
        EXPECT_EQ(computeShadowRenderContextCount(c.lightType, c.casters, c.workers), c.contexts)
            << "light " << c.lightType << ", " << c.casters << " casters, " << c.workers << " workers";
    }
}

// A job with numbered casters and default quality. The receivers and the camera are declared
// before the job because members are initialised in that order and the job's constructor takes
// both. The job is given the address of the receivers, so keep the fixture in place while the job
// is used.
struct JobFixture {
    CornerBox receivers{{-10, -10, -10}, {10, 10, 10}};
    CameraRenderState camera;
    ShadowMapJob job;

    explicit JobFixture(int32_t lightType, int32_t casterCount)
        : job(lightFor(lightType), &receivers, camera, ShadowQualityValues{}) {
        for (int32_t i = 0; i < casterCount; ++i) {
            ShadowCasterRecord record;
            // The index equals the record's position, so a context's first record tells which part
            // of the list it was given.
            record.nodeIndex = i;
            job.casters.push_back(record);
        }
    }
    // Static because it runs in the initialiser list, before the job exists.
    static ShadowLightParameters lightFor(int32_t type) {
        ShadowLightParameters light;
        light.type = type;
        return light;
    }
};

// Expects every entry to be set. Both callers assert this first, and a failed assertion leaves the
// test before this call.
void releaseContexts(ShadowRenderContext** contexts, int32_t count) {
    for (int32_t i = 0; i < count; ++i) contexts[i]->release(kMemFrame);
}

// 1000 casters in 3 contexts are 333 each with one left over, which the last context takes. The
// slices therefore start at records 0, 333 and 666.
TEST(ShadowCasterSplit, FlatMapsShareRecordsInOrderWithTheRemainderLast) {
    JobFixture fixture(kShadowLightSpot, 1000);
    ShaderPassContext pass;
    ShadowRenderContext* contexts[3] = {};
    splitShadowCastersAmongContexts(contexts, 3, fixture.job, pass, nullptr);
    const int32_t sizes[3] = {333, 333, 334};
    int32_t next = 0;
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(contexts[i], nullptr);
        ASSERT_EQ(contexts[i]->casters.size(), sizes[i]);
        EXPECT_EQ(contexts[i]->casters[0].nodeIndex, next);
        next += sizes[i];
        // The pass context has its default values here, so recording is serial; the cube test
        // below turns parallel recording on and expects 0.
        EXPECT_EQ(contexts[i]->batching, 1) << "serial recording batches";
    }
    releaseContexts(contexts, 3);
}

// Here the faces are divided and the records are not, since one caster may show in several faces.
// Six faces in 3 contexts give the inclusive ranges 0 to 1, 2 to 3 and 4 to 5.
TEST(ShadowCasterSplit, CubeMapsGiveEveryContextAllRecordsAndItsFaces) {
    JobFixture fixture(kShadowLightPoint, 500);
    ShaderPassContext pass;
    pass.parallelRecording = 1;
    // Set so that the check on the contexts' own copies means something: the copy must clear this
    // flag and still carry parallelRecording over.
    pass.commandListActive = 1;
    ShadowRenderContext* contexts[3] = {};
    splitShadowCastersAmongContexts(contexts, 3, fixture.job, pass, nullptr);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(contexts[i], nullptr);
        EXPECT_EQ(contexts[i]->casters.size(), 500);
        EXPECT_EQ(contexts[i]->firstFace, 2 * i);
        EXPECT_EQ(contexts[i]->lastFace, 2 * i + 1);
        EXPECT_EQ(contexts[i]->batching, 0) << "contexts recorded in parallel do not batch";
        EXPECT_EQ(contexts[i]->passContext.commandListActive, 0);
        EXPECT_EQ(contexts[i]->passContext.parallelRecording, 1);
    }
    releaseContexts(contexts, 3);
}

// Nodes and items for the key tests: node i at depth z, its mesh and type byte.
struct KeyScene {
    std::vector<RenderNode> nodes;
    // Held by pointer because the items keep raw material addresses, which must stay valid when
    // this vector grows.
    std::vector<std::unique_ptr<MaterialSharedData>> materials;
    DynamicArray<ShadowCasterRecord> records{kMemDefault};
    DynamicArray<ShadowCasterItem> items{kMemDefault};

    MaterialSharedData* material(uint32_t hash) {
        materials.push_back(std::make_unique<MaterialSharedData>());
        materials.back()->shadowCasterHash = hash;
        return materials.back().get();
    }
    // Adds one node, one record and one item per material slot. The record covers the items from
    // firstItem up to, but not including, endItem. The default mask puts the caster in cascade 0
    // alone.
    void addNode(float z, uint32_t mesh, uint32_t typeByte, std::initializer_list<MaterialSharedData*> slots,
                 uint32_t mask = 1) {
        RenderNode node;
        node.renderData.worldBounds = {{0, 0, z}, {1, 1, 1}};
        node.renderData.renderFlags = typeByte;
        node.meshHandle = mesh;
        nodes.push_back(node);
        ShadowCasterRecord record;
        record.nodeIndex = static_cast<int32_t>(nodes.size()) - 1;
        record.cascadeMask = mask;
        record.firstItem = items.size();
        int32_t slot = 0;
        // The slot number becomes the item's sub-mesh, so the second material of a node gets 1.
        for (MaterialSharedData* material : slots) items.push_back({slot++, 0, nullptr, material});
        record.endItem = items.size();
        records.push_back(record);
    }
    std::vector<ShadowCasterSortKey> keys(int32_t index) {
        // Sized for one key per item, the most a call can write; it is cut below to the number
        // written. With the identity matrix as the cascade's matrix, a node's z is its depth as it
        // stands, so tests can choose depths between 0 and 1 directly.
        std::vector<ShadowCasterSortKey> out(static_cast<size_t>(items.size()));
        const int32_t count =
            buildShadowCasterSortKeys(Matrix4x4::identity(), index, records, items, nodes.data(), out.data());
        out.resize(static_cast<size_t>(count));
        return out;
    }
};

// The items are numbered as they are added: 0 is stone on mesh 2 at 0.75, 1 is stone on mesh 2 at
// 0.25, 2 is wood in the same node's second slot, and 3 is stone on mesh 1.
TEST(ShadowCasterSortKeys, OrderByMaterialThenMeshThenDepth) {
    KeyScene scene;
    MaterialSharedData* stone = scene.material(7);
    MaterialSharedData* wood = scene.material(3);
    scene.addNode(0.75f, 2, kRendererKindRigidMesh, {stone});
    scene.addNode(0.25f, 2, kRendererKindRigidMesh, {stone, wood});
    scene.addNode(0.5f, 1, kRendererKindRigidMesh, {stone});
    const std::vector<ShadowCasterSortKey> keys = scene.keys(0);
    ASSERT_EQ(keys.size(), 4u);
    // wood first (material 3), then stone: mesh 1, then mesh 2 near before far.
    const uint32_t expectedItems[4] = {2, 3, 1, 0};
    for (size_t i = 0; i < keys.size(); ++i) {
        // The upper half of second is the item index and the lower half the caster record, so the
        // draw can find both from a sorted key.
        EXPECT_EQ(static_cast<uint32_t>(keys[i].second >> 32), expectedItems[i]) << "key " << i;
        if (i > 0) {
            EXPECT_FALSE(keys[i] < keys[i - 1]);
        }
    }
    // The fields of first run from most to least important: the material hash from bit 40, the
    // sub-mesh in bits 16 to 23 and the depth in the low 16 bits. A plain integer comparison then
    // gives the draw order.
    EXPECT_EQ(keys[0].first >> 40, 3u);
    EXPECT_EQ(keys[0].first & 0xFFFFu, static_cast<uint64_t>(0.25f * kShadowDepthKeyScale));
    EXPECT_EQ((keys[0].first >> 16) & 0xFFu, 1u) << "the item's sub-mesh byte";
    EXPECT_EQ(keys[0].second & 0xFFFFFFFFu, 1u) << "the caster record";
}

// 0x80 has the top bit alone, 0xC0 the top two and 0x40 only the second, so just the first node
// may be flagged.
TEST(ShadowCasterSortKeys, TopFlagOnlyForTypeBytesWithTopBitSetAndTheNextClear) {
    KeyScene scene;
    MaterialSharedData* material = scene.material(1);
    scene.addNode(0.5f, 1, 0x80u | kRendererKindRigidMesh, {material});
    scene.addNode(0.5f, 1, 0xC0u | kRendererKindRigidMesh, {material});
    scene.addNode(0.5f, 1, 0x40u | kRendererKindRigidMesh, {material});
    const std::vector<ShadowCasterSortKey> keys = scene.keys(0);
    ASSERT_EQ(keys.size(), 3u);
    int32_t flagged = 0;
    for (const ShadowCasterSortKey& key : keys) {
        if ((key.first & kCasterKeyTwoSidedBit) != 0) {
            ++flagged;
            EXPECT_EQ(key.second & 0xFFFFFFFFu, 0u);
        }
    }
    EXPECT_EQ(flagged, 1);
    // The three items share material, mesh and depth, so the flag alone moves record 0 from first
    // place to last.
    EXPECT_EQ(keys.back().second & 0xFFFFFFFFu, 0u) << "the flag sorts last";
}

// The masks put record 0 in cascade 0, record 1 in cascade 1 and record 2 in both. Depths -3 and 9
// must clamp to the ends of the range; otherwise they would spill out of the 16 depth bits into
// the fields above. Cascade 3 is in no mask and gives no keys.
TEST(ShadowCasterSortKeys, OnlyRecordsWithTheCascadeBitAndDepthClamped) {
    KeyScene scene;
    MaterialSharedData* material = scene.material(1);
    scene.addNode(-3.0f, 1, kRendererKindRigidMesh, {material}, 0b01);
    scene.addNode(9.0f, 1, kRendererKindRigidMesh, {material}, 0b10);
    scene.addNode(0.5f, 1, kRendererKindRigidMesh, {material}, 0b11);
    std::vector<ShadowCasterSortKey> first = scene.keys(0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first & 0xFFFFu, 0u);
    std::vector<ShadowCasterSortKey> second = scene.keys(1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].first & 0xFFFFu, static_cast<uint64_t>(kShadowDepthKeyScale));
    EXPECT_TRUE(scene.keys(3).empty());
}

TEST(ShadowCasterSortKeys, MatchTheStandardSortOfTheSameKeys) {
    KeyScene scene;
    // A fixed seed gives the same number sequence on each run.
    std::mt19937 random(5);
    // Two different materials share hash 2, so many keys tie on the material and are ordered by
    // the later fields.
    MaterialSharedData* materials[4] = {scene.material(9), scene.material(2), scene.material(2), scene.material(40)};
    for (int32_t i = 0; i < 500; ++i) {
        const float z = static_cast<float>(random() % 1000) / 1000.0f;
        // C++ leaves the order in which arguments are evaluated to the compiler, so the scene can
        // differ between builds. The test does not depend on it, because it compares against a
        // sort of the very same keys.
        scene.addNode(z, random() % 8, random() % 2 ? 0x80u : 0u, {materials[random() % 4], materials[random() % 4]});
    }
    std::vector<ShadowCasterSortKey> keys = scene.keys(0);
    ASSERT_EQ(keys.size(), 1000u);
    std::vector<ShadowCasterSortKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(keys[i].first, sorted[i].first);
        // Items with the same first word differ in their item index, so this also catches ties
        // left in another order than std::sort gives.
        ASSERT_EQ(keys[i].second, sorted[i].second);
    }
}

// The arguments are tile column, tile row, tile width and tile height; the result is x, y, width
// and height. Tile (1, 1) of 512 by 256 starts at (512, 256), so the scissor starts at (513, 257)
// and loses two texels each way: 510 by 254.
TEST(ShadowTileScissor, OneTexelInsideTheTile) {
    int32_t rect[4];
    shadowTileScissor(0, 0, 2048, 2048, rect);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{1, 1, 2046, 2046}));
    shadowTileScissor(1, 1, 512, 256, rect);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{513, 257, 510, 254}));
}

// A device that records the clears, viewports and scissors of a map.
class ShadowDevice : public test::RecordingDevice {
public:
    // As with the other overrides, the call is logged and then passed on, so the base device still
    // tracks its own state. std::to_string prints floats with six decimals, which is why the tests
    // expect 1.000000.
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override {
        events.push_back("clear " + std::to_string(flags) + " " + std::to_string(color[0]) + "," +
                         std::to_string(color[1]) + "," + std::to_string(color[2]) + "," + std::to_string(color[3]));
        RecordingDevice::clear(flags, color, depth, stencil);
    }
    void setScissorRect(const int32_t rect[4]) override {
        events.push_back("scissor " + rectText(rect));
        RecordingDevice::setScissorRect(rect);
    }
    void disableScissor() override {
        events.push_back("no scissor");
        RecordingDevice::disableScissor();
    }
    void setViewport(const int32_t rect[4]) override {
        events.push_back("viewport " + rectText(rect));
        RecordingDevice::setViewport(rect);
    }
    void executeRenderJobs(int32_t count, JobCallback callback, void* const* states) override {
        // Logged before the contexts run, so whatever they do stands after this entry.
        // eventsStartingWith relies on that order.
        events.push_back("contexts " + std::to_string(count));
        RecordingDevice::executeRenderJobs(count, callback, states);
    }
    static std::string rectText(const int32_t rect[4]) {
        return std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," + std::to_string(rect[2]) + "," +
               std::to_string(rect[3]);
    }
    std::vector<std::string> events;
};

// Draws whole maps from the pool on a ShadowDevice. The base fixture's own device is removed for
// the length of the test and a new one is put in its place afterwards.
class ShadowMapDrawing : public test::PooledTargetFixture {
protected:
    void SetUp() override {
        PooledTargetFixture::SetUp();
        // The old device is destroyed before the new one is made, so the two never exist together;
        // TearDown keeps the same order.
        device.reset();
        shadowDevice = std::make_unique<ShadowDevice>();
    }
    void TearDown() override {
        // The pooled targets are destroyed first, while the device that was in use when the test
        // made them still exists.
        pool->destroyAll();
        shadowDevice.reset();
        // The base class gets a device back before its own TearDown runs.
        device = std::make_unique<test::RecordingDevice>();
        PooledTargetFixture::TearDown();
    }

    // A directional job of `cascades` valid cascades with one caster node.
    void prepareSunJob(JobFixture& fixture, int32_t cascades, int32_t size) {
        ShadowMapJob& job = fixture.job;
        job.width = size;
        // Two cascades lie side by side, so half the height keeps their tiles square: a size of
        // 1024 gives a map of 1024 by 512 with two 512 tiles.
        job.height = cascades == 2 ? size / 2 : size;
        job.format = kShadowFormatDepth;
        job.lightType = kShadowLightDirectional;
        job.cascadeCount = cascades;
        // Writes tileColumns and tileRows through its reference parameters, so it has to come
        // before the divisions below.
        cascadeTileLayout(cascades, job.tileColumns, job.tileRows);
        job.tileWidth = job.width / job.tileColumns;
        job.tileHeight = job.height / job.tileRows;
        for (int32_t i = 0; i < cascades; ++i) {
            job.cascades[i].valid = 1;
            job.cascades[i].projection.setIdentity();
            job.cascades[i].view.setIdentity();
        }
        job.casterQueue.resize(1);
        // Sets one bit per cascade, for example 15 for four cascades, so the caster is drawn in
        // every tile. The fixture must have been made with at least one caster.
        job.casters[0].cascadeMask = (1u << cascades) - 1u;
    }

    // A spot or point job of the given size and format with one node per caster.
    static void prepareLocalJob(ShadowMapJob& job, int32_t size, int32_t format) {
        job.width = job.height = size;
        job.format = format;
        job.lightType = job.light.type;
        job.cube = job.light.type == kShadowLightPoint ? 1 : 0;
        // One node per record, because record i refers to node i.
        job.casterQueue.resize(job.casters.size());
    }

    // afterContexts: only what the render contexts did.
    std::vector<std::string> eventsStartingWith(const char* prefix, bool afterContexts = false) const {
        std::vector<std::string> out;
        bool started = !afterContexts;
        for (const std::string& event : shadowDevice->events) {
            // The contexts entry itself starts the collection and can be part of the result.
            if (event.rfind("contexts", 0) == 0) started = true;
            // rfind at position 0 matches only the start of an entry, so the prefix "scissor" does
            // not pick up "no scissor".
            if (started && event.rfind(prefix, 0) == 0) out.push_back(event);
        }
        return out;
    }

    std::unique_ptr<ShadowDevice> shadowDevice;
};

// With one cascade the tile is the whole 1024 map, so the scissor is 1022 wide and high from (1,
// 1). It is switched off once after drawing.
TEST_F(ShadowMapDrawing, SingleCascadeDrawsWithAScissorOneTexelInside) {
    JobFixture fixture(kShadowLightDirectional, 1);
    prepareSunJob(fixture, 1, 1024);
    ShaderPassContext pass;
    RenderTargetTexture* map = renderShadowMap(fixture.job, pass);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(eventsStartingWith("clear"), (std::vector<std::string>{"clear 7 1.000000,1.000000,1.000000,1.000000"}));
    EXPECT_EQ(eventsStartingWith("contexts"), (std::vector<std::string>{"contexts 1"}));
    EXPECT_EQ(eventsStartingWith("scissor"), (std::vector<std::string>{"scissor 1,1,1022,1022"}));
    EXPECT_EQ(eventsStartingWith("no scissor").size(), 1u);
    // The caster state set while drawing must not outlast the map.
    EXPECT_EQ(shadowDevice->targetStateValue(), kCasterCullStateUnset);
    EXPECT_EQ(shadowDevice->twoStateValueA(), 0);
    pool->release(map);
}

TEST_F(ShadowMapDrawing, FourCascadesDrawEachTileWithoutScissor) {
    JobFixture fixture(kShadowLightDirectional, 1);
    prepareSunJob(fixture, 4, 2048);
    ShaderPassContext pass;
    RenderTargetTexture* map = renderShadowMap(fixture.job, pass);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(eventsStartingWith("scissor").empty());
    // Binding the map sets its whole viewport, then each tile gets its own.
    EXPECT_EQ(eventsStartingWith("viewport", true),
              (std::vector<std::string>{"viewport 0,0,2048,2048", "viewport 0,0,1024,1024", "viewport 1024,0,1024,1024",
                                        "viewport 0,1024,1024,1024", "viewport 1024,1024,1024,1024"}));
    pool->release(map);
}

// The layout does not close up when a cascade is invalid: the second one keeps its tile at x 512,
// and the first tile gets no viewport of its own.
TEST_F(ShadowMapDrawing, InvalidCascadesAreSkipped) {
    JobFixture fixture(kShadowLightDirectional, 1);
    prepareSunJob(fixture, 2, 1024);
    fixture.job.cascades[0].valid = 0;
    ShaderPassContext pass;
    RenderTargetTexture* map = renderShadowMap(fixture.job, pass);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(eventsStartingWith("viewport", true), (std::vector<std::string>{"viewport 0,0,1024,512", "viewport 512,0,512,512"}));
    pool->release(map);
}

// 600 casters would be enough for several contexts, but no job scheduler exists in this test, so
// there are no workers to share them. The map is still drawn through executeRenderJobs, with a
// count of one.
TEST_F(ShadowMapDrawing, ParallelRecordingWithoutWorkersStillUsesOneContext) {
    JobFixture fixture(kShadowLightSpot, 600);
    ShadowMapJob& job = fixture.job;
    prepareLocalJob(job, 256, kShadowFormatDepth);
    ShaderPassContext pass;
    pass.parallelRecording = 1;
    EXPECT_EQ(getShadowRenderContextCount(job, pass), 1);
    RenderTargetTexture* map = renderShadowMap(job, pass);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(eventsStartingWith("contexts"), (std::vector<std::string>{"contexts 1"}));
    pool->release(map);
}

// Each face is cleared by the context that draws it, so three casters in a single context still
// give six clears, and a clear before the contexts would make seven.
TEST_F(ShadowMapDrawing, CubeMapsClearEveryFaceInTheirContexts) {
    JobFixture fixture(kShadowLightPoint, 3);
    ShadowMapJob& job = fixture.job;
    prepareLocalJob(job, 128, kShadowFormatColor);
    ShaderPassContext pass;
    RenderTargetTexture* map = renderShadowMap(job, pass);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->dimension(), kRenderDimensionCube);
    EXPECT_EQ(eventsStartingWith("clear").size(), 6u) << "one clear per face, none before";
    EXPECT_FALSE(shadowDevice->cubeRendering()) << "restored after drawing";
    pool->release(map);
}

TEST_F(ShadowMapDrawing, MissingMaskShaderReportsOnceAndGivesTheMapBack) {
    // The record of reports already made and the shader cache outlive a single test. Both are
    // reset so that an earlier test cannot have used up the one report expected here.
    clearReportOnce();
    resetScreenShadowShaderCache();
    test::ReportCapture capture;
    CameraComponent camera(kMemDefault, 0);
    LightSharedData light(kMemDefault);
    ShaderPassContext pass;
    // Two frames are needed to show that the second one stays silent and still returns its map.
    for (int32_t frame = 0; frame < 2; ++frame) {
        RenderTargetTexture* map = pool->getTemporary(256, 256, kDepth16, kShadowFormatDepth, 0, 0, 0, 1);
        ASSERT_NE(map, nullptr);
        // Counted with the map already taken, so giving it back lowers the count by exactly one.
        const int32_t inUse = pool->inUseCount();
        EXPECT_EQ(renderScreenSpaceShadows(camera, light, map, 1, 1, pass), nullptr);
        EXPECT_EQ(pool->inUseCount(), inUse - 1) << "the map went back to the pool";
    }
    int32_t reports = 0;
    for (const std::string& message : capture.messages()) {
        reports += message.find("screen-space shadow shader is missing") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
    clearReportOnce();
}

TEST_F(ShadowMapDrawing, CasterLightScopeRestoresWhatItChanged) {
    ShaderPassContext pass;
    // Points into the device's live values, so each later read through it sees what the scope has
    // written or restored.
    float* position = shadowDevice->builtinValues().vectors[kBuiltinVectorLightPosition0];
    position[0] = 7.0f;
    {
        Matrix4x4 matrix;
        matrix.setTranslate({1, 2, 3});
        ShadowCasterLightScope scope(*shadowDevice, pass, {4, 5, 6}, matrix);
        EXPECT_EQ(position[0], 4.0f);
        EXPECT_EQ(position[3], 1.0f);
        EXPECT_EQ(shadowDevice->builtinValues().matrices[kBuiltinMatrixWorldToLight][12], 1.0f);
        EXPECT_TRUE(pass.keywords.isEnabled(kKeywordShadowCasterLight));
        // A second set within the scope replaces the values but not what is restored: after the
        // block x is 7, from before the scope, and not 4.
        scope.set({8, 0, 0}, Matrix4x4::identity());
        EXPECT_EQ(position[0], 8.0f);
    }
    EXPECT_EQ(position[0], 7.0f);
    EXPECT_EQ(shadowDevice->builtinValues().matrices[kBuiltinMatrixWorldToLight][12], 0.0f);
    EXPECT_FALSE(pass.keywords.isEnabled(kKeywordShadowCasterLight));
}

}  // namespace
}  // namespace engine
