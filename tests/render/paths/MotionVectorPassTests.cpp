/*
 * Tests which render nodes get a motion record, how the records are ordered, when the whole pass
 * runs and how many jobs it asks for. The collection test feeds one queue entry at a time to
 * collectMotionRecords, the sorting test fills its records by hand, and the pass test gives
 * logging callbacks to renderMotionPass and compares the shared forward log. The shader pointers
 * in the queue entries really point at MotionShader objects, which the fake pass lookup casts
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/paths/ForwardTestScene.h"
#include "render/paths/MotionVectorPass.h"

namespace engine::test {
namespace {

struct MotionShader {
    bool hasMotionPass = false;
};
// Undoes the cast made by entry(), so it may be given null or a pointer from there. Pass 77 with
// index 3 differs from the fallback pass 50 with index 1 in SetUp, so a record shows which of the
// two was chosen.
MotionPassChoice fakeFindMotionPass(ShaderAsset* shader) {
    MotionPassChoice choice;
    if (shader != nullptr && reinterpret_cast<MotionShader*>(shader)->hasMotionPass) {
        choice.pass = fakePass(77);
        choice.passIndex = 3;
    }
    return choice;
}

// Clears the old mode bits before setting the new ones and leaves the other flags alone. The mode
// is not masked, so it has to fit its field.
void setMotionMode(RenderNode& node, uint32_t mode) {
    node.renderData.renderFlags = (node.renderData.renderFlags & ~kRenderFlagMotionVectorMask) |
                                  (mode << kRenderFlagMotionVectorShift);
}

class MotionPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        forwardLog().clear();
        // The inputs hold a raw pointer and a count, so a test that resized scene.nodes would have
        // to set both again.
        collect.nodes = scene.nodes.data();
        collect.nodeCount = static_cast<int32_t>(scene.nodes.size());
        collect.material = &motionMaterial;
        collect.materialPass = MotionPassChoice{fakePass(50), 1};
        collect.findPass = fakeFindMotionPass;
        // Equal matrices make the nodes count as still, so a record comes from what a test changes
        // afterwards.
        for (RenderNode& node : scene.nodes) node.renderData.previousLocalToWorld = node.renderData.localToWorld;
    }
    RenderQueueEntry entry(int32_t node, MotionShader& shader) {
        RenderQueueEntry e;
        e.shader = reinterpret_cast<ShaderAsset*>(&shader);
        e.nodeIndex = static_cast<uint32_t>(node);
        e.renderQueue = 2000;
        e.distanceKey = 1.0f;
        return e;
    }

    ForwardRecordingDevice device;
    ForwardScene scene{6};
    MaterialSharedData motionMaterial;
    MotionCollectInputs collect;
    MotionShader plain;
    MotionShader withPass{true};
};

TEST_F(MotionPassTest, WhichEntriesGetARecord) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool deformed;
        bool ownPass;
        float moved;
        bool record;
    };
    // The first row gives no reason for a record, and the next ones add one reason each. The last
    // row combines deformation, an own pass and a move of 1.0 to show that mode 0 overrides them
    // all.
    const Case cases[] = {
        {"still, no motion pass", 1, false, false, 0.0f, false},
        {"moved beyond the epsilon", 1, false, false, 0.01f, true},
        {"moved within the epsilon", 1, false, false, kMotionMatrixEpsilon / 4, false},
        {"deformed vertices", 1, true, false, 0.0f, true},
        {"own motion pass", 1, false, true, 0.0f, true},
        {"forced", 2, false, false, 0.0f, true},
        {"mode 0 even when moved", 0, true, true, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode& node = scene.nodes[0];
        setMotionMode(node, c.mode);
        // The rows share node 0 and setMotionMode touches the mode bits alone, so a flag left by
        // an earlier row has to go here.
        node.renderData.renderFlags &= ~kRenderFlagPreviousDeformation;
        if (c.deformed) node.renderData.renderFlags |= kRenderFlagPreviousDeformation;
        node.renderData.previousLocalToWorld = node.renderData.localToWorld;
        node.renderData.previousLocalToWorld.m[13] += c.moved;
        const std::vector<RenderQueueEntry> queue = {entry(0, c.ownPass ? withPass : plain)};
        DynamicArray<MotionRecord> records(kMemDefault);
        collectMotionRecords(collect, queue.data(), 1, records);
        ASSERT_EQ(records.size(), c.record ? 1 : 0);
        if (!c.record) continue;
        EXPECT_EQ(records[0].pass, c.ownPass ? fakePass(77) : fakePass(50));
        EXPECT_EQ(records[0].passIndex, c.ownPass ? 3 : 1);
        // A node with its own motion pass is drawn with its own material, the others with the
        // shared motion material.
        EXPECT_EQ(records[0].material, c.ownPass ? &scene.material : &motionMaterial);
        EXPECT_EQ(records[0].previousWorld.m[13], node.renderData.previousLocalToWorld.m[13]);
    }
}

TEST_F(MotionPassTest, RecordsSortByTheSixKeys) {
    std::vector<RenderQueueEntry> queue;
    // Entries start out equal, and each change below lets one node win on one key while it ties on
    // the keys before it. The expected order is the exact reverse of the input, so a sort that did
    // nothing would fail.
    for (int32_t i = 0; i < 6; ++i) queue.push_back(entry(i, plain));
    scene.nodes[5].renderData.sortKey = 0;  // 1: sort key first
    queue[4].renderQueue = 1000;            // 2: the smaller queue
    queue[3].distanceKey = 0.01f;           // 3: the nearer bucket
    queue[2].batchKey = 9;                  // 4: the larger batch key
    // 1.5 falls into the same bucket as 1.0, and inside a bucket the larger key goes first, the
    // opposite of the bucket order that put 0.01 ahead.
    queue[1].distanceKey = 1.5f;            // 5: same bucket, the larger distance key
    // Nodes 0 and the rest tie on all six keys: their positions decide.
    std::vector<MotionRecord> records(6);
    for (int32_t i = 0; i < 6; ++i) records[i].entryIndex = i;
    const MotionRecordOrder order{queue.data(), scene.nodes.data()};
    std::stable_sort(records.begin(), records.end(),
                     [&](const MotionRecord& a, const MotionRecord& b) { return compareMotionRecords(order, a, b); });
    std::vector<int32_t> sorted;
    for (const MotionRecord& r : records) sorted.push_back(r.entryIndex);
    EXPECT_EQ(sorted, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
}

TEST_F(MotionPassTest, RunsOnlyWithDepthAndMotionBitsSupportAndAMaterial) {
    MotionPassServices services;
    services.batcher = NodeDrawBatcher::Services{fakeApplyPass, fakeBuildLayout};
    services.takeTarget = [](void*, bool ownDepth) {
        logLine(ownDepth ? "target own depth" : "target shared depth");
        return true;
    };
    services.drawCameraMotion = [](void*, bool) { logLine("camera motion"); };
    services.bindTargetGlobally = [](void*) { logLine("bind motion target"); };
    // Node 0 stays still, so of the two entries only this forced node is drawn, as "draw 1/0" with
    // the fallback pass 50.
    setMotionMode(scene.nodes[1], 2);
    const std::vector<RenderQueueEntry> queue = {entry(0, plain), entry(1, plain)};
    MotionPassInputs in;
    in.collect = collect;
    in.motionVectorsSupported = true;
    in.passContext = &scene.context;
    struct Case {
        int32_t request;
        bool supported;
        bool runs;
    };
    // The first three rows each lack one condition: the depth bit, the motion bit, then device
    // support. A refused pass must leave the log empty, so not even a target is taken.
    const Case cases[] = {{kMotionRequestMotion, true, false},
                          {kMotionRequestDepth, true, false},
                          {kMotionRequestDepth | kMotionRequestMotion, false, false},
                          {kMotionRequestDepth | kMotionRequestMotion, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        forwardLog().clear();
        in.depthTextureRequest = c.request;
        in.motionVectorsSupported = c.supported;
        EXPECT_EQ(renderMotionPass(in, queue.data(), 2, services), c.runs);
        if (!c.runs) {
            EXPECT_TRUE(forwardLog().empty());
            continue;
        }
        EXPECT_EQ(forwardLog(), (std::vector<std::string>{"target own depth", "camera motion", "apply 50", "draw 1/0",
                                                           "bind motion target"}));
    }
}

TEST_F(MotionPassTest, JobCountIsTheWorkersAboveOneElseOne) {
    EXPECT_EQ(motionJobCount(0), 1);
    EXPECT_EQ(motionJobCount(1), 1);
    EXPECT_EQ(motionJobCount(7), 7);
}

}  // namespace
}  // namespace engine::test
