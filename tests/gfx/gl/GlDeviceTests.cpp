// The OpenGL device through its own operations, judged by what it renders.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDevice.h"
#include "GlDrawState.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/ReportCapture.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

// GLSL accepts #version only ahead of other code, so each source string here starts with this one,
// and its newline ends the directive before the shader text follows.
constexpr const char* kVersion = "#version 450\n";

// Starts a device for one test and checks at the end that the test gave back what it made. Tests
// create programs, surfaces and buffers through device_ and must release them before TearDown,
// which compares the live counts and only then stops the device. Pixels are judged through
// readBack, which reads from the target in use at that moment, so a test reads before it switches
// targets.
class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still
        // runs. That is why TearDown, and the SetUp of a derived fixture, check device_ for null
        // themselves.
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        // Taken before the test makes anything. Only the buffers count is compared with this
        // baseline; the other kinds must be back at zero.
        atStart_ = device_->liveCounts();
    }

    void TearDown() override {
        if (device_ == nullptr) return;
        const GlLiveCounts counts = device_->liveCounts();
        EXPECT_EQ(counts.textures, 0);
        EXPECT_EQ(counts.surfaces, 0);
        EXPECT_EQ(counts.programs, 0);
        EXPECT_EQ(counts.gpuBuffers, 0);
        EXPECT_EQ(counts.computePrograms, 0);
        EXPECT_EQ(counts.computeConstantBuffers, 0);
        EXPECT_EQ(counts.buffers, atStart_.buffers);
        EXPECT_EQ(counts.textures + counts.surfaces + counts.programs + counts.computePrograms +
                      counts.computeConstantBuffers + counts.gpuBuffers,
                  0);
        // Comes last because the counts above are read from the device that this call ends.
        test::stopGlTestDevice(device_);
    }

    // Reads a width by height block from the corner at 0, 0 as four bytes per pixel. The sizes are
    // widened to size_t before multiplying, so the product is not formed in 32 bits. A failed read
    // is recorded as a test failure but still returns an image of the full size, so callers can
    // index into it.
    golden::Image readBack(int32_t width, int32_t height) {
        golden::Image image;
        image.width = width;
        image.height = height;
        image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, width, height, image.rgba.data()));
        return image;
    }

    // Compiles one stage: type 15 is used for vertex sources and 16 for fragment sources. Text
    // that does not compile still gives an object, so non-null says nothing about validity and
    // callers ask isValid() as well. The caller owns the result and hands it to releaseProgramSet.
    DeviceProgram* program(int32_t type, const std::string& source) {
        DeviceProgram* made = createDeviceProgramForType(type, source.c_str(), nullptr);
        EXPECT_NE(made, nullptr);
        return made;
    }

    // Two red quads side by side, vertices 0..5 the left one at clip depth
    // -0.8 (window depth 0.1), 6..11 the right one at 0 (window depth 0.5).
    void makeTwoDepthQuads(DeviceProgram** stages) {
        // Needs no vertex buffer, since the corner comes from gl_VertexID. For the left quad x
        // runs from (-1 + 1) * 0.5 + 0 - 1 = -1 to (1 + 1) * 0.5 + 0 - 1 = 0, and the right one
        // adds 1 to cover 0 to 1. Drawing 6 vertices gives the left quad alone, 12 gives both.
        const std::string vertex = std::string(kVersion) +
            "out gl_PerVertex { vec4 gl_Position; };\n"
            "const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), "
            "vec2(-1, 1));\n"
            "void main() {\n"
            "    int half_ = gl_VertexID / 6;\n"
            "    vec2 corner = corners[gl_VertexID % 6];\n"
            "    float x = (corner.x + 1.0) * 0.5 + float(half_) - 1.0;\n"
            "    gl_Position = vec4(x, corner.y, half_ == 0 ? -0.8 : 0.0, 1.0);\n"
            "}\n";
        const std::string fragment = std::string(kVersion) +
            "layout(location = 0) out vec4 result;\n"
            "void main() { result = vec4(1, 0, 0, 1); }\n";
        // Only the first two slots are written, so the caller passes an array that starts out null
        // in the rest.
        stages[0] = program(15, vertex);
        stages[1] = program(16, fragment);
    }

    // Clears every byte first, so slots and options a test does not set are zero rather than stack
    // contents. The caller fills colors[0] and depth before applying it.
    static RenderTargetSetup oneColorTargetSetup() {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.colorCount = 1;
        return setup;
    }

    // With "less", a fragment at exactly the stored depth is rejected, which the depth-only test
    // relies on. Culling is off so that the winding of the generated triangles does not matter.
    // The state handles are not released by the tests; equal descriptions give the same handle
    // again.
    void setLessDepthNoCulling() {
        DepthDescriptor depth;
        depth.compareFunction = 2;  // less
        device_->setDepthState(device_->createDepthState(&depth));
        RasterDescriptor raster;
        raster.cullMode = 0;
        device_->setRasterState(device_->createRasterState(&raster));
    }

    // No programs, the two stages released, the back buffer the target again.
    void releaseProgramsOntoTheBackBuffer(DeviceProgram** stages, RenderTargetSetup& setup) {
        // The pipeline is emptied before the programs are released, so the device is not left with
        // released programs set.
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        device_->releaseProgramSet(stages[0]);
        device_->releaseProgramSet(stages[1]);
        // Reuses the caller's setup, whose colorCount is still 1, and overwrites its surfaces with
        // the back buffer's. Callers destroy their own surfaces only after this, when those are no
        // longer the current target.
        device_->getBackBufferColorSurface(&setup.colors[0]);
        device_->getBackBufferDepthSurface(&setup.depth);
        device_->applyRenderTargetSetup(&setup);
    }

    // Null when no context could be made; the test body is then skipped.
    GlDevice* device_ = nullptr;
    GlLiveCounts atStart_ = {};
};

