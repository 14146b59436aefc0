// One-frame mesh draws: their set-up, their life on a camera's queued draws
// or the frame's transient group, their node, and the bounds check.

#include "render/StandaloneMeshDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "render/RenderClasses.h"
#include "render/StandaloneDrawTestSupport.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererClasses.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class StandaloneMeshDrawTest : public MaterialTest {
protected:
    void SetUp() override {
        static bool added = false;
        // The flag covers both registration calls, so they run once per process and not once per
        // test.
        if (!added) {
            addRendererClassRegistrations();
            addRenderClassRegistrations();
        }
        added = true;
        MaterialTest::SetUp();
        device_->recording = false;
        // The cache and the predefined layouts are prepared before the mesh gets its vertices, and
        // TearDown destroys the cache after the requests are gone.
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // A triangle in the unit square of the xy plane: its box is centred at (0.5, 0.5, 0),
        // which the bounds checks build on.
        const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->setVertices(positions, 3);
        const uint16_t triangle[3] = {0, 1, 2};
        mesh->setIndices16(triangle, 3, 0, kTopologyTriangles, true);
        material = makeMaterial(shader_);
        for (CameraComponent*& camera : cameras) {
            camera = static_cast<CameraComponent*>(createObjectOfClass(CameraComponent::staticDescriptor(), 0,
                                                                       kMemObjectCreation, kCreateRegisterLocked));
        }
        at = Matrix4x4::identity();
        // Element 12 is the x translation, so the mesh's box centre moves from 0.5 to 4.5 in world
        // space.
        at.m[12] = 4.0f;
    }
    void TearDown() override {
        // Nodes are released before the requests they were made from, and the pools are destroyed
        // once no request occupies a block.
        queue.clear();
        for (CameraComponent* camera : cameras) camera->clearQueuedDraws(0);
        if (RendererRegistry* registry = getRendererRegistry()) registry->clearTransientGroup();
        destroyStandaloneDrawPools();
        VertexDeclarationCache::destroy();
        MaterialTest::TearDown();
    }
    // Asking for the draw info creates it on first use, so a request that has been set up but not
    // yet drawn can be passed here.
    int32_t addNode(StandaloneMeshDraw& draw) { return nodes.addNode(*draw.drawInfo()); }

    OneNodeQueue nodes;
    RenderItemQueue& queue = nodes.queue;
    MeshAsset* mesh = nullptr;
    MaterialAsset* material = nullptr;
    CameraComponent* cameras[2] = {};
    Matrix4x4 at;
};

TEST_F(StandaloneMeshDrawTest, SetUpClampsTheLayerAndSubMeshAndPlacesTheBounds) {
    // Input values first, then what the request must hold after its set-up.
    struct Row {
        int32_t layer, subMesh, casting;
        bool receives;
        int32_t wantLayer, wantSubMesh;
        uint32_t shadowBits;
    };
    // A layer outside 0 to 31 falls back to 0 and not to the nearest end, so 40 and -1 both give
    // 0. The casting mode fills bits 6 and 7 and receiving is bit 8: mode 3 with receiving is 0xC0
    // + 0x100 = 0x1C0.
    const Row rows[] = {{5, 0, 1, true, 5, 0, (1u << 6) | (1u << 8)},
                        {40, 1, 2, false, 0, 0, 2u << 6},  // one sub-mesh: index 1 is past it
                        {-1, -3, 3, true, 0, 0, (3u << 6) | (1u << 8)}};
    for (const Row& row : rows) {
        // The requests pile up on the camera, as nothing clears it between rows; the count of 3
        // after the loop relies on that.
        StandaloneMeshDraw* draw = drawMeshStandalone(at, mesh, material->getInstanceId(), row.layer, row.casting,
                                                      row.receives, row.subMesh, cameras[0]);
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->getLayer(), row.wantLayer) << row.layer;
        EXPECT_EQ(draw->subMesh(), row.wantSubMesh) << row.subMesh;
        const StandaloneMeshDrawInfo* info = draw->drawInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getLayer(), row.wantLayer);
        EXPECT_EQ(info->renderData.renderFlags & 0xFC0u, row.shadowBits) << row.layer;
        EXPECT_EQ(info->renderData.rendererKind(), kRendererKindStandalone);
        EXPECT_EQ(info->renderData.combinedFirstSubmesh, row.wantSubMesh);
        // A request draws one sub-mesh, so its range is the chosen index with a count of 1.
        EXPECT_EQ(info->renderData.combinedSubmeshCount, 1);
        EXPECT_FALSE(info->isDirty());
        EXPECT_FLOAT_EQ(info->renderData.worldBounds.center.x, 4.5f) << "the mesh's box at the matrix";
        // Both matrices come from the set-up alone (the draw info starts without them).
        EXPECT_EQ(std::memcmp(info->renderData.localToWorld.m, at.m, sizeof(at.m)), 0);
        // With no earlier frame to take a matrix from, the previous matrix equals the current one,
        // so the object shows no motion.
        EXPECT_EQ(std::memcmp(info->renderData.previousLocalToWorld.m, at.m, sizeof(at.m)), 0);
        // A second call must return the same object, since the node and the transient group refer
        // to it by address.
        EXPECT_EQ(draw->drawInfo(), info) << "made once";
    }
    EXPECT_EQ(cameras[0]->queuedDrawCount(0), 3);
}

