/*
 * Builds small compute programs by hand, sets them up on a recording device and checks the calls
 * and state that result. A test fills a variant's tables first and then calls finishSetup, which
 * lays out the constant memory and creates the kernels. Constants then go into that memory and
 * mark their buffer dirty, while buffers and textures go into per-kernel slots. A dispatch hands
 * both to the device. Device capabilities are global and are reset when the device scope ends, so
 * each test sets them after opening its scope.
 */
#include "gfx/device/compute/ComputeProgram.h"

#include <gtest/gtest.h>

#include "gfx/device/compute/ComputeTestSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

ComputeBinding binding(const char* name, uint32_t bindPoint) {
    ComputeBinding b;
    // The name becomes a registry id, so the fixture's name registry must exist before this is
    // called.
    b.nameId = propertyIdOf(name);
    b.bindPoint = bindPoint;
    return b;
}

ComputeParameter parameter(const char* name, int32_t offset, int32_t valueClass, int32_t arraySize, int32_t count) {
    ComputeParameter p;
    p.nameId = propertyIdOf(name);
    p.offset = offset;
    p.valueClass = valueClass;
    p.arraySize = arraySize;
    p.count = count;
    return p;
}

class ComputeProgramTest : public ComputeObjectsTest {
protected:
    // Two constant buffers; kernel 0 reads "Params" (buffer 0), kernel 1 reads "Other" (buffer 1).
    ComputeProgram* twoKernelProgram(int32_t kind) {
        ComputeProgram* program = makeProgram();
        ComputeVariant& v = program->variants().emplace_back();
        v.rendererKind = kind;
        ComputeConstantBuffer& params = v.constantBuffers.emplace_back();
        params.nameId = propertyIdOf("Params");
        params.byteSize = 64;
        params.parameters.push_back(parameter("_Scale", 0, 0, 0, 3));
        // Two rows of 16 bytes starting at 16 end at 48, well inside the 64 bytes of the buffer.
        params.parameters.push_back(parameter("_Rows", 16, 2, 0, 2));
        // The end is 60 + 4 * 4 = 76. That is past this buffer's 64 bytes but still below the 80
        // bytes of both buffers together, so only a check against the own buffer catches it.
        params.parameters.push_back(parameter("_Late", 60, 0, 0, 4));  // runs past the buffer's end
        params.parameters.push_back(parameter("_Before", -4, 0, 0, 1));
        ComputeConstantBuffer& other = v.constantBuffers.emplace_back();
        other.nameId = propertyIdOf("Other");
        other.byteSize = 16;
        other.parameters.push_back(parameter("_Gain", 0, 0, 0, 1));
        for (const char* name : {"First", "Second"}) {
            ComputeKernel& k = v.kernels.emplace_back();
            k.nameId = propertyIdOf(name);
            k.code.push_back(0xC0);
            k.threadGroupSize = {{8, 4, 1}};
        }
        // The second argument is the device slot and not the buffer's index: buffer 0 is bound at
        // slot 2 for this kernel.
        v.kernels[0].constantBufferBindings.push_back(binding("Params", 2));
        v.kernels[0].bufferBindings.push_back(binding("_Input", 3));
        v.kernels[0].randomWriteBindings.push_back(binding("_Result", 5));
        v.kernels[1].constantBufferBindings.push_back(binding("Other", 0));
        // Comes last because it derives the buffer offsets and kernel handles from the tables
        // filled above.
        program->finishSetup(0);
        return program;
    }
};

