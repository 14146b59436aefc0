// The G-buffer half of the deferred shading path: which entries the G-buffer
// draws and which go forward, the receiver bounds, the stencil bits, and the
// chunked G-buffer draws on several threads against a serial reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/settings/SceneTextureSettings.h"
#include "drawing/nodes/LightmapBinding.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/DeferredTestSupport.h"
#include "render/paths/ForwardTestScene.h"
#include "render/paths/RenderJobPassData.h"

namespace engine::test {
namespace {

// The fake shader's `chosen` is its deferred sub-shader (-1: none).
int32_t fakeDeferredSubShader(ShaderAsset* shader) { return fakeOf(shader)->chosen; }

// (node, sub-mesh, stencil reference) of every G-buffer draw, from any thread.
using Draw = std::tuple<int32_t, int32_t, int32_t>;
// Chunks append from several threads at once, so additions to the list are made under the mutex.
struct DrawLog {
    std::mutex mutex;
    std::vector<Draw> draws;
};
// The draw callback has no user pointer, so the log is a static that the fixture clears before
// each test.
DrawLog& drawLog() {
    static DrawLog log;
    return log;
}

// A device per drawing thread: it keeps the last stencil reference set.
class StencilDevice final : public NullDevice {
public:
    StencilDevice() : NullDevice(0) {}
    void setStencilState(StencilStateHandle state, int32_t reference) override {
        // Noted here so that the draw callback, which is not passed the stencil state, can read
        // the reference in force at the time of its draw.
        lastReference = reference;
        NullDevice::setStencilState(state, reference);
    }
    int32_t lastReference = -1;
};

bool logGBufferDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    // The cast needs a StencilDevice to be current on the calling thread, so a test using this
    // callback must install one before drawing.
    auto* device = static_cast<StencilDevice*>(getCurrentGraphicsDevice());
    std::lock_guard<std::mutex> lock(drawLog().mutex);
    drawLog().draws.emplace_back(index, submesh, device->lastReference);
    return true;
}

// Each state on its own thread with its own device, all at once.
struct ThreadedRunner {
    // Borrowed from the test, which must supply at least one device per chunk and keep them alive
    // until the threads are joined.
    std::vector<std::unique_ptr<StencilDevice>>* devices = nullptr;
};
// Takes the place of a job scheduler. The threads are joined before it returns, so the fence is
// left untouched and the states and devices need only outlive the call.
void runOnThreads(void* user, JobFence&, ForwardChunkJob job, void* const* states, int32_t count, void* pass) {
    auto& devices = *static_cast<ThreadedRunner*>(user)->devices;
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < count; ++i) {
        GraphicsDevice* device = devices[i].get();
        void* state = states[i];
        // Captured by value, because the device and state belong to one turn of the loop and the
        // thread may start after that turn has ended.
        threads.emplace_back([=] {
            // Made current inside the thread, as the draw callbacks ask for the current device
            // from the thread they run on.
            setCurrentGraphicsDevice(device);
            job(state, pass);
            setCurrentGraphicsDevice(nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// Supplies the pass with fake shader queries and a small scene. A test fills a queue, prepares a
// pass, classifies its entries and then checks flags, stencil bits or draws.
class DeferredShadingPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.deferredSubShader = fakeDeferredSubShader;
        services.shaders = ForwardShaderQueries{fakeChosen, fakeFallback, fakeFlags, fakePassCount, fakePassInfo};
        services.batcher = NodeDrawBatcher::Services{quietApplyPass, fakeBuildLayout};
        gbuffer.chosen = 0;
        // Two G-buffer passes surround a forward one, so an entry with this shader gives two
        // draws, and a loop that did not check the light mode would give three.
        gbuffer.passes = {passOf(kPassLightDeferredShading, 1), passOf(kPassLightForwardBase, 2),
                          passOf(kPassLightDeferredShading, 3)};
        // No deferred sub-shader is chosen, which is what sends an entry of this shader forward.
        forwardOnly.chosen = -1;
        forwardOnly.passes = {passOf(kPassLightForwardBase, 4)};
        drawLog().draws.clear();
    }

    // A pass over the scene's nodes with a camera at the origin looking down +z.
    void preparePass(DeferredShadingPass& pass, const std::vector<RenderQueueEntry>& queue) {
        pass.services = &services;
        // The pass keeps a raw pointer to the nodes, so a test that resizes the scene must do so
        // before calling this.
        pass.nodes = scene.nodes.data();
        // The tests choose their depths around this distance: 5 is inside it, 30 and 40 are beyond
        // it.
        pass.shadowDistance = 20.0f;
        pass.forwardEntries = &forward;
        pass.flags = 0;
        setDeferredEntries(pass, queue.data(), static_cast<int32_t>(queue.size()));
    }
    RenderQueueEntry entryAt(int32_t node, FakeShader& shader, float depth) {
        RenderQueueEntry e = scene.entry(node, shader);
        // Only the depth of the entry changes; the node's own box stays where the scene put it.
        e.viewDepth = depth;
        return e;
    }

    DeferredShadingServices services;
    ForwardScene scene{8};
    FakeShader gbuffer;
    FakeShader forwardOnly;
    DynamicArray<RenderQueueEntry> forward{kMemFrame};
};

// The entry flags, the forward list and the receiver bounds are filled by one classification, so
// each case checks them together.
TEST_F(DeferredShadingPassTest, ClassificationSendsEntriesForwardAndGrowsTheReceiverBounds) {
    struct Case {
        const char* what;
        bool deferred;
        float depth;
        bool receiver;
        bool lightmapped;
        bool bakedMainLight;
        uint8_t flags;
        bool forward;
        bool forwardReceiver;
        bool bounds;
    };
    // An entry goes forward when its shader has no deferred pass, or when it is lightmapped and
    // the main light is baked. A receiver in range grows the bounds whichever way it is drawn; one
    // beyond the distance grows nothing.
    const Case cases[] = {
        {"G-buffer object in range", true, 5, false, false, false, kDeferredEntryInShadowRange, false, false, false},
        {"G-buffer receiver in range", true, 5, true, false, false, kDeferredEntryInShadowRange, false, false, true},
        // The box reaches 1 towards the camera: depth 20.5 is still in range.
        {"box reaching into range", true, 20.5f, true, false, false, kDeferredEntryInShadowRange, false, false, true},
        {"beyond the distance", true, 30, true, false, false, 0, false, false, false},
        {"no deferred pass", false, 5, false, false, false, kDeferredEntryInShadowRange, true, false, false},
        {"no deferred pass, receiver", false, 5, true, false, false, kDeferredEntryInShadowRange, true, true, true},
        {"no deferred pass, far receiver", false, 30, true, false, false, 0, true, false, false},
        {"lightmapped, dynamic main light", true, 5, true, true, false, kDeferredEntryInShadowRange, false, false,
         true},
        {"lightmapped, baked main light", true, 5, true, true, true,
         kDeferredEntryInShadowRange | kDeferredEntryDrawnForward, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Classification appends to the fixture's list, so entries of the previous case would be
        // counted again.
        forward.clear();
        RenderNode& node = scene.nodes[0];
        node.renderData.renderFlags = c.receiver ? kRenderFlagReceivesShadows : 0u;
        // All bits set means no lightmap in either half of the word. Node 0 is reused by the
        // cases, so it is reset before a case sets its first half.
        node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
        if (c.lightmapped) node.renderData.setLightmapIndexHalf(0, 2);
        DeferredShadingPass pass(kMemFrame);
        preparePass(pass, {entryAt(0, c.deferred ? gbuffer : forwardOnly, c.depth)});
        // Set for each case here, since preparePass leaves it alone.
        pass.bakedMainLight = c.bakedMainLight;
        classifyDeferredEntries(pass);
        EXPECT_EQ(pass.entryFlags[0], c.flags);
        EXPECT_EQ(forward.size(), c.forward ? 1 : 0);
        EXPECT_EQ(pass.forwardReceiverInRange, c.forwardReceiver ? 1 : 0);
        EXPECT_EQ(pass.receiverBounds.grown(), c.bounds);
        if (c.bounds) {
            // The same 4 to 6 holds for the case at depth 20.5, so the bounds grow by the node's
            // box and not by the depth stored in the entry.
            EXPECT_FLOAT_EQ(pass.receiverBounds.min[2], 4.0f);
            EXPECT_FLOAT_EQ(pass.receiverBounds.max[2], 6.0f);
        }
    }
}

TEST_F(DeferredShadingPassTest, ProbeLitObjectsCountAsBakedOnlyWithTheirLightingBit) {
    RenderNode& node = scene.nodes[0];
    // This flag answers to the first of the two booleans: the object is probe lit when that one is
    // true, whatever the pairing below would need.
    node.renderData.renderFlags = 1u << kRenderFlagLightProbeShift;
    node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
    EXPECT_FALSE(isLitByDynamicProbes(node, false, true));
    EXPECT_TRUE(isLitByDynamicProbes(node, true, false));
    // The fixed-tetrahedron flag answers to the second boolean instead, so the two expectations
    // swap.
    node.renderData.renderFlags = kRenderFlagFixedProbeTetrahedron;
    EXPECT_FALSE(isLitByDynamicProbes(node, true, false));
    EXPECT_TRUE(isLitByDynamicProbes(node, false, true));
    // Writes the second half of the index word only. Both booleans are true in the check that
    // follows, so nothing but the lightmap can turn the answer to false.
    node.renderData.setLightmapIndexHalf(1, 7);
    EXPECT_FALSE(isLitByDynamicProbes(node, true, true)) << "a second lightmap means baked, not probe lit";
}

TEST_F(DeferredShadingPassTest, StencilBitsMarkCoverageDynamicLightingShadowRangeAndTheLayerChannel) {
    struct Case {
        const char* what;
        bool lightmapped;
        float depth;
        int32_t layer;
        uint32_t bits;
    };
    // The bits add up: 0x80 for coverage, 0x40 for dynamic lighting and 0x20 for lying beyond the
    // shadow distance. A lightmapped object loses 0x40, leaving 0x80; a far dynamic one has all
    // three, 0xE0. A layer in the channel map adds its own low bit, and layer 0, which is not in
    // it, adds none.
    const Case cases[] = {
        {"dynamic, in range, unchannelled layer", false, 5, 0, 0xC0},
        {"lightmapped", true, 5, 0, 0x80},
        {"beyond the shadow distance", false, 40, 0, 0xE0},
        // Excluded layers 3 and 9: the lowest set bit gets channel 3.
        {"layer 3", false, 5, 3, 0xC0 | 0x8},
        {"layer 9", false, 5, 9, 0xC0 | 0x4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderNode& node = scene.nodes[0];
        node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
        if (c.lightmapped) node.renderData.setLightmapIndexHalf(0, 1);
        node.layer = c.layer;
        DeferredShadingPass pass(kMemFrame);
        preparePass(pass, {entryAt(0, gbuffer, c.depth)});
        pass.channelMap.build((1u << 3) | (1u << 9));
        // Classification has to run before the bits are read, because it works out whether the
        // entry lies in shadow range.
        classifyDeferredEntries(pass);
        EXPECT_EQ(gbufferStencilBits(pass, 0), c.bits);
    }
}

TEST_F(DeferredShadingPassTest, NoWorkersStillGiveOneGBufferJob) {
    struct Case {
        int32_t entries;
        bool multiThreaded;
        int32_t workers;
        GBufferJobSplit split;
    };
    // The sizes fit entries / jobs + 1: 1000 / 7 + 1 is 143, and seven chunks of 143 cover 1001
    // entries. One job gets 1001, so a single chunk holds everything. For 100 entries the result
    // would be 15, and the chunk size is held at 128 instead. No entries give no chunks, though
    // the job count stays at 3.
    const Case cases[] = {
        {1000, true, 0, {1, 1001, 1}},  // divided by zero before
        {1000, true, 1, {1, 1001, 1}},
        {1000, true, 7, {7, 143, 7}},
        {1000, false, 7, {1, 1001, 1}},
        {100, true, 7, {7, 128, 1}},
        {0, true, 3, {3, 128, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entries << " entries, " << c.workers << " workers");
        const GBufferJobSplit split = computeGBufferJobSplit(c.entries, c.multiThreaded, c.workers);
        EXPECT_EQ(split.jobs, c.split.jobs);
        EXPECT_EQ(split.chunkSize, c.split.chunkSize);
        EXPECT_EQ(split.chunks, c.split.chunks);
    }
}

// A mixed scene of 1,500 entries (G-buffer, forward-only, baked under a baked
// main light, near and far) drawn by 0, 1, 3 and 7 workers: every chunk runs
// on its own thread and device at once, and together they draw exactly what
// a plain loop over the entries draws, with the same stencil references.
TEST_F(DeferredShadingPassTest, ChunkedGBufferDrawsMatchASerialReferenceForEveryWorkerCount) {
    // The node settings repeat after 840 entries, the least common multiple of 3, 7 and 40, so
    // each combination of receiver, shader, depth, lightmap and layer turns up at least once.
    constexpr int32_t kEntries = 1500;
    scene.resize(kEntries);
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < kEntries; ++i) {
        RenderNode& node = scene.nodes[i];
        node.drawCallback = logGBufferDraw;
        node.renderData.renderFlags = (i % 3 == 0) ? kRenderFlagReceivesShadows : 0u;
        node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
        if (i % 5 == 0) node.renderData.setLightmapIndexHalf(0, 1);
        node.layer = i % 4;
        // Depths run from 0 to 39 across the shadow distance of 20, so neighbouring entries fall
        // on both sides of it.
        RenderQueueEntry e = entryAt(i, i % 7 == 0 ? forwardOnly : gbuffer, static_cast<float>(i % 40));
        e.subMesh = static_cast<uint16_t>(i % 2);
        queue.push_back(e);
    }

    // The serial reference: every G-buffer pass of every entry the G-buffer draws.
    DeferredShadingPass reference(kMemFrame);
    preparePass(reference, queue);
    // With a baked main light, lightmapped receivers in range leave the G-buffer even though their
    // shader has a deferred pass.
    reference.bakedMainLight = true;
    // Bits 1 and 2 are set, so layers 1 and 2 get a channel while layers 0 and 3 have none.
    reference.channelMap.build(0x6);
    classifyDeferredEntries(reference);
    std::vector<Draw> expected;
    for (int32_t i = 0; i < kEntries; ++i) {
        if (i % 7 == 0 || (reference.entryFlags[i] & kDeferredEntryDrawnForward) != 0) continue;
        // Taken from the same function the pass uses, so this test checks that the right reference
        // reaches each draw; the bit values have their own test.
        const int32_t stencil = static_cast<int32_t>(gbufferStencilBits(reference, i));
        expected.emplace_back(i, i % 2, stencil);  // pass 1
        expected.emplace_back(i, i % 2, stencil);  // pass 3
    }
    // The threads interleave their draws, so both lists are sorted and only their contents are
    // compared.
    std::sort(expected.begin(), expected.end());
    // Guards against a scene that draws too little to prove anything. Even with every lightmapped
    // entry sent forward, 1028 entries would remain, which is 2056 draws.
    ASSERT_GT(expected.size(), 1500u);
    // Read now, because the worker loop clears the same list before each run.
    const int32_t forwardReference = forward.size();

    ShaderPassContext context;
    for (int32_t workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(workers);
        drawLog().draws.clear();
        forward.clear();
        DeferredShadingPass pass(kMemFrame);
        preparePass(pass, queue);
        pass.bakedMainLight = true;
        pass.channelMap.build(0x6);
        JobFence classification;
        // The job may start as soon as it is scheduled, so the settings it reads are complete by
        // this point. The fence goes to runGBufferJobs, which needs the classification's results.
        scheduleJob(classification, &classifyDeferredEntriesJob, &pass);

        std::vector<std::unique_ptr<StencilDevice>> devices;
        // Zero workers still give one chunk, and that chunk needs a device.
        for (int32_t i = 0; i < std::max(workers, 1); ++i) devices.push_back(std::make_unique<StencilDevice>());
        ThreadedRunner runner{&devices};
        const GBufferJobSplit split =
            runGBufferJobs(pass, context, nullptr, true, workers, classification, runOnThreads, &runner);
        EXPECT_EQ(split.jobs, std::max(workers, 1));
        // The chunk sizes are 215 for seven workers and 501 for three, so 1500 entries fill
        // exactly seven and three chunks.
        EXPECT_EQ(split.chunks, workers == 7 ? 7 : (workers == 3 ? 3 : 1));

        std::vector<Draw> drawn = drawLog().draws;
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(forward.size(), forwardReference);
        // The flag is set during classification, so it must not depend on how many workers draw
        // afterwards.
        EXPECT_EQ(pass.forwardReceiverInRange, reference.forwardReceiverInRange);
    }
}

// What each G-buffer draw saw on its device: the eyes' views, the stereo
// flag and the static lightmap bound; and what each pass application saw in
// its pass context: the two lightmap decode vectors.
struct SeenState {
    std::mutex mutex;
    std::vector<std::tuple<int32_t, float, float, bool, TextureId>> draws;
    std::vector<std::pair<float, float>> decodes;
    int32_t applications = 0;
};
SeenState& seen() {
    static SeenState state;
    return state;
}
// Reads the state from the device current on the drawing thread, so a value that was not carried
// over to a chunk's device shows up here.
bool logDrawState(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    Matrix4x4 left, right;
    device->getStereoEyeMatrix(0, kStereoView, &left);
    device->getStereoEyeMatrix(1, kStereoView, &right);
    const int32_t slot = lightmapSlotTableEntry(kLightmapSlotStatic);
    const TextureId lightmap = device->builtinValues().textures[slot].textureId;
    std::lock_guard<std::mutex> lock(seen().mutex);
    // Element 12 is the x translation, which the test sets to a different value for each eye.
    seen().draws.emplace_back(index, left.m[12], right.m[12], device->stereoActive(), lightmap);
    return true;
}
const uint32_t* decodeApplyPass(MaterialSharedData& material, ShaderPassContext& context, ShaderAsset* shader,
                                ShaderPass* pass, int32_t index, bool cache, GrabCache* grab, GpuProgram** programs) {
    const auto vectorAt = [&](int32_t builtin) {
        const PropertyNameId id = static_cast<PropertyNameId>(kPropertyIdVectorTag | static_cast<uint32_t>(builtin));
        const int32_t position = context.properties.findEntry(kPropertyVector, id);
        // A missing vector reads as -1, which matches neither expected decode value, so a context
        // without it fails the test.
        return position >= 0 ? context.properties.getVectorAt(position).x : -1.0f;
    };
    {
        // The lock covers only the recording and is released before the real work of the pass
        // application.
        std::lock_guard<std::mutex> lock(seen().mutex);
        ++seen().applications;
        seen().decodes.emplace_back(vectorAt(kBuiltinVectorLightmapParams), vectorAt(kBuiltinVectorDynamicLightmapParams));
    }
    // Hands over to the quiet version, so apart from the recording the pass is applied as in the
    // other tests.
    return quietApplyPass(material, context, shader, pass, index, cache, grab, programs);
}

// Chunks on devices of their own draw with the eyes of the device that
// started them, bind each baked object's lightmap from the scene's block and
// hand every pass both decode vectors; the block is held while the pass is.
TEST_F(DeferredShadingPassTest, ChunksDrawWithTheStartingEyesAndTheScenesLightmaps) {
    constexpr int32_t kEntries = 600;
    scene.resize(kEntries);
    services.batcher = NodeDrawBatcher::Services{decodeApplyPass, fakeBuildLayout};
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < kEntries; ++i) {
        RenderNode& node = scene.nodes[i];
        node.drawCallback = logDrawState;
        node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
        // Nodes take pair 0, pair 1 and no lightmap in turn, so the binding has to change from one
        // object to the next.
        if (i % 3 != 2) node.renderData.setLightmapIndexHalf(0, static_cast<uint16_t>(i % 3));
        queue.push_back(entryAt(i, gbuffer, 1.0f));
    }
    ResolvedSceneTextures* block = ResolvedSceneTextures::create();
    ASSERT_NE(block, nullptr);
    // The first id of each pair is the one expected in the static lightmap slot: 11 for index 0
    // and 21 for index 1.
    block->pairTextureIds.push_back(PairTextureIds{11, 12});
    block->pairTextureIds.push_back(PairTextureIds{21, 22});

    // Only this device is given stereo matrices. The chunk devices are created without them, so
    // the eyes seen in their draws must have been copied from here.
    StencilDevice starter;
    setCurrentGraphicsDevice(&starter);
    starter.setStereoActive(true);
    Matrix4x4 left = Matrix4x4::identity(), right = Matrix4x4::identity();
    left.m[12] = -0.5f;
    right.m[12] = 0.5f;
    starter.setStereoEyeMatrix(0, kStereoView, &left);
    starter.setStereoEyeMatrix(1, kStereoView, &right);
    {
        // The braces end the pass's life before the reference count is checked again; the second
        // check relies on its destructor.
        DeferredShadingPass pass(kMemFrame);
        preparePass(pass, queue);
        // The x values 2 and 3 tell the baked decode vector from the realtime one in the record.
        setSceneLightmaps(pass.lightmaps, block, Vector4(2.0f, 0, 0, 0), Vector4(3.0f, 0, 0, 0));
        EXPECT_EQ(block->referenceCount(), 2) << "the pass holds the block";
        JobFence classification;
        scheduleJob(classification, &classifyDeferredEntriesJob, &pass);
        std::vector<std::unique_ptr<StencilDevice>> devices;
        for (int32_t i = 0; i < 3; ++i) devices.push_back(std::make_unique<StencilDevice>());
        ThreadedRunner runner{&devices};
        seen().draws.clear();
        seen().decodes.clear();
        ShaderPassContext context;
        runGBufferJobs(pass, context, nullptr, true, 3, classification, runOnThreads, &runner);
    }
    // Cleared while the starting device still exists, so that no pointer to a dead local stays
    // current.
    setCurrentGraphicsDevice(nullptr);
    EXPECT_EQ(block->referenceCount(), 1) << "the pass gave its reference back";
    releaseResolvedSceneTextures(block);

    ASSERT_EQ(seen().draws.size(), 2u * kEntries) << "two G-buffer passes each";
    for (const auto& [node, leftX, rightX, stereo, lightmap] : seen().draws) {
        SCOPED_TRACE(node);
        EXPECT_FLOAT_EQ(leftX, -0.5f);
        EXPECT_FLOAT_EQ(rightX, 0.5f);
        EXPECT_TRUE(stereo);
        // Every third node has no lightmap, and what stays bound for it is left unchecked.
        if (node % 3 != 2) {
            EXPECT_EQ(lightmap, node % 3 == 0 ? 11 : 21) << "the node's own pair";
        }
    }
    // The loop below would pass on an empty list, so at least one pass application is required
    // first.
    ASSERT_FALSE(seen().decodes.empty());
    for (const auto& [baked, realtime] : seen().decodes) {
        EXPECT_FLOAT_EQ(baked, 2.0f);
        EXPECT_FLOAT_EQ(realtime, 3.0f);
    }
}

// A run of one shader's single G-buffer pass applies the pass once while
// only the stencil bits change from object to object; a change of the fade
// sign (a shader keyword) applies it again.
TEST_F(DeferredShadingPassTest, OnlyAStencilChangeKeepsThePassAppliedAFadeSignChangeDoesNot) {
    constexpr int32_t kEntries = 200;
    scene.resize(kEntries);
    services.batcher = NodeDrawBatcher::Services{decodeApplyPass, fakeBuildLayout};
    FakeShader single;
    single.chosen = 0;
    // A single G-buffer pass is needed here: with two, the batcher would have to switch passes for
    // each object and the count could not stay at 1.
    single.passes = {passOf(kPassLightDeferredShading, 7)};
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < kEntries; ++i) {
        scene.nodes[i].drawCallback = logGBufferDraw;
        scene.nodes[i].layer = i % 4;
        // Near and far objects alternate: the shadow-range stencil bit flips every draw.
        queue.push_back(entryAt(i, single, i % 2 == 0 ? 1.0f : 100.0f));
    }
    for (bool fading : {false, true}) {
        SCOPED_TRACE(fading ? "fade signs alternate" : "no fades");
        // When fading, odd nodes get 0.5 and even ones 0, so the sign state changes with each
        // draw; otherwise the fades are all 0.
        for (int32_t i = 0; i < kEntries; ++i) scene.nodes[i].lodFade = fading && i % 2 == 1 ? 0.5f : 0.0f;
        drawLog().draws.clear();
        seen().applications = 0;
        StencilDevice device;
        setCurrentGraphicsDevice(&device);
        DeferredShadingPass pass(kMemFrame);
        preparePass(pass, queue);
        pass.channelMap.build(0x6);
        classifyDeferredEntries(pass);
        ShaderPassContext context;
        // Classification has already run on this thread, so there is nothing to wait for and the
        // fence stays empty.
        JobFence none;
        // Without multithreading the draws run on this thread and its current device, which is why
        // no runner is passed.
        runGBufferJobs(pass, context, nullptr, false, 1, none, nullptr, nullptr);
        setCurrentGraphicsDevice(nullptr);
        ASSERT_EQ(drawLog().draws.size(), static_cast<size_t>(kEntries));
        // The draws can be compared by index without sorting, because one chunk draws the entries
        // in queue order.
        for (int32_t i = 0; i < kEntries; ++i)
            EXPECT_EQ(std::get<2>(drawLog().draws[i]), static_cast<int32_t>(gbufferStencilBits(pass, i))) << i;
        // Alternating fades cost one application per object, 200 in total. The stencil bits change
        // just as often in both runs, so they are not what causes it.
        EXPECT_EQ(seen().applications, fading ? kEntries : 1);
    }
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// Every per-draw table a device was handed, as bytes: ids, offset words and
// values in table order.
struct HandedTable {
    std::vector<PropertyNameId> ids;
    std::vector<uint32_t> words;
    std::vector<uint8_t> values;
    // The default comparison covers ids, offset words and values, so two tables are equal only if
    // all three arrays match.
    bool operator==(const HandedTable&) const = default;
};
class HandOffDevice final : public NullDevice {
public:
    HandOffDevice() : NullDevice(0) {}
    void setDrawProperties(PropertyTable* table) override {
        // A null table clears the draw properties and has nothing to copy, so it is passed on
        // without being recorded.
        if (table != nullptr) {
            // The contents are copied, so later changes to the same table do not alter what was
            // recorded for this draw.
            HandedTable copy;
            copy.ids.assign(table->nameIds.data(), table->nameIds.data() + table->nameIds.size());
            copy.words.assign(table->offsetWords.data(), table->offsetWords.data() + table->offsetWords.size());
            copy.values.assign(table->valueData.data(), table->valueData.data() + table->valueData.size());
            handed.push_back(std::move(copy));
            // The label shows which table the draw came from: one made for the pass carries
            // kMemFrame, one made by a chunk carries kMemScratch.
            labels.push_back(table->memoryLabel);
        }
        NullDevice::setDrawProperties(table);
    }
    std::vector<HandedTable> handed;
    std::vector<MemoryLabel> labels;
};
bool drawNothing(const RenderNode*, int32_t, const uint32_t*, int32_t) { return true; }

// Chunks on threads of their own, each noting whether the job grew its
// context's table (storage moved) while it ran.
struct StorageWatch {
    std::vector<std::unique_ptr<HandOffDevice>>* devices = nullptr;
    // Integers and not bools: a vector of bools packs its flags into shared words, and threads
    // writing neighbouring ones would race.
    std::vector<int32_t> moved;
};
void runWatchingStorage(void* user, JobFence&, ForwardChunkJob job, void* const* states, int32_t count, void* pass) {
    auto& watch = *static_cast<StorageWatch*>(user);
    // Sized before any thread starts, since each thread writes its own element and a later resize
    // would move them.
    watch.moved.assign(count, 0);
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < count; ++i) {
        GraphicsDevice* device = (*watch.devices)[i].get();
        auto* state = static_cast<RenderJobPassData*>(states[i]);
        threads.emplace_back([=, &watch] {
            const PropertyTable& table = state->passContext.properties;
            // The storage addresses are taken before the job and compared after it. A table that
            // outgrows its arrays has to move them, so an unchanged address means the space was
            // reserved in advance.
            const void* ids = table.nameIds.data();
            const void* values = table.valueData.data();
            setCurrentGraphicsDevice(device);
            job(state, pass);
            setCurrentGraphicsDevice(nullptr);
            watch.moved[i] = table.nameIds.data() != ids || table.valueData.data() != values;
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// The chunks start from tables made once for the pass and a context that
// carries the decode vectors already: what every draw is handed is byte for
// byte what a chunk writing its own start values hands, and no chunk grows
// its context.
TEST_F(DeferredShadingPassTest, ChunksStartingFromThePassTablesHandEveryDrawTheSameBytes) {
    constexpr int32_t kEntries = 900;
    constexpr int32_t kWorkers = 3;
    scene.resize(kEntries);
    std::vector<RenderQueueEntry> queue;
    for (int32_t i = 0; i < kEntries; ++i) {
        RenderNode& node = scene.nodes[i];
        node.drawCallback = drawNothing;
        // The fades cycle through 0, 0.25, 0.5 and 0.75, so the values handed over differ between
        // neighbouring draws.
        node.lodFade = static_cast<float>(i % 4) * 0.25f;
        node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
        if (i % 3 == 0) node.renderData.setLightmapIndexHalf(0, 0);
        queue.push_back(entryAt(i, gbuffer, static_cast<float>(i % 9)));
    }
    DeferredShadingPass pass(kMemFrame);
    preparePass(pass, queue);
    // No texture block is given, so only the two decode vectors are set.
    setSceneLightmaps(pass.lightmaps, nullptr, Vector4(2.0f, 0, 0, 0), Vector4(3.0f, 0, 0, 0));
    JobFence classification;
    scheduleJob(classification, &classifyDeferredEntriesJob, &pass);

    std::vector<std::unique_ptr<HandOffDevice>> devices;
    for (int32_t i = 0; i < kWorkers; ++i) devices.push_back(std::make_unique<HandOffDevice>());
    StorageWatch watch{&devices, {}};
    ShaderPassContext context;
    const GBufferJobSplit split =
        runGBufferJobs(pass, context, nullptr, true, kWorkers, classification, runWatchingStorage, &watch);
    // Asserted because the loop below indexes the devices by chunk. With 900 entries and a chunk
    // size of 301, the chunks start at 0, 301 and 602.
    ASSERT_EQ(split.chunks, kWorkers);
    EXPECT_EQ(watch.moved, std::vector<int32_t>(kWorkers, 0)) << "a chunk grew its context's table";
    EXPECT_EQ(pass.chunkStartTables, nullptr) << "the start tables live while the chunks run";

    // The reference: each chunk run alone, writing its own start values into
    // a fresh batcher, its context given the decode vectors beforehand.
    ShaderPassContext decoded;
    decoded.copyFrom(context);
    // Gives the reference context the same decode vectors that the pass put into its chunks'
    // contexts; without them the comparison would start from different properties.
    setSceneSettingsVectors(pass.lightmaps.decode, pass.lightmaps.realtimeDecode, decoded.properties);
    for (int32_t c = 0; c < split.chunks; ++c) {
        SCOPED_TRACE(c);
        HandOffDevice reference;
        setCurrentGraphicsDevice(&reference);
        RenderJobPassData* state = createRenderJobPassData(decoded, nullptr);
        ASSERT_NE(state, nullptr);
        state->firstIndex = c * split.chunkSize;
        // The last chunk ends at the entry count, because 3 * 301 would run to 903, past the last
        // of the 900 entries.
        state->endIndex = c == split.chunks - 1 ? kEntries : (c + 1) * split.chunkSize;
        // The pass's start tables are gone by now, so the job takes its other path and writes the
        // start values into a table of its own.
        drawGBufferChunkJob(state, &pass);
        state->releaseData();
        setCurrentGraphicsDevice(nullptr);
        // Two empty records would compare equal, and the label check below needs a first element.
        ASSERT_FALSE(reference.handed.empty());
        EXPECT_EQ(devices[c]->handed.size(), reference.handed.size());
        EXPECT_TRUE(devices[c]->handed == reference.handed) << "a draw was handed other bytes";
        ASSERT_FALSE(devices[c]->labels.empty());
        EXPECT_EQ(devices[c]->labels[0], kMemFrame) << "the chunk drew from the table the pass made, not its own";
        // Confirms that the reference really used a table of its own; otherwise both sides would
        // have taken the same path and the match would prove nothing.
        EXPECT_EQ(reference.labels[0], kMemScratch);
    }
}

}  // namespace
}  // namespace engine::test