TEST_F(StandaloneMeshDrawTest, ACameraDestroysItsDrawsAndTheTransientGroupServesEveryCamera) {
    const int32_t live = liveStandaloneDrawCount();
    StandaloneMeshDraw* mine = drawMeshStandalone(at, mesh, material->getInstanceId(), 0, 0, false, 0, cameras[0]);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(cameras[0]->queuedDrawCount(0), 1);
    EXPECT_EQ(cameras[1]->queuedDrawCount(0), 0) << "queued for one camera only";
    // The set-up links the request to its mesh, so the mesh can tell it when its data goes away.
    // Destroying the request must take that link out again.
    EXPECT_FALSE(mesh->userLinks().empty());
    cameras[0]->clearQueuedDraws(0);
    EXPECT_EQ(liveStandaloneDrawCount(), live) << "back in the pool";
    EXPECT_TRUE(mesh->userLinks().empty());
    // Only the address is compared, as the first request is already destroyed. Equality shows that
    // the freed block was reused and the pool did not grow.
    EXPECT_EQ(drawMeshStandalone(at, mesh, 0, 0, 0, false, 0, cameras[0]), mine) << "the block is taken again";
    cameras[0]->clearQueuedDraws(0);

    RendererRegistry* registry = getRendererRegistry();
    const int32_t before = registry->transientCount();
    // A null camera selects the transient group, which counts its requests apart from the cameras'
    // queues.
    ASSERT_NE(drawMeshStandalone(at, mesh, 0, 0, 0, false, 0, nullptr), nullptr);
    EXPECT_EQ(registry->transientCount(), before + 1);
    registry->clearTransientGroup();
    EXPECT_EQ(liveStandaloneDrawCount(), live);
    releaseRendererRegistry();
}

