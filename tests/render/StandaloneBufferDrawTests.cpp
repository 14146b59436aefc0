// One-frame buffer draws: set-up and references, the node and its copied
// ranges, the draw order on the device, the owner dropping its buffers and
// the request's life on a camera or the frame's transient group.

#include "render/StandaloneBufferDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/materials/MaterialTestSupport.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "render/RenderClasses.h"
#include "render/StandaloneDrawTestSupport.h"

namespace engine::test {
namespace {

// Logs property applications and buffer draws in the order they come.
class DrawOrderDevice final : public NullDevice {
public:
    DrawOrderDevice() : NullDevice(0) {}
    // Logs the entry count, so an empty table ("table 0") can be told from a null one ("no
    // table"). The call is not passed on to NullDevice.
    void setPropertyOverrides(PropertyTable* table) override {
        log.push_back(table != nullptr ? "table " + std::to_string(table->entryCount()) : "no table");
    }
    void drawBufferRanges(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                          const DrawRange* ranges, int32_t rangeCount, uint32_t layoutChannels,
                          const uint32_t* passChannels) override {
        // Names a draw by the index count of its first range, which identifies it fully as long as
        // each call carries one range.
        log.push_back("draw " + std::to_string(ranges[0].indexCount));
        // Forwarded so that the base class still keeps the draw count and the last draw's
        // arguments, which the tests read after the log.
        NullDevice::drawBufferRanges(indexBuffer, streams, streamCount, ranges, rangeCount, layoutChannels,
                                     passChannels);
    }
    std::vector<std::string> log;
};

class StandaloneBufferDrawTest : public MaterialTest {
protected:
    void SetUp() override {
        // Function-local and static, so the classes are registered once per process although SetUp
        // runs for each test.
        static bool added = false;
        if (!added) addRenderClassRegistrations();
        added = true;
        MaterialTest::SetUp();
        device_->recording = false;
        // Each holder starts with one reference, which belongs to the fixture. The counts in the
        // tests are this 1 plus what requests and nodes hold.
        vertices = DeformedBufferHolder::create();
        indices = DeformedBufferHolder::create();
        material = makeMaterial(shader_);
        for (CameraComponent*& camera : cameras) {
            camera = static_cast<CameraComponent*>(createObjectOfClass(CameraComponent::staticDescriptor(), 0,
                                                                       kMemObjectCreation, kCreateRegisterLocked));
        }
        at = Matrix4x4::identity();
        box = AABB{{0, 0, 0}, {1, 1, 1}};
        for (int i = 0; i < 2; ++i) {
            // Placed by hand into memory from the engine's allocator, because TearDown ends the
            // tables through release() with the same memory label.
            tables[i] = new (memAllocateSimple(sizeof(PropertyTable), kMemShaderRuntime, 16, ENGINE_MEM_SITE))
                PropertyTable(kMemShaderRuntime);
        }
        // Two entries here and none in tables[0] make the two tables distinguishable in the device
        // log as "table 2" and "table 0".
        tables[1]->setFloat(tint, 1.0f, 0);
        tables[1]->setFloat(gloss, 1.0f, 0);
    }
    void TearDown() override {
        // Nodes go first, then the requests of the cameras and of the transient group, so their
        // references are returned before the fixture releases its own. The pools come after all of
        // these, since the requests live in pool blocks.
        queue.clear();
        for (CameraComponent* camera : cameras) camera->clearQueuedDraws(0);
        if (RendererRegistry* registry = getRendererRegistry()) registry->clearTransientGroup();
        for (PropertyTable* table : tables) table->release(kMemShaderRuntime);
        if (vertices != nullptr) vertices->release(kMemVertexData);
        if (indices != nullptr) indices->release(kMemVertexData);
        destroyStandaloneDrawPools();
        MaterialTest::TearDown();
    }
    StandaloneBufferDraw* makeDraw(CameraComponent* camera, ResourceUserList* by = nullptr) {
        // The fixed arguments reappear in the checks: stride 24, layout channels 0x5, sub-order 7,
        // layer 3, and shadow casting 1 with receiving on, which become flag bits.
        return drawBuffersStandalone(by != nullptr ? by : &owner, vertices, 24, 0x5u, indices, at, 7, box,
                                     material->getInstanceId(), 3, 1, true, camera);
    }
    // The index count doubles as the range's name in the device log; the vertex count plays no
    // part in the checks.
    static DrawRange rangeOf(int32_t indexCount) {
        DrawRange range;
        range.indexCount = indexCount;
        range.vertexCount = 3;
        return range;
    }
    int32_t addNode(StandaloneBufferDraw& draw) { return nodes.addNode(draw); }

