// Billboard card renderers: their options, bounds from the transform (upright
// whatever the tilt), node data and its reference, batches grouped per card
// data and filled by geometry jobs (checked against a serial fill), cards that
// cannot be drawn, the camera vectors and their scope, and the card values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "math/EulerAngles.h"
#include "math/MathUtils.h"
#include "math/Quaternion.h"
#include "renderers/BillboardCameraVectors.h"
#include "renderers/BillboardCardRenderer.h"
#include "renderers/RendererTestFixture.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A block of `vertices` outline vertices at (i, 0.5 i) and `indices` indices cycling through them.
BillboardCardData* makeCardData(int32_t vertices, int32_t indices) {
    // The block is built in engine memory by placement new, so it has to end through release and
    // not through delete. It starts with one reference, which belongs to the caller.
    void* block = memAllocateSimple(sizeof(BillboardCardData), kMemDefault, 16, ENGINE_MEM_SITE);
    auto* data = new (block) BillboardCardData(kMemDefault);
    data->cardWidth = 2.0f;
    data->cardHeight = 3.0f;
    data->baseOffset = 0.5f;
    data->outlineVertices.resize(vertices);
    for (int32_t i = 0; i < vertices; ++i) data->outlineVertices[i] = Vector2(float(i), 0.5f * float(i));
    data->outlineIndices.resize(indices);
    // Without vertices the index is i itself, which avoids a modulo by zero and still gives the
    // undrawable case some indices. With 4 vertices, 6 indices come out as 0, 1, 2, 3, 0, 1.
    for (int32_t i = 0; i < indices; ++i)
        data->outlineIndices[i] = uint16_t(vertices > 0 ? i % vertices : i);
    return data;
}

// Card nodes over the given data blocks in this order, node n at x = 10 n
// with width scale n + 1.
struct CardNodes {
    std::vector<RenderNode> nodes;
    std::vector<BillboardCardNodeData> data;
    std::vector<RenderNodeRunEntry> run;

    // Both vectors get their full size before the loop, because each node keeps a pointer to its
    // element of data; growing that vector later would leave those pointers dangling.
    explicit CardNodes(const std::vector<BillboardCardData*>& blocks) : nodes(blocks.size()), data(blocks.size()) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            // One reference per node, even when several nodes share a block, because the release
            // in the destructor drops one per node.
            blocks[i]->retain();
            BillboardCardNodeData& d = data[i];
            d.data = blocks[i];
            d.widthScale = float(i + 1);
            d.heightScale = 1.0f;
            d.yaw = 0.25f;
            RenderNode& node = nodes[i];
            node.renderData.localToWorld = Matrix4x4::identity();
            // Element 12 of the flat matrix is the x translation, so the nodes stand at x = 0, 10,
            // 20 and so on.
            node.renderData.localToWorld.m[12] = 10.0f * float(i);
            node.drawData = &d;
            run.push_back(RenderNodeRunEntry{int32_t(i), 0});
        }
    }
    // Gives back the references taken by the constructor. Tests put this object in an inner scope
    // so that they can check a block's count after it has ended.
    ~CardNodes() {
        for (size_t i = 0; i < nodes.size(); ++i) releaseBillboardCardNode(nodes.data(), int32_t(i));
    }
    // Hands over the whole run at once, so grouping sees all the nodes together.
    void draw() { drawBillboardCardBatch(nodes.data(), run.data(), int32_t(run.size()), nullptr); }
};

std::vector<BillboardCardData*> repeated(BillboardCardData* data, int32_t count) {
    return std::vector<BillboardCardData*>(size_t(count), data);
}

class BillboardCardRendererTest : public RendererTest {
protected:
    // The registries are created before the batcher, whose keyword index comes from the keyword
    // registry, and the tear-down runs in the opposite order.
    void SetUp() override {
        RendererTest::SetUp();
        createJobScheduler(nullptr, "card-batches", 2);
        initKeywordRegistry();
        createPropertyNameRegistry();
        createBillboardCardBatcher();
    }
    void TearDown() override {
        destroyBillboardCardBatcher();
        destroyPropertyNameRegistry();
        destroyKeywordRegistry();
        destroyJobScheduler();
        RendererTest::TearDown();
    }

