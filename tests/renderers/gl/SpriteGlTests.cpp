// Sprites drawn on the OpenGL device through their node callbacks, against
// golden images: a tight mesh traced from an alpha image (a disc with a hole)
// drawn over that image as its texture, and a batch of 200 tinted sprites,
// every third mirrored on x and every fifth on y, whose chunks geometry jobs
// fill on workers.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "renderers/sprites/OutlineTracing.h"
#include "renderers/sprites/SpriteMeshGeneration.h"
#include "renderers/sprites/SpriteQuadRenderer.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SpriteTestShaders.h"

namespace engine {
namespace {

// Each test runs on a fixture that brings up a device, a job scheduler, the geometry buffer pool
// and a two-stage sprite program, then clears a small square target. The test body uploads one
// texture, builds sprite geometry on the CPU, hands it to the draw callbacks through render nodes
// and compares the pixels read back with a stored image. Device, program stages and texture id
// live in the fixture, so a test that stops early is still cleaned up.
constexpr int32_t kSize = 64;

class GlSpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // A skip here keeps the test body from running, but TearDown still runs, hence its own
        // null check.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        createJobScheduler(nullptr, "sprite-gl", 2);
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        installGeometryBufferPoolFactory();
        beginGeometryBufferFrame();
        // The pool is fetched after its factory is installed, and its frame starts with the number
        // read after beginGeometryBufferFrame(). The static_cast checks nothing at run time, so it
        // relies on that factory supplying this type.
        auto* pool = static_cast<DeviceGeometryBufferPool*>(device_->getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        pool->beginFrame(geometryBufferFrameNumber());
        stages_[0] = createDeviceProgramForType(15, test::kSpriteVertex, nullptr);
        stages_[1] = createDeviceProgramForType(16, test::kSpriteFragment, nullptr);
        ASSERT_TRUE(stages_[0] != nullptr && stages_[0]->isValid());
        ASSERT_TRUE(stages_[1] != nullptr && stages_[1]->isValid());
        device_->setProgramPipeline(stages_);
        test::setFlatDrawState(*device_);
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        const float background[4] = {0.1f, 0.1f, 0.3f, 1};
        device_->clear(kClearAll, background, kClearDepthFar, 0);
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        // A zero-initialised array is a pipeline without stages; binding it first means the
        // programs are no longer in use when they are released.
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        device_->releaseProgramSet(stages_[0]);
        device_->releaseProgramSet(stages_[1]);
        // Id 0 means that bindTexture() was never reached.
        if (texture_ != 0) device_->deleteTexture(texture_);
        device_->destroyDynamicGeometryBuffer();
        VertexDeclarationCache::destroy();
        test::stopGlTestDevice(device_);
        destroyJobScheduler();
    }

    // Call this once per test: a second call would overwrite texture_, and TearDown deletes only
    // the id held there.
    void bindTexture(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, bool nearest) {
        device_->createTextureId(&texture_);
        device_->uploadTexture(texture_, kTextureDimension2D, pixels.data(), int32_t(pixels.size()), width, height, 4,
                               1, 0, 0, 0);
        device_->setTextureSampler(texture_, kTextureDimension2D, nearest ? 0 : 1, 1, 1, 0.0f, false, false, 0);
        const TextureBinding binding = {0, 0, texture_};
        device_->setTextureBindings(1, 1, &binding);
    }