// Checks the record behind getGpuCaps() once the device has started. Limits are compared as lower
// bounds, since they differ between drivers, while the fields that the device itself settles are
// compared exactly.
TEST_F(GlDeviceTest, FillsTheCapabilityRecordFromTheContext) {
    const GpuCaps& caps = *getGpuCaps();
    EXPECT_EQ(device_->rendererKind(), kGlRendererKind);
    EXPECT_EQ(caps.apiMajorVersion, 3);
    EXPECT_EQ(caps.shaderLevel, 50);
    EXPECT_FALSE(caps.deviceName.empty());
    EXPECT_NE(std::string(caps.deviceText3.c_str()).find("4.5"), std::string::npos) << caps.deviceText3.c_str();
    EXPECT_GE(caps.maxTextureSize, 8192);
    EXPECT_GE(caps.maxRenderTargets, 4);
    EXPECT_TRUE(caps.supportsComputeShaders);
    EXPECT_TRUE(caps.textureFormatSupported[4]);
    EXPECT_TRUE(caps.textureFormatSupported[10]) << "S3TC";
    EXPECT_TRUE(caps.renderTextureFormatSupported[0]);
    // Bit n of the mask stands for n samples, so 4 samples is bit 4, not bit 2.
    EXPECT_TRUE((caps.renderTextureSampleMasks[0] >> 4) & 1) << "4 samples";
    EXPECT_EQ(antialiasingSampleCount(4, 0, false, 0), 4);
    // Zero is the answer for the vertex type that the other tests draw with; type 14 gives 1.
    EXPECT_EQ(checkProgramTypeSupport(15), 0);
    EXPECT_EQ(checkProgramTypeSupport(14), 1);
}

// State objects are shared by content: two descriptors at different addresses with equal fields
// must give one pointer, and changing a single factor must give another. Callers can therefore
// compare handles to compare states.
TEST_F(GlDeviceTest, EqualStateDescriptionsGiveEqualHandles) {
    BlendDescriptor a;
    a.targets[0].sourceColor = 5;
    a.targets[0].destinationColor = 10;
    BlendDescriptor b = a;
    EXPECT_EQ(device_->createBlendState(&a), device_->createBlendState(&b));
    // The handle carries the description it was made from, so the factor can be read back through
    // it.
    EXPECT_EQ(device_->createBlendState(&a)->description.targets[0].destinationColor, 10);
    b.targets[0].destinationColor = 8;
    EXPECT_NE(device_->createBlendState(&a), device_->createBlendState(&b));
    DepthDescriptor depth;
    EXPECT_EQ(device_->createDepthState(&depth), device_->createDepthState(&depth));
}

