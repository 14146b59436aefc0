/*
 * Checks how the depth passes turn queue entries or whole nodes into draw lists with packed keys,
 * sort them, split them into chunks and draw them. Fake query functions stand in for real shader
 * data, so a plain struct decides each shader's sub-shader, queue and passes. The fixture puts
 * those functions, the scene's nodes and the batcher's services into one input record that the
 * collecting and drawing calls read. Collecting tests inspect the list entries, while drawing
 * tests read the "apply" and "draw" lines in the shared forwardLog(), which has to be cleared
 * before each run that is compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/paths/DepthReplacementPasses.h"
#include "render/paths/RenderQueueBuilding.h"
#include "render/paths/ForwardTestScene.h"

namespace engine::test {
namespace {

// Fake shaders for the depth queries: a shader's sub-shader for any
// material, its render queue, whether it has a caster pass, its passes.
struct DepthShader {
    // Negative means that no sub-shader fits, and such an entry is left out of the caster list.
    int32_t subShader = 0;
    int32_t queue = 2000;
    bool caster = true;
    int32_t passes = 1;
    // Shows up in the log through fakePass: id 4 with two passes is logged as "apply 40" and
    // "apply 41".
    uintptr_t id = 1;
};
// A ShaderAsset pointer in these tests is really a DepthShader in disguise. Only the fakes may
// look behind it, through this cast; reading it as a real ShaderAsset would be reading another
// type's memory.
DepthShader* depthOf(ShaderAsset* s) { return reinterpret_cast<DepthShader*>(s); }
ShaderAsset* asShader(DepthShader& s) { return reinterpret_cast<ShaderAsset*>(&s); }

// A replacement shader wins over the entry's own, as long as the record names one; with neither,
// the answer is -1.
int32_t fakeSubShaderFor(ShaderAsset* shader, const MaterialSharedData&, const ReplacementRecord* replacement) {
    if (replacement != nullptr && replacement->shader != nullptr) return depthOf(replacement->shader)->subShader;
    return shader != nullptr ? depthOf(shader)->subShader : -1;
}
// The index is written even when there is no caster pass, so the caller has to judge by the
// returned pointer.
ShaderPass* fakeCaster(ShaderAsset* shader, int32_t, int32_t* index) {
    *index = 0;
    return depthOf(shader)->caster ? fakePass(depthOf(shader)->id) : nullptr;
}
int32_t fakeQueue(ShaderAsset* shader, int32_t) { return depthOf(shader)->queue; }
int32_t fakePasses(ShaderAsset* shader, int32_t) { return depthOf(shader)->passes; }
// The pass number is the last decimal digit, so the passes of two shaders stay distinct while each
// has fewer than ten.
ShaderPass* fakeNthPass(ShaderAsset* shader, int32_t, int32_t i) { return fakePass(depthOf(shader)->id * 10 + i); }

class DepthPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        forwardLog().clear();
        scene.material.materialInstanceId = 0x2A4;
        // Nodes collected without a queue bring no entry to name a shader, so the shared material
        // needs one too.
        scene.material.shader = asShader(own);
        // A raw pointer into the scene's vector: a test that resizes the scene has to set nodes
        // and nodeCount again.
        in.nodes = scene.nodes.data();
        in.nodeCount = static_cast<int32_t>(scene.nodes.size());
        in.queries = DepthPassQueries{fakeSubShaderFor, fakeCaster, fakeQueue, fakePasses, fakeNthPass};
        in.batcher = NodeDrawBatcher::Services{fakeApplyPass, fakeBuildLayout};
        in.passContext = &scene.context;
    }
    // The queue number is the entry's own and independent of the shader's queue field, so one
    // shader can appear both as opaque and as transparent.
    RenderQueueEntry queued(int32_t node, DepthShader& shader, uint16_t queue = 2000, float distance = 1.0f) {
        RenderQueueEntry entry;
        entry.shader = asShader(shader);
        entry.nodeIndex = static_cast<uint32_t>(node);
        entry.renderQueue = queue;
        entry.distanceKey = distance;
        return entry;
    }

    ForwardRecordingDevice device;
    ForwardScene scene{4};
    DepthShader own;
    DepthPassInputs in;
};

// Copies the bits rather than casting the pointer, which would break the aliasing rules. Bits of
// positive floats rise with the value, so their top ten bits can order by depth: 4.0 gives 0x102
// and 10.0 gives 0x104. A negative depth has the sign bit set and lands above them, as -2.5 gives
// 0x300.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST_F(DepthPassTest, KeyWordsPackMaterialBatchGeometryAndDepth) {
    struct Case {
        uint32_t material, first, geometry, sub;
        bool batched;
        float depth;
        uint32_t low, high;
    };
    // In the first low word, 0x2A4 >> 2 is 0xA9, whose low seven bits, 0x29, sit at bit 25; first
    // = 3 starts at bit 16 and the geometry keeps its low 16 bits, 0x2345, giving 0x52032345. In
    // the high word the sub-shader keeps eight bits, so 0x105 becomes 5, and the fourteen bits
    // from bit 10 hold the geometry when batched and all ones when not.
    const Case cases[] = {
        {0x2A4, 3, 0x12345, 2, false, 4.0f, 0x52030000u | 0x2345u, 0x02000000u | (0x3FFFu << 10) | (bitsOf(4.0f) >> 22)},
        {0x1FF, 0x1FF, 0x7, 0x105, true, -2.5f, 0xFFFF0007u, 0x05000000u | (0x7u << 10) | (bitsOf(-2.5f) >> 22)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeDrawKeyLow(c.material, c.first, c.geometry), c.low);
        EXPECT_EQ(makeDrawKeyHigh(c.sub, c.batched, c.geometry, c.depth), c.high);
    }
}

TEST_F(DepthPassTest, CasterEntriesFromAQueueOnePerEntryOpaqueWithCasterPass) {
    DepthShader transparent;
    transparent.queue = 3000;
    DepthShader noCaster;
    noCaster.caster = false;
    DepthShader noSub;
    noSub.subShader = -1;
    // Entry 1 drops out for its queue of 3000, entry 2 for the missing caster pass and entry 3 for
    // the missing sub-shader. Queue 2500 still counts as opaque, and node 0 is kept twice because
    // entries are not merged by node.
    const std::vector<RenderQueueEntry> queue = {queued(0, own), queued(1, own, 3000), queued(2, noCaster),
                                                 queued(3, noSub), queued(0, own, 2500)};
    PassDrawList<CasterDrawEntry> list(kMemDefault);
    collectCasterEntriesFromQueue(in, queue.data(), static_cast<int32_t>(queue.size()), nullptr, false, list);
    ASSERT_EQ(list.entries.size(), 2);
    EXPECT_EQ(list.entries[0].nodeIndex, 0u);
    EXPECT_EQ(list.entries[1].nodeIndex, 0u);
    EXPECT_EQ(list.entries[0].shader, asShader(own));
    EXPECT_TRUE(list.batchDraw);
    EXPECT_TRUE(list.instancing);
}

TEST_F(DepthPassTest, WholeNodeListsSkipShadowOnlyNodesAndUseViewDepth) {
    scene.nodes[1].renderData.renderFlags |= static_cast<uint32_t>(kShadowCastingShadowsOnly) << kRenderFlagShadowCasterShift;
    scene.nodes[2].renderData.worldBounds.center = Vector3(0, 0, 9);
    // Moves view space by one along z, so node 2 at z = 9 has depth 10. A key built from the world
    // position alone would carry the bits of 9 instead.
    in.worldToCamera.m[14] = 1.0f;
    PassDrawList<CasterDrawEntry> list(kMemDefault);
    collectCasterEntriesFromNodes(in, nullptr, true, list);
    // Node 1 only casts shadows and is skipped, which moves node 2 up to index 1.
    ASSERT_EQ(list.entries.size(), 3);
    EXPECT_EQ(list.entries[1].nodeIndex, 2u);
    EXPECT_EQ(list.entries[1].keyHigh & 0x3FFu, bitsOf(10.0f) >> 22);
    EXPECT_FALSE(list.batchDraw);
}

TEST_F(DepthPassTest, AReplacementShaderPicksSubShaderAndCasterPass) {
    DepthShader replacement;
    replacement.subShader = 3;
    replacement.id = 9;
    const ReplacementRecord record{asShader(replacement), 5};
    const std::vector<RenderQueueEntry> queue = {queued(0, own)};
    PassDrawList<CasterDrawEntry> list(kMemDefault);
    collectCasterEntriesFromQueue(in, queue.data(), 1, &record, false, list);
    ASSERT_EQ(list.entries.size(), 1);
    EXPECT_EQ(list.entries[0].shader, asShader(replacement));
    EXPECT_EQ(list.entries[0].subShader, 3u);
    // The sub-shader in the key's top byte must be the replacement's 3, not the 0 of the entry's
    // own shader.
    EXPECT_EQ(list.entries[0].keyHigh >> 24, 3u);
}

TEST_F(DepthPassTest, ReplacementEntriesHaveNoQueueLimitAndSortBySortKeyKeyThenSubOrder) {
    DepthShader replacement;
    const ReplacementRecord record{asShader(replacement), -1};
    scene.nodes[0].renderData.sortKey = 5;
    scene.nodes[1].renderData.sortKey = 1;
    scene.nodes[2].renderData.sortKey = 3;
    scene.nodes[3].renderData.sortKey = 3;
    scene.nodes[2].subOrder = 1;
    scene.nodes[3].subOrder = 7;
    // Node 0 is queued at 3000, which the caster list would refuse; here it has to stay and comes
    // last only because of its sort key of 5.
    const std::vector<RenderQueueEntry> queue = {queued(0, own, 3000), queued(1, own), queued(2, own), queued(3, own)};
    PassDrawList<ReplacementDrawEntry> list(kMemDefault);
    collectReplacementEntriesFromQueue(in, queue.data(), 4, record, list);
    ASSERT_EQ(list.entries.size(), 4);
    std::sort(list.entries.begin(), list.entries.end(), compareReplacementEntries);
    std::vector<uint32_t> order;
    for (const ReplacementDrawEntry& e : list.entries) order.push_back(e.nodeIndex);
    // Node 1 has the smallest sort key; nodes 2 and 3 tie on both keys, the larger subOrder first.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 2, 0}));
}

TEST_F(DepthPassTest, CasterEntriesSortByTheSixtyFourBitKey) {
    CasterDrawEntry a, b, c;
    // The high word decides before the low one: b, with 1 and 0xFFFFFFFF, precedes c, with 2 and
    // 0, and only a and c are told apart by their low words.
    a.keyHigh = 2, a.keyLow = 1;
    b.keyHigh = 1, b.keyLow = 0xFFFFFFFFu;
    c.keyHigh = 2, c.keyLow = 0;
    std::vector<CasterDrawEntry> entries = {a, b, c};
    std::sort(entries.begin(), entries.end(), compareCasterEntries);
    EXPECT_EQ(entries[0].keyLow, 0xFFFFFFFFu);
    EXPECT_EQ(entries[1].keyLow, 0u);
    EXPECT_EQ(entries[2].keyLow, 1u);
}

TEST_F(DepthPassTest, ChunkCountsForZeroOneAndSevenWorkers) {
    struct Case {
        int32_t entries, workers;
        bool multi;
        int32_t chunks;
    };
    // Chunks grow with the entries until the workers cap them: with seven workers, 1000 entries
    // make 4 and 5000 make 7. Without multi-threading, or with fewer than two workers, there is
    // one chunk, and an empty list also counts as one.
    const Case cases[] = {{1000, 0, true, 1}, {1000, 1, true, 1}, {1000, 7, true, 4}, {5000, 7, true, 7},
                          {5000, 7, false, 1}, {10, 7, true, 1},  {0, 7, true, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(depthChunkCount(c.entries, c.multi, c.workers), c.chunks) << c.entries << " / " << c.workers;
}

TEST_F(DepthPassTest, QueueDrawsEveryEntryOnceInKeyOrderAcrossChunks) {
    scene.resize(600);
    in.nodes = scene.nodes.data();
    in.nodeCount = 600;
    in.multiThreadedCommands = true;
    std::vector<RenderQueueEntry> queue;
    // Distances fall from 601 for node 0 to 2 for node 599, the reverse of the queue order, so
    // drawing unsorted would put node 0 first. The key keeps just ten depth bits: 2.0 and 3.0 give
    // 0x100 and 0x101, but 4.0 and 5.0 both give 0x102, which is why the test checks the leader
    // and not the whole order.
    for (int32_t i = 0; i < 600; ++i) queue.push_back(queued(i, own, 2000, 1.0f + static_cast<float>(600 - i)));
    for (int32_t workers : {0, 1, 7}) {
        SCOPED_TRACE(workers);
        forwardLog().clear();
        in.workerCount = workers;
        renderQueueIntoDepth(in, queue.data(), 600, nullptr, false);
        const DepthJobSplit split = lastDepthJobSplit();
        EXPECT_EQ(split.entries, 600);
        EXPECT_EQ(split.chunks, workers == 7 ? 3 : 1);
        const std::vector<std::string> draws = linesStartingWith("draw");
        ASSERT_EQ(draws.size(), 600u);
        // Nearer (smaller depth bits) first: node 599 leads.
        EXPECT_EQ(draws.front(), "draw 599/0");
    }
    // An empty queue must leave no trace in the log, neither passes nor draws.
    forwardLog().clear();
    renderQueueIntoDepth(in, queue.data(), 0, nullptr, false);
    EXPECT_TRUE(forwardLog().empty());
}

TEST_F(DepthPassTest, ReplacementDrawsEveryPassOfTheSubShader) {
    DepthShader replacement;
    replacement.passes = 2;
    replacement.id = 4;
    const std::vector<RenderQueueEntry> queue = {queued(0, own), queued(1, own)};
    renderQueueWithReplacementShader(in, queue.data(), 2, asShader(replacement), "");
    // Both passes of one entry come before the next entry's, so the order is 40, 41, 40, 41 and
    // not 40, 40, 41, 41.
    EXPECT_EQ(linesStartingWith("apply"), (std::vector<std::string>{"apply 40", "apply 41", "apply 40", "apply 41"}));
    EXPECT_EQ(linesStartingWith("draw").size(), 4u);
}

// A caster pass that depends on the shader and the sub-shader (none for
// shader 3), its index the sub-shader.
ShaderPass* casterBySubShader(ShaderAsset* shader, int32_t subShader, int32_t* index) {
    *index = subShader;
    const uintptr_t id = depthOf(shader)->id;
    return id == 3 ? nullptr : fakePass(id * 10 + static_cast<uintptr_t>(subShader));
}

// The walk keeps the last caster pass while the shader and sub-shader stay:
// each entry is drawn with the pass of its own pair, also right after an
// entry without one.
TEST_F(DepthPassTest, CasterDrawsTakeThePassOfEachEntrysShaderAndSubShader) {
    DepthShader other;
    other.id = 2;
    DepthShader none;
    none.id = 3;
    in.queries.shadowCasterPass = casterBySubShader;
    struct Case {
        const char* name;
        std::vector<std::pair<DepthShader*, uint32_t>> entries;
        std::vector<std::string> applied;
        size_t draws;
    };
    // A pass is applied again only when it changes, so three equal entries log one "apply" but
    // three draws. In the last case the middle entry draws nothing, and the third must get pass 20
    // rather than the 10 remembered from the first.
    const Case cases[] = {
        {"one run", {{&own, 0}, {&own, 0}, {&own, 0}}, {"apply 10"}, 3},
        {"sub-shader changes", {{&own, 0}, {&own, 1}, {&own, 0}}, {"apply 10", "apply 11", "apply 10"}, 3},
        {"shader changes, same sub-shader", {{&own, 1}, {&other, 1}, {&own, 1}}, {"apply 11", "apply 21", "apply 11"}, 3},
        {"an entry without a pass between", {{&own, 0}, {&none, 0}, {&other, 0}}, {"apply 10", "apply 20"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forwardLog().clear();
        // The list is filled by hand because collecting would already drop an entry without a
        // caster pass, and the draw walk would never meet one.
        PassDrawList<CasterDrawEntry> list(kMemDefault);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            CasterDrawEntry entry;
            // Rising keys keep the entries in the order written, even if the list is sorted by
            // key.
            entry.keyHigh = static_cast<uint32_t>(i);
            entry.nodeIndex = static_cast<uint32_t>(i);
            entry.shader = asShader(*c.entries[i].first);
            entry.subShader = c.entries[i].second;
            list.entries.push_back(entry);
        }
        runCasterDrawJobs(in, list);
        EXPECT_EQ(linesStartingWith("apply"), c.applied);
        EXPECT_EQ(linesStartingWith("draw").size(), c.draws);
    }
}

}  // namespace
}  // namespace engine::test
