// Packed parameter streams reaching an OpenGL program: default-block values,
// a constant buffer's members and a storage buffer, judged by what the program
// writes.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/compute/ComputeRecords.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/gl/GlDevice.h"
#include "support/GlTestDevice.h"

namespace engine {
namespace {

// Checks how values get from the engine into OpenGL programs, by drawing or dispatching and then
// reading back what the shader wrote. For graphics, a test declares the parameters of a program,
// builds the matching packed byte stream with Stream, applies it per stage and draws. For compute,
// the device lists a kernel's uniforms itself and the test writes them one by one before the
// dispatch. The order of the words in a stream has to follow the declared parameters, since the
// stream is read against them.
struct Stream {
    std::vector<uint8_t> bytes;
    void word(uint32_t value) { append(&value, 4); }
    void floats(std::initializer_list<float> values) {
        for (float v : values) append(&v, 4);
    }
    // Copies the value's bytes as they lie in memory, without padding or alignment, so a word and
    // a float both take exactly four bytes in the stream.
    void append(const void* data, size_t size) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
};

// Only the device and the property name registry are needed here, as these tests use no assets or
// objects.
class GlParameterTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        createPropertyNameRegistry();
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no registry to destroy.
        if (device_ == nullptr) return;
        destroyPropertyNameRegistry();
        test::stopGlTestDevice(device_);
    }
    GlDevice* device_ = nullptr;
};

// A full-screen triangle through the built-in object-to-clip matrix.
constexpr const char* kVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 10) uniform mat4 engObjectToClip;\n"
    "void main() {\n"
    "    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    gl_Position = engObjectToClip * vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Writes offset * scale + tint, and the scale into the storage buffer.
constexpr const char* kFragment =
    "#version 450\n"
    "layout(location = 4) uniform float scale;\n"
    "layout(location = 7) uniform vec4 offset;\n"
    "layout(std140, binding = 2) uniform Material { vec4 unused; vec4 tint; };\n"
    "layout(std430, binding = 5) buffer Result { vec4 written; };\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = offset * scale + tint; written = vec4(scale); }\n";

