// Immediate shapes and dynamic batches through the device-backed geometry
// pool on the OpenGL device, against golden images: the cube and the
// polyhedron shaded by their positions, and a dynamic batch of three quads
// beside the same quads drawn one immediate primitive each.

#include <gtest/gtest.h>

#include <string>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/geometry/ImmediateGeometry.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

// Side of the square viewport and of the image read back for comparison.
constexpr int32_t kSize = 64;

// Positions turned by fixed angles about x and y, coloured by where they lie.
constexpr const char* kTurnedVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 0) out vec4 shade;\n"
    "void main() {\n"
    "    float a = 0.6, b = 0.5;\n"
    "    mat3 turnX = mat3(1, 0, 0, 0, cos(a), sin(a), 0, -sin(a), cos(a));\n"
    "    mat3 turnY = mat3(cos(b), 0, -sin(b), 0, 1, 0, sin(b), 0, cos(b));\n"
    "    vec3 p = turnX * turnY * position;\n"
    "    shade = vec4(position * 0.8 + 0.5, 1.0) * colour;\n"
    "    gl_Position = vec4(p.xy, p.z * 0.5, 1.0);\n"
    "}\n";

constexpr const char* kShade =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = shade; }\n";

// Brings up a device with the geometry pool, the turning program pair, a less-than depth test and
// a cleared target, so a test body only has to draw and compare.
class GlDynamicGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // Skipping keeps the test body from running, but the framework still calls TearDown, which
        // therefore has to cope with a null device.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        VertexDeclarationCache::createIfMissing();
        // The factory must be in place before the dynamic buffer is asked for below: the
        // static_cast there has no run-time check and relies on the buffer being this pool type.
        installGeometryBufferPoolFactory();
        beginGeometryBufferFrame();
        auto* pool = static_cast<DeviceGeometryBufferPool*>(device_->getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        // The pool is given the number of the frame just begun, so both agree on the current frame
        // before the first draw.
        pool->beginFrame(geometryBufferFrameNumber());
        // Slot 0 takes the vertex program and slot 1 the fragment program; further slots stay
        // null.
        stages_[0] = createDeviceProgramForType(15, kTurnedVertex, nullptr);
        stages_[1] = createDeviceProgramForType(16, kShade, nullptr);
        ASSERT_NE(stages_[0], nullptr);
        ASSERT_NE(stages_[1], nullptr);
        device_->setProgramPipeline(stages_);
        RasterDescriptor raster;
        raster.cullMode = 0;
        device_->setRasterState(device_->createRasterState(&raster));
        DepthDescriptor depth;
        depth.compareFunction = 2;  // less
        device_->setDepthState(device_->createDepthState(&depth));
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        const float black[4] = {0, 0, 0, 1};
        // Depth starts at the far value, so the first surface drawn at a pixel passes the
        // less-than test.
        device_->clear(kClearAll, black, kClearDepthFar, 0);
    }

    // Undoes the set-up from the outside in: the programs are unbound before they are released,
    // and the pool and the declaration cache go while the device still exists.
    void TearDown() override {
        if (device_ == nullptr) return;
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        device_->releaseProgramSet(stages_[0]);
        device_->releaseProgramSet(stages_[1]);
        device_->destroyDynamicGeometryBuffer();
        VertexDeclarationCache::destroy();
        test::stopGlTestDevice(device_);
    }

    // Stays null when no context could be made, which TearDown takes as nothing to undo.
    GlDevice* device_ = nullptr;
    DeviceProgram* stages_[kGlStageCount] = {};
};

TEST_F(GlDynamicGeometryTest, TheImmediateCube) {
    // The vertex program multiplies its position shade by the vertex colour, so white leaves the
    // shade as it is.
    device_->immediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    device_->drawImmediateShape(0.0f, 0.0f, 0.0f, 0.5f, kImmediateShapeCube);
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-immediate-cube");
}

TEST_F(GlDynamicGeometryTest, TheImmediatePolyhedron) {
    device_->drawImmediateShape(0.0f, 0.0f, 0.0f, 0.8f, kImmediateShapePolyhedron);
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-immediate-polyhedron");
}

// Three quads of four corners each (position and colour as the immediate vertex lays them out).
void quadCorners(int32_t q, ImmediateVertex out[4]) {
    // Left edges fall at -0.9, -0.3 and 0.3; with a width of 0.5 the quads end at -0.4, 0.2 and
    // 0.8, leaving a gap of 0.1 between neighbours.
    const float x = -0.9f + 0.6f * float(q);
    const float corners[4][2] = {{x, -0.5f}, {x + 0.5f, -0.5f}, {x + 0.5f, 0.5f}, {x, 0.5f}};
    for (int32_t c = 0; c < 4; ++c) {
        // Starts from a default vertex, so the fields not set below are the same in both ways of
        // drawing.
        out[c] = ImmediateVertex();
        out[c].position[0] = corners[c][0];
        out[c].position[1] = corners[c][1];
        out[c].position[2] = 0.1f * float(q);
        // Quad 0 changes colour channel 0, quad 1 channel 1 and quad 2 channel 2, so a chunk drawn
        // with another's vertices shows up in the image.
        out[c].color[q % 3] = 0.3f;
    }
}

TEST_F(GlDynamicGeometryTest, ADynamicBatchDrawsAsItsChunksDrawnOneByOne) {
    test::setFlatDrawState(*device_);
    for (int32_t q = 0; q < 3; ++q) {
        ImmediateVertex corners[4];
        quadCorners(q, corners);
        device_->immediateBegin(kPrimitiveQuads, nullptr);
        for (const ImmediateVertex& v : corners) {
            // The colour is set before the position because it applies to the vertex emitted next.
            device_->immediateColor(v.color[0], v.color[1], v.color[2], v.color[3]);
            device_->immediateVertex(v.position[0], v.position[1], v.position[2]);
        }
        device_->immediateEnd();
    }
    const golden::Image single = test::readSquare(*device_, kSize);
    // Both ways of drawing are held against this same golden image, and that is how they are
    // compared with each other.
    golden::expectMatchesGolden(single, "gl-dynamic-batch");

    const float black[4] = {0, 0, 0, 1};
    // Without this clear the quads drawn above would still be there, and a batch that drew nothing
    // would match the image.
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    uint32_t present = 0;
    const uint32_t requested = channelBit(kChannelPosition) | channelBit(kChannelColor);
    // Fills in the mask of channels the layout really has; the batch takes it beside the requested
    // mask.
    DeviceVertexDeclaration* declaration = resolveVertexDeclaration(immediateVertexLayout(), requested, &present);
    // Room for three quads of four vertices and four indices each, hence 12 and 12.
    ASSERT_TRUE(
        device_->beginDynamicBatch(requested, present, kImmediateVertexBytes, declaration, 12, 12, kPrimitiveQuads));
    // Indices count from the chunk's own first corner, so the batch has to shift them: the second
    // chunk's 0 to 3 must reach vertices 4 to 7. Unshifted, the three chunks would draw the first
    // quad three times.
    const uint16_t quad[4] = {0, 1, 2, 3};
    for (int32_t q = 0; q < 3; ++q) {
        ImmediateVertex corners[4];
        quadCorners(q, corners);
        ASSERT_TRUE(
            device_->addDynamicBatchChunk(4, reinterpret_cast<const uint8_t*>(corners), 0, 0, quad, 4, nullptr));
    }
    // Three quads count as two triangles each.
    EXPECT_EQ(device_->endDynamicBatch(0), 6);
    golden::expectMatchesGolden(test::readSquare(*device_, kSize), "gl-dynamic-batch");
}

}  // namespace
}  // namespace engine
