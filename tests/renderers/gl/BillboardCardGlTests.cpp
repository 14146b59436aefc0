// Billboard cards drawn on the OpenGL device through their node callbacks,
// against golden images: six renderers of two interleaved card assets (a
// diamond and a house outline), each at its own position, scale and yaw, one
// of them also turned about x (it still stands upright), drawn once as one
// batch that geometry jobs fill and once card by card. The fixture's vertex
// stage stands in for the billboard shaders: a camera looking along the
// world's z axis, the card's corner at position + outline x scales, and a
// shade from the yaw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "math/EulerAngles.h"
#include "renderers/BillboardCardRenderer.h"
#include "renderers/RendererTestFixture.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

// Builds a small scene of card renderers, turns each into a render node and checks the pixels read
// back from a 64 x 64 target. SetUp replaces the base fixture's device with an OpenGL one and
// starts the services that batching needs: job scheduler, name registries, vertex declarations and
// the per-frame geometry pool. buildScene then fills three parallel arrays, where a run entry
// names a node and the node points at its card data. The tests differ in how they submit those
// arrays, and TearDown lets the nodes go before the device.
constexpr int32_t kSize = 64;

// The source is joined at run time because the version directive must come first, ahead of the
// device's built-in uniform block. The shader reads card.xy as scales and card.z as an angle in
// radians: angle 0 gives red 1 and green 0.5, a quarter turn red 0.5 and green 1. With the factor
// 0.13, about 7.7 world units fit on either side of the centre, and depth is flattened to 0.
std::string cardVertexSource() {
    return std::string("#version 450\n") + kGlBuiltinBlockSource +
           "layout(location = 0) in vec3 position;\n"
           "layout(location = 3) in vec2 outline;\n"
           "layout(location = 4) in vec4 card;\n"
           "out gl_PerVertex { vec4 gl_Position; };\n"
           "layout(location = 0) out vec4 shade;\n"
           "void main() {\n"
           "    vec3 corner = position + vec3(outline.x * card.x, outline.y * card.y, 0.0);\n"
           "    vec4 world = engine_World * vec4(corner, 1.0);\n"
           "    shade = vec4(0.5 + 0.5 * cos(card.z), 0.5 + 0.5 * sin(card.z), 0.3 + 0.5 * outline.y, 1.0);\n"
           "    gl_Position = vec4(world.xy * 0.13, 0.0, 1.0);\n"
           "}\n";
}

// Red and green are constant over a card because they come from its yaw, while blue is
// interpolated and grows with the outline's height.
constexpr const char* kShadeFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = shade; }\n";