// Each value takes a different route: offset and scale go to default-block locations, tint to byte
// 16 of a uniform block, and the result buffer to a storage slot. The drawn colour combines the
// first three, and the written scale shows the fourth.
TEST_F(GlParameterTest, StreamValuesReachLocationsBufferOffsetsAndStorageSlots) {
    DeviceProgram* stages[kGlStageCount] = {createDeviceProgramForType(15, kVertex, nullptr),
                                            createDeviceProgramForType(16, kFragment, nullptr)};
    ASSERT_TRUE(stages[0]->isValid() && stages[1]->isValid());

    GpuProgramParameters parameters;
    // The locations 7 and 4 are those in kFragment. offset is added first on purpose of the count
    // check below: finalize() reorders the entries, and the stream has to use the order after it.
    parameters.addValueParam("offset", 7, 0, 0, 4, -1, nullptr);
    parameters.addValueParam("scale", 4, 0, 0, 1, -1, nullptr);
    parameters.constantBuffers().resize(1);
    ConstantBufferParameter& material = parameters.constantBuffers()[0];
    // Two std140 vec4 members make 32 bytes: unused takes bytes 0 to 15 and tint 16 to 31. The
    // bind point is the binding = 2 of the block in kFragment.
    material.size = 32;
    material.bindPoint = 2;
    parameters.addValueParam("tint", 16, 0, 0, 4, 0, nullptr);  // at byte 16
    parameters.addBuffer("Result", 5, nullptr, 0, 0);
    parameters.finalize();
    ASSERT_EQ(parameters.counts().scalars, 1);  // sorted: scale is entry 0, offset entry 1

    BufferId result = 0;
    device_->allocateBufferId(&result);
    // One element of 16 bytes, enough for the single vec4 that the fragment stage writes.
    device_->createGpuBuffer(result, 1, 16, 0);

    Stream stream;
    // The low 16 bits of a header word name the entry in the sorted list, so this one is scale and
    // the header 1 << 16 | 1 = 65537 further down is offset. The value's floats follow directly.
    stream.word(1u << 16 | 0);
    stream.floats({0.5f});
    stream.word(1u << 16 | 1);
    stream.floats({0.2f, 0.4f, 0.0f, 1.0f});
    stream.word(kPackedListEnd);
    // The first list, of default-block values, has ended. This second list belongs to the constant
    // buffer and counts its entries from 0 again, so entry 0 is now tint.
    stream.word(1u << 16 | 0);
    stream.floats({0.1f, 0.1f, 0.6f, 0.0f});
    stream.word(kPackedListEnd);
    stream.word(0);  // no textures
    stream.word(0);  // buffer entry 0
    stream.word(uint32_t(result));
    stream.word(uint32_t(kPackedBuffersEnd));

    // The vertex stage reads only the built-in matrix, set per draw from the
    // device's: a world scaled by a quarter leaves the corners uncovered.
    GpuProgramParameters vertexParameters;
    vertexParameters.addMatrixParam("engObjectToClip", 10, 0, 0, 4, 4, -1, nullptr);
    vertexParameters.finalize();
    EXPECT_EQ(vertexParameters.builtinMatrixSlots()[kProgramParameterObjectToClip].location, 10);
    Stream vertexStream;
    // No values are packed and no constant buffer is declared, so a single list end is followed by
    // a texture count of 0 and the end of the buffers: 12 bytes.
    vertexStream.word(kPackedListEnd);
    vertexStream.word(0);
    vertexStream.word(uint32_t(kPackedBuffersEnd));
    ASSERT_TRUE(device_->applyPackedParameters(stages[0], vertexParameters, vertexStream.bytes.data(),
                                               int32_t(vertexStream.bytes.size())));
    const Matrix4x4 identity = Matrix4x4::identity();
    device_->setViewMatrix(&identity);  // resets the world: set first
    device_->setProjectionMatrix(&identity);
    Matrix4x4 world = Matrix4x4::identity();
    // Scales x and y only. The corners (-1, -1), (3, -1) and (-1, 3) become (-0.25, -0.25), (0.75,
    // -0.25) and (-0.25, 0.75), which on the 8 x 8 viewport are the points (3, 3), (7, 3) and (3,
    // 7). Pixel (4, 4) is inside and pixel (0, 0) outside.
    world.m[0] = world.m[5] = 0.25f;
    device_->setWorldMatrix(&world);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device_->clear(kClearColor, black, kClearDepthFar, 0);

    // Cut streams are refused.
    for (size_t cut : {size_t(0), size_t(6), stream.bytes.size() - 4}) {
        EXPECT_FALSE(device_->applyPackedParameters(stages[1], parameters, stream.bytes.data(), int32_t(cut))) << cut;
    }
    ASSERT_TRUE(
        device_->applyPackedParameters(stages[1], parameters, stream.bytes.data(), int32_t(stream.bytes.size())));
    device_->setProgramPipeline(stages);
    const int32_t viewport[4] = {0, 0, 8, 8};
    device_->setViewport(viewport);
    DepthDescriptor always;
    always.compareFunction = 8;
    device_->setDepthState(device_->createDepthState(&always));
    device_->drawProcedural(0, 3, 1);

    // Starts at 9 so that a read that writes nothing cannot pass for the cleared pixel, whose four
    // bytes are 0, alpha included.
    uint8_t corner[4] = {9, 9, 9, 9};
    ASSERT_TRUE(device_->readBackForScreenshot(0, 0, 1, 1, corner));
    EXPECT_EQ(corner[0] | corner[1] | corner[2] | corner[3], 0) << "outside the scaled triangle";
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device_->readBackForScreenshot(4, 4, 1, 1, pixel));
    // offset * scale + tint, per channel: 0.2 * 0.5 + 0.1 = 0.2, 0.4 * 0.5 + 0.1 = 0.3, 0 * 0.5 +
    // 0.6 = 0.6 and 1 * 0.5 + 0 = 0.5. Times 255 this gives 51, 76.5, 153 and 127.5; the tolerance
    // of 1 allows either rounding.
    EXPECT_NEAR(pixel[0], 51, 1);   // 0.2
    EXPECT_NEAR(pixel[1], 77, 1);   // 0.3
    EXPECT_NEAR(pixel[2], 153, 1);  // 0.6
    EXPECT_NEAR(pixel[3], 128, 1);  // 0.5
    float written[4] = {};
    device_->getBufferData(result, written, sizeof(written));
    // An exact comparison works because 0.5 has an exact binary form and passes through no colour
    // conversion.
    EXPECT_EQ(written[0], 0.5f);

    // The stages are unbound before their programs are released.
    DeviceProgram* none[kGlStageCount] = {};
    device_->setProgramPipeline(none);
    device_->releaseProgramSet(stages[0]);
    device_->releaseProgramSet(stages[1]);
    device_->destroyGpuBuffer(result);
}