// A clear must obey the scissor rectangle. The whole target is cleared to gray first, then the
// rectangle alone to orange, so pixels outside it show whether the second clear leaked.
TEST_F(GlDeviceTest, ScissoredClear) {
    const float gray[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device_->clear(kClearAll, gray, kClearDepthFar, 0);
    // The order is x, y, width, height: columns 16 to 39 and rows 8 to 39 turn orange.
    const int32_t rect[4] = {16, 8, 24, 32};
    device_->setScissorRect(rect);
    device_->clear(kClearColor, orange, kClearDepthFar, 0);
    device_->disableScissor();
    golden::expectMatchesGolden(readBack(64, 64), "gl-scissored-clear");
}

// Without per-eye viewports both eyes draw through one scissor: the
// rectangle holding both eyes' rectangles, the gap between them included.
TEST_F(GlDeviceTest, StereoScissorRectsClipToTheRectangleHoldingBothEyes) {
    const float gray[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device_->clear(kClearAll, gray, kClearDepthFar, 0);
    // The left eye covers columns 4 to 19 and rows 16 to 31, the right one columns 40 to 47 and
    // rows 32 to 47. They share neither columns nor rows, so the enclosing rectangle differs from
    // both.
    const int32_t left[4] = {4, 16, 16, 16};
    const int32_t right[4] = {40, 32, 8, 16};
    device_->setStereoScissorRects(left, right);
    int32_t scissor[4];
    device_->getScissorRect(scissor);
    // The enclosing rectangle starts at the smaller x and y, 4 and 16. Its far edges are the
    // larger ones, 40 + 8 = 48 and 32 + 16 = 48, which makes the width 48 - 4 = 44 and the height
    // 48 - 16 = 32.
    EXPECT_EQ(scissor[0], 4);
    EXPECT_EQ(scissor[1], 16);
    EXPECT_EQ(scissor[2], 44);
    EXPECT_EQ(scissor[3], 32);
    device_->clear(kClearColor, orange, kClearDepthFar, 0);
    device_->disableScissor();
    const golden::Image image = readBack(64, 64);
    // Red alone tells the two colours apart: 255 in orange, and 0.25 * 255 = 63.75 in gray, hence
    // the 64 with a tolerance of 1 below.
    auto red = [&](int32_t x, int32_t y) { return image.rgba[(size_t(y) * 64 + size_t(x)) * 4]; };
    // Rows 31 and 32 lie inside whichever way up the read-back comes.
    EXPECT_EQ(red(30, 31), 255);  // between the eyes
    EXPECT_EQ(red(30, 32), 255);
    EXPECT_NEAR(red(2, 31), 64, 1);  // left of both
    EXPECT_NEAR(red(50, 32), 64, 1);  // right of both
    EXPECT_NEAR(red(30, 2), 64, 1);
    EXPECT_NEAR(red(30, 61), 64, 1);
}

// Two triangles by vertex index: the far one opaque red, the near one half
// transparent green, drawn far first; a third, behind both, is rejected by depth.
TEST_F(GlDeviceTest, OverlappingTrianglesDepthTestedAndBlended) {
    // Each group of three vertex numbers is one triangle, shifted by -0.3, 0 and 0.3 so that they
    // overlap only in part. Clip depths 0.5, 0.0 and 0.8 become window depths 0.75, 0.5 and 0.9
    // under GL's default mapping. Blue is therefore hidden where it meets the others and shows
    // where it stands alone.
    const std::string vertex = std::string(kVersion) +
        "out gl_PerVertex { vec4 gl_Position; };\n"
        "layout(location = 0) out vec4 colour;\n"
        "const vec2 corners[3] = vec2[](vec2(-0.8, -0.8), vec2(0.8, -0.8), vec2(0.0, 0.8));\n"
        "void main() {\n"
        "    int triangle = gl_VertexID / 3;\n"
        "    vec2 shift = vec2(0.3 * float(triangle) - 0.3, 0.0);\n"
        "    float depth = triangle == 0 ? 0.5 : (triangle == 1 ? 0.0 : 0.8);\n"
        "    colour = triangle == 0 ? vec4(1, 0, 0, 1) : (triangle == 1 ? vec4(0, 1, 0, 0.5) : vec4(0, 0, 1, 1));\n"
        "    gl_Position = vec4(corners[gl_VertexID % 3] + shift, depth, 1.0);\n"
        "}\n";
    const std::string fragment = std::string(kVersion) +
        "layout(location = 0) in vec4 colour;\n"
        "layout(location = 0) out vec4 result;\n"
        "void main() { result = colour; }\n";
    // The slots not named here are null, so only the vertex and fragment stages are set.
    DeviceProgram* stages[kGlStageCount] = {program(15, vertex), program(16, fragment)};
    ASSERT_TRUE(stages[0]->isValid());
    ASSERT_TRUE(stages[1]->isValid());
    device_->setProgramPipeline(stages);

    const float black[4] = {0, 0, 0, 1};
    const int32_t viewport[4] = {0, 0, 64, 64};
    device_->setViewport(viewport);
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    BlendDescriptor blend;
    // Where green covers red the result is 0.5 * green + 0.5 * red, that is 0.5 in both channels.
    // This depends on red being drawn first.
    blend.targets[0].sourceColor = 5;        // source alpha
    blend.targets[0].destinationColor = 10;  // one minus source alpha
    device_->setBlendState(device_->createBlendState(&blend));
    setLessDepthNoCulling();
    // Topology 0 is a triangle list, so nine vertices make the three triangles, in one instance.
    // GL blends them in vertex order, which puts the far one down first.
    device_->drawProcedural(0, 9, 1);
    golden::expectMatchesGolden(readBack(64, 64), "gl-blended-triangles");

    DeviceProgram* none[kGlStageCount] = {};
    device_->setProgramPipeline(none);
    device_->releaseProgramSet(stages[0]);
    device_->releaseProgramSet(stages[1]);
}

// The depth of one target copied into another's depth surface: drawing into
// the second then meets the first one's depth. Left half at depth 0.1 (in
// front of the copied 0.25), right half at 0.5 (behind it).
TEST_F(GlDeviceTest, CopiedDepthHidesWhatLiesBehindIt) {
    DeviceProgram* stages[kGlStageCount] = {};
    makeTwoDepthQuads(stages);
    ASSERT_TRUE(stages[0]->isValid());
    ASSERT_TRUE(stages[1]->isValid());

    constexpr int32_t kSide = 32;
    // Index 0 is the target whose depth is copied, index 1 the one that receives it and is drawn
    // into.
    SurfaceHandle colors[2] = {};
    SurfaceHandle depths[2] = {};
    for (int32_t i = 0; i < 2; ++i) {
        device_->createColorRenderSurface(&colors[i], 0, kSide, kSide, 1, 1, kTextureDimension2D, 0, 0);
        device_->createDepthRenderSurface(&depths[i], 0, kSide, kSide, 1, kTextureDimension2D, 2, 0);
    }
    RenderTargetSetup setup = oneColorTargetSetup();
    const int32_t viewport[4] = {0, 0, kSide, kSide};
    const float black[4] = {0, 0, 0, 1};
    setLessDepthNoCulling();

    // Target 0's depth at 0.25, copied into target 1's.
    setup.colors[0] = colors[0];
    setup.depth = depths[0];
    device_->applyRenderTargetSetup(&setup);
    device_->setViewport(viewport);
    // The depth 0.25 lies between the quads' 0.1 and 0.5, so the copied value must let one through
    // and stop the other.
    device_->clear(kClearAll, black, 0.25f, 0);
    // The source is not an argument: it is the target applied at this moment, so the copy has to
    // come before the switch to target 1.
    device_->copyDepthToTarget(colors[1], depths[1]);

    setup.colors[0] = colors[1];
    setup.depth = depths[1];
    device_->applyRenderTargetSetup(&setup);
    device_->setViewport(viewport);
    // Clears colour only. Clearing depth too would wipe out the copied 0.25, and the right quad
    // would then be drawn.
    device_->clear(kClearColor, black, kClearDepthFar, 0);
    device_->setProgramPipeline(stages);
    device_->drawProcedural(0, 12, 1);
    const golden::Image image = readBack(kSide, kSide);
    auto red = [&](int32_t x, int32_t y) { return image.rgba[(size_t(y) * kSide + size_t(x)) * 4]; };
    // The samples at (8, 16) and (24, 16) sit in the middle of each half, away from the shared
    // edge. Left: 0.1 < 0.25 passes. Right: 0.5 < 0.25 fails, so the black of the clear remains.
    EXPECT_EQ(red(kSide / 4, kSide / 2), 255) << "in front of the copied depth";
    EXPECT_EQ(red(3 * kSide / 4, kSide / 2), 0) << "behind the copied depth";

    releaseProgramsOntoTheBackBuffer(stages, setup);
    for (int32_t i = 0; i < 2; ++i) {
        device_->destroyRenderSurface(&colors[i]);
        device_->destroyRenderSurface(&depths[i]);
    }
}

// A depth-only target (the shadow map's and the camera depth's format) gets
// no colour object: its framebuffer draws into depth alone, and the depth it
// records is what a later pass tests against.
TEST_F(GlDeviceTest, ADepthOnlyTargetDrawsIntoDepthAlone) {
    DeviceProgram* stages[kGlStageCount] = {};
    makeTwoDepthQuads(stages);
    ASSERT_TRUE(stages[0]->isValid());
    ASSERT_TRUE(stages[1]->isValid());
    // Captures from before the surfaces are made, so a report from creation, clearing, drawing or
    // copying fails the check at the end.
    test::ReportCapture reports;

    constexpr int32_t kSide = 32;
    constexpr int32_t kShadowMapFormat = 3;
    constexpr uint32_t kNoTexture = 0x40;
    SurfaceHandle depthOnlyColor = nullptr;
    SurfaceHandle depthOnlyDepth = nullptr;
    SurfaceHandle color = nullptr;
    SurfaceHandle depthCopy = nullptr;
    device_->createColorRenderSurface(&depthOnlyColor, 0, kSide, kSide, 1, 1, kTextureDimension2D, kShadowMapFormat,
                                      kNoTexture);
    device_->createDepthRenderSurface(&depthOnlyDepth, 0, kSide, kSide, 1, kTextureDimension2D, 2, 0);
    device_->createColorRenderSurface(&color, 0, kSide, kSide, 1, 1, kTextureDimension2D, 0, 0);
    device_->createDepthRenderSurface(&depthCopy, 0, kSide, kSide, 1, kTextureDimension2D, 2, 0);
    // The colour surface without a texture is still a surface to the device: it is counted here
    // and has to be destroyed like the other three.
    EXPECT_EQ(device_->liveCounts().surfaces, 4);
    RenderTargetSetup setup = oneColorTargetSetup();
    const int32_t viewport[4] = {0, 0, kSide, kSide};
    const float black[4] = {0, 0, 0, 1};
    setLessDepthNoCulling();

    // The left half's depth (0.1) drawn into the depth-only target.
    setup.colors[0] = depthOnlyColor;
    setup.depth = depthOnlyDepth;
    device_->applyRenderTargetSetup(&setup);
    device_->setViewport(viewport);
    // kClearAll includes colour, which this target lacks; the clear must still set the depth and
    // raise no report.
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    device_->setProgramPipeline(stages);
    // Six vertices draw the left quad alone, so the right half keeps the far depth of the clear.
    device_->drawProcedural(0, 6, 1);
    // The attachment is checked by asking GL directly about the framebuffer the device has bound.
    // Name 0 would be the default framebuffer, which has no GL_COLOR_ATTACHMENT0 to ask about, so
    // the test stops in that case.
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    ASSERT_NE(framebuffer, 0);
    // GL_NONE is 0, so starting at -1 keeps a query that writes nothing from looking like the
    // expected answer.
    GLint colorObject = -1;
    glGetNamedFramebufferAttachmentParameteriv(GLuint(framebuffer), GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &colorObject);
    EXPECT_EQ(colorObject, GL_NONE);
    EXPECT_EQ(glCheckNamedFramebufferStatus(GLuint(framebuffer), GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Copies from the depth-only target, which is still the applied one here.
    device_->copyDepthToTarget(color, depthCopy);

    // Both halves against the copied depth: the left one lies behind it.
    setup.colors[0] = color;
    setup.depth = depthCopy;
    device_->applyRenderTargetSetup(&setup);
    device_->setViewport(viewport);
    device_->clear(kClearColor, black, kClearDepthFar, 0);
    // The left quad now meets its own recorded depth, and 0.1 < 0.1 is false, so it stays black.
    // The right quad at 0.5 meets the far value and is drawn red.
    device_->drawProcedural(0, 12, 1);
    const golden::Image image = readBack(kSide, kSide);
    auto red = [&](int32_t x, int32_t y) { return image.rgba[(size_t(y) * kSide + size_t(x)) * 4]; };
    EXPECT_EQ(red(kSide / 4, kSide / 2), 0) << "behind the depth the depth-only target recorded";
    EXPECT_EQ(red(3 * kSide / 4, kSide / 2), 255) << "where it recorded none";
    // The streamed front() is evaluated only when the expectation fails, and then the list is not
    // empty.
    EXPECT_TRUE(reports.messages().empty()) << reports.messages().front();

    releaseProgramsOntoTheBackBuffer(stages, setup);
    // Goes through pointers because destroyRenderSurface takes the address of each handle.
    for (SurfaceHandle* surface : {&depthOnlyColor, &depthOnlyDepth, &color, &depthCopy}) {
        device_->destroyRenderSurface(surface);
    }
}

// Positions (three floats) in stream 0 and colours (four unsigned normalised
// bytes) in stream 1: a quad of four colours, then a yellow triangle drawn from
// the same six indices' last three with its vertices based at 4.
class GlMeshDrawTest : public GlDeviceTest {
protected:
    void SetUp() override {
        GlDeviceTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the code
        // below would use a null device.
        if (device_ == nullptr) return;
        // The attribute locations have to agree with the channels of the layout further down:
        // position arrives at 0 and colour at 2.
        const std::string vertex = std::string(kVersion) +
            "out gl_PerVertex { vec4 gl_Position; };\n"
            "layout(location = 0) in vec3 position;\n"
            "layout(location = 2) in vec4 colour;\n"
            "layout(location = 0) out vec4 shade;\n"
            "void main() { shade = colour; gl_Position = vec4(position, 1.0); }\n";
        const std::string fragment = std::string(kVersion) +
            "layout(location = 0) in vec4 shade;\n"
            "layout(location = 0) out vec4 result;\n"
            "void main() { result = shade; }\n";
        stages_[0] = program(15, vertex);
        stages_[1] = program(16, fragment);
        device_->setProgramPipeline(stages_);
        test::setFlatDrawState(*device_);

        const float positions[7][3] = {{-0.9f, -0.9f, 0}, {0.1f, -0.9f, 0}, {0.1f, 0.1f, 0}, {-0.9f, 0.1f, 0},
                                       {0.2f, 0.2f, 0},   {0.9f, 0.2f, 0},  {0.55f, 0.9f, 0}};
        const uint8_t colours[7][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255}, {255, 255, 255, 255},
                                       {255, 255, 0, 255}, {255, 255, 0, 255}, {255, 255, 0, 255}};
        // The first six indices are the quad's two triangles. The last three are 0, 1, 2 again and
        // reach the yellow triangle's vertices 4, 5, 6 only with a base vertex of 4. Nine 16-bit
        // indices make 18 bytes, the size the refused ranges are measured against.
        const uint16_t indices[9] = {0, 1, 2, 0, 2, 3, 0, 1, 2};
        positions_ = device_->createBuffer();
        device_->updateBuffer(positions_, 0, 0, sizeof(positions), positions, 0);
        colours_ = device_->createBuffer();
        device_->updateBuffer(colours_, 0, 0, sizeof(colours), colours, 0);
        indices_ = device_->createBuffer();
        device_->updateBuffer(indices_, 0, 0, sizeof(indices), indices, 0);
        // The second value is the stride in bytes: three floats make 12, four bytes make 4.
        streams_[0] = {positions_, 12};
        streams_[1] = {colours_, 4};

        VertexLayout layout{};
        // Each channel is given as stream, byte offset, component format and component count. The
        // other channels stay zero from the empty initialiser.
        layout.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
        layout.channels[kChannelColor] = {1, 0, kVertexFormatUNorm8, 4};
        declaration_ = device_->createVertexDeclaration(&layout);
        const int32_t viewport[4] = {0, 0, 64, 64};
        device_->setViewport(viewport);
        const float black[4] = {0, 0, 0, 1};
        device_->clear(kClearAll, black, kClearDepthFar, 0);
    }

    // Releases this fixture's own objects before the base TearDown, which checks the live counts
    // and stops the device. The null check covers a skipped test, where none of them were made.
    void TearDown() override {
        if (device_ != nullptr) {
            DeviceProgram* none[kGlStageCount] = {};
            device_->setProgramPipeline(none);
            device_->releaseProgramSet(stages_[0]);
            device_->releaseProgramSet(stages_[1]);
            for (DeviceBuffer* buffer : {positions_, colours_, indices_}) device_->destroyBuffer(buffer);
        }
        GlDeviceTest::TearDown();
    }

    DeviceProgram* stages_[kGlStageCount] = {};
    DeviceBuffer* positions_ = nullptr;
    DeviceBuffer* colours_ = nullptr;
    DeviceBuffer* indices_ = nullptr;
    // Refers to positions_ and colours_ without owning them; TearDown destroys the buffers through
    // their own pointers.
    DrawStreamBindings::Stream streams_[2];
    DeviceVertexDeclaration* declaration_ = nullptr;
};

// Draws the quad and the triangle as two ranges of one call, so both share the streams, the
// declaration and the mask.
TEST_F(GlMeshDrawTest, IndexedRangesWithAVertexDeclaration) {
    DrawRange ranges[2];
    ranges[0].topology = 0;
    ranges[0].indexCount = 6;
    ranges[1].topology = 0;
    // The start is given in bytes: six 16-bit indices take 12, so this range begins at the seventh
    // index.
    ranges[1].firstIndexByte = 12;
    ranges[1].indexCount = 3;
    // Added to each index fetched, turning 0, 1, 2 into vertices 4, 5, 6.
    ranges[1].baseVertex = 4;
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelColor);
    device_->drawBuffers(indices_, streams_, 2, ranges, 2, declaration_, &mask);
    golden::expectMatchesGolden(readBack(64, 64), "gl-indexed-mesh");
    // Both ranges must go through a single vertex array; the base vertex is no reason for a second
    // one.
    EXPECT_EQ(device_->liveCounts().vertexArrays, 1);
}

// Ranges past the index buffer or the vertex streams are refused with a report
// and draw nothing; a channel whose stream the draw does not bind is read as
// the attribute's default (here black), not from another stream's buffer.
TEST_F(GlMeshDrawTest, RangesOutsideTheBuffersAreRefused) {
    test::ReportCapture capture;
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelColor);
    // The picture after the fixture's clear, against which the refused draws are compared byte by
    // byte.
    const golden::Image empty = readBack(64, 64);
    struct Case {
        bool indexed;
        DrawRange range;
        const char* report;
    };
    // The numbers are topology, first index byte and index count, with first vertex and vertex
    // count in fifth and sixth place. Case one needs 12 + 6 * 2 = 24 bytes of 18. Case two would
    // end at byte 7, inside the buffer, and is refused only because a 16-bit index cannot start at
    // an odd byte. Valid vertices are 0 to 6, so 7 and -1 both fall outside.
    const Case cases[] = {
        {true, {0, 12, 6, 0, 0, 0, {0, 0}}, "past the end of its index buffer"},  // 6 indices from byte 12 of 18
        {true, {0, 1, 3, 0, 0, 0, {0, 0}}, "past the end of its index buffer"},   // an odd byte
        {false, {0, 0, 0, 0, 5, 3, {0, 0}}, "past the end of its vertex streams"}, // vertices 5 to 7 of 7
        {false, {0, 0, 0, 0, -1, 3, {0, 0}}, "past the end of its vertex streams"},
    };
    for (const Case& c : cases) {
        // A null index buffer selects the draw without indices, which uses the vertex fields of
        // the range.
        device_->drawBuffers(c.indexed ? indices_ : nullptr, streams_, 2, &c.range, 1, declaration_, &mask);
        EXPECT_TRUE(capture.contains(c.report)) << c.report;
    }
    const golden::Image after = readBack(64, 64);
    EXPECT_EQ(after.rgba, empty.rgba) << "a refused range draws nothing";

    DrawRange quad;
    quad.indexCount = 6;
    // Only stream 0 is passed, while the layout still places colour in stream 1 and the mask still
    // asks for it.
    device_->drawBuffers(indices_, streams_, 1, &quad, 1, declaration_, &mask);  // no colour stream
    const golden::Image drawn = readBack(64, 64);
    const uint8_t* centre = &drawn.rgba[(size_t(20) * 64 + 20) * 4];
    // GL's initial value for a vertex attribute is (0, 0, 0, 1), so the shader reads opaque black.
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 0) << "colour from the attribute's default";
    EXPECT_EQ(centre[3], 255);
}