// Owns the GL device, the two programs and the scene arrays for one test. A null gl_ means that no
// context was available.
class BillboardCardGlTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        gl_ = startGlTestDevice();
        // Skipping here leaves the test body out, but TearDown still runs, which is why it checks
        // gl_ before releasing device objects.
        if (gl_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        createJobScheduler(nullptr, "card-gl", 2);
        initKeywordRegistry();
        createPropertyNameRegistry();
        // The cache is emptied and built again after the device change, so no declaration from
        // before it is carried into the predefined layouts.
        VertexDeclarationCache::destroy();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        createBillboardCardBatcher();
        installGeometryBufferPoolFactory();
        beginGeometryBufferFrame();
        // The cast relies on the factory installed two steps earlier. The pool must then begin the
        // same frame number that beginGeometryBufferFrame has just made current.
        auto* pool = static_cast<DeviceGeometryBufferPool*>(gl_->getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        pool->beginFrame(geometryBufferFrameNumber());
        vertex_ = createDeviceProgramForType(15, cardVertexSource().c_str(), nullptr);
        fragment_ = createDeviceProgramForType(16, kShadeFragment, nullptr);
        ASSERT_TRUE(vertex_ != nullptr && vertex_->isValid());
        ASSERT_TRUE(fragment_ != nullptr && fragment_->isValid());
        DeviceProgram* stages[kGlStageCount] = {vertex_, fragment_};
        gl_->setProgramPipeline(stages);
        setFlatDrawState(*gl_);
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        gl_->setViewport(viewport);
        const float background[4] = {0.05f, 0.05f, 0.15f, 1};
        gl_->clear(kClearAll, background, kClearDepthFar, 0);
    }
    void TearDown() override {
        // Comes first because the release callbacks read card data that was set up while the
        // device and batcher existed; after a skip the array is empty.
        releaseNodes();
        if (gl_ != nullptr) {
            // An array of null stages unbinds the programs before they are released.
            DeviceProgram* none[kGlStageCount] = {};
            gl_->setProgramPipeline(none);
            gl_->releaseProgramSet(vertex_);
            gl_->releaseProgramSet(fragment_);
            gl_->destroyDynamicGeometryBuffer();
            destroyBillboardCardBatcher();
            VertexDeclarationCache::destroy();
            destroyPropertyNameRegistry();
            destroyKeywordRegistry();
            stopGlTestDevice(gl_);
            destroyJobScheduler();
        }
        // Outside the null check: the base fixture expects its own device to be current again,
        // after a skip as well.
        setCurrentGraphicsDevice(&device);
        RendererTest::TearDown();
    }

    BillboardCardAsset* cardAsset(const std::vector<Vector2>& outline, const std::vector<uint16_t>& indices) {
        auto* card = make<BillboardCardAsset>(*BillboardCardAsset::staticDescriptor());
        card->setCardWidth(1.0f);
        card->setCardHeight(1.0f);
        card->setOutlineVertices(outline.data(), int32_t(outline.size()));
        card->setOutlineIndices(indices.data(), int32_t(indices.size()));
        return card;
    }

    // Six renderers, A and B in turn, along x; the fourth also tilted 60 degrees about x.
    void buildScene() {
        BillboardCardAsset* diamond = cardAsset({{0, 0}, {0.5f, 1}, {0, 2}, {-0.5f, 1}}, {0, 1, 2, 0, 2, 3});
        // The first two triangles fill the unit square of the walls and the third, 4-2-3, adds the
        // roof with its tip at 1.6.
        BillboardCardAsset* house =
            cardAsset({{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1.6f}, {-0.5f, 1}}, {0, 1, 2, 0, 2, 4, 4, 2, 3});
        const float yaw[6] = {0, 45, 90, 135, 200, 300};
        // Both arrays get their full size before the loop, since each node stores a pointer into
        // data_ and later growth would move the elements.
        nodes_.resize(6);
        data_.resize(6);
        for (int32_t i = 0; i < 6; ++i) {
            GameEntity* entity = entityNamed("card");
            TransformComponent* transform = entity->getTransform();
            // x runs from -6.5 to 6.5 in steps of 2.6 and y cycles through -4, -2.8 and -1.6. The
            // last card's x of 6.5 becomes 0.845 in clip space, inside the image.
            transform->setLocalPosition(Vector3{-6.5f + 2.6f * float(i), -4.0f + 1.2f * float(i % 3), 3.0f});
            transform->setLocalScale(Vector3{1.0f + 0.3f * float(i % 2), 1.5f + 0.25f * float(i), 1.0f});
            transform->setLocalEulerAngles(Vector3{i == 3 ? 60.0f : 0.0f, yaw[i], 0.0f}, kRotationOrderZXY);
            auto* renderer = make<BillboardCardRenderer>(*BillboardCardRenderer::staticDescriptor());
            renderer->resetToDefaults();
            entity->addComponent(renderer);
            renderer->setAsset(ObjectReference{(i % 2 == 0 ? diamond : house)->getInstanceId()});
            // Marked by hand because no pending-renderer pass runs here; updateBounds then
            // refreshes the matrix and bounds that the next steps copy into the node.
            renderer->transformDirty = 1;
            renderer->boundsDirty = 1;
            renderer->updateBounds();
            renderer->writeNodeData(data_[size_t(i)]);
            nodes_[size_t(i)].renderData.localToWorld = renderer->renderData.localToWorld;
            nodes_[size_t(i)].drawData = &data_[size_t(i)];
            run_.push_back(RenderNodeRunEntry{i, 0});
        }
    }
    // Clearing the array makes a second call do nothing. data_ must still be intact here, because
    // the nodes point into it.
    void releaseNodes() {
        for (size_t i = 0; i < nodes_.size(); ++i) releaseBillboardCardNode(nodes_.data(), int32_t(i));
        nodes_.clear();
    }

    GlDevice* gl_ = nullptr;
    DeviceProgram* vertex_ = nullptr;
    DeviceProgram* fragment_ = nullptr;
    std::vector<RenderNode> nodes_;
    std::vector<BillboardCardNodeData> data_;
    std::vector<RenderNodeRunEntry> run_;
    const uint32_t channels_[1] = {kBillboardCardChannelMask};
};

TEST_F(BillboardCardGlTest, TwoInterleavedAssetsInOneBatch) {
    buildScene();
    // The whole run goes down in one call, so cards of both assets, alternating in the run, must
    // each come out with their own outline.
    drawBillboardCardBatch(nodes_.data(), run_.data(), int32_t(run_.size()), channels_);
    golden::expectMatchesGolden(readSquare(*gl_, kSize), "gl-billboard-cards-batched");
}

TEST_F(BillboardCardGlTest, TheSameCardsDrawnOneByOne) {
    buildScene();
    for (size_t i = 0; i < nodes_.size(); ++i) {
        // The vertex stage places corners with engine_World, so each card's matrix must be set
        // before its own draw or it would land on the previous card.
        setDeviceWorldMatrix(nodes_[i].renderData.localToWorld, 0);
        EXPECT_TRUE(drawBillboardCardNode(nodes_.data(), int32_t(i), channels_, 0));
    }
    golden::expectMatchesGolden(readSquare(*gl_, kSize), "gl-billboard-cards-single");
}

}  // namespace
}  // namespace engine::test