TEST_F(StandaloneMeshDrawTest, TransformTypeAndGroupBoxAgreeWithTheFullComputations) {
    // Matrices on either side of the unit-axis shortcut: each request's type
    // is the one the full classification gives, and the box the transient
    // group got is the one in its render data. Matrices whose last row is
    // not exactly 0, 0, 0, 1 (a negative zero included) come through whole.
    auto scaled = [](float x, float y, float z) {
        // Scales along the axes and a fixed x translation of 3, so each box is also moved and not
        // just resized.
        Matrix4x4 m = Matrix4x4::identity();
        m.m[0] = x;
        m.m[5] = y;
        m.m[10] = z;
        m.m[12] = 3.0f;
        return m;
    };
    Matrix4x4 turned = Matrix4x4::identity();  // a quarter turn about z, moved
    turned.m[0] = 0.0f;
    turned.m[1] = 1.0f;
    turned.m[4] = -1.0f;
    turned.m[5] = 0.0f;
    turned.m[13] = -2.0f;
    Matrix4x4 sheared = Matrix4x4::identity();
    // Makes the second axis (0.5, 1, 0), with a length of about 1.118 against 1 for the others,
    // hence non-uniform.
    sheared.m[4] = 0.5f;
    auto lastRow = [](float x, float y, float z, float w) {
        Matrix4x4 m = Matrix4x4::identity();
        m.m[3] = x;
        m.m[7] = y;
        m.m[11] = z;
        m.m[15] = w;
        // A z translation next to the altered last row, so a shortcut that rebuilt the matrix from
        // its axes and position would still be caught by the byte comparison.
        m.m[14] = 5.0f;
        return m;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0 no scale, 1 uniform, 2 non-uniform; a NaN axis falls through every
    // test of the full classification to 0.
    struct Row {
        Matrix4x4 matrix;
        uint32_t type;
    };
    // Axis lengths decide the type. Deviations of 0.000004 count as unit length and 0.0001 does
    // not. A scale of -1 keeps length 1 and so gives 0, while all-zero axes give 2 although they
    // are equal. The last row has no influence.
    const Row rows[] = {{Matrix4x4::identity(), 0u},
                        {turned, 0u},
                        {scaled(1.000004f, 0.999996f, 1.0f), 0u},
                        {scaled(1.0001f, 1.0f, 1.0f), 2u},
                        {scaled(2.0f, 2.0f, 2.0f), 1u},
                        {scaled(-1.0f, 1.0f, 1.0f), 0u},
                        {scaled(1.0f, 3.0f, 1.0f), 2u},
                        {sheared, 2u},
                        {scaled(nan, 1.0f, 1.0f), 0u},
                        {scaled(0.0f, 0.0f, 0.0f), 2u},
                        {lastRow(0.25f, 0.0f, 0.0f, 1.0f), 0u},
                        {lastRow(0.0f, 0.0f, 0.0f, 2.0f), 0u},
                        {lastRow(0.0f, -0.0f, 0.0f, 1.0f), 0u}};
    RendererRegistry* registry = getRendererRegistry();
    // Starts from an empty group, so that the position in the group equals the row number used as
    // the index below.
    registry->clearTransientGroup();
    StandaloneMeshDraw* draws[std::size(rows)] = {};
    for (size_t i = 0; i < std::size(rows); ++i) {
        draws[i] = drawMeshStandalone(rows[i].matrix, mesh, 0, 0, 0, false, 0, nullptr);
        ASSERT_NE(draws[i], nullptr);
    }
    ASSERT_EQ(registry->transientCount(), int32_t(std::size(rows)));
    // The group's boxes are read before any draw info is made, then each
    // draw info is checked against them.
    const AABB* grouped = registry->transientBounds();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& [row, type] = rows[i];
        const StandaloneMeshDrawInfo* info = draws[i]->drawInfo();
        ASSERT_NE(info, nullptr);
        // The group keeps the order of queueing and hands out the same draw info that the request
        // does.
        ASSERT_EQ(registry->transientNode(int32_t(i)), info);
        EXPECT_EQ(info->renderData.transformTypeFlags, type)
            << "m0 " << row.m[0] << " m5 " << row.m[5] << " m4 " << row.m[4];
        // Compared as bytes, since == would reject the NaN row even when copied exactly and would
        // accept 0.0 in place of -0.0.
        EXPECT_EQ(std::memcmp(info->renderData.localToWorld.m, row.m, sizeof(row.m)), 0) << i;
        EXPECT_EQ(std::memcmp(info->renderData.previousLocalToWorld.m, row.m, sizeof(row.m)), 0) << i;
        AABB expected;
        // The general transform is the reference: whichever path a request took, its box must
        // match this result bit for bit, and the group's copy must match too.
        transformAABB(mesh->bounds(), row, expected);
        const AABB& stored = info->renderData.worldBounds;
        EXPECT_EQ(std::memcmp(&stored, &expected, sizeof(AABB)), 0) << i;
        EXPECT_EQ(std::memcmp(&grouped[i], &stored, sizeof(AABB)), 0) << i;
    }
    registry->clearTransientGroup();
    releaseRendererRegistry();
}

