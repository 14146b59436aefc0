// Reads arbitrary bytes as a ComputeProgram's stored form, natively or
// byte-swapped, writes it again, sets it up on the null device and feeds every
// kernel: constants of every parameter at every size, textures and buffers of
// every binding, a dispatch. Whatever the bytes, nothing may crash, read or
// write out of bounds or allocate what the window could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped), then the object's stream.
// Seeds: the writer's streams of an empty program and of one with every record.

#include <cstdint>

#include "StreamedReadFuzzing.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/compute/ComputeProgram.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

ComputeProgram* createProgram() {
    static bool ready = [] {
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createPropertyNameRegistry();
        setCurrentGraphicsDevice(createNullDevice(0));
        getGpuCaps()->supportsComputeShaders = true;
        return true;
    }();
    (void)ready;
    return static_cast<ComputeProgram*>(
        createObjectOfClass(ComputeProgram::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

void exercise(ComputeProgram* program) {
    program->finishSetup(0);
    const ComputeVariant& variant = program->findVariant(kCurrentRendererKind, 0);
    const uint8_t values[256] = {};
    for (int32_t j = 0; j < variant.constantBuffers.size(); ++j) {
        for (const ComputeParameter& p : variant.constantBuffers[j].parameters) {
            for (int32_t bytes : {-8, 0, 4, 16, 256}) program->setConstant(p.nameId, bytes, values);
        }
    }
    for (int32_t k = 0; k < program->kernelCount(); ++k) {
        const ComputeKernel& kernel = program->findVariant(kCurrentRendererKind, 0).kernels[k];
        for (const ComputeBinding& b : kernel.textureBindings) program->setTexture(k, b.nameId, 5, 2);
        for (const ComputeBinding& b : kernel.bufferBindings) program->setBuffer(k, b.nameId, 6);
        for (const ComputeBinding& b : kernel.randomWriteBindings) {
            program->setTexture(k, b.nameId, 7, 3);
            program->setBuffer(k, b.nameId, 8);
        }
        program->dispatch(static_cast<uint32_t>(k), 1, 1, 1);
    }
    program->releaseDeviceState();
}

}  // namespace

void writeFuzzSeeds() {
    ComputeProgram* empty = createProgram();
    fuzz::addStreamSeeds("empty", 0, empty);
    destroyObjectIgnoringFiles(empty);

    ComputeProgram* full = createProgram();
    full->setName("cs");
    ComputeVariant& v = full->variants().emplace_back();
    v.rendererKind = kNullRendererKind;
    ComputeConstantBuffer& buffer = v.constantBuffers.emplace_back();
    buffer.nameId = propertyIdOf("Params");
    buffer.byteSize = 32;
    buffer.parameters.push_back({propertyIdOf("_Scale"), 0, 0, 0, 0, 4});
    buffer.parameters.push_back({propertyIdOf("_Rows"), 0, 16, 0, 2, 1});
    ComputeKernel& k = v.kernels.emplace_back();
    k.nameId = propertyIdOf("Main");
    k.code.push_back(1);
    k.threadGroupSize = {{8, 8, 1}};
    ComputeBinding binding;
    binding.nameId = propertyIdOf("Params");
    k.constantBufferBindings.push_back(binding);
    binding.nameId = propertyIdOf("_Input");
    k.textureBindings.push_back(binding);
    k.bufferBindings.push_back(binding);
    binding.nameId = propertyIdOf("_Result");
    k.randomWriteBindings.push_back(binding);
    k.samplers.push_back({3, 1});
    fuzz::addStreamSeeds("every-record", 0, full);
    destroyObjectIgnoringFiles(full);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ComputeProgram* program = createProgram();
    fuzz::readStreamedThenWrite(program, bytes, swapped);
    exercise(program);
    destroyObjectIgnoringFiles(program);
    return 0;
}