// Each component format reaches the program as the value it stands for:
// floats as they are, half floats widened, bytes normalised; absent components
// read 0 and the fourth 1. One point per case, its attribute at byte 4 of the
// vertex; the vertex stage writes what it read into a storage buffer.
TEST_F(GlDeviceTest, ChannelFormatsReachTheProgramAsTheirValues) {
    const std::string vertex = std::string(kVersion) +
        "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n"
        "layout(location = 3) in vec4 value;\n"
        "layout(std430, binding = 0) buffer Result { vec4 values[]; };\n"
        "void main() { values[0] = value; gl_Position = vec4(0.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; }\n";
    // Only the vertex stage is set, because the result is read from the storage buffer and not
    // from pixels.
    DeviceProgram* stages[kGlStageCount] = {program(15, vertex)};
    ASSERT_TRUE(stages[0]->isValid());
    device_->setProgramPipeline(stages);
    BufferId result = 0;
    device_->allocateBufferId(&result);
    // One element of 16 bytes holds the single vec4. Slot 0 below matches the binding = 0 of the
    // shader's buffer.
    device_->createGpuBuffer(result, 1, 16, 0);
    device_->setRandomWriteBuffer(0, result);

    struct Case {
        uint8_t format;
        uint8_t dimension;
        std::vector<uint8_t> bytes;
        float expected[4];
    };
    // Copies the floats' own bytes, so the literals in the table can stand beside raw byte lists
    // for the other formats.
    auto floats = [](std::initializer_list<float> values) {
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    // The half floats are stored low byte first: 0x3800 is 0.5, 0xBC00 is -1, 0x4000 is 2 and
    // 0x3400 is 0.25. Among the bytes, 51 / 255 = 0.2 and 102 / 255 = 0.4, and 0x81 is -127 as a
    // signed byte, so -127 / 127 = -1. The last case has three components; its fourth byte only
    // fills the vertex up to a multiple of four.
    const Case cases[] = {
        {kVertexFormatFloat32, 2, floats({1.5f, -2.0f}), {1.5f, -2.0f, 0.0f, 1.0f}},
        {kVertexFormatFloat16, 4, {0x00, 0x38, 0x00, 0xBC, 0x00, 0x40, 0x00, 0x34}, {0.5f, -1.0f, 2.0f, 0.25f}},
        {kVertexFormatUNorm8, 4, {0, 51, 255, 102}, {0.0f, 0.2f, 1.0f, 0.4f}},
        {kVertexFormatSNorm8, 3, {127, 0x81, 0, 0}, {1.0f, -1.0f, 0.0f, 1.0f}},
    };
    const uint32_t mask = channelBit(kChannelUV0);
    for (const Case& c : cases) {
        // Four filler bytes come before the attribute, so a draw that ignored the channel's offset
        // of 4 would read 0xEE and miss the expected values.
        std::vector<uint8_t> vertexBytes(4, 0xEE);
        vertexBytes.insert(vertexBytes.end(), c.bytes.begin(), c.bytes.end());
        DeviceBuffer* buffer = device_->createBuffer();
        device_->updateBuffer(buffer, 0, 0, int32_t(vertexBytes.size()), vertexBytes.data(), 0);
        VertexLayout layout{};
        layout.channels[kChannelUV0] = {0, 4, c.format, c.dimension};
        DeviceVertexDeclaration* declaration = device_->createVertexDeclaration(&layout);
        const DrawStreamBindings::Stream stream = {buffer, int32_t(vertexBytes.size())};
        DrawRange point;
        // Topology 5 draws points, so one vertex is enough to run the vertex stage once.
        point.topology = 5;
        point.vertexCount = 1;
        device_->drawBuffers(nullptr, &stream, 1, &point, 1, declaration, &mask);
        // No case expects a 9, so a read that leaves the array untouched fails.
        float read[4] = {9, 9, 9, 9};
        device_->getBufferData(result, read, sizeof(read));
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(read[i], c.expected[i], 1e-6f) << "format " << int(c.format) << ", component " << i;
        }
        device_->destroyBuffer(buffer);
    }

    DeviceProgram* none[kGlStageCount] = {};
    device_->setProgramPipeline(none);
    device_->releaseProgramSet(stages[0]);
    device_->destroyGpuBuffer(result);
}

