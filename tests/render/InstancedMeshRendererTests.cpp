// One-frame instanced mesh renderers over the materials' fixture: their
// bounds and set-up, their life on a camera's queued draws, and their node
// drawing the instances through the applied pass's instance arrays.

#include <gtest/gtest.h>

#include <vector>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "render/InstancedMeshRenderer.h"
#include "render/RenderClasses.h"
#include "renderers/RendererClasses.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Fixture with one triangle mesh, one material, one camera and ten instance matrices. make()
// creates a renderer, addNode() turns it into a queue node and applyPass() applies a pass whose
// vertex program can declare instance arrays; the drawing tests use them in that order and then
// call the node's own callback.
class InstancedMeshRendererTest : public MaterialTest {
protected:
    void SetUp() override {
        // The flag is static because the registrations outlast a single test, while SetUp runs
        // before each one.
        static bool added = false;
        if (!added) {
            addRendererClassRegistrations();
            addRenderClassRegistrations();
        }
        added = true;
        MaterialTest::SetUp();
        device_->recording = false;
        clearReportOnce();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->setVertices(positions, 3);
        const uint16_t triangle[3] = {0, 1, 2};
        mesh->setIndices16(triangle, 3, 0, kTopologyTriangles, true);
        material = makeMaterial(shader_);
        camera = static_cast<CameraComponent*>(
            createObjectOfClass(CameraComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        for (int32_t i = 0; i < 10; ++i) {
            matrices[i] = Matrix4x4::identity();
            // Element 12 holds the x translation, so instance i sits i units along x.
            matrices[i].m[12] = float(i);
        }
    }
    void TearDown() override {
        // The order matters: the queued node holds a reference on the renderer's instance table,
        // so it goes first. Clearing the camera's draws then destroys the renderers, whose blocks
        // return to the pool, and only after that can the pool itself be destroyed.
        queue.clear();
        camera->clearQueuedDraws(0);
        destroyInstancedRendererPool();
        VertexDeclarationCache::destroy();
        clearReportOnce();
        MaterialTest::TearDown();
    }

    // A count of 0 gives null, and the count must not exceed the ten matrices of the fixture. With
    // a null camera the renderer goes to the registry's transient group and not to a camera's
    // queue.
    InstancedMeshRenderer* make(int32_t count, CameraComponent* on) {
        return createInstancedMeshRenderer(mesh, 0, material->getInstanceId(), 1, true, 0xFFu, mesh->bounds(),
                                           matrices, count, nullptr, on);
    }

    // Applies the fixture's first pass; its vertex program then declares
    // arrays of `size` instance matrices and their inverses (none for 0).
    const uint32_t* applyPass(int32_t size) {
        MaterialSharedData* shared = material->acquireSharedData();
        GpuProgram* programs[kProgramStageCount] = {};
        const SubShaderRuntime* subShader = shader_->runtimeData()->activeSubShaderRuntime();
        const uint32_t* channels =
            shared->applyPassCached(*getShaderPassContext(), shader_, subShader->passes[0], 0, false, nullptr, programs);
        shared->release(kMemRefCountedData);
        // With size 0 the pass stays applied but the program gets no instance arrays, and
        // vertexProgram stays null; the test of the refused draw relies on this.
        if (programs[1] == nullptr || size == 0) return channels;
        vertexProgram = programs[1];
        ConstantBufferParameter instancing;
        instancing.kind = kConstantBufferEngineFilled;
        instancing.values.push_back(ValueParameter{instanceObjectToWorldId(), 0, size, 0, 4, 4, 1, 0});
        instancing.values.push_back(ValueParameter{instanceWorldToObjectId(), 0, size, 0, 4, 4, 1, 0});
        // The buffer is added to the program's own parameters and not to a copy, so it stays there
        // after the call until a test clears it.
        vertexProgram->parameters->constantBuffers().push_back(instancing);
        return channels;
    }

    // The renderer's node in a one-node queue; its index or -1.
    int32_t addNode(InstancedMeshRenderer& renderer) {
        queue.resize(1);
        RenderNodeFillRequest request;
        request.drawInfo = &renderer;
        request.blockBuffer = &blocks;
        return renderer.addRenderNode(queue, request);
    }

    // Declared before blocks, which takes this queue's block pool: members are built in order and
    // destroyed in reverse, so the pool exists for the whole life of the block buffer.
    RenderItemQueue queue{kMemRenderRecords};
    GrowableBlockBuffer blocks{&queue.blockPool()};
    MeshAsset* mesh = nullptr;
    MaterialAsset* material = nullptr;
    CameraComponent* camera = nullptr;
    GpuProgram* vertexProgram = nullptr;
    Matrix4x4 matrices[10];
};

TEST_F(InstancedMeshRendererTest, ItsBoundsCoverEveryInstanceAndItsSetUpKeepsOnlyValidFields) {
    matrices[3].m[13] = -5.0f;  // one instance lower
    InstancedMeshRenderer* renderer = make(10, camera);
    ASSERT_NE(renderer, nullptr);
    // The triangle spans 0..1 in x and y; the instances move it 0..9 in x, one of them 5 down.
    const AABB& box = renderer->renderData.worldBounds;
    // In x the box runs from 0 + 0 to 1 + 9 = 10. In y it runs from 0 - 5 to 1 + 0, because a
    // single lowered instance is enough to stretch it.
    EXPECT_FLOAT_EQ(box.center.x - box.extent.x, 0.0f);
    EXPECT_FLOAT_EQ(box.center.x + box.extent.x, 10.0f);
    EXPECT_FLOAT_EQ(box.center.y - box.extent.y, -5.0f);
    EXPECT_FLOAT_EQ(box.center.y + box.extent.y, 1.0f);
    // The renderer's own matrix stays the identity, since the placement of each instance is held
    // in the instance table.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(renderer->renderData.localToWorld.m[i], Matrix4x4::identity().m[i]);
    EXPECT_EQ(renderer->getMaterialCount(), 1);
    ObjectReference slot;
    renderer->getMaterialReference(slot, 0);
    EXPECT_EQ(slot.instanceId, material->getInstanceId());
    // Slot 1 is past the single material, and the reference is overwritten with id 0 instead of
    // keeping the id read before.
    renderer->getMaterialReference(slot, 1);
    EXPECT_EQ(slot.instanceId, 0);
    EXPECT_GE(renderer->instanceTable()->findEntry(kPropertyMatrix, instanceObjectToWorldId()), 0);

    // The last two fields are the expected results. A layer outside 0 to 31 is stored as 0, the
    // casting mode sits in bits 6 and 7, where 7 ends up as 3, and receiving sets bit 8. So layer
    // 32 with casting 1 and receiving gives layer 0 and bits 0x140.
    struct Case {
        int32_t layer, casting;
        bool receives;
        int32_t storedLayer;
        uint32_t shadowBits;
    };
    for (const Case& c : {Case{31, 2, false, 31, 2u << 6}, Case{32, 1, true, 0, (1u << 6) | (1u << 8)},
                          Case{-1, 7, false, 0, 3u << 6}, Case{40, 0, false, 0, 0u}}) {
        renderer->renderData.renderFlags |= 0x7u << 9;  // cleared by the set-up
        renderer->setup(matrices[2], mesh->bounds(), material->getInstanceId(), c.layer, c.casting, c.receives, 5u);
        EXPECT_EQ(renderer->getLayer(), c.storedLayer) << c.layer;
        // The mask 0xFC0 covers bits 6 to 11, so it also takes in bits 9 to 11 set above and fails
        // if the set-up leaves one of them standing.
        EXPECT_EQ(renderer->renderData.renderFlags & 0xFC0u, c.shadowBits) << c.layer;
        EXPECT_EQ(renderer->renderData.rendererKind(), kRendererKindStandalone);
        EXPECT_EQ(renderer->renderingLayerMask(), 5u);
        EXPECT_FALSE(renderer->isDirty());
        // The mesh's centre lies at x = 0.5 and matrices[2] moves it by 2, so setup must transform
        // the bounds it is given and not store them as they are.
        EXPECT_FLOAT_EQ(renderer->renderData.worldBounds.center.x, 2.5f);
    }
}

TEST_F(InstancedMeshRendererTest, ACameraHoldsItsRendererUntilItsQueuedDrawsAreCleared) {
    EXPECT_EQ(make(0, camera), nullptr);  // nothing to draw: nothing queued
    EXPECT_EQ(camera->queuedDrawCount(0), 0);
    InstancedMeshRenderer* first = make(3, camera);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(camera->queuedDrawCount(0), 1);
    EXPECT_TRUE(mesh->hasUsers());
    camera->clearQueuedDraws(0);
    // Destroyed: unlinked from the mesh, its block back in the pool for the next one.
    EXPECT_FALSE(mesh->hasUsers());
    InstancedMeshRenderer* second = make(3, camera);
    EXPECT_EQ(second, first);
    camera->clearQueuedDraws(0);

    // Without a camera: the frame's transient group holds it for every camera.
    RendererRegistry* registry = getRendererRegistry();
    // Counted before the call, as the registry may already hold other transient renderers.
    const int32_t before = registry->transientCount();
    ASSERT_NE(make(3, nullptr), nullptr);
    EXPECT_EQ(registry->transientCount(), before + 1);
    EXPECT_TRUE(mesh->hasUsers());
    registry->clearTransientGroup();
    EXPECT_FALSE(mesh->hasUsers());
    releaseRendererRegistry();
}

TEST_F(InstancedMeshRendererTest, ItsNodeDrawsTheInstancesInDrawsOfTheAppliedProgramsMaximum) {
    InstancedMeshRenderer* renderer = make(10, camera);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(addNode(*renderer), 0);
    const RenderNode& node = queue.node(0);
    EXPECT_EQ(node.nodeKind, kRenderNodeKindInstanced);
    EXPECT_EQ(node.drawCallback, &drawInstancedMeshNode);
    EXPECT_EQ(node.meshHandle, mesh->meshHandle());
    ASSERT_EQ(node.materialCount, 1);
    // The other reference is the renderer's own. Clearing the queue must give back the node's
    // share and no more, which the count of 1 at the end checks.
    EXPECT_EQ(renderer->instanceTable()->referenceCount(), 2);  // the node holds one

    const uint32_t* channels = applyPass(4);
    ASSERT_NE(channels, nullptr);
    ASSERT_NE(vertexProgram, nullptr);
    device_->drawnInstances.clear();
    EXPECT_TRUE(node.drawCallback(queue.nodes(), 0, channels, 0));
    // Ten instances against arrays of four make two full draws and a last one with the remaining
    // two.
    EXPECT_EQ(device_->drawnInstances, (std::vector<int32_t>{4, 4, 2}));
    // Removes the buffer that applyPass added, so the program does not keep the arrays after this
    // test.
    vertexProgram->parameters->constantBuffers().clear();

    queue.clear();
    EXPECT_EQ(renderer->instanceTable()->referenceCount(), 1);
}

TEST_F(InstancedMeshRendererTest, WithoutInstanceArraysOrWithoutItsMeshNothingIsDrawn) {
    InstancedMeshRenderer* renderer = make(2, camera);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(addNode(*renderer), 0);
    const uint32_t* channels = applyPass(0);
    ASSERT_NE(channels, nullptr);
    device_->drawnInstances.clear();
    ReportCapture capture;
    // The arrays' size sets how many instances fit in a draw, so without them the callback reports
    // the problem and returns false before it reaches the device.
    EXPECT_FALSE(queue.node(0).drawCallback(queue.nodes(), 0, channels, 0));
    EXPECT_TRUE(capture.contains("declare no instance arrays"));
    EXPECT_TRUE(device_->drawnInstances.empty());
    // The node carries the mesh's handle, so it is dropped before the mesh is destroyed.
    queue.clear();

    // The renderer stays in the camera's queue without its mesh until TearDown; asked for a node
    // in that state, it adds none and returns -1.
    destroyObjectIgnoringFiles(mesh);
    mesh = nullptr;
    EXPECT_EQ(addNode(*renderer), -1);
}

}  // namespace
}  // namespace engine::test