    OneNodeQueue nodes;
    // A reference into the member above, so nodes has to stay declared before it.
    RenderItemQueue& queue = nodes.queue;
    ResourceUserList owner;
    DeformedBufferHolder* vertices = nullptr;
    DeformedBufferHolder* indices = nullptr;
    PropertyTable* tables[2] = {};
    MaterialAsset* material = nullptr;
    CameraComponent* cameras[2] = {};
    Matrix4x4 at;
    AABB box;
};

TEST_F(StandaloneBufferDrawTest, SetUpHoldsTheBuffersAndEachRangeHoldsItsTable) {
    StandaloneBufferDraw* draw = makeDraw(cameras[0]);
    ASSERT_NE(draw, nullptr);
    // One reference from the fixture and one from the request. The owner's list links the request
    // but adds no reference to the buffers.
    EXPECT_EQ(vertices->referenceCount(), 2);
    EXPECT_EQ(indices->referenceCount(), 2);
    EXPECT_EQ(owner.count(), 1);
    EXPECT_EQ(draw->getLayer(), 3);
    // The mask 0xFC0 covers bits 6 to 11. Casting mode 1 sits at bit 6 and receiving at bit 8, so
    // 0x40 + 0x100 = 0x140 and the other bits of the mask must be clear.
    EXPECT_EQ(draw->renderData.renderFlags & 0xFC0u, (1u << 6) | (1u << 8));
    EXPECT_EQ(draw->renderData.rendererKind(), kRendererKindStandalone);
    EXPECT_EQ(addNode(*draw), -1) << "no ranges, no node";

    draw->addRange(rangeOf(3), nullptr);
    draw->addRange(rangeOf(6), tables[1]);
    EXPECT_EQ(tables[1]->referenceCount(), 2);
    EXPECT_EQ(draw->rangeCount(), 2);

    // Set up again with the same buffers while it holds the only other reference.
    vertices->release(kMemVertexData);
    // The request now holds the last reference. A set-up that released the old buffer before
    // retaining the new one would destroy the very buffer it is given.
    draw->setup(&owner, vertices, 24, 0x5u, indices, at, 7, box, material->getInstanceId(), 3, 1, true);
    EXPECT_EQ(vertices->referenceCount(), 1) << "kept across the new set-up";
    EXPECT_EQ(draw->rangeCount(), 0) << "a new set-up starts without ranges";
    EXPECT_EQ(tables[1]->referenceCount(), 1);
    // Puts back the fixture's own reference given up above, which TearDown will release.
    vertices->retain();
    // Gives the request a table again, so that clearing the camera below has a range reference to
    // return as well.
    draw->addRange(rangeOf(6), tables[1]);

    const int32_t live = liveStandaloneDrawCount();
    cameras[0]->clearQueuedDraws(0);
    EXPECT_EQ(liveStandaloneDrawCount(), live - 1) << "back in its pool";
    EXPECT_EQ(vertices->referenceCount(), 1);
    EXPECT_EQ(indices->referenceCount(), 1);
    EXPECT_EQ(tables[1]->referenceCount(), 1);
    EXPECT_TRUE(owner.empty());
}

TEST_F(StandaloneBufferDrawTest, TheNodeDrawsEachRangeAfterItsTableAndReleasesWhatItCopied) {
    StandaloneBufferDraw* draw = makeDraw(cameras[0]);
    ASSERT_NE(draw, nullptr);
    draw->addRange(rangeOf(3), tables[1]);
    draw->addRange(rangeOf(6), nullptr);
    draw->addRange(rangeOf(9), tables[0]);
    ASSERT_EQ(addNode(*draw), 0);
    const RenderNode& node = queue.node(0);
    EXPECT_EQ(node.subOrder, 7);
    EXPECT_EQ(node.drawCallback, &drawStandaloneBuffers);
    EXPECT_EQ(node.releaseCallback, &releaseStandaloneBuffers);
    EXPECT_EQ(vertices->referenceCount(), 3) << "the node holds its own reference";
    // Fixture, request range and node: the node's copied ranges retain their tables separately
    // from the request's.
    EXPECT_EQ(tables[1]->referenceCount(), 3);

    // The owner drops its buffers while the node is queued: the node keeps drawing what it holds.
    owner.dropAll();
    // Dropping empties the request itself, ranges and buffers alike. The vertex count goes from 3
    // to 2, leaving the fixture and the node.
    EXPECT_EQ(draw->rangeCount(), 0);
    EXPECT_EQ(draw->vertices(), nullptr);
    EXPECT_EQ(vertices->referenceCount(), 2);

    DrawOrderDevice order;
    GraphicsDevice* previous = getCurrentGraphicsDevice();
    setCurrentGraphicsDevice(&order);
    const uint32_t pass[1] = {0x1u};
    EXPECT_TRUE(drawStandaloneBuffers(&queue.node(0), 0, pass, 0));
    // Restored before the ASSERT below, which could leave the test early with the global still
    // pointing at a device on this stack frame.
    setCurrentGraphicsDevice(previous);
    // The middle range has no table and causes no property call at all, not even one with null, so
    // "draw 6" follows "draw 3" directly.
    EXPECT_EQ(order.log, (std::vector<std::string>{"table 2", "draw 3", "draw 6", "table 0", "draw 9"}));
    // Three draws for three ranges: the callback issues them one by one, since the table may
    // change between them.
    ASSERT_EQ(order.bufferRangeDrawCount(), 3);
    const NullDevice::BufferRangeDraw& last = order.lastBufferRangeDraw();
    EXPECT_EQ(last.vertexBuffer, vertices->vertexBuffer);
    // Both holders are of the same type, so the index data too is found in the member named
    // vertexBuffer.
    EXPECT_EQ(last.indexBuffer, indices->vertexBuffer);
    EXPECT_EQ(last.stride, 24);
    EXPECT_EQ(last.layoutChannels, 0x5u);
    EXPECT_EQ(last.rangeCount, 1);
    EXPECT_EQ(last.passChannels, 0x1u);

    // Clearing runs the node's release callback, which returns the references on both buffers and
    // on the tables of the copied ranges.
    queue.clear();
    EXPECT_EQ(vertices->referenceCount(), 1);
    EXPECT_EQ(indices->referenceCount(), 1);
    EXPECT_EQ(tables[1]->referenceCount(), 1);
    EXPECT_EQ(tables[0]->referenceCount(), 1);
    EXPECT_EQ(addNode(*draw), -1) << "a dropped owner gives no node";
}

TEST_F(StandaloneBufferDrawTest, ACameraDrawsItsOwnRequestsAndTheTransientGroupServesEveryCamera) {
    const int32_t live = liveStandaloneDrawCount();
    StandaloneBufferDraw* mine = makeDraw(cameras[0]);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(cameras[0]->queuedDrawCount(0), 1);
    EXPECT_EQ(cameras[1]->queuedDrawCount(0), 0);
    cameras[1]->clearQueuedDraws(0);
    EXPECT_EQ(liveStandaloneDrawCount(), live + 1) << "another camera's render leaves it";
    cameras[0]->clearQueuedDraws(0);
    EXPECT_EQ(liveStandaloneDrawCount(), live);
    // Compares addresses only. The request mine pointed to was destroyed by the clear above, so it
    // must not be dereferenced here.
    EXPECT_EQ(makeDraw(cameras[1]), mine) << "the block is taken again";
    cameras[1]->clearQueuedDraws(0);

    // Built by hand and queued without a camera.
    void* block = takeStandaloneDrawBlock(kStandaloneBufferPool);
    ASSERT_NE(block, nullptr);
    auto* built = new (block) StandaloneBufferDraw();
    // Also covers the optional arguments: no owner list, no index buffer and material id 0.
    built->setup(nullptr, vertices, 24, 0x1u, nullptr, at, 0, box, 0, 40, 0, false);
    EXPECT_EQ(built->getLayer(), 0) << "layer 40 is outside 0-31";
    RendererRegistry* registry = getRendererRegistry();
    // Compared as a difference, so requests already in the group do not matter.
    const int32_t before = registry->transientCount();
    // Queueing hands the request over: from here clearing the group destroys it and returns its
    // block.
    ASSERT_TRUE(queueStandaloneDraw(built, nullptr));
    EXPECT_EQ(registry->transientCount(), before + 1);
    cameras[0]->clearQueuedDraws(0);
    cameras[1]->clearQueuedDraws(0);
    EXPECT_EQ(liveStandaloneDrawCount(), live + 1) << "the cameras' renders leave the group's requests";
    registry->clearTransientGroup();
    EXPECT_EQ(liveStandaloneDrawCount(), live);
    EXPECT_EQ(vertices->referenceCount(), 1);
    // Let go only after the group is empty and the counts are checked. TearDown tests the registry
    // pointer before using it.
    releaseRendererRegistry();
}

}  // namespace
}  // namespace engine::test