TEST_F(ComputeProgramTest, VariantsAreChosenByKindAndProfileFamily) {
    struct Case {
        int32_t kind;
        int32_t deviceProfile;
        std::vector<std::pair<int32_t, int32_t>> stored;  // {kind, profile}
        int32_t chosenIndex;  // -1: a new empty variant
    };
    // Kind must match exactly; among those, the expected variant has the highest profile that is
    // not above the device's. Device profile 3 takes 2 out of {1, 2, 6}, and 7 takes 6 out of {1,
    // 5, 6, 9}. In the third row profiles 1 to 4 do not serve a device of profile 5 although they
    // are lower, since they belong to another family.
    const Case cases[] = {
        {8, 3, {{8, 1}, {8, 2}, {8, 6}}, 1},
        {8, 7, {{8, 1}, {8, 5}, {8, 6}, {8, 9}}, 2},
        {8, 5, {{8, 1}, {8, 2}, {8, 3}, {8, 4}}, -1},
        {11, 4, {{11, 3}, {11, 2}}, 0},
        {17, 4, {{17, 2}, {17, 3}, {17, 4}}, 2},
        {8, 3, {{2, 3}, {8, 3}}, 1},
        {2, 9, {{8, 1}, {2, 7}, {2, 1}}, 1},
        {2, 9, {{8, 1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        ComputeDeviceScope device(c.kind);
        // Set after the scope is opened and before the lookup, which compares the stored profiles
        // with this value.
        getGpuCaps()->renderer.apiProfile = c.deviceProfile;
        ComputeProgram* program = makeProgram();
        for (auto [kind, profile] : c.stored) {
            ComputeVariant& v = program->variants().emplace_back();
            v.rendererKind = kind;
            v.apiProfile = profile;
        }
        const ComputeVariant& chosen = program->findVariant(kCurrentRendererKind, 0);
        // The array's start is read after the lookup, because the lookup may have appended a
        // variant and moved the storage.
        const int32_t index = static_cast<int32_t>(&chosen - program->variants().data());
        if (c.chosenIndex >= 0) {
            EXPECT_EQ(index, c.chosenIndex);
        } else {
            // A new variant goes to the end, so its index equals the number of variants stored
            // before.
            EXPECT_EQ(index, static_cast<int32_t>(c.stored.size()));
            EXPECT_EQ(chosen.rendererKind, c.kind);
            EXPECT_TRUE(chosen.kernels.empty());
            EXPECT_EQ(&program->findVariant(kCurrentRendererKind, 0), &chosen);  // found again, not added twice
        }
    }
}

TEST_F(ComputeProgramTest, ConstantsCopyTheirSizeAndStayInsideTheirBuffer) {
    ComputeDeviceScope device;
    ComputeProgram* program = twoKernelProgram(kNullRendererKind);
    // The buffers lie one after the other: 64 bytes at offset 0 and 16 bytes at offset 64.
    EXPECT_EQ(program->constantMemorySize(), 80);
    EXPECT_EQ(program->constantBufferOffsets()[1], 64);
    struct SizeCase {
        int32_t valueClass, arraySize, count, size;
    };
    // A single value of class 0 takes 4 bytes per component, so 3 give 12. An array of class 0
    // takes 16 bytes per element whatever the count, so 2 give 32. Class 2 takes 16 bytes per row
    // and element: 2 * 4 * 16 = 128, and an array size of 0 counts as one element, which gives 64.
    for (const SizeCase& c : {SizeCase{0, 0, 3, 12}, SizeCase{0, 2, 9, 32}, SizeCase{2, 2, 4, 128},
                              SizeCase{2, 0, 4, 64}, SizeCase{1, 1, 1, 16}}) {
        EXPECT_EQ(parameter("_X", 0, c.valueClass, c.arraySize, c.count).byteSize(), c.size);
    }

    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const PropertyNameId scale = propertyIdOf("_Scale");
    EXPECT_TRUE(program->setConstant(scale, 16, values));  // 12 of the 16 bytes
    float stored[4];
    std::memcpy(stored, program->constantMemory(), 16);
    EXPECT_EQ(stored[2], 3.0f);
    // The fourth input value is 4, so a zero here shows that the copy stopped at the parameter's
    // own 12 bytes.
    EXPECT_EQ(stored[3], 0.0f);
    // Bit 0 stands for buffer 0, which holds _Scale.
    EXPECT_EQ(program->dirtyConstantBuffers(), 1u);

    // A negative size copies nothing; an offset outside the buffer is reported once.
    EXPECT_TRUE(program->setConstant(propertyIdOf("_Gain"), -4, values));
    // _Gain lives in buffer 1, so a dirty mark would have turned the mask into 3.
    EXPECT_EQ(program->dirtyConstantBuffers(), 1u);
    ReportCapture capture;
    // Forgets which reports were already given, so that an earlier test cannot silence the ones
    // counted here.
    clearReportOnce();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(program->setConstant(propertyIdOf("_Late"), 16, values));
        EXPECT_TRUE(program->setConstant(propertyIdOf("_Before"), 4, values));
    }
    // Four failing calls give two reports, one for each parameter.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    // Offset 60 is where _Late begins. It is still zero, so the write was dropped whole and not
    // cut down to the 4 bytes that would fit.
    std::memcpy(stored, program->constantMemory() + 60, 4);
    EXPECT_EQ(stored[0], 0.0f);
    std::memcpy(stored, program->constantMemory() + 64, 4);
    EXPECT_EQ(stored[0], 0.0f);  // nothing spilled into the next buffer
    // An unknown name with no device parameter does nothing and answers true.
    EXPECT_TRUE(program->setConstant(propertyIdOf("_Nobody"), 4, values));
}

TEST_F(ComputeProgramTest, ADispatchClearsOnlyTheDirtyBitsOfItsKernel) {
    ComputeDeviceScope device;
    getGpuCaps()->supportsComputeShaders = true;
    ComputeProgram* program = twoKernelProgram(kNullRendererKind);
    const float one = 1.0f;
    program->setConstant(propertyIdOf("_Scale"), 4, &one);
    program->setConstant(propertyIdOf("_Gain"), 4, &one);
    EXPECT_EQ(program->dirtyConstantBuffers(), 3u);
    EXPECT_TRUE(program->dispatch(1, 2, 3, 4));
    // Kernel 1 reads only buffer 1, so its dispatch removes bit 1 from the mask 3. Bit 0 has to
    // stay, or kernel 0 would later run without the new _Scale.
    EXPECT_EQ(program->dirtyConstantBuffers(), 1u);
    ASSERT_EQ(device->uploads.size(), 1u);
    // The device receives the mask as it was before the clearing, with the slots telling it which
    // buffers this kernel uses.
    EXPECT_EQ(device->uploads[0].dirtyMask, 3u);
    // A slot of -1 marks a buffer that the kernel does not bind. Buffer 1 has the bind point 0
    // given in its binding.
    EXPECT_EQ(device->uploads[0].kernelSlots[0], -1);
    EXPECT_EQ(device->uploads[0].kernelSlots[1], 0);
    EXPECT_EQ(device->calls.back(), "dispatch " + std::to_string(program->kernelState(1)->kernelHandle) + " 2 3 4");
    EXPECT_TRUE(program->dispatch(0, 1, 1, 1));
    EXPECT_EQ(program->dirtyConstantBuffers(), 0u);
}

TEST_F(ComputeProgramTest, PreparingChecksSupportThenTheIndexThenTheHandle) {
    ComputeDeviceScope device;
    ComputeProgram* program = twoKernelProgram(kNullRendererKind);
    ReportCapture capture;
    getGpuCaps()->supportsComputeShaders = false;
    // Index 5 is out of range as well, so the text of the report shows that support is tested
    // before the index.
    EXPECT_FALSE(program->dispatch(5, 1, 1, 1));
    EXPECT_TRUE(capture.contains("not supported"));
    getGpuCaps()->supportsComputeShaders = true;
    // Valid indices are 0 and 1, which makes 2 the first one outside.
    EXPECT_FALSE(program->dispatch(2, 1, 1, 1));  // kernelCount
    EXPECT_TRUE(capture.contains("index 2"));
    // Gives up the kernel handles but keeps the description, so index 0 is still valid and the
    // handle check is the one that fails.
    program->releaseDeviceState();
    EXPECT_FALSE(program->dispatchIndirect(0, 7, 0));
    EXPECT_TRUE(capture.contains("no device program"));
    EXPECT_EQ(device->calls.size(), 0u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 3u);
    EXPECT_EQ(device->kernelsReleased, 2);
}

TEST_F(ComputeProgramTest, TheLaterOfSetBufferAndSetTextureDecidesARandomWriteTarget) {
    ComputeDeviceScope device;
    getGpuCaps()->supportsComputeShaders = true;
    ComputeProgram* program = twoKernelProgram(kNullRendererKind);
    const PropertyNameId result = propertyIdOf("_Result");
    EXPECT_TRUE(program->setBuffer(0, result, 41));
    EXPECT_TRUE(program->setTexture(0, result, 42, 3));
    // The slot combines the bind point 5 with a flag that says a texture is bound there.
    EXPECT_EQ(program->kernelState(0)->randomWriteSlots[0], kRandomWriteTextureBit | 5u);
    EXPECT_TRUE(program->setBuffer(0, result, 43));
    EXPECT_EQ(program->kernelState(0)->randomWriteSlots[0], 5u);
    EXPECT_EQ(program->kernelState(0)->randomWriteBufferIds[0], 43);
    // The old texture id is left in place. The flag in the slot decides which of the two ids
    // counts, so the ids must not be read without it.
    EXPECT_EQ(program->kernelState(0)->randomWriteTextureIds[0], 42);
    EXPECT_TRUE(program->setBuffer(0, propertyIdOf("_Input"), 44));
    EXPECT_TRUE(program->dispatch(0, 1, 1, 1));
    EXPECT_EQ(device->lastRandomWriteSlots, (std::vector<int32_t>{5}));
    // The _Result buffer travels with the random-write targets, so only _Input appears among the
    // plain buffers.
    EXPECT_EQ(device->lastBufferIds, (std::vector<int32_t>{44}));

    ReportCapture capture;
    EXPECT_FALSE(program->setTexture(2, result, 1, 2));
    // setTexture rejects a bad kernel index silently, whereas setBuffer reports it.
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_FALSE(program->setBuffer(2, result, 1));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(program->findKernel(propertyIdOf("Second")), 1);
    EXPECT_EQ(program->findKernel(propertyIdOf("Third")), -1);
    EXPECT_TRUE(capture.contains("Third"));
    uint32_t x = 0, y = 0, z = 0;
    EXPECT_TRUE(program->getThreadGroupSize(1, &x, &y, &z));
    // Packs 8, 4 and 1 into one number: 800 + 40 + 1.
    EXPECT_EQ(x * 100 + y * 10 + z, 841u);
    EXPECT_FALSE(program->getThreadGroupSize(2, &x, &y, &z));
}

TEST_F(ComputeProgramTest, BackEndsThatTakeConstantsByNameGetThemThroughTheirDeviceParameters) {
    for (int32_t kind : {8, 11, 17}) {
        ComputeDeviceScope device(kind);
        // Filled before the program is set up, because the device hands out its parameters during
        // the setup.
        device->deviceParameterNames = {"_Scale", "_Elsewhere", "_Scale"};
        ComputeProgram* program = twoKernelProgram(kind);
        EXPECT_EQ(program->constantMemorySize(), 0);
        const float value = 2.0f;
        program->setConstant(propertyIdOf("_Scale"), 4, &value);
        // Every match of every kernel.
        EXPECT_EQ(device->calls.size(), 4u) << kind;
        EXPECT_EQ(device->calls[0], "constant " + std::to_string(program->kernelState(0)->kernelHandle) + " _Scale 4");
    }
}

TEST_F(ComputeProgramTest, TablesPastSixteenEntriesAreReportedAndTheirKernelsNotCreated) {
    ComputeDeviceScope device;
    getGpuCaps()->supportsComputeShaders = true;
    ComputeProgram* program = makeProgram();
    ComputeVariant& v = program->variants().emplace_back();
    v.rendererKind = kNullRendererKind;
    v.kernels.emplace_back().nameId = propertyIdOf("Wide");
    // Seventeen entries are one more than a table holds. They share one name, so a later
    // setTexture matches all of them.
    for (uint32_t i = 0; i < 17; ++i) v.kernels[0].textureBindings.push_back(binding("_T", i));
    v.kernels.emplace_back().nameId = propertyIdOf("Narrow");
    ReportCapture capture;
    program->finishSetup(0);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(program->kernelState(0)->kernelHandle, 0);
    // The refusal concerns one kernel only, and its neighbour is still created.
    EXPECT_NE(program->kernelState(1)->kernelHandle, 0);
    EXPECT_FALSE(program->dispatch(0, 1, 1, 1));
    EXPECT_TRUE(program->setTexture(0, propertyIdOf("_T"), 5, 2));  // stays inside the table

    ComputeProgram* many = makeProgram();
    ComputeVariant& w = many->variants().emplace_back();
    w.rendererKind = kNullRendererKind;
    for (int i = 0; i < 17; ++i) {
        ComputeConstantBuffer& buffer = w.constantBuffers.emplace_back();
        buffer.byteSize = 16;
        buffer.nameId = propertyIdOf(("Buffer" + std::to_string(i)).c_str());
        buffer.parameters.push_back(parameter(("_P" + std::to_string(i)).c_str(), 0, 0, 0, 4));
    }
    w.kernels.emplace_back().nameId = propertyIdOf("Any");
    many->finishSetup(0);
    // One report comes from the first setup, one from the refused dispatch and one from this
    // setup.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 3u);  // with the dispatch's report above
    EXPECT_EQ(many->kernelState(0)->kernelHandle, 0);
    const float value = 1.0f;
    // _P16 belongs to the seventeenth buffer. The call still answers true, but it must not set a
    // dirty bit for a buffer outside the table.
    EXPECT_TRUE(many->setConstant(propertyIdOf("_P16"), 4, &value));
    EXPECT_EQ(many->dirtyConstantBuffers(), 0u);
}

TEST_F(ComputeProgramTest, KernelsBuiltForAnotherDeviceAreNotReachedThroughTheNewActiveVariant) {
    // Declared outside the block because the program has to outlive the device it was built for.
    ComputeProgram* program = nullptr;
    {
        ComputeDeviceScope built;
        program = twoKernelProgram(kNullRendererKind);
        EXPECT_EQ(program->kernelCount(), 2);
    }
    ComputeDeviceScope other(2);  // the active variant is now a new, empty one of kind 2
    getGpuCaps()->supportsComputeShaders = true;
    ReportCapture capture;
    EXPECT_FALSE(program->setTexture(1, propertyIdOf("_Input"), 5, 2));
    EXPECT_FALSE(program->setBuffer(0, propertyIdOf("_Input"), 5));
    EXPECT_FALSE(program->dispatch(0, 1, 1, 1));
    // setBuffer and dispatch report, setTexture stays silent.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    EXPECT_TRUE(other->calls.empty());
}

TEST_F(ComputeProgramTest, StoredSizesThatOverflowSaturateAndOversizedLayoutsAreRefused) {
    EXPECT_EQ(parameter("_X", 0, 0, 0x7FFFFFFF, 0).byteSize(), INT32_MAX);
    // The product 0x10000 * 0x10000 is 2^32, which would wrap to 0 in 32 bits, so the limit has to
    // be applied to a wider result.
    EXPECT_EQ(parameter("_X", 0, 3, 0x10000, 0x10000).byteSize(), INT32_MAX);
    EXPECT_EQ(parameter("_X", 0, 0, 0, -0x7FFFFFFF).byteSize(), INT32_MIN);
    EXPECT_EQ(parameter("_X", 0, 2, 0x7FFFFFFF, 0x7FFFFFFF).byteSize(), INT32_MAX);
    EXPECT_EQ(parameter("_X", 0, 2, 0x7FFFFFFF, -0x7FFFFFFF).byteSize(), INT32_MIN);

    ComputeDeviceScope device;
    getGpuCaps()->supportsComputeShaders = true;
    ComputeProgram* program = makeProgram();
    ComputeVariant& v = program->variants().emplace_back();
    v.rendererKind = kNullRendererKind;
    // Either size fits an int32_t, but their sum 0xFFFFFFE0 is above INT32_MAX, so the combined
    // layout is refused.
    for (int32_t byteSize : {0x7FFFFFF0, 0x7FFFFFF0}) {
        ComputeConstantBuffer& buffer = v.constantBuffers.emplace_back();
        buffer.byteSize = byteSize;
        buffer.parameters.push_back(parameter("_Far", 0x7FFFFF00, 0, 0, 4));
    }
    v.kernels.emplace_back().nameId = propertyIdOf("Main");
    ReportCapture capture;
    program->finishSetup(0);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(program->constantMemorySize(), 0);
    EXPECT_EQ(program->kernelState(0)->kernelHandle, 0);
    const float values[4] = {};
    // 0x7FFFFF00 + 16 is still inside the buffer's stated size, so the range check would let it
    // pass. What stops the write is that no memory was laid out.
    EXPECT_TRUE(program->setConstant(propertyIdOf("_Far"), 16, values));
    EXPECT_EQ(program->dirtyConstantBuffers(), 0u);
}

}  // namespace
}  // namespace engine::test
