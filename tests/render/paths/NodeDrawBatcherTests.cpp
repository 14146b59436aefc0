/*
 * Tests how the batcher turns a stream of node draws into batches, single draws and device calls.
 * A test prepares a pass through fake services, adds draws and then compares two logs: gDrawLog,
 * written by the node callbacks, and the calls kept by the recording device. The callbacks and
 * services are plain functions, so the pass result and programs they use are file-level variables,
 * which SetUp resets. Queued draws stay pending until a flush, a node that does not fit, a
 * property write or a new pass closes the run, so several tests also check that nothing was drawn
 * too early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "render/paths/NodeDrawBatcher.h"
#include "support/RecordingDevice.h"

namespace engine::test {
namespace {

// The recording device, with the draw-state calls the batcher makes.
class DrawRecordingDevice : public RecordingDevice {
public:
    // Logs element 12 of the matrix, which SetUp fills with the node's index, so the first
    // argument tells which node was drawn. The base call then does its own recording as usual.
    void setWorldMatrixWithMode(const Matrix4x4* matrix, uint32_t transformFlags) override {
        calls.push_back(textureCall("setWorldMatrix", 0, {static_cast<int64_t>(matrix->m[12]), transformFlags}));
        RecordingDevice::setWorldMatrixWithMode(matrix, transformFlags);
    }
    void setDrawProperties(PropertyTable* table) override {
        // The entry count is taken at the time of the call, because the batcher empties its table
        // after the hand-over; -1 marks a null table.
        RecordedTextureCall call = textureCall("setDrawProperties", 0, {table != nullptr ? table->entryCount() : -1});
        call.pointer = table;
        calls.push_back(call);
    }
    void setPropertyOverrides(PropertyTable* table) override {
        RecordedTextureCall call = textureCall("setPropertyOverrides", 0);
        call.pointer = table;
        calls.push_back(call);
    }
};

// What the node callbacks saw, in order: "draw n/s", "second n/s", "batch n xcount".
std::vector<std::string> gDrawLog;
// The two results differ in bit 0 of the first word, and that bit decides whether the pass may
// batch.
const uint32_t kBatchablePass[1] = {1u};
const uint32_t kUnbatchablePass[1] = {0u};
const uint32_t* gPassResult = kBatchablePass;
GpuProgram* gPrograms[kProgramStageSlots] = {};
int32_t gApplyCount = 0;

bool recordDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    gDrawLog.push_back("draw " + std::to_string(index) + "/" + std::to_string(submesh));
    return true;
}
// Does the same as recordDraw but has another address, which is enough for the batcher to see a
// different kind of node.
bool recordOtherDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    gDrawLog.push_back("other " + std::to_string(index) + "/" + std::to_string(submesh));
    return true;
}
bool recordSecond(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    gDrawLog.push_back("second " + std::to_string(index) + "/" + std::to_string(submesh));
    return true;
}
// Logs the first node and the length of the run; "batch 0x3" is a run of three draws that starts
// at node 0.
void recordBatch(const RenderNode*, const RenderNodeRunEntry* run, int32_t count, const uint32_t*) {
    gDrawLog.push_back("batch " + std::to_string(run[0].nodeIndex) + "x" + std::to_string(count));
}

// Fills all program slots from gPrograms and returns gPassResult, so a test steers instancing
// through the one and batching through the other. A null result means that there is no pass.
const uint32_t* fakeApply(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass*, int32_t, bool,
                          GrabCache*, GpuProgram** programsOut) {
    ++gApplyCount;
    for (int32_t i = 0; i < kProgramStageSlots; ++i) programsOut[i] = gPrograms[i];
    return gPassResult;
}
// A program in slot 0 gives a layout with one property, and an empty slot 0 gives an empty layout.
// Tests that want an instanced layout therefore set gPrograms[0].
void fakeBuildLayout(InstancedPropertyLayout& layout, const GpuProgram* const programs[kProgramStageSlots]) {
    layout.clear();
    if (programs[0] != nullptr) layout.properties.push_back({123, kPropertyVector});
}
const NodeDrawBatcher::Services kFakeServices{fakeApply, fakeBuildLayout};

// Makes distinct non-null addresses such as 64 and 128 that have no object behind them; they may
// be compared but not dereferenced.
GpuProgram* fakeProgram(uintptr_t n) { return reinterpret_cast<GpuProgram*>(n * 64); }

class NodeDrawBatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDrawLog.clear();
        gPassResult = kBatchablePass;
        for (GpuProgram*& program : gPrograms) program = nullptr;
        gApplyCount = 0;
        nodes.resize(8);
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].drawCallback = recordDraw;
            nodes[i].batchDrawCallback = recordBatch;
            // Bit 0 lets a node take part in batching; with 0 it is drawn at once.
            nodes[i].nodeFlags = 1;
            nodes[i].renderData.localToWorld.m[12] = static_cast<float>(i);
        }
    }
    // The batcher keeps the raw node pointer, so nodes must have its final size before this call.
    // A flagsC of 2 asks for instancing, and bit 0 of flagsD comes back through lastBatchFlag.
    void prepare(NodeDrawBatcher& batcher, const BatchPassInfo& info = {}, uint32_t flagsC = 0, uint32_t flagsD = 0) {
        batcher.init(nullptr, nodes.data(), true, true);
        batcher.preparePass(context, &material, nullptr, nullptr, 0, info, flagsC, flagsD, nullptr);
    }

    // Batchers are locals of the test bodies and so die before this device, which their
    // destructors still call.
    DrawRecordingDevice device;
    std::vector<RenderNode> nodes;
    ShaderPassContext context;
    MaterialSharedData material;
};

TEST_F(NodeDrawBatcherTest, DecisionTableWithoutInstancing) {
    struct Case {
        const char* name;
        bool batchablePass;
        uint32_t nodeFlags;
        int32_t batchingMode;
        float fade;
        bool queued;
    };
    // A draw is queued when the pass, the node and the shader's batching mode all agree. The last
    // two rows differ in the fade alone: mode 2 accepts the one fixed value and refuses 0.5.
    const Case cases[] = {
        {"free batching", true, 1, 0, 0.0f, true},
        {"pass not batchable", false, 1, 0, 0.0f, false},
        {"node not batchable", true, 0, 0, 0.0f, false},
        {"shader never batches", true, 1, 1, 0.0f, false},
        {"mode 2 at the fixed fade", true, 1, 2, kBatchingModeFadeValue, true},
        {"mode 2 while fading", true, 1, 2, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDrawLog.clear();
        gPassResult = c.batchablePass ? kBatchablePass : kUnbatchablePass;
        for (RenderNode& node : nodes) {
            node.nodeFlags = c.nodeFlags;
            node.lodFade = c.fade;
        }
        NodeDrawBatcher batcher(kFakeServices);
        BatchPassInfo info;
        info.batchingMode = c.batchingMode;
        prepare(batcher, info);
        batcher.addDraw({2, 5});
        EXPECT_EQ(batcher.pendingCount(), c.queued ? 1 : 0);
        EXPECT_EQ(gDrawLog.size(), c.queued ? 0u : 1u);
        // A queued single draw goes through the node's own draw, as at once.
        batcher.flush();
        ASSERT_EQ(gDrawLog.size(), 1u);
        EXPECT_EQ(gDrawLog[0], "draw 2/5");
        const auto world = device.callsNamed("setWorldMatrix");
        ASSERT_EQ(world.size(), 1u);
        // The argument is 2 because the draw is of node 2, whose matrix holds its index.
        EXPECT_EQ(world[0].arguments[0], 2);
        // The device is shared by all rows, so its calls are dropped here, or the next row would
        // find two matrices.
        device.clearCalls();
    }
}

TEST_F(NodeDrawBatcherTest, QueuedDrawsBecomeOneBatchAndChangedCallbacksCloseIt) {
    NodeDrawBatcher batcher(kFakeServices);
    prepare(batcher, {}, 0, 1);
    batcher.addDraw({0, 0});
    batcher.addDraw({1, 0});
    batcher.addDraw({2, 0});
    EXPECT_TRUE(gDrawLog.empty());
    // Nodes 0 to 2 are already queued with recordDraw. Adding node 3 draws them as one batch and
    // leaves node 3 itself pending.
    nodes[3].drawCallback = recordOtherDraw;  // another kind of node
    batcher.addDraw({3, 1});
    ASSERT_EQ(gDrawLog.size(), 1u);
    EXPECT_EQ(gDrawLog[0], "batch 0x3");
    EXPECT_TRUE(batcher.lastBatchFlag());  // batch drawing allowed and flagsD bit 0
    EXPECT_EQ(batcher.lastBatchLayout(), nullptr);
    // The flags 3 still contain the batching bit, so node 4 can be queued, but they differ from
    // the 1 of node 3 and so start a new run. Node 3 was alone in its run and goes through its own
    // callback, hence "other 3/1" and no batch.
    nodes[4].nodeFlags = 3;  // other draw flags close it as well
    batcher.addDraw({4, 0});
    ASSERT_EQ(gDrawLog.size(), 2u);
    EXPECT_EQ(gDrawLog[1], "other 3/1");
    batcher.flush();
    EXPECT_EQ(gDrawLog.back(), "draw 4/0");
}

TEST_F(NodeDrawBatcherTest, NodesThatNeverBatchDrawAtOnceInABatchingPassAfterWhatIsQueued) {
    for (int32_t i : {1, 2, 5}) nodes[static_cast<size_t>(i)].nodeFlags = 0;
    NodeDrawBatcher batcher(kFakeServices);
    prepare(batcher);
    batcher.addDraw({0, 0});
    batcher.addDraw({3, 0});
    EXPECT_TRUE(gDrawLog.empty());
    batcher.addDraw({1, 0});  // closes the batch before it draws
    batcher.addDraw({2, 1});
    EXPECT_EQ(batcher.pendingCount(), 0);
    // Nothing is queued at this point, so the write draws nothing and waits in the pending table
    // for the next draw.
    setPassVectorProperty(batcher.pendingProperties(), 40, Vector4(1, 2, 3, 4), 0);
    batcher.addDraw({5, 0});  // hands the properties over first
    batcher.addDraw({4, 0});
    EXPECT_EQ(batcher.pendingCount(), 1);
    batcher.flush();
    EXPECT_EQ(gDrawLog, (std::vector<std::string>{"batch 0x2", "draw 1/0", "draw 2/1", "draw 5/0", "draw 4/0"}));
    std::vector<std::string> order;
    for (const RecordedTextureCall& call : device.calls)
        order.push_back(call.name + (call.name == "setWorldMatrix" ? " " + std::to_string(call.arguments[0]) : ""));
    // The batch of nodes 0 and 1 sets no world matrix, since its callback gets the whole run. The
    // properties come after node 2 and before node 5, so they apply to node 5 and what follows.
    EXPECT_EQ(order, (std::vector<std::string>{"setWorldMatrix 1", "setWorldMatrix 2", "setDrawProperties",
                                               "setWorldMatrix 5", "setWorldMatrix 4"}));
}

// A batch callback whose streamed form logs each part it is handed: "begin",
// "part <first node>x<count>", "last <first node>x<count>", "end"; the
// callback itself logs "whole <first node>x<count>".
void recordStreamedBatch(const RenderNode*, const RenderNodeRunEntry* run, int32_t count, const uint32_t*) {
    gDrawLog.push_back("whole " + std::to_string(run[0].nodeIndex) + "x" + std::to_string(count));
}
// Only the address matters: it gives the stream a non-null state to pass from begin to draw and
// end.
int32_t gStreamState = 0;
void* beginRecordedStream(const uint32_t*) {
    gDrawLog.push_back("begin");
    return &gStreamState;
}
void drawRecordedStream(void*, const RenderNode*, const RenderNodeRunEntry* run, int32_t count, bool last) {
    gDrawLog.push_back(std::string(last ? "last " : "part ") + std::to_string(run[0].nodeIndex) + "x" +
                       std::to_string(count));
}
void endRecordedStream(void*) { gDrawLog.push_back("end"); }

// With streaming on, a queued run of a callback with a streamed form is
// handed to it every kRunStreamStep draws, the run so far each time, and
// drawn to its end by the flush; a run shorter than a step, a batcher without
// streaming and a property write decide as the table says.
TEST_F(NodeDrawBatcherTest, StreamedRunsAreHandedOverInPartsAndEndedByTheFlush) {
    // The registration is not undone, and it belongs to recordStreamedBatch, so the tests that use
    // recordBatch still get whole batches.
    registerBatchStream(&recordStreamedBatch, {&beginRecordedStream, &drawRecordedStream, &endRecordedStream});
    // The new nodes have no callbacks yet, so the loop sets up all of them. It must happen before
    // prepare, because resizing can move the storage that the batcher points to.
    nodes.resize(size_t(kRunStreamStep) * 3);
    for (RenderNode& node : nodes) {
        node.drawCallback = recordDraw;
        node.batchDrawCallback = recordStreamedBatch;
        node.nodeFlags = 1;
    }
    const std::string step = std::to_string(kRunStreamStep);
    const std::string twoSteps = std::to_string(2 * kRunStreamStep);
    struct Case {
        const char* name;
        bool streaming;
        int32_t draws;
        int32_t propertiesAfter;  // a property write after this many draws (-1: none)
        std::vector<std::string> log;
    };
    // In the last row the write comes after one draw more than a step. The stream gets a part at
    // the step and is then ended with that one extra draw; the 4 draws left over start a new run,
    // too short for a part, and come out as "whole".
    const Case cases[] = {
        {"short run", true, kRunStreamStep - 1, -1, {"whole 0x" + std::to_string(kRunStreamStep - 1)}},
        {"streamed", true, 2 * kRunStreamStep + 3, -1,
         {"begin", "part 0x" + step, "part 0x" + twoSteps, "last 0x" + std::to_string(2 * kRunStreamStep + 3), "end"}},
        {"streaming off", false, 2 * kRunStreamStep + 3, -1, {"whole 0x" + std::to_string(2 * kRunStreamStep + 3)}},
        // The write draws the open run first; the rest is a run of its own.
        {"property write", true, kRunStreamStep + 5, kRunStreamStep + 1,
         {"begin", "part 0x" + step, "last 0x" + std::to_string(kRunStreamStep + 1), "end",
          "whole " + std::to_string(kRunStreamStep + 1) + "x4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDrawLog.clear();
        NodeDrawBatcher batcher(kFakeServices);
        batcher.setRunStreaming(c.streaming);
        prepare(batcher);
        for (int32_t i = 0; i < c.draws; ++i) {
            batcher.addDraw({i, 0});
            // The index is checked after addDraw, so propertiesAfter counts the draws already
            // made; -1 never matches.
            if (i + 1 == c.propertiesAfter) setPassVectorProperty(batcher.pendingProperties(), 40, Vector4(), 0);
        }
        batcher.flush();
        EXPECT_EQ(gDrawLog, c.log);
        EXPECT_EQ(batcher.pendingCount(), 0);
    }
}

TEST_F(NodeDrawBatcherTest, DrawWithoutPassDropsItAndItsProperties) {
    NodeDrawBatcher batcher(kFakeServices);
    batcher.init(nullptr, nodes.data(), true, false);
    batcher.preparePass(context, nullptr, nullptr, nullptr, 0, {}, 0, 0, nullptr);  // no material: no pass
    setPassVectorProperty(batcher.pendingProperties(), 40, Vector4(1, 2, 3, 4), 0);
    // Even properties marked as dirty must not reach the device when there is no pass to use them.
    batcher.markPropertiesDirty();
    batcher.addDraw({1, 0});
    batcher.flush();
    EXPECT_TRUE(gDrawLog.empty());
    EXPECT_TRUE(batcher.pendingProperties().empty());
    EXPECT_TRUE(device.callsNamed("setDrawProperties").empty());

    // With a pass, the next draw hands its pending properties over first.
    prepare(batcher);
    setPassVectorProperty(batcher.pendingProperties(), 40, Vector4(1, 2, 3, 4), 0);
    // There is no flush after this draw: adding it is enough to hand the table over, although the
    // draw itself may still wait in the queue.
    batcher.addDraw({1, 0});
    const auto handed = device.callsNamed("setDrawProperties");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].arguments[0], 1);  // the pending vector, merged in
    EXPECT_TRUE(batcher.pendingProperties().empty());
}

TEST_F(NodeDrawBatcherTest, InstancedLayoutQueuesEveryDrawAndIsRebuiltOnlyForNewPrograms) {
    // The test supplies all that instancing asks for: the device capability, the permission in the
    // pass info, the value 2 for flagsC and a program in slot 0 that gives the layout a property.
    getGpuCaps()->supportsInstancing = true;
    gPrograms[0] = fakeProgram(1);
    gPrograms[3] = fakeProgram(2);
    BatchPassInfo info;
    info.instancingAllowed = true;
    NodeDrawBatcher batcher(kFakeServices);
    prepare(batcher, info, 2, 0);
    EXPECT_NE(context.value & kPassContextInstancing, 0);
    ASSERT_TRUE(batcher.hasInstancedLayout());
    EXPECT_EQ(batcher.layoutBuildCount(), 1);

    nodes[1].nodeFlags = 1;
    nodes[0].nodeFlags = 1;
    batcher.addDraw({0, 0});
    batcher.flush();
    ASSERT_EQ(gDrawLog.size(), 1u);
    EXPECT_EQ(gDrawLog[0], "batch 0x1");  // one instanced draw still goes through the batch
    // The address is compared, so the batch has to use the batcher's own layout and not a copy.
    EXPECT_EQ(batcher.lastBatchLayout(), &batcher.instancedLayout());

    batcher.preparePass(context, &material, nullptr, nullptr, 0, info, 2, 0, nullptr);
    EXPECT_EQ(batcher.layoutBuildCount(), 1);  // same six programs
    // The fake layout depends on slot 0 alone, yet a new program in slot 5 causes a rebuild: the
    // batcher compares the programs, not the layout they lead to.
    gPrograms[5] = fakeProgram(3);
    batcher.preparePass(context, &material, nullptr, nullptr, 0, info, 2, 0, nullptr);
    EXPECT_EQ(batcher.layoutBuildCount(), 2);

    // Without the caller's request, no instancing: the layout is emptied.
    batcher.preparePass(context, &material, nullptr, nullptr, 0, info, 0, 0, nullptr);
    EXPECT_EQ(context.value & kPassContextInstancing, 0);
    EXPECT_FALSE(batcher.hasInstancedLayout());
    // Asked again, the zeroed key makes it build once more.
    batcher.preparePass(context, &material, nullptr, nullptr, 0, info, 2, 0, nullptr);
    EXPECT_EQ(batcher.layoutBuildCount(), 3);
}

TEST_F(NodeDrawBatcherTest, OverridesOfABatchAreAppliedUnlessTheyMatchTheLayout) {
    PropertyTable overrides(kMemScratch);
    overrides.setVector(77, Vector4(1, 1, 1, 1), 0);
    nodes[0].renderData.propertyOverrides = &overrides;
    NodeDrawBatcher batcher(kFakeServices);
    prepare(batcher);
    batcher.addDraw({0, 0});
    // The overrides reach the device when the draw is added, before any flush. This pass has no
    // instanced layout that they could match, so the state bit stays clear.
    const auto applied = device.callsNamed("setPropertyOverrides");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].pointer, &overrides);
    EXPECT_EQ(batcher.stateFlags() & kBatchStateOverridesMatchLayout, 0u);
    batcher.flush();
    // The nodes are fixture members and outlive this local table, so the pointer is removed before
    // the table is destroyed.
    nodes[0].renderData.propertyOverrides = nullptr;
}

TEST_F(NodeDrawBatcherTest, DrawNowClearsInstancingAndMayUseTheSecondDraw) {
    getGpuCaps()->supportsInstancing = true;
    gPrograms[0] = fakeProgram(1);
    BatchPassInfo info;
    info.instancingAllowed = true;
    NodeDrawBatcher batcher(kFakeServices);
    prepare(batcher, info, 2, 0);
    ASSERT_TRUE(batcher.hasInstancedLayout());
    // The arguments after the null cache are node 4, submesh 2 and no request for the second draw.
    // The call must also undo the instancing that prepare set up, both in the context and in the
    // batcher.
    batcher.drawNow(context, &material, nullptr, nullptr, 0, info, nullptr, 4, 2, false);
    EXPECT_EQ(context.value & kPassContextInstancing, 0);
    EXPECT_FALSE(batcher.hasInstancedLayout());
    EXPECT_EQ(batcher.stateFlags() & kBatchStateInstancingDecided, 0u);
    nodes[5].secondDrawCallback = recordSecond;
    batcher.drawNow(context, &material, nullptr, nullptr, 0, info, nullptr, 5, 1, true);
    batcher.drawNow(context, &material, nullptr, nullptr, 0, info, nullptr, 4, 0, true);  // has no second draw
    EXPECT_EQ(gDrawLog, (std::vector<std::string>{"draw 4/2", "second 5/1", "draw 4/0"}));
    // The second draw sets a world matrix like the normal one, which makes three for three draws.
    EXPECT_EQ(device.callsNamed("setWorldMatrix").size(), 3u);

    // A null result leaves nothing to draw with, so the log keeps its three lines.
    gPassResult = nullptr;
    batcher.drawNow(context, &material, nullptr, nullptr, 0, info, nullptr, 4, 0, false);
    EXPECT_EQ(gDrawLog.size(), 3u);
}

TEST_F(NodeDrawBatcherTest, PendingListKeepsItsReservedStorage) {
    nodes.resize(128);
    for (RenderNode& node : nodes) {
        node.drawCallback = recordDraw;
        node.batchDrawCallback = recordBatch;
        node.nodeFlags = 1;
    }
    NodeDrawBatcher batcher(kFakeServices);
    EXPECT_EQ(batcher.pendingCapacity(), 128u);
    prepare(batcher);
    // Fills the reserved storage exactly. The run is neither closed at 128 draws nor is the list
    // reallocated.
    for (int32_t i = 0; i < 128; ++i) batcher.addDraw({i, 0});
    EXPECT_EQ(batcher.pendingCount(), 128);
    EXPECT_EQ(batcher.pendingCapacity(), 128u);
    // A new pass draws what the old one queued, with the old pass.
    batcher.preparePass(context, &material, nullptr, nullptr, 0, {}, 0, 0, nullptr);
    // No flush was called, so this single batch can only come from the preparePass above.
    EXPECT_EQ(gDrawLog, (std::vector<std::string>{"batch 0x128"}));
}

TEST_F(NodeDrawBatcherTest, DrawsAtOnceHandOverPropertiesAndLeaveLaterBatchesIntact) {
    NodeDrawBatcher batcher(kFakeServices);
    BatchPassInfo never;
    // Mode 1 keeps the shader from batching, so the three draws below go out one by one.
    never.batchingMode = 1;
    prepare(batcher, never);
    batcher.addDraw({0, 0});
    batcher.addDraw({1, 0});
    setPassVectorProperty(batcher.pendingProperties(), 40, Vector4(1, 2, 3, 4), 0);
    batcher.addDraw({2, 0});
    std::vector<std::string> order;
    for (const RecordedTextureCall& call : device.calls) order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"setWorldMatrix", "setWorldMatrix", "setDrawProperties",
                                               "setWorldMatrix"}));
    EXPECT_EQ(device.callsNamed("setDrawProperties")[0].arguments[0], 1);

    // A batching pass after it queues again, and a node of another kind still
    // closes the batch.
    batcher.preparePass(context, &material, nullptr, nullptr, 0, {}, 0, 0, nullptr);
    batcher.addDraw({3, 0});
    batcher.addDraw({4, 0});
    // Without a batch callback node 5 cannot join the run of nodes 3 and 4, which is closed as
    // "batch 3x2" before node 5 is drawn alone.
    nodes[5].batchDrawCallback = nullptr;
    batcher.addDraw({5, 0});
    batcher.flush();
    EXPECT_EQ(gDrawLog, (std::vector<std::string>{"draw 0/0", "draw 1/0", "draw 2/0", "batch 3x2", "draw 5/0"}));
}

TEST_F(NodeDrawBatcherTest, TakesItsPropertiesBackFromTheDevice) {
    {
        // The inner scope destroys the batcher while the device is still alive, so the call made
        // by the destructor is recorded.
        NodeDrawBatcher batcher(kFakeServices);
        prepare(batcher);
        batcher.flushProperties();
    }
    const auto handed = device.callsNamed("setDrawProperties");
    ASSERT_EQ(handed.size(), 2u);
    // The first hand-over comes from flushProperties and the second from the destructor. The null
    // pointer keeps the device from holding a table that died with the batcher.
    EXPECT_EQ(handed[1].pointer, nullptr);
}

}  // namespace
}  // namespace engine::test
