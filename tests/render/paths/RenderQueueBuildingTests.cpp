#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "render/paths/RenderQueueBuilding.h"

namespace engine::test {
namespace {

ShaderAsset* const kReplacement = reinterpret_cast<ShaderAsset*>(uintptr_t{0x1000});

struct QueueFixture {
    MaterialSharedData materials[3];
    RenderMaterialEntry entries[4][3];
    std::vector<RenderNode> nodes = std::vector<RenderNode>(4);
    DynamicArray<RenderQueueEntry> opaque{kMemScratch};
    DynamicArray<RenderQueueEntry> transparent{kMemScratch};
    RenderQueueBuildParams params;

    QueueFixture() {
        params.worldToCamera.setIdentity();
        for (int32_t i = 0; i < 3; ++i) materials[i].materialInstanceId = 100 + i;
        // Node 0: slots with queues 2500, 2501 and the shader's (no shader: 2000).
        const int32_t queues[3] = {2500, 2501, -1};
        for (int32_t n = 0; n < 4; ++n) {
            for (int32_t s = 0; s < 3; ++s) entries[n][s] = {&materials[s], queues[s]};
            RenderNode& node = nodes[static_cast<size_t>(n)];
            node.materials = entries[n];
            node.materialCount = 3;
            node.meshHandle = 7 + static_cast<uint32_t>(n);
            node.renderData.worldBounds.center = Vector3(0.0f, 0.0f, -3.0f);
        }
        nodes[0].distanceBias = 1.0f;
        // Node 1: a static-batch range of two submeshes from 4.
        nodes[1].renderData.combinedFirstSubmesh = 4;
        nodes[1].renderData.combinedSubmeshCount = 2;
        // Node 2: shadows only.
        nodes[2].renderData.renderFlags |= 3u << kRenderFlagShadowCasterShift;
        // Node 3: one slot only.
        nodes[3].materialCount = 1;
    }
    void build() { buildCameraRenderQueues(opaque, transparent, nodes.data(), 4, params); }
};

TEST(RenderQueueBuilding, SplitsSlotsByQueueAndFillsTheKeys) {
    QueueFixture fixture;
    fixture.build();
    ASSERT_EQ(fixture.opaque.size(), 5);  // nodes 0, 1 (2500 and shader 2000 each) and node 3
    ASSERT_EQ(fixture.transparent.size(), 2);
    const RenderQueueEntry& first = fixture.opaque[0];
    EXPECT_EQ(first.nodeIndex, 0u);
    EXPECT_EQ(first.renderQueue, 2500);
    EXPECT_EQ(first.materialId, 100u);
    EXPECT_EQ(first.subShader, kUnchosenSubShader);
    EXPECT_FLOAT_EQ(first.distanceKey, -9.0f - 1.0f);  // minus squared distance, minus the bias
    EXPECT_FLOAT_EQ(first.viewDepth, 3.0f);
    EXPECT_EQ(fixture.opaque[1].renderQueue, 2000);
    EXPECT_EQ(fixture.opaque[1].materialSlot, 2);
    EXPECT_EQ(fixture.transparent[0].renderQueue, 2501);
    EXPECT_EQ(fixture.transparent[0].materialSlot, 1);
    for (const RenderQueueEntry& entry : fixture.opaque) EXPECT_NE(entry.nodeIndex, 2u);

    // Slots past the static-batch range take its last submesh.
    EXPECT_EQ(fixture.opaque[2].subMesh, 4);
    EXPECT_EQ(fixture.transparent[1].subMesh, 5);
    EXPECT_EQ(fixture.opaque[3].subMesh, 5);
    EXPECT_EQ(fixture.opaque[3].batchKey, (8u << 16) | 5u);
    EXPECT_EQ(fixture.opaque[0].batchKey, 7u << 16);
}

TEST(RenderQueueBuilding, OrthographicSortUsesViewZ) {
    QueueFixture fixture;
    fixture.params.orthographicSort = true;
    fixture.build();
    EXPECT_FLOAT_EQ(fixture.opaque[0].distanceKey, -3.0f - 1.0f);
    EXPECT_FLOAT_EQ(fixture.opaque[2].distanceKey, -3.0f);
}

TEST(RenderQueueBuilding, ReplacementShaderSkipsUnmatchedMaterials) {
    QueueFixture fixture;
    fixture.params.replacementShader = kReplacement;
    fixture.params.findReplacementSubShader = [](ShaderAsset*, int32_t, const MaterialSharedData& material) {
        return material.materialInstanceId == 101 ? 3 : -1;
    };
    // Only slot 1 (queue 2501) matches; its own queue holds.
    fixture.build();
    EXPECT_EQ(fixture.opaque.size(), 0);
    ASSERT_EQ(fixture.transparent.size(), 2);
    EXPECT_EQ(fixture.transparent[0].shader, kReplacement);
    EXPECT_EQ(fixture.transparent[0].subShader, 3);
}

TEST(RenderQueueBuilding, OrthographicSortFlagFollowsTheRule) {
    EXPECT_FALSE(orthographicSortFlag(1, true));
    EXPECT_TRUE(orthographicSortFlag(2, false));
    EXPECT_TRUE(orthographicSortFlag(0, true));
    EXPECT_FALSE(orthographicSortFlag(0, false));
}

// Thousands of nodes of the fixture's four kinds at different distances:
// built by jobs on 1, 3 and 7 workers, on the spot or started ahead, the
// queues hold the entries one walk on the calling thread gives, in the same
// order, after what they held before (nothing, or an entry of an earlier
// build). Just below the jobs' minimum of nodes the calling thread builds
// them, and nothing starts ahead.
TEST(RenderQueueBuilding, JobsBuildTheQueuesOneWalkBuilds) {
    if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    QueueFixture fixture;
    std::vector<RenderNode> nodes;
    for (int32_t n = 0; n < 5000; ++n) {
        RenderNode node = fixture.nodes[static_cast<size_t>(n % 4)];
        node.renderData.worldBounds.center = Vector3(float(n % 17), float(n % 5), -1.0f - float(n % 101));
        node.meshHandle = static_cast<uint32_t>(n);
        nodes.push_back(node);
    }
    auto same = [](const RenderQueueEntry& a, const RenderQueueEntry& b) {
        return a.nodeIndex == b.nodeIndex && a.materialSlot == b.materialSlot && a.renderQueue == b.renderQueue &&
               a.subMesh == b.subMesh && a.distanceKey == b.distanceKey && a.viewDepth == b.viewDepth &&
               a.batchKey == b.batchKey && a.materialId == b.materialId && a.shader == b.shader;
    };
    RenderQueueEntry earlier;
    earlier.nodeIndex = 99999;
    for (const int32_t count : {kParallelQueueBuildMinimum - 1, kParallelQueueBuildMinimum, 5000}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (held ? " nodes, after an entry held before" : " nodes"));
            // What each queue holds before the build.
            const auto start = [&](DynamicArray<RenderQueueEntry>& queue) {
                queue.clear();
                if (held) queue.push_back(earlier);
            };
            DynamicArray<RenderQueueEntry> opaque(kMemScratch);
            DynamicArray<RenderQueueEntry> transparent(kMemScratch);
            start(opaque);
            start(transparent);
            buildCameraRenderQueues(opaque, transparent, nodes.data(), count, fixture.params);
            ASSERT_GT(opaque.size(), 1);
            ASSERT_GT(transparent.size(), 1);
            for (int32_t workers : {1, 3, 7}) {
                SCOPED_TRACE(workers);
                createJobScheduler(nullptr, "Queue Build Test", workers);
                // The camera's queues are frame memory; the build's take
                // either.
                DynamicArray<RenderQueueEntry> jobOpaque(kMemFrame);
                DynamicArray<RenderQueueEntry> jobTransparent(kMemFrame);
                start(jobOpaque);
                start(jobTransparent);
                buildCameraRenderQueues(jobOpaque, jobTransparent, nodes.data(), count, fixture.params);
                // Started ahead and finished for the same nodes and
                // parameters: the same queues. Finished for other
                // parameters: nothing, and false.
                DynamicArray<RenderQueueEntry> earlyOpaque(kMemScratch);
                DynamicArray<RenderQueueEntry> earlyTransparent(kMemScratch);
                start(earlyOpaque);
                start(earlyTransparent);
                CameraQueueBuild* early = startCameraQueueBuild(nodes.data(), count, fixture.params);
                if (count < kParallelQueueBuildMinimum) {
                    EXPECT_EQ(early, nullptr);
                    buildCameraRenderQueues(earlyOpaque, earlyTransparent, nodes.data(), count, fixture.params);
                } else {
                    ASSERT_NE(early, nullptr);
                    EXPECT_TRUE(finishCameraQueueBuild(early, earlyOpaque, earlyTransparent, nodes.data(), count,
                                                       fixture.params));
                    RenderQueueBuildParams moved = fixture.params;
                    moved.cameraPosition.x += 1.0f;
                    DynamicArray<RenderQueueEntry> unused(kMemScratch);
                    EXPECT_FALSE(finishCameraQueueBuild(startCameraQueueBuild(nodes.data(), count, fixture.params),
                                                        unused, unused, nodes.data(), count, moved));
                    EXPECT_FALSE(finishCameraQueueBuild(startCameraQueueBuild(nodes.data(), count, fixture.params),
                                                        unused, unused, nodes.data(), count - 1, fixture.params));
                    EXPECT_EQ(unused.size(), 0);
                    discardCameraQueueBuild(startCameraQueueBuild(nodes.data(), count, fixture.params));
                }
                destroyJobScheduler();
                for (const auto* built : {&jobOpaque, &earlyOpaque}) {
                    ASSERT_EQ(built->size(), opaque.size());
                    for (int32_t i = 0; i < opaque.size(); ++i) EXPECT_TRUE(same((*built)[i], opaque[i])) << i;
                }
                for (const auto* built : {&jobTransparent, &earlyTransparent}) {
                    ASSERT_EQ(built->size(), transparent.size());
                    for (int32_t i = 0; i < transparent.size(); ++i)
                        EXPECT_TRUE(same((*built)[i], transparent[i])) << i;
                }
            }
        }
    }
    // Where the build would run on the calling thread there is nothing to start.
    EXPECT_EQ(startCameraQueueBuild(nodes.data(), 5000, fixture.params), nullptr) << "no workers";
}

}  // namespace
}  // namespace engine::test
