// Projectors through the camera manager: listed by render queue while they
// run, their nodes drawing every receiver's material slots with the
// projector's material, and the device's matrices kept around the draw.

#include "render/ProjectorList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "lighting/LightingClasses.h"
#include "lighting/RenderLoopModule.h"
#include "lighting/lights/ProjectorComponent.h"
#include "lighting/lights/ProjectorNodes.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "render/CameraManager.h"
#include "render/RenderClasses.h"
#include "render/RenderLoop.h"

namespace engine::test {
namespace {

// A global, because the draw callback is a plain function pointer and cannot carry the fixture;
// SetUp empties it before each test.
std::vector<std::pair<int32_t, int32_t>> gDrawn;  // node index, sub-mesh

// Takes the place of a receiver's real draw: nothing reaches the device, but the order of calls,
// the node and the sub-mesh are kept for the checks.
bool recordDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t submesh) {
    gDrawn.emplace_back(index, submesh);
    return true;
}

// Fixture that keeps the render loop module running during each test, because its start makes the
// camera manager in which running projectors are listed. Projectors come from makeProjector() and
// the nodes they shine on from receiver().
class ProjectorListTest : public MaterialTest {
protected:
    void SetUp() override {
        static bool added = false;
        if (!added) {
            addLightingClassRegistrations();
            addRenderClassRegistrations();
        }
        added = true;
        MaterialTest::SetUp();
        startRenderLoopModule();
        gDrawn.clear();
    }
    void TearDown() override {
        // The nodes go first, while the render loop and the base fixture's device still exist.
        queue.clear();
        stopRenderLoopModule();
        MaterialTest::TearDown();
    }
    template <typename T>
    T* make() {
        return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    }
    // The transform is attached before the projector, so the entity already has a placement when
    // the projector joins it. The projector is returned without being started; a test sets its
    // material and calls startRunning itself if it needs the projector listed.
    ProjectorComponent* makeProjector() {
        auto* entity = make<GameEntity>();
        auto* transform = make<TransformComponent>();
        entity->addComponentRaw(transform);
        transform->rebuildHierarchy();
        auto* projector = make<ProjectorComponent>();
        projector->resetToDefaults();
        entity->addComponentRaw(projector);
        return projector;
    }
    // Makes a box one unit wide around the centre, with two material slots but a combined range of
    // one sub-mesh, number 3. The mismatch is deliberate input: it shows what a draw does with a
    // slot that has no sub-mesh of its own. All receivers share the fixture's slots array, so the
    // nodes must not outlive the fixture.
    RenderNode receiver(Vector3 centre) {
        RenderNode node;
        node.renderData.worldBounds = AABB{centre, Vector3(0.5f, 0.5f, 0.5f)};
        node.renderData.localToWorld = Matrix4x4::identity();
        node.renderData.localToWorld.m[12] = centre.x;
        node.renderData.combinedFirstSubmesh = 3;
        node.renderData.combinedSubmeshCount = 1;
        node.materialCount = 2;
        node.materials = slots;
        node.drawCallback = &recordDraw;
        return node;
    }

    RenderItemQueue queue{kMemRenderRecords};
    RenderMaterialEntry slots[2];
};

TEST_F(ProjectorListTest, RunningProjectorsAreListedInQueueOrder) {
    CameraManager* manager = getCameraManager();
    ASSERT_NE(manager, nullptr);
    ProjectorComponent* late = makeProjector();
    MaterialAsset* transparent = makeMaterial(shader_);
    transparent->setCustomRenderQueue(3000);
    late->setMaterial(transparent);
    ProjectorComponent* early = makeProjector();
    // The projector with the higher queue is started first, so the order found below must come
    // from the queue numbers and not from the order of the starts.
    late->startRunning();
    early->startRunning();
    std::vector<std::pair<int32_t, InstanceId>> listed(manager->projectorOrder().begin(),
                                                       manager->projectorOrder().end());
    ASSERT_EQ(listed.size(), 2u);
    // This projector was given no material and is listed at 2501, ahead of the material queue of
    // 3000.
    EXPECT_EQ(listed[0], std::make_pair(2501, early->getInstanceId()));
    EXPECT_EQ(listed[1], std::make_pair(3000, late->getInstanceId()));
    late->stopRunning();
    early->stopRunning();
    EXPECT_TRUE(manager->projectorOrder().empty());
}

TEST_F(ProjectorListTest, ANodeDrawsEveryReceiverSlotWithTheMaterialsPasses) {
    ProjectorComponent* projector = makeProjector();
    // The projection volume has a half height of 3 and reaches from 0.5 to 20, so the receivers at
    // depth 5 and 8 near the axis are inside, while the one at x = 50 is not.
    projector->setOrthographic(true);
    projector->setOrthoHalfHeight(3.0f);
    projector->setClipPlanes(0.5f, 20.0f);
    projector->setMaterial(makeMaterial(shader_));
    queue.node(queue.appendNode()) = receiver({0, 0, 5});
    queue.node(queue.appendNode()) = receiver({50, 0, 5});  // outside
    queue.node(queue.appendNode()) = receiver({1, 0, 8});
    GrowableBlockBuffer blocks(&queue.blockPool());
    ASSERT_TRUE(addProjectorRenderNode(*projector, 2501, queue, blocks, ProjectorCameraFilter{}));
    // Three receivers plus the projector's own node, which is appended last and so has index 3.
    ASSERT_EQ(queue.nodeCount(), 4);

    GraphicsDevice* device = getCurrentGraphicsDevice();
    Matrix4x4 view = Matrix4x4::identity();
    // The -7 marks the caller's view matrix. Drawing changes the device's matrices for the
    // projector, and the last check finds this value again only if they were put back.
    view.m[14] = -7.0f;
    device->setViewMatrix(&view);
    const RenderNode& node = queue.node(3);
    ASSERT_TRUE(node.drawCallback(queue.nodes(), 3, nullptr, 0));
    ProjectorMatrices matrices;
    // Computed again here to learn the number of passes, by which the expected number of draws is
    // multiplied.
    ASSERT_TRUE(projector->computeMatrices(projector->getMaterial(), matrices));
    ASSERT_GT(matrices.passCount, 0);
    // Both slots of both receivers, per pass; the second slot clamped to the
    // combined range's last sub-mesh.
    ASSERT_EQ(gDrawn.size(), size_t(4 * matrices.passCount));
    // The range starts at 3 and has one sub-mesh, so its last is also 3: slot 0 asks for 3, and
    // slot 1 would ask for 4 but is held at 3.
    for (size_t i = 0; i < gDrawn.size(); ++i) EXPECT_EQ(gDrawn[i].second, 3) << i;
    // Receivers 0 and 2 open and close the list. Node 1 lies outside and adds nothing, which is
    // why the count above is 2 receivers times 2 slots per pass.
    EXPECT_EQ(gDrawn.front().first, 0);
    EXPECT_EQ(gDrawn.back().first, 2);
    EXPECT_FLOAT_EQ(device->getViewMatrix()->m[14], -7.0f) << "view restored";
}

}  // namespace
}  // namespace engine::test