TEST_F(StandaloneMeshDrawTest, AMeshNodeOnlyWhileTheMeshKeepsItsData) {
    // An unusual value, so the node's queue number can only have come from this material.
    material->setCustomRenderQueue(2450);
    StandaloneMeshDraw* draw = drawMeshStandalone(at, mesh, material->getInstanceId(), 0, 0, false, 0, cameras[0]);
    // Differs from the first in two ways: material id 0 resolves to nothing, and with no camera it
    // goes to the transient group.
    StandaloneMeshDraw* second = drawMeshStandalone(at, mesh, 0, 0, 0, false, 0, nullptr);
    ASSERT_NE(draw, nullptr);
    ASSERT_NE(second, nullptr);
    // Each request has a link of its own on the mesh, whichever queue holds it.
    EXPECT_EQ(mesh->userLinks().count(), 2);
    ASSERT_EQ(addNode(*draw), 0);
    const RenderNode& node = queue.node(0);
    EXPECT_EQ(node.drawCallback, &drawMeshRenderNode);
    EXPECT_EQ(node.releaseCallback, &releaseMeshRenderNode);
    EXPECT_EQ(node.materialCount, 1);
    EXPECT_EQ(node.materials[0].renderQueue, 2450) << "the material's own queue";
    EXPECT_EQ(node.meshHandle, mesh->meshHandle());
    // Empties the queue before it takes the next node; addNode starts a new block for each one.
    queue.clear();

    // A material that does not resolve draws with the placeholder under queue -1.
    ASSERT_EQ(addNode(*second), 0);
    EXPECT_EQ(queue.node(0).materialCount, 1);
    EXPECT_EQ(queue.node(0).materials[0].renderQueue, -1);
    queue.clear();

    // The mesh drops its data: both requests forget it and make no node.
    destroyObjectIgnoringFiles(mesh);
    // The object is gone, so the fixture's pointer is cleared as well. The requests learned of it
    // through their links, as the next checks show.
    mesh = nullptr;
    EXPECT_EQ(draw->mesh(), nullptr);
    EXPECT_EQ(second->mesh(), nullptr);
    EXPECT_EQ(addNode(*draw), -1) << "a mesh that went away draws nothing";
    EXPECT_EQ(addNode(*second), -1);

    // No mesh at all: a zero box and no node.
    StandaloneMeshDraw* empty = drawMeshStandalone(at, nullptr, 0, 0, 0, false, 0, cameras[0]);
    ASSERT_NE(empty, nullptr);
    // Without a mesh the draw info is still made and can be read; the missing mesh shows only when
    // a node is asked for.
    EXPECT_EQ(empty->drawInfo()->renderData.localBounds.extent.x, 0.0f);
    EXPECT_EQ(addNode(*empty), -1);
}

TEST_F(StandaloneMeshDrawTest, ARequestDestroyedBeforeItsMeshLeavesTheMeshsLinks) {
    StandaloneMeshDraw* draw = drawMeshStandalone(at, mesh, 0, 0, 0, false, 0, cameras[0]);
    ASSERT_NE(draw, nullptr);
    // Set up again on another mesh: it leaves the first one's links.
    MeshAsset* other = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // Called directly on a queued request: it stays in the camera's queue and changes its mesh.
    // The bounds are passed in by the caller and are not read from the mesh by this call's
    // signature.
    draw->setup(at, other, other->bounds(), 0, 0, 0, false, 0);
    EXPECT_TRUE(mesh->userLinks().empty());
    EXPECT_EQ(other->userLinks().count(), 1);
    // The request goes before the mesh here, the reverse of the previous test. A link left behind
    // would point into a returned pool block when the mesh is destroyed below.
    cameras[0]->clearQueuedDraws(0);
    EXPECT_TRUE(other->userLinks().empty()) << "the destroyed request unlinked itself";
    destroyObjectIgnoringFiles(other);
}