// Stage programs of equal text share the driver's linked program: each one
// still draws after the others of its text are gone, whichever goes first.
TEST_F(GlDeviceTest, StageProgramsOfEqualTextDrawAfterTheOthersAreReleased) {
    // One triangle covers the whole viewport: vertex numbers 0, 1, 2 give (-1, -1), (3, -1) and
    // (-1, 3).
    const std::string vertex = std::string(kVersion) +
        "out gl_PerVertex { vec4 gl_Position; };\n"
        "void main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0, 0.0, 1.0); }\n";
    const std::string fragment = std::string(kVersion) +
        "layout(location = 0) out vec4 result;\n"
        "void main() { result = vec4(0, 1, 0, 1); }\n";
    const float black[4] = {0, 0, 0, 1};
    const int32_t viewport[4] = {0, 0, 8, 8};
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "the first made is released first" : "the last made is released first");
        DeviceProgram* pairs[2][kGlStageCount] = {};
        // Both pairs are compiled from the same two strings, which is what makes them share a
        // linked program.
        for (auto& pair : pairs) {
            pair[0] = program(15, vertex);
            pair[1] = program(16, fragment);
        }
        DeviceProgram* (&released)[kGlStageCount] = pairs[firstGoesFirst ? 0 : 1];
        DeviceProgram* (&kept)[kGlStageCount] = pairs[firstGoesFirst ? 1 : 0];
        // The release happens before the kept pair has drawn at all, so what it needs must outlive
        // the other pair without any earlier use.
        device_->releaseProgramSet(released[0]);
        device_->releaseProgramSet(released[1]);
        ASSERT_TRUE(kept[0]->isValid());
        ASSERT_TRUE(kept[1]->isValid());
        device_->setViewport(viewport);
        device_->clear(kClearAll, black, kClearDepthFar, 0);
        device_->setProgramPipeline(kept);
        device_->drawProcedural(0, 3, 1);
        const golden::Image image = readBack(8, 8);
        // Byte (4 * 8 + 4) * 4 + 1 is the green channel of pixel (4, 4).
        EXPECT_EQ(image.rgba[(4 * 8 + 4) * 4 + 1], 255) << "the kept programs drew green";
        DeviceProgram* none[kGlStageCount] = {};
        device_->setProgramPipeline(none);
        device_->releaseProgramSet(kept[0]);
        device_->releaseProgramSet(kept[1]);
    }
}