    GlDevice* device_ = nullptr;
    DeviceProgram* stages_[kGlStageCount] = {};
    TextureId texture_ = 0;
    // One mask naming the vertex channels both tests pass to the draw callbacks.
    const uint32_t channels_[1] = {channelBit(kChannelPosition) | channelBit(kChannelColor) |
                                   channelBit(kChannelUV0)};
};

TEST_F(GlSpriteTest, ATightMeshCoversTheOpaquePixelsOfItsAlphaTexture) {
    constexpr int32_t kSide = 32;
    // A disc with a hole, coloured by where its pixels lie; transparent black elsewhere.
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4, 0);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // Distances are taken from pixel centres to the image centre at 16. Pixel (25, 16)
            // gives dx 9.5 and dy 0.5, so d is about 9.51 and it is opaque; pixel (16, 16) gives
            // about 0.71 and falls in the hole.
            const float dx = x + 0.5f - 16.0f, dy = y + 0.5f - 16.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            uint8_t* p = &pixels[(size_t(y) * kSide + x) * 4];
            // Colour is written for every pixel and alpha alone marks the disc. The largest value,
            // 31 * 8 = 248, still fits a byte.
            p[0] = uint8_t(x * 8);
            p[1] = uint8_t(y * 8);
            p[2] = 160;
            p[3] = d <= 14.0f && d >= 5.0f ? 255 : 0;
        }
    }
    bindTexture(pixels, kSide, kSide, true);

    OutlineSet set;
    traceAlphaOutlines(set, pixels.data(), kSide, kSide, 0.2f, 0, true, 1, 1.0f, 1);
    DynamicArray<Vector2> points(kMemDefault);
    DynamicArray<uint16_t> triangles(kMemDefault);
    // These assertions come before the geometry is created, so a failure leaves nothing to
    // release.
    ASSERT_TRUE(tessellateContours(set, points, triangles, true));
    ASSERT_FALSE(triangles.empty());
    // Pixels to clip space (the image fills 1.8 of the 2 units), texture
    // coordinates from the pixel position.
    SpriteGeometryData* geometry = SpriteGeometryData::create();
    for (const Vector2& p : points) {
        // Pixel 0 maps to -0.9, 16 to 0 and 32 to 0.9.
        const Vector3 position(p.x / kSide * 1.8f - 0.9f, p.y / kSide * 1.8f - 0.9f, 0.0f);
        geometry->vertices.push_back(SpriteVertex{position, Vector2(p.x / kSide, p.y / kSide)});
    }
    // Vertices were appended in the order of points, so the indices carry over unchanged.
    for (uint16_t index : triangles) geometry->indices.push_back(index);

    SpriteNodeData data;
    // The node takes over the reference from create(), so there is neither a retain() nor a
    // separate release() here.
    data.geometry = geometry;
    for (float& c : data.color) c = 1.0f;
    RenderNode node;
    node.drawData = &data;
    EXPECT_TRUE(drawSpriteNode(&node, 0, channels_, 0));
    releaseSpriteNode(&node, 0);
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-sprite-tight-mesh");
}

TEST_F(GlSpriteTest, ABatchOfTwoHundredTintedPartlyMirroredSprites) {
    // A 2 x 2 checker of white and grey: a mirrored sprite shows it flipped.
    const std::vector<uint8_t> checker = {255, 255, 255, 255, 90, 90, 90, 255, 90, 90, 90, 255, 255, 255, 255, 255};
    bindTexture(checker, 2, 2, true);
    // A sprite is an arrow-like quad: its right edge is shorter, so mirroring shows in the shape too.
    SpriteGeometryData* geometry = SpriteGeometryData::create();
    // Left edge 2 units tall, right edge 0.8.
    const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 0.4f}, {-1.0f, -1.0f}, {1.0f, -0.4f}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int32_t i = 0; i < 4; ++i)
        geometry->vertices.push_back(
            SpriteVertex{Vector3(corners[i][0], corners[i][1], 0), Vector2(uvs[i][0], uvs[i][1])});
    // Both triangles share the edge 1-2 and wind clockwise.
    for (uint16_t index : {0, 1, 2, 2, 1, 3}) geometry->indices.push_back(uint16_t(index));

    constexpr int32_t kCount = 200;
    std::vector<RenderNode> nodes(kCount);
    // Sized up front because the nodes keep pointers to these elements; growing the vector would
    // leave them dangling.
    std::vector<SpriteNodeData> data(kCount);
    std::vector<RenderNodeRunEntry> run;
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t column = i % 20, row = i / 20;
        // One reference per node, matched by releaseSpriteNode() below; the reference from
        // create() is dropped separately at the end.
        geometry->retain();
        SpriteNodeData& d = data[size_t(i)];
        d.geometry = geometry;
        // Multiples of 15, starting with sprite 0, are mirrored on both axes.
        d.mirrorX = i % 3 == 0 ? 1 : 0;
        d.mirrorY = i % 5 == 0 ? 1 : 0;
        d.color[0] = float(column) / 19.0f;
        d.color[1] = float(row) / 9.0f;
        d.color[2] = 1.0f - float(column) / 19.0f;
        d.color[3] = 1.0f;
        Matrix4x4& m = nodes[size_t(i)].renderData.localToWorld;
        m = Matrix4x4::identity();
        // Scale sits in elements 0 and 5, translation in 12 and 13. Sprites are 0.08 by 0.16 on a
        // grid of 0.1 by 0.2, so neighbours never touch. Sprite 45 is column 5, row 2, centred at
        // (-0.45, -0.5).
        m.m[0] = 0.04f;
        m.m[5] = 0.08f;
        m.m[12] = -0.95f + 0.1f * float(column);
        m.m[13] = -0.9f + 0.2f * float(row);
        nodes[size_t(i)].drawData = &d;
        run.push_back(RenderNodeRunEntry{i, 0});
    }
    drawSpriteNodeBatch(nodes.data(), run.data(), kCount, channels_);
    for (int32_t i = 0; i < kCount; ++i) releaseSpriteNode(nodes.data(), i);
    geometry->release();
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-sprite-batch");
}

}  // namespace
}  // namespace engine