// A kernel's loose uniforms become its device parameters, found by name id
// and written through setComputeConstant: whole elements only, never past an
// array, block members and opaque uniforms left out. The kernel's output shows
// exactly what reached it.
TEST_F(GlParameterTest, ComputeKernelsTakeTheirLooseUniformsAsDeviceParameters) {
    const std::string kernel =
        "#version 450\n"
        "layout(local_size_x = 64) in;\n"
        "uniform uint factor;\n"
        "uniform float bias[3];\n"
        "uniform ivec2 shift;\n"
        "layout(std140, binding = 1) uniform Block { uint fromBlock; };\n"
        "layout(std430, binding = 0) buffer Result { uint values[]; };\n"
        "void main() {\n"
        "    uint i = gl_GlobalInvocationID.x;\n"
        "    values[i] = i * i * factor + uint(bias[0] + bias[1] + bias[2]) + uint(shift.x * shift.y) + fromBlock;\n"
        "}\n";
    const ComputeKernelHandle handle = device_->createComputeProgram(kernel.data(), int32_t(kernel.size()));
    ASSERT_NE(handle, 0);
    ComputeParameterList parameters;
    device_->setupComputeKernelParameters(handle, nullptr, nullptr, &parameters, 0);
    ASSERT_EQ(parameters.count, 3) << "factor, bias and shift; not the block's member";
    // Searches by name id and returns a pointer into parameters, or null when the kernel has no
    // such parameter. The results are used only while parameters is alive.
    auto find = [&](const char* name) -> const ComputeDeviceParameter* {
        const PropertyNameId id = propertyIdOf(name);
        for (int32_t i = 0; i < parameters.count; ++i) {
            if (parameters.at(i)->nameId == id) return parameters.at(i);
        }
        return nullptr;
    };
    ASSERT_NE(find("factor"), nullptr);
    ASSERT_NE(find("bias"), nullptr) << "an array is named without its index";
    ASSERT_NE(find("shift"), nullptr);
    EXPECT_EQ(find("fromBlock"), nullptr);

    const uint32_t factor = 3;
    device_->setComputeConstant(handle, find("factor"), 4, &factor);
    const float bias[4] = {10.0f, 20.0f, 30.0f, 1000.0f};
    // Sixteen bytes are offered to a float[3], which takes 12. The sum in the kernel stays 10 + 20
    // + 30 = 60; the 1000 would show at once if it landed in a neighbouring uniform.
    device_->setComputeConstant(handle, find("bias"), 16, bias);   // the fourth float lies past the array
    const int32_t shift[3] = {2, 50, 7000};
    // An ivec2 is 8 bytes, so the 2 bytes left over are dropped and shift.x * shift.y is 2 * 50 =
    // 100.
    device_->setComputeConstant(handle, find("shift"), 10, shift);  // one whole ivec2 of 10 bytes
    // Three bytes do not fill one uint, so factor has to keep the value 3 set above.
    device_->setComputeConstant(handle, find("factor"), 3, &shift[2]);  // less than one element: nothing

    constexpr int32_t kCount = 256;
    BufferId buffer = 0;
    device_->allocateBufferId(&buffer);
    device_->createGpuBuffer(buffer, kCount, 4, 0);
    // Slot 0 is the binding of Result in the kernel, and slot 1 below is that of Block.
    device_->setRandomWriteBuffer(0, buffer);
    ComputeConstantBufferHandle block = 0;
    const int32_t blockSize = 16;
    device_->createComputeConstantBuffers(1, &blockSize, &block);
    // fromBlock reads 0, so the block adds nothing to the expected sums, but it still needs a
    // buffer behind it.
    const uint32_t blockValue[4] = {0, 0, 0, 0};
    const int32_t offset = 0;
    const int32_t slot = 1;
    ComputeConstantUpload upload{1, &block, 1u, 16, blockValue, &blockSize, &offset, &slot};
    device_->updateComputeConstantBuffers(upload);
    // With 64 invocations per group, 256 / 64 = 4 groups write each value once.
    device_->dispatchCompute(handle, kCount / 64, 1, 1);
    std::vector<uint32_t> values(kCount, 0);
    device_->getBufferData(buffer, values.data(), kCount * 4);
    // The constants are bias (60) and the shift product (100). At i = 2 the value is 4 * 3 + 160 =
    // 172, at i = 255 it is 65025 * 3 + 160 = 195235.
    for (uint32_t i = 0; i < uint32_t(kCount); ++i) ASSERT_EQ(values[i], i * i * 3 + 60 + 100) << "at " << i;

    device_->releaseComputeConstantBuffers(1, &block);
    // handle is const, so a copy is passed by address for the release.
    ComputeKernelHandle released = handle;
    device_->releaseComputeProgram(&released);
    device_->destroyGpuBuffer(buffer);
}

}  // namespace
}  // namespace engine
