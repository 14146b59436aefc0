// The OpenGL device through its own operations, judged by what it renders.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDevice.h"
#include "support/GoldenImage.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        installGlBackend();
        GraphicsDevice* device = createGlDevice(0);
        if (device == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        device_ = static_cast<GlDevice*>(device);
        setCurrentGraphicsDevice(device_);
        setRealGraphicsDevice(device_);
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
        setCurrentGraphicsDevice(nullptr);
        setRealGraphicsDevice(nullptr);
        device_->deletingDestructor(0);
        memFree(device_, kMemDeviceObjects);
    }

    golden::Image readBack(int32_t width, int32_t height) {
        golden::Image image;
        image.width = width;
        image.height = height;
        image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, width, height, image.rgba.data()));
        return image;
    }

    DeviceProgram* program(int32_t type, const std::string& source) {
        DeviceProgram* made = createDeviceProgramForType(type, source.c_str(), nullptr);
        EXPECT_NE(made, nullptr);
        return made;
    }

    GlDevice* device_ = nullptr;
    GlLiveCounts atStart_ = {};
};

constexpr const char* kVersion = "#version 450\n";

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
    EXPECT_TRUE((caps.renderTextureSampleMasks[0] >> 4) & 1) << "4 samples";
    EXPECT_EQ(antialiasingSampleCount(4, 0, false, 0), 4);
    EXPECT_EQ(checkProgramTypeSupport(15), 0);
    EXPECT_EQ(checkProgramTypeSupport(14), 1);
}

TEST_F(GlDeviceTest, EqualStateDescriptionsGiveEqualHandles) {
    BlendDescriptor a;
    a.targets[0].sourceColor = 5;
    a.targets[0].destinationColor = 10;
    BlendDescriptor b = a;
    EXPECT_EQ(device_->createBlendState(&a), device_->createBlendState(&b));
    EXPECT_EQ(device_->createBlendState(&a)->description.targets[0].destinationColor, 10);
    b.targets[0].destinationColor = 8;
    EXPECT_NE(device_->createBlendState(&a), device_->createBlendState(&b));
    DepthDescriptor depth;
    EXPECT_EQ(device_->createDepthState(&depth), device_->createDepthState(&depth));
}

TEST_F(GlDeviceTest, ScissoredClear) {
    const float gray[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device_->clear(kClearAll, gray, kClearDepthFar, 0);
    const int32_t rect[4] = {16, 8, 24, 32};
    device_->setScissorRect(rect);
    device_->clear(kClearColor, orange, kClearDepthFar, 0);
    device_->disableScissor();
    golden::expectMatchesGolden(readBack(64, 64), "gl-scissored-clear");
}

// Two triangles by vertex index: the far one opaque red, the near one half
// transparent green, drawn far first; a third, behind both, is rejected by depth.
TEST_F(GlDeviceTest, OverlappingTrianglesDepthTestedAndBlended) {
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
    DeviceProgram* stages[kGlStageCount] = {program(15, vertex), program(16, fragment)};
    ASSERT_TRUE(stages[0]->isValid());
    ASSERT_TRUE(stages[1]->isValid());
    device_->setProgramPipeline(stages);

    const float black[4] = {0, 0, 0, 1};
    const int32_t viewport[4] = {0, 0, 64, 64};
    device_->setViewport(viewport);
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    BlendDescriptor blend;
    blend.targets[0].sourceColor = 5;        // source alpha
    blend.targets[0].destinationColor = 10;  // one minus source alpha
    device_->setBlendState(device_->createBlendState(&blend));
    DepthDescriptor depth;
    depth.compareFunction = 2;  // less
    device_->setDepthState(device_->createDepthState(&depth));
    RasterDescriptor raster;
    raster.cullMode = 0;
    device_->setRasterState(device_->createRasterState(&raster));
    device_->drawProcedural(0, 9, 1);
    golden::expectMatchesGolden(readBack(64, 64), "gl-blended-triangles");

    DeviceProgram* none[kGlStageCount] = {};
    device_->setProgramPipeline(none);
    device_->releaseProgramSet(stages[0]);
    device_->releaseProgramSet(stages[1]);
}

TEST_F(GlDeviceTest, ProgramsThatDoNotCompileAreInvalid) {
    DeviceProgram* broken = program(15, std::string(kVersion) + "void main() { undefined(); }\n");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->isValid());
    device_->releaseProgramSet(broken);
    DeviceProgram* hull = program(20, std::string(kVersion) + "void main() {}\n");
    ASSERT_NE(hull, nullptr);
    EXPECT_FALSE(hull->isValid()) << "types 20 to 22 give invalid programs";
    device_->releaseProgramSet(hull);
}

TEST_F(GlDeviceTest, ComputeSquaresIntoAGpuBufferReadBackExactly) {
    const std::string kernel = std::string(kVersion) +
        "layout(local_size_x = 64) in;\n"
        "layout(std430, binding = 0) buffer Result { uint values[]; };\n"
        "void main() { uint i = gl_GlobalInvocationID.x; values[i] = i * i; }\n";
    const ComputeKernelHandle handle = device_->createComputeProgram(kernel.data(), int32_t(kernel.size()));
    ASSERT_NE(handle, 0);
    constexpr int32_t kCount = 4096;
    BufferId buffer = 0;
    device_->allocateBufferId(&buffer);
    device_->createGpuBuffer(buffer, kCount, 4, 0);
    device_->setRandomWriteBuffer(0, buffer);
    device_->dispatchCompute(handle, kCount / 64, 1, 1);
    std::vector<uint32_t> values(kCount, 0xFFFFFFFFu);
    device_->getBufferData(buffer, values.data(), kCount * 4);
    for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(values[i], i * i) << "at " << i;

    const std::string broken = std::string(kVersion) + "layout(local_size_x = 1) in; void main() { nothing; }\n";
    EXPECT_EQ(device_->createComputeProgram(broken.data(), int32_t(broken.size())), 0);
    ComputeKernelHandle released = handle;
    device_->releaseComputeProgram(&released);
    EXPECT_EQ(released, 0);
    ComputeKernelHandle zero = 0;
    device_->releaseComputeProgram(&zero);  // does nothing
    device_->destroyGpuBuffer(buffer);
}

TEST_F(GlDeviceTest, BuffersMapWholeOrInPartAndRefuseRangesOutside) {
    DeviceBuffer* buffer = device_->createBuffer();
    device_->updateBuffer(buffer, 0, 0, 256, nullptr, 1);
    void* whole = device_->mapBuffer(buffer, 0, 0);
    ASSERT_NE(whole, nullptr);
    std::memset(whole, 7, 256);
    device_->unmapBuffer(buffer, 256);
    EXPECT_NE(device_->mapBuffer(buffer, 128, 128), nullptr);
    device_->unmapBuffer(buffer, 128);
    EXPECT_EQ(device_->mapBuffer(buffer, 200, 100), nullptr);
    device_->destroyBuffer(buffer);
    EXPECT_EQ(device_->liveCounts().buffers, 0);
}

}  // namespace
}  // namespace engine