TEST_F(StandaloneMeshDrawTest, TheSamePropertyBlockIsCopiedOnlyWhenItChanged) {
    StandaloneMeshDraw* draw = drawMeshStandalone(at, mesh, material->getInstanceId(), 0, 0, false, 0, cameras[0]);
    ASSERT_NE(draw, nullptr);
    // A request has no table until a property block is set on it.
    EXPECT_EQ(draw->ownedProperties(), nullptr);
    PropertyTable block(kMemShaderRuntime);
    block.setFloat(tint, 1.0f, 0);
    // Looked up once for the direct write further down; later setFloat calls change the value
    // under the same name.
    const int32_t position = block.findFloatIndex(tint);
    auto valueOf = [&](const PropertyTable& table) {
        float value = 0;
        // The table hands out raw value bytes, so they are copied into a float and not read
        // through a cast pointer.
        std::memcpy(&value, table.valueAt(table.findFloatIndex(tint)), sizeof(value));
        return value;
    };

    draw->setPropertyBlock(block);
    const PropertyTable* owned = draw->ownedProperties();
    ASSERT_NE(owned, nullptr);
    // The request copies into a table of its own, so the caller's block can change or go out of
    // scope afterwards.
    EXPECT_NE(owned, &block);
    EXPECT_EQ(draw->drawInfo()->renderData.propertyOverrides, owned);
    EXPECT_EQ(valueOf(*owned), 1.0f);

    // Bytes written behind the table's back keep its stamp: an unchanged block is not copied again.
    const float sneaked = 2.0f;
    // Makes skipping visible: the block now holds 2 while its stamp is unchanged, so a repeated
    // copy would show 2 and a skipped one leaves 1.
    std::memcpy(block.valueData.data() + block.valueOffsetAt(position), &sneaked, sizeof(sneaked));
    draw->setPropertyBlock(block);
    EXPECT_EQ(draw->ownedProperties(), owned);
    EXPECT_EQ(valueOf(*owned), 1.0f) << "copied only once";

    // Going through setFloat changes the stamp, which is what makes the next call copy.
    block.setFloat(tint, 3.0f, 0);
    draw->setPropertyBlock(block);
    EXPECT_EQ(valueOf(*draw->ownedProperties()), 3.0f) << "a changed block is copied";

    // While a node shares the owned table, the request writes into a copy of its own.
    ASSERT_EQ(addNode(*draw), 0);
    const PropertyTable* inNode = queue.node(0).renderData.propertyOverrides;
    // The node takes a reference to the request's table and not a copy of it, which is why the
    // next write has to move elsewhere.
    ASSERT_EQ(inNode, draw->ownedProperties());
    block.setFloat(tint, 4.0f, 0);
    draw->setPropertyBlock(block);
    // Writing into the shared table would change a draw that is already queued. The request
    // therefore switches to a new table with 4, and the node's stays at 3.
    EXPECT_NE(draw->ownedProperties(), inNode);
    EXPECT_EQ(valueOf(*inNode), 3.0f) << "the node keeps what it was filled with";
    EXPECT_EQ(valueOf(*draw->ownedProperties()), 4.0f);
    queue.clear();
}

TEST(StandaloneBoundsTest, InfinitiesAndNotANumberAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(validateBounds(AABB{{1, 2, 3}, {4, 5, 6}}));
    // Size is no ground for refusal: -1e30 is finite, and a box without extent is accepted too.
    EXPECT_TRUE(validateBounds(AABB{{-1e30f, 0, 0}, {0, 0, 0}}));
    for (int i = 0; i < 6; ++i) {
        for (float bad : {inf, -inf, nan}) {
            // Filled anew for each case, so exactly one of the six components is bad. Six
            // positions and three bad values give 18 boxes, and a check that skipped one component
            // would fail for its index.
            float values[6] = {0, 0, 0, 1, 1, 1};
            values[i] = bad;
            const AABB box{{values[0], values[1], values[2]}, {values[3], values[4], values[5]}};
            EXPECT_FALSE(validateBounds(box)) << i;
        }
    }
}

}  // namespace
}  // namespace engine::test