    BillboardCardAsset* newCard() { return make<BillboardCardAsset>(*BillboardCardAsset::staticDescriptor()); }
    // Defaults are set before the renderer joins the entity, and the asset is assigned last, by
    // instance id. A null asset gives a renderer without a card.
    BillboardCardRenderer* cardRenderer(GameEntity* entity, BillboardCardAsset* asset) {
        auto* renderer = make<BillboardCardRenderer>(*BillboardCardRenderer::staticDescriptor());
        renderer->resetToDefaults();
        entity->addComponent(renderer);
        if (asset != nullptr) renderer->setAsset(ObjectReference{asset->getInstanceId()});
        return renderer;
    }
    // Keeps just the lines of the log that open a geometry chunk. In "begin 36 12 18 0" the first
    // three numbers are the stride in bytes, the vertices and the indices, so one line stands for
    // one group.
    static std::vector<std::string> begins(RecordingGeometryBuffer& buffer) {
        std::vector<std::string> out;
        for (const std::string& line : buffer.log)
            if (line.rfind("begin", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST_F(BillboardCardRendererTest, ANewRendererIsOfKindEightWithoutShadowsOrProbes) {
    BillboardCardRenderer* renderer = cardRenderer(entityNamed("card"), nullptr);
    EXPECT_EQ(renderer->renderData.rendererKind(), kRendererKindBillboardCard);
    // The mask covers bits 6 to 8 and 14 to 17 of the flags, and all seven have to be clear on a
    // new renderer.
    EXPECT_EQ(renderer->renderData.renderFlags & (0x7u << 6 | 0xFu << 14), 0u);
    EXPECT_EQ(renderer->getMaterialCount(), 0);
    // 36 bytes are nine floats, the same nine that the test of a single card reads back one by
    // one.
    EXPECT_EQ(billboardCardVertexStride(), 36u);
    ASSERT_NE(getBillboardCardBatcher(), nullptr);
    EXPECT_EQ(getBillboardCardBatcher()->layout->channelMask, kBillboardCardChannelMask);
}

TEST_F(BillboardCardRendererTest, TheAssetGivesTheMaterialAndTellsOfChangesAndItsEnd) {
    BillboardCardAsset* card = newCard();
    BillboardCardRenderer* renderer = cardRenderer(entityNamed("card"), card);
    EXPECT_EQ(renderer->cachedAsset(), card);
    EXPECT_EQ(renderer->getMaterialCount(), 0) << "an asset without a material";
    card->setMaterial(ObjectReference{1234});
    EXPECT_EQ(renderer->getMaterialCount(), 1);
    ObjectReference material;
    // Index 5 lies past the count of 1 and still gives the card's material, so the index does not
    // select anything here.
    renderer->getMaterialReference(material, 5);
    EXPECT_EQ(material.instanceId, 1234);
    EXPECT_EQ(renderer->getMaterialReference(0)->instanceId, 1234);
    // A material that resolves to nothing: no node.
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    // Id 1234 belongs to no object made here. The count above still says 1, because it goes by the
    // reference, whereas a node needs the material itself.
    EXPECT_EQ(renderer->addRenderNode(queue, RenderNodeFillRequest{renderer, 0.0f, 0, nullptr}), -1);

    // Cleared by hand, so that a 1 afterwards can only come from the size change reaching the
    // renderer through the card.
    renderer->transformDirty = 0;
    card->setCardWidth(2.0f);
    EXPECT_EQ(renderer->transformDirty, 1);
    EXPECT_TRUE(renderer->isQueued());
    // The renderer outlives its card. The notice of destruction has to clear the cached pointer,
    // or the calls below would use freed memory.
    destroyObject(card);
    EXPECT_EQ(renderer->cachedAsset(), nullptr);
    EXPECT_EQ(renderer->getMaterialCount(), 0);
}

// Yaw is kept in the range from 0 up to 2 pi, so -90 degrees reads as 270, or 3 pi / 2. With
// angles (40, 30, 0) the 40 degree tilt is dropped and 30 degrees, pi / 6, remain.
TEST_F(BillboardCardRendererTest, BoundsKeepTheCardUprightAndTakeOnlyTheYaw) {
    BillboardCardAsset* card = newCard();
    card->setCardWidth(2.0f);
    card->setCardHeight(4.0f);
    card->setBaseOffset(1.0f);
    struct Case {
        const char* what;
        Vector3 euler;  // degrees, rotation order ZXY
        float yaw;      // radians
    };
    const Case cases[] = {
        {"no turn", {0, 0, 0}, 0.0f},
        {"a turn about y", {0, 90, 0}, kPi / 2},
        {"a negative turn wraps", {0, -90, 0}, 3 * kPi / 2},
        {"a tilt about x stays upright", {40, 30, 0}, kPi / 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameEntity* entity = entityNamed("card");
        TransformComponent* transform = entity->getTransform();
        transform->setLocalPosition(Vector3{5.0f, 6.0f, 7.0f});
        // Three different scales make a mix-up visible: the depth scale 9 must appear nowhere in
        // the results, since the card takes its depth from the width.
        transform->setLocalScale(Vector3{2.0f, 3.0f, 9.0f});
        transform->setLocalEulerAngles(c.euler, kRotationOrderZXY);
        BillboardCardRenderer* renderer = cardRenderer(entity, card);
        // Both marks are set by hand so that updateBounds computes the transform and the bounds
        // anew for this case.
        renderer->transformDirty = 1;
        renderer->boundsDirty = 1;
        renderer->updateBounds();
        EXPECT_NEAR(renderer->yaw(), c.yaw, 1e-4f);
        EXPECT_FLOAT_EQ(renderer->widthScale(), 2.0f);
        EXPECT_FLOAT_EQ(renderer->heightScale(), 3.0f);
        // Translation times scale (2, 3, 2): no rotation, z scaled like x.
        const Matrix4x4& m = renderer->renderData.localToWorld;
        const float expected[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], 1e-5f) << i;
        const AABB& world = renderer->renderData.worldBounds;
        // The local centre is at 1 + 4 / 2 = 3, so the world centre is 6 + 3 * 3 = 15. The y
        // extent is 3 * 2 = 6, and x and z each give 2 * 1 = 2.
        EXPECT_NEAR(world.center.y, 6.0f + 3.0f * 3.0f, 1e-4f);
        EXPECT_NEAR(world.extent.x, 2.0f, 1e-4f);
        EXPECT_NEAR(world.extent.y, 6.0f, 1e-4f);
        EXPECT_NEAR(world.extent.z, 2.0f, 1e-4f);
    }
}

TEST_F(BillboardCardRendererTest, NodeDataHoldsAReferenceThatReleaseDrops) {
    BillboardCardAsset* card = newCard();
    BillboardCardRenderer* renderer = cardRenderer(entityNamed("card"), card);
    BillboardCardData* data = card->data();
    BillboardCardNodeData node;
    // Writing the node data takes a reference of its own, which brings the count from 1 to 2. The
    // node can then be drawn from this block whatever happens to the card.
    renderer->writeNodeData(node);
    EXPECT_EQ(node.data, data);
    EXPECT_EQ(data->referenceCount(), 2);
    EXPECT_EQ(node.rendererId, renderer->getInstanceId());
    // A change while the node holds the block goes to a copy.
    const Vector2 outline[3] = {{0, 0}, {1, 0}, {0, 1}};
    card->setOutlineVertices(outline, 3);
    // The card now has its own copy with three vertices, and the node still sees the empty outline
    // it was given. Its reference is the last one to the old block.
    EXPECT_NE(card->data(), data);
    EXPECT_EQ(node.data->outlineVertices.size(), 0);
    RenderNode render;
    render.drawData = &node;
    releaseBillboardCardNode(&render, 0);
    EXPECT_EQ(node.data, nullptr);
    // The first release set the pointer to null, so a second one finds nothing to drop. Without
    // that, the count would be lowered twice.
    releaseBillboardCardNode(&render, 0);
}

// Grouping reorders the instances in place: a group starts at the first card not yet taken and
// pulls later cards with the same data forward. A, B, B, A, B becomes A, A, B, B, B with counts 2
// and 3.
TEST_F(BillboardCardRendererTest, GroupsTakeTheirCardsForwardUpToTheIndexLimit) {
    BillboardCardData* a = makeCardData(4, 6);
    BillboardCardData* b = makeCardData(3, 3);
    BillboardCardData* big = makeCardData(600, 3);
    struct Case {
        const char* what;
        std::vector<BillboardCardData*> order;
        std::vector<BillboardCardData*> grouped;
        std::vector<int32_t> counts;
    };
    const Case cases[] = {
        {"A, B, A, B", {a, b, a, b}, {a, a, b, b}, {2, 2}},
        {"A, B, C-less tail", {a, b, b, a, b}, {a, a, b, b, b}, {2, 3}},
        {"one data", {b, b, b}, {b, b, b}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BillboardCardInstance> instances(c.order.size());
        // The instances hold bare pointers and take no reference, so only the three blocks
        // themselves are released at the end.
        for (size_t i = 0; i < c.order.size(); ++i) instances[i].data = c.order[i];
        // As many groups as cards, which is the worst case when no two cards share their data.
        std::vector<BillboardCardGroup> groups(c.order.size());
        const int32_t count = groupBillboardCards(instances.data(), int32_t(instances.size()), groups.data());
        ASSERT_EQ(count, int32_t(c.counts.size()));
        for (size_t i = 0; i < c.grouped.size(); ++i) EXPECT_EQ(instances[i].data, c.grouped[i]) << i;
        // The running start shows that the groups follow each other without gaps or overlaps.
        int32_t at = 0;
        for (int32_t g = 0; g < count; ++g) {
            EXPECT_EQ(groups[size_t(g)].first, at);
            EXPECT_EQ(groups[size_t(g)].count, c.counts[size_t(g)]);
            at += groups[size_t(g)].count;
        }
    }
    // 600 vertices: 65535 / 600 = 109 a group.
    EXPECT_EQ(billboardGroupCapacity(*big), 109);
    std::vector<BillboardCardInstance> many(250);
    for (BillboardCardInstance& instance : many) instance.data = big;
    std::vector<BillboardCardGroup> groups(many.size());
    // A full group is closed and the same data opens another: 250 = 109 + 109 + 32. At 109 cards a
    // group has 65400 vertices, which 16-bit indices can still reach; one more card would make
    // 66000.
    ASSERT_EQ(groupBillboardCards(many.data(), 250, groups.data()), 3);
    EXPECT_EQ(groups[0].count, 109);
    EXPECT_EQ(groups[1].count, 109);
    EXPECT_EQ(groups[2].count, 32);
    for (BillboardCardData* data : {a, b, big}) data->release(kMemDefault);
}

TEST_F(BillboardCardRendererTest, BatchedCardsMatchASerialFillOneRangeAGroup) {
    GeometryDeviceScope device;
    BillboardCardData* a = makeCardData(4, 6);
    BillboardCardData* b = makeCardData(3, 3);
    {
        // Alternating data forces a regrouping: three cards of A give 12 vertices and 18 indices,
        // two of B give 6 and 6. That makes two chunks and two draws, A first because it comes
        // first in the run.
        CardNodes nodes({a, b, a, b, a});
        nodes.draw();
        RecordingGeometryBuffer& buffer = device->buffer();
        EXPECT_EQ(begins(buffer), (std::vector<std::string>{"begin 36 12 18 0", "begin 36 6 6 0"}));
        ASSERT_EQ(buffer.draws.size(), 2u);
        const GeometrySubRange& range = buffer.draws[0].ranges.at(0);
        EXPECT_EQ(range.stride, 36u);
        EXPECT_EQ(range.firstVertexByte, 0u);
        EXPECT_EQ(range.vertexCount, 12u);
        EXPECT_EQ(range.firstIndexByte, 0u);
        EXPECT_EQ(range.indexCount, 18u);
        EXPECT_EQ(buffer.draws[1].ranges.at(0).vertexCount, 6u);
        EXPECT_EQ(buffer.draws[0].presentMask, kBillboardCardChannelMask);
        // A's group holds nodes 0, 2 and 4 in that order.
        std::vector<BillboardCardInstance> expected(3);
        // Nodes 0, 2 and 4 stand at x = 0, 20 and 40 with width scales 1, 3 and 5, hence 20 i and
        // 2 i + 1.
        for (int32_t i = 0; i < 3; ++i) {
            expected[size_t(i)] = BillboardCardInstance{a, Vector3(20.0f * float(i), 0, 0), float(2 * i + 1), 1.0f,
                                                        0.25f, 0.0f};
        }
        std::vector<uint8_t> vertices(12 * 36);
        std::vector<uint16_t> indices(18);
        // The same fill function, called once on this thread for the whole group, gives the
        // reference bytes. The comparison therefore checks how the jobs divide the work and where
        // they write, not the vertex format.
        fillCardGeometry(vertices.data(), indices.data(), *a, expected.data(), 0, 3, 0);
        EXPECT_EQ(buffer.chunks[0].vertices, vertices);
        EXPECT_EQ(buffer.chunks[0].indices, indices);
        // The third card starts at vertex 2 * 4 = 8, and its last index is 5 % 4 = 1 within the
        // card, so the value is 9.
        EXPECT_EQ(indices[17], uint16_t(8 + 5 % 4)) << "the third card's indices follow its first vertex";
    }
    // Checked after the scope, when the nodes have released theirs; a count above 1 would mean
    // that a job kept a reference.
    EXPECT_EQ(a->referenceCount(), 1) << "jobs and nodes dropped their references";
    EXPECT_EQ(b->referenceCount(), 1);
    a->release(kMemDefault);
    b->release(kMemDefault);
}

// Jobs of one group write into different parts of one chunk. In the 1200 card case the second job
// starts at card 600, so its indices must begin at vertex 600 * 4 = 2400; a job that counted from
// zero would differ from the serial fill.
TEST_F(BillboardCardRendererTest, LargeGroupsSplitIntoJobsThatFillTheSameBytes) {
    struct Case {
        int32_t instances;
        std::vector<std::string> begins;
    };
    // 1200 instances: two jobs of 600; 300: one job. Either way one chunk of the whole group.
    const Case cases[] = {{1200, {"begin 36 4800 7200 0"}}, {300, {"begin 36 1200 1800 0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instances);
        GeometryDeviceScope device;
        BillboardCardData* a = makeCardData(4, 6);
        {
            // All the nodes share one block and so form one group: 1200 cards need 4800 vertices,
            // well below the 16-bit limit.
            CardNodes nodes(repeated(a, c.instances));
            nodes.draw();
            RecordingGeometryBuffer& buffer = device->buffer();
            EXPECT_EQ(begins(buffer), c.begins);
            std::vector<BillboardCardInstance> expected(size_t(c.instances));
            for (int32_t i = 0; i < c.instances; ++i)
                expected[size_t(i)] = BillboardCardInstance{a, Vector3(10.0f * float(i), 0, 0), float(i + 1), 1.0f,
                                                            0.25f, 0.0f};
            std::vector<uint8_t> vertices(size_t(c.instances) * 4 * 36);
            std::vector<uint16_t> indices(size_t(c.instances) * 6);
            fillCardGeometry(vertices.data(), indices.data(), *a, expected.data(), 0, c.instances, 0);
            EXPECT_EQ(buffer.chunks.at(0).vertices, vertices);
            EXPECT_EQ(buffer.chunks.at(0).indices, indices);
        }
        EXPECT_EQ(a->referenceCount(), 1);
        a->release(kMemDefault);
    }
}

// Each case breaks one condition for drawing, and the good cards mixed in must come out as if the
// bad ones were not there. With 65536 vertices not even one card fits, since 65535 / 65536 is 0.
TEST_F(BillboardCardRendererTest, CardsThatCannotBeDrawnAreLeftOutAndTheOthersStillDraw) {
    struct Case {
        const char* what;
        int32_t vertices;
        int32_t indices;
        uint16_t badIndex;  // 0: none
    };
    const Case cases[] = {
        {"no outline vertices", 0, 3, 0},
        {"more vertices than 16-bit indices reach", 65536, 3, 0},
        {"an index past the vertices", 4, 6, 4},
        {"no triangles", 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryDeviceScope device;
        BillboardCardData* bad = makeCardData(c.vertices, c.indices);
        // Slot 5 is the last of the six indices, so a check that stops early would miss it. Value
        // 4 is the first one past vertices 0 to 3. Zero can mean "none" because index 0 is valid
        // whenever there are vertices.
        if (c.badIndex != 0) bad->outlineIndices[5] = c.badIndex;
        BillboardCardData* good = makeCardData(3, 3);
        EXPECT_FALSE(isDrawableCardData(*bad));
        // A capacity of 0 goes with data that cannot be drawn, so such a block never gets a group.
        EXPECT_EQ(billboardGroupCapacity(*bad), 0);
        {
            // Batched: only the good cards' group.
            CardNodes batch({bad, good, bad, good});
            batch.draw();
            EXPECT_EQ(begins(device->buffer()), (std::vector<std::string>{"begin 36 6 6 0"}));
            // Singly: nothing.
            CardNodes single({bad});
            single.draw();
            EXPECT_FALSE(drawBillboardCardNode(single.nodes.data(), 0, nullptr, 0));
            // The one draw is the batch from above; neither way of drawing the single bad card
            // added another.
            EXPECT_EQ(device->buffer().draws.size(), 1u);
        }
        EXPECT_EQ(bad->referenceCount(), 1);
        bad->release(kMemDefault);
        good->release(kMemDefault);
    }
}

// Both scales have to be above zero. Of four cards only node 0 is left, which gives 3 vertices and
// 3 indices.
TEST_F(BillboardCardRendererTest, CardsWithoutPositiveScalesAreNotDrawn) {
    GeometryDeviceScope device;
    BillboardCardData* a = makeCardData(3, 3);
    {
        CardNodes nodes({a, a, a, a});
        nodes.data[1].widthScale = 0.0f;
        nodes.data[2].heightScale = -1.0f;
        // Not-a-number fails every ordered comparison, so a check for scale <= 0 would let it
        // pass, while a check that demands scale > 0 rejects it.
        nodes.data[3].widthScale = std::nanf("");
        nodes.draw();
        EXPECT_EQ(begins(device->buffer()), (std::vector<std::string>{"begin 36 3 3 0"}));
        EXPECT_FALSE(drawBillboardCardNode(nodes.nodes.data(), 1, nullptr, 0));
        // A single card: position 0, scales 1, the node's yaw; the world matrix carries the rest.
        EXPECT_TRUE(drawBillboardCardNode(nodes.nodes.data(), 0, nullptr, 0));
        // The last chunk is the one from the single draw, because the batch was recorded before
        // it.
        const RecordingGeometryBuffer::Chunk& chunk = device->buffer().chunks.back();
        float vertex[9];
        // Skips two vertices of 36 bytes to reach vertex 2, whose outline point is (2, 1). The
        // nine floats are the position, that point, the two scales, the yaw 0.25 and a zero.
        std::memcpy(vertex, chunk.vertices.data() + 36 * 2, 36);
        const float expected[9] = {0, 0, 0, 2.0f, 1.0f, 1.0f, 1.0f, 0.25f, 0.0f};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(vertex[i], expected[i]) << i;
    }
    a->release(kMemDefault);
}

TEST_F(BillboardCardRendererTest, AJobWithoutMemoryStillDropsItsReferences) {
    GeometryDeviceScope device;
    // The buffer now refuses every request, so the fill has nowhere to write and must take its
    // failure path.
    device->buffer().refuse = true;
    BillboardCardData* a = makeCardData(4, 6);
    {
        CardNodes nodes(repeated(a, 1100));
        // Collects the reports made while drawing, so the failure can be checked by its text.
        ReportCapture capture;
        nodes.draw();
        EXPECT_TRUE(capture.contains("No dynamic geometry"));
        EXPECT_TRUE(device->buffer().draws.empty());
        // The count is taken while the nodes are still alive: one reference from makeCardData and
        // 1100 from the nodes. Anything above that would be a reference lost on the failure path.
        EXPECT_EQ(a->referenceCount(), 1 + 1100) << "only the nodes hold it";
    }
    EXPECT_EQ(a->referenceCount(), 1);
    a->release(kMemDefault);
}

// The forward vector is the camera's third axis with y removed and brought back to length 1: (0,
// s, -s) becomes (0, 0, -1). Looking straight down, nothing is left after removing y, so forward
// is derived from the first axis: (0, 0, 1) gives (1, 0, 0).
TEST_F(BillboardCardRendererTest, CameraVectorsFaceTheCameraAndLookingDownUsesItsFirstAxis) {
    struct Case {
        const char* what;
        Matrix4x4 worldToCamera;
        Vector3 right;
        Vector3 forward;
        float angle;
    };
    // Rows of the rotation: the camera's axes in world space.
    auto rows = [](Vector3 x, Vector3 y, Vector3 z) {
        Matrix4x4 m = Matrix4x4::identity();
        const Vector3 axes[3] = {x, y, z};
        for (int r = 0; r < 3; ++r) {
            m.get(r, 0) = axes[r].x;
            m.get(r, 1) = axes[r].y;
            m.get(r, 2) = axes[r].z;
        }
        return m;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"third axis -z", rows({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {1, 0, 0}, {0, 0, -1}, 3 * kPi / 2},
        {"third axis +x", rows({0, 0, 1}, {0, 1, 0}, {1, 0, 0}), {0, 0, 1}, {1, 0, 0}, 0.0f},
        {"tilted by 45 degrees", rows({1, 0, 0}, {0, s, s}, {0, s, -s}), {1, 0, 0}, {0, 0, -1}, 3 * kPi / 2},
        {"looking straight down", rows({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), {0, 0, 1}, {1, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BillboardCameraVectors v = computeBillboardCameraVectors(c.worldToCamera);
        EXPECT_NEAR(v.right.x, c.right.x, 1e-5f);
        EXPECT_NEAR(v.right.y, c.right.y, 1e-5f);
        EXPECT_NEAR(v.right.z, c.right.z, 1e-5f);
        EXPECT_NEAR(v.flatForward.x, c.forward.x, 1e-5f);
        EXPECT_NEAR(v.flatForward.y, c.forward.y, 1e-5f);
        EXPECT_NEAR(v.flatForward.z, c.forward.z, 1e-5f);
        // The angle is that of the forward vector in the xz plane, measured from +x towards +z.
        // For (0, 0, -1) it would be -pi / 2, which is wrapped to 3 pi / 2 to stay in the range
        // checked below.
        EXPECT_NEAR(v.viewAngle, c.angle, 1e-5f);
        EXPECT_GE(v.viewAngle, 0.0f);
        EXPECT_LT(v.viewAngle, kTwoPi);
    }
}

TEST_F(BillboardCardRendererTest, PublishingWritesTheBuiltinsAndAScopeRestoresOnlyWhatItApplied) {
    KeywordSet keywords;
    auto* builtins = new BuiltinValueBlock();
    const int32_t bit = billboardKeywordIndex();
    // The helper, the registry and the batcher must agree on one index, since the keyword is set
    // through one and looked up through another.
    EXPECT_EQ(bit, keywordIndexForName(kBillboardKeywordName));
    EXPECT_EQ(bit, getBillboardCardBatcher()->keywordIndex);
    EXPECT_NE(bit, kMaxKeywordIndex);
    Matrix4x4 view = Matrix4x4::identity();
    // Turns the third row into (0, 0, -1), the first case of the camera test above, so the
    // expected vectors and the angle 3 pi / 2 are known.
    view.get(2, 2) = -1.0f;
    publishBillboardCameraVectors(keywords, *builtins, true, view, Vector3{1, 2, 3});
    EXPECT_TRUE(keywords.isEnabled(bit));
    // These pointers look into the block itself, so later checks through them see the values of
    // that moment and not a copy.
    const float* normal = builtins->vectors[kBuiltinVectorBillboardNormal];
    const float* tangent = builtins->vectors[kBuiltinVectorBillboardTangent];
    const float* camera = builtins->vectors[kBuiltinVectorBillboardCameraParams];
    // The flat forward vector goes out as the normal and the right vector as the tangent, both
    // with w = 0. The camera parameters hold the position in xyz and the view angle in w.
    EXPECT_EQ(std::vector<float>(normal, normal + 4), (std::vector<float>{0, 0, -1, 0}));
    EXPECT_EQ(std::vector<float>(tangent, tangent + 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(camera, camera + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_NEAR(camera[3], 3 * kPi / 2, 1e-5f);
    {
        // This scope ends without apply. The 7 written while it was open must survive, so its end
        // may not write back earlier values.
        BillboardCameraScope untouched(keywords, *builtins);
        builtins->vectors[kBuiltinVectorBillboardTangent][0] = 7.0f;
    }
    EXPECT_EQ(tangent[0], 7.0f) << "a scope never applied restores nothing";
    tangent = builtins->vectors[kBuiltinVectorBillboardTangent];
    // Puts the tangent back to the published value, which the last checks expect to find again
    // after the second scope.
    builtins->vectors[kBuiltinVectorBillboardTangent][0] = 1.0f;
    {
        BillboardCameraScope scope(keywords, *builtins);
        Matrix4x4 side = Matrix4x4::identity();
        // The third row becomes (1, 0, 0), a view different from the published one, so that
        // restoring has something to undo.
        side.get(2, 0) = 1.0f;
        side.get(2, 2) = 0.0f;
        // Applying with false turns the keyword off and overwrites the vectors. When the scope
        // ends, the keyword, the tangent and the camera parameters must all be back.
        scope.apply(false, side, Vector3{9, 9, 9});
        EXPECT_FALSE(keywords.isEnabled(bit));
        EXPECT_EQ(camera[0], 9.0f);
    }
    EXPECT_TRUE(keywords.isEnabled(bit));
    EXPECT_EQ(std::vector<float>(tangent, tangent + 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(camera, camera + 3), (std::vector<float>{1, 2, 3}));
    delete builtins;
}

TEST_F(BillboardCardRendererTest, CardValuesAndTheCameraVectorsGoIntoTheTable) {
    BillboardCardAsset* card = newCard();
    card->setCardWidth(2.0f);
    card->setCardHeight(4.0f);
    card->setBaseOffset(1.0f);
    const Vector4 rects[3] = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}, {0, 0.5f, 0.5f, 0.5f}};
    card->setImageRects(rects, 3);
    PropertyTable table(kMemDefault);
    // Gives the table an entry that the card does not write. It must be gone afterwards, because
    // filling starts from an empty table.
    table.setFloat(propertyIdOf("_Stale"), 1.0f, 0);
    Matrix4x4 view = Matrix4x4::identity();
    view.get(2, 2) = -1.0f;
    card->fillProperties(table, view, Vector3{4, 5, 6});
    EXPECT_LT(table.findEntry(kPropertyFloat, propertyIdOf("_Stale")), 0) << "cleared first";
    auto vector = [&](const char* name) {
        const int32_t at = table.findEntry(kPropertyVector, propertyIdOf(name));
        EXPECT_GE(at, 0) << name;
        const auto* v = static_cast<const float*>(table.valueAt(at));
        return std::vector<float>(v, v + 4);
    };
    // The second value is images per radian: multiplied by a view angle it gives a position among
    // the images, so with three images an angle of pi lands at 1.5.
    EXPECT_EQ(vector(kBillboardImageParamsName), (std::vector<float>{3, 3 / kTwoPi, 0, 0}));
    // Width, height and base offset in that order, unlike the stored form, where the base offset
    // comes before the height.
    EXPECT_EQ(vector(kBillboardSizeParamsName), (std::vector<float>{2, 4, 1, 0}));
    EXPECT_EQ(vector(kBillboardRightName), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(vector(kBillboardFlatForwardName), (std::vector<float>{0, 0, -1, 0}));
    EXPECT_EQ(vector(kBillboardCameraParamsName)[2], 6.0f);
    const int32_t at = table.findEntry(kPropertyVector, propertyIdOf(kBillboardImageRectsName));
    // Stops the test when the entry is missing, since the lookups below need a valid index.
    ASSERT_GE(at, 0);
    const PropertyArrayRef array = table.getArrayAt(at);
    EXPECT_EQ(array.count, 3);
    // Each rectangle takes four floats, so element 4 is the x of the second one. Its 0.5 shows
    // that the rectangles lie one after another.
    EXPECT_EQ(static_cast<const float*>(table.valueAt(at))[4], 0.5f);
}

}  // namespace
}  // namespace engine::test