// A failed program is an object that reports itself invalid, not a null pointer, so it still has
// to be released or the count in TearDown is off.
TEST_F(GlDeviceTest, ProgramsThatDoNotCompileAreInvalid) {
    DeviceProgram* broken = program(15, std::string(kVersion) + "void main() { undefined(); }\n");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->isValid());
    device_->releaseProgramSet(broken);
    // This source has nothing wrong in its text, so the program is invalid because of its type
    // alone.
    DeviceProgram* hull = program(20, std::string(kVersion) + "void main() {}\n");
    ASSERT_NE(hull, nullptr);
    EXPECT_FALSE(hull->isValid()) << "types 20 to 22 give invalid programs";
    device_->releaseProgramSet(hull);
}

// Runs a kernel over a buffer and compares every element. 4096 / 64 = 64 groups of 64 invocations
// give the ids 0 to 4095, one per element.
TEST_F(GlDeviceTest, ComputeSquaresIntoAGpuBufferReadBackExactly) {
    const std::string kernel = std::string(kVersion) +
        "layout(local_size_x = 64) in;\n"
        "layout(std430, binding = 0) buffer Result { uint values[]; };\n"
        "void main() { uint i = gl_GlobalInvocationID.x; values[i] = i * i; }\n";
    const ComputeKernelHandle handle = device_->createComputeProgram(kernel.data(), int32_t(kernel.size()));
    // Zero is the handle of a kernel that failed to compile, as the broken source further down
    // shows.
    ASSERT_NE(handle, 0);
    constexpr int32_t kCount = 4096;
    BufferId buffer = 0;
    device_->allocateBufferId(&buffer);
    device_->createGpuBuffer(buffer, kCount, 4, 0);
    device_->setRandomWriteBuffer(0, buffer);
    device_->dispatchCompute(handle, kCount / 64, 1, 1);
    // No square here equals the preset value, the largest being 4095 * 4095 = 16769025, so an
    // element the kernel did not write is noticed.
    std::vector<uint32_t> values(kCount, 0xFFFFFFFFu);
    device_->getBufferData(buffer, values.data(), kCount * 4);
    // ASSERT stops at the first wrong element instead of reporting thousands.
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * i) << "at " << i;

    const std::string broken = std::string(kVersion) + "layout(local_size_x = 1) in; void main() { nothing; }\n";
    EXPECT_EQ(device_->createComputeProgram(broken.data(), int32_t(broken.size())), 0);
    // Releasing sets the handle to zero through the pointer, so a copy is passed because handle is
    // const.
    ComputeKernelHandle released = handle;
    device_->releaseComputeProgram(&released);
    EXPECT_EQ(released, 0);
    ComputeKernelHandle zero = 0;
    device_->releaseComputeProgram(&zero);  // does nothing
    device_->destroyGpuBuffer(buffer);
}

