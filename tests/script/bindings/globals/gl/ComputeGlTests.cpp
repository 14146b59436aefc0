// A script dispatches compute kernels on the OpenGL device (headless, on
// llvmpipe) over GPU buffers it makes and reads back: a counting kernel that
// writes start + index, and an appending kernel whose buffer counter the
// script resets and then copies into another buffer.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "GlobalsTestSupport.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/compute/ComputeProgram.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/model/ObjectRegistry.h"
#include "support/GlTestDevice.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

// Writes start + index into each element. Groups hold 64 invocations, so 100 values take two
// groups and 128 invocations; the length check drops indices 100 to 127, which have no element.
constexpr const char* kCountUp =
    "#version 450\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std430, binding = 0) buffer Result { int values[]; };\n"
    "uniform int _Start;\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.x;\n"
    "    if (i < uint(values.length())) values[i] = _Start + int(i);\n"
    "}\n";

// Appends each index divisible by 3 and counts the appends in an atomic counter. The remainder
// keeps the write inside the buffer when the counter starts above 0 or runs past the length.
constexpr const char* kAppend =
    "#version 450\n"
    "layout(local_size_x = 64) in;\n"
    "layout(binding = 0, offset = 0) uniform atomic_uint counter;\n"
    "layout(std430, binding = 0) buffer Items { uint items[]; };\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.x;\n"
    "    if (i % 3u == 0u) items[atomicCounterIncrement(counter) % uint(items.length())] = i;\n"
    "}\n";

// Runs the script calls on a real OpenGL device in place of the recording one, so the kernels are
// compiled and executed.
class ComputeGlTest : public RenderingBindingTest {
protected:
    GraphicsDevice* createDevice() override { return startGlTestDevice(); }
    void SetUp() override {
        RenderingBindingTest::SetUp();
        fixtureNamespace = "GlobalsTests";
    }
    void TearDown() override {
        // Destroyed while the base fixture, and with it the device, is still up.
        if (program_ != nullptr) destroyObject(program_);
        RenderingBindingTest::TearDown();
    }

    // Kernel k of the device's variant writes through random-write slot 0 named `slot`.
    ComputeProgram* program() {
        // Each call makes a new program and forgets the previous pointer, while the tear-down
        // destroys only the latest one, so call this once per test.
        program_ = static_cast<ComputeProgram*>(
            createObjectOfClass(ComputeProgram::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        ComputeVariant& v = program_->variants().emplace_back();
        // Kind and profile are copied from the running device, so the variant fits whichever one
        // the test was given.
        v.rendererKind = device()->rendererKind();
        v.apiProfile = getGpuCaps()->renderer.apiProfile;
        for (const auto& [name, code, slot] :
             {std::tuple{"CountUp", kCountUp, "_Result"}, std::tuple{"Append", kAppend, "_Items"}}) {
            ComputeKernel& k = v.kernels.emplace_back();
            k.nameId = propertyIdOf(name);
            // The text is stored without its closing zero.
            for (const char* c = code; *c != 0; ++c) k.code.push_back(uint8_t(*c));
            // Has to agree with the local size declared in both kernel sources.
            k.threadGroupSize = {{64, 1, 1}};
            ComputeBinding binding;
            binding.nameId = propertyIdOf(slot);
            binding.bindPoint = 0;
            k.randomWriteBindings.push_back(binding);
        }
        // Comes last, once the variant and both kernels are filled in.
        program_->finishSetup(0);
        return program_;
    }

    ComputeProgram* program_ = nullptr;
};

TEST_F(ComputeGlTest, ACountingKernelFillsTheBufferTheScriptReadsBack) {
    ScriptObject* p = wrap(program());
    // One count is a whole number of 64-wide groups and the other is not; the negative start gives
    // values from -50 to 49.
    for (const auto& [count, start] : {std::pair{256, 7}, std::pair{100, -50}}) {
        const std::vector<int32_t> read = ints("Programs", "Count", {p, count, start});
        ASSERT_EQ(read.size(), size_t(count));
        for (int32_t i = 0; i < count; ++i) ASSERT_EQ(read[size_t(i)], start + i) << "at " << i;
    }
}

TEST_F(ComputeGlTest, ACounterResetByTheScriptCountsOnAndIsCopiedIntoAnotherBuffer) {
    ScriptObject* p = wrap(program());
    // Of the indices 0 to 4095, 1366 are divisible by 3 (4095 / 3 + 1). Starting from 5, the
    // counter must end at 1371. The copy lands in the third integer and leaves its neighbours 11,
    // 12 and 14 alone.
    for (const auto& [reset, appended] : {std::pair{0, 1366}, std::pair{5, 1366}}) {
        EXPECT_EQ(ints("Programs", "CountAppends", {p, 4096, reset}),
                  (std::vector<int32_t>{11, 12, reset + appended, 14}))
            << "from " << reset;
    }
}

}  // namespace
}  // namespace engine::test