// A counter buffer's hidden counter, set and then counted up by a kernel,
// copied into a plain buffer at a byte offset; the words around it stay.
TEST_F(GlDeviceTest, CopiesABufferCounterIntoAnotherBuffer) {
    // The increment returns the counter's value from before, so each id that is a multiple of 3 is
    // stored in a slot of its own. The ids 0, 3, ... 4095 are 1365 + 1 = 1366, and starting from 5
    // they fill slots 5 to 1370, well within the 4096 elements.
    const std::string kernel = std::string(kVersion) +
        "layout(local_size_x = 64) in;\n"
        "layout(binding = 0, offset = 0) uniform atomic_uint counter;\n"
        "layout(std430, binding = 0) buffer Items { uint items[]; };\n"
        "void main() {\n"
        "    uint i = gl_GlobalInvocationID.x;\n"
        "    if (i % 3u == 0u) items[atomicCounterIncrement(counter)] = i;\n"
        "}\n";
    const ComputeKernelHandle handle = device_->createComputeProgram(kernel.data(), int32_t(kernel.size()));
    ASSERT_NE(handle, 0);
    BufferId counted = 0;
    BufferId plain = 0;
    device_->allocateBufferId(&counted);
    device_->allocateBufferId(&plain);
    // The last argument is what differs between the two: 4 makes the buffer with a hidden counter,
    // 0 makes the plain one.
    device_->createGpuBuffer(counted, 4096, 4, 4);
    device_->createGpuBuffer(plain, 4, 4, 0);
    // Four different marks, so a copy that lands on the wrong word or writes more than one is
    // visible.
    const uint32_t marks[4] = {11, 12, 13, 14};
    device_->setBufferData(plain, marks, sizeof(marks));
    // Starting at 5 rather than 0 shows that the dispatch counts on from the set value instead of
    // resetting it.
    device_->setBufferCounter(counted, 5);
    device_->setRandomWriteBuffer(0, counted);
    device_->dispatchCompute(handle, 4096 / 64, 1, 1);
    // Byte 8 is the third word of the plain buffer, words[2].
    device_->copyBufferCounter(counted, plain, 8);
    uint32_t words[4] = {};
    device_->getBufferData(plain, words, sizeof(words));
    EXPECT_EQ(words[0], 11u);
    EXPECT_EQ(words[1], 12u);
    EXPECT_EQ(words[2], 5u + 1366u) << "the counter after 1366 increments from 5";
    EXPECT_EQ(words[3], 14u);

    test::ReportCapture capture;
    // A counter is one 4-byte word, so it would end at 14 + 4 = 18 in a buffer of 16 bytes.
    device_->copyBufferCounter(counted, plain, 14);   // past the end
    device_->copyBufferCounter(counted, plain, 2);    // not a whole word
    device_->copyBufferCounter(plain, counted, 0);    // a source without a counter does nothing
    device_->getBufferData(plain, words, sizeof(words));
    EXPECT_EQ(words[2], 5u + 1366u);
    EXPECT_EQ(words[3], 14u);
    EXPECT_TRUE(capture.contains("cannot be copied to byte 14"));
    EXPECT_TRUE(capture.contains("cannot be copied to byte 2"));

    ComputeKernelHandle released = handle;
    device_->releaseComputeProgram(&released);
    device_->destroyGpuBuffer(counted);
    device_->destroyGpuBuffer(plain);
}

// Maps a buffer of 256 bytes whole, then its second half, then a range that runs over the end.
// Each successful map is unmapped before the next call.
TEST_F(GlDeviceTest, BuffersMapWholeOrInPartAndRefuseRangesOutside) {
    DeviceBuffer* buffer = device_->createBuffer();
    // Null data gives the buffer its size without contents; the bytes are then written through the
    // mapping.
    device_->updateBuffer(buffer, 0, 0, 256, nullptr, 1);
    // Offset 0 with size 0 asks for the whole buffer, and the memset of 256 bytes below depends on
    // that.
    void* whole = device_->mapBuffer(buffer, 0, 0);
    ASSERT_NE(whole, nullptr);
    std::memset(whole, 7, 256);
    device_->unmapBuffer(buffer, 256);
    // 128 + 128 = 256 ends exactly at the buffer's end, which is still allowed.
    EXPECT_NE(device_->mapBuffer(buffer, 128, 128), nullptr);
    device_->unmapBuffer(buffer, 128);
    // 200 + 100 = 300 passes the end at 256, so the answer is null and there is no mapping to
    // undo.
    EXPECT_EQ(device_->mapBuffer(buffer, 200, 100), nullptr);
    device_->destroyBuffer(buffer);
    EXPECT_EQ(device_->liveCounts().buffers, 0);
}

}  // namespace
}  // namespace engine
