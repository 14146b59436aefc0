// Compiled program blobs as shader assets carry them: parsed, and when the
// parse succeeds, built into a GPU program on the null device (parameters,
// constant buffers, channel map), created on it and its parameters packed by
// both packers (within the worst-case size). Whatever the bytes, the
// reader never reads past the end, and a parsed blob agrees with its type word.
//
// Input: the blob. Seeds: the blob writer's blobs of every record kind.

#include <cstdint>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/PassPropertyIdSet.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "shaders/CompiledProgramBlobWriter.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void ensureRuntime() {
    static const bool ready = [] {
        createPropertyNameRegistry();
        initKeywordRegistry();
        setCurrentGraphicsDevice(createNullDevice(0));
        return true;
    }();
    (void)ready;
}

void seed(const char* name, const CompiledProgramBlobFields& blobFields) {
    const std::vector<uint8_t> bytes = compiledProgramBlob(blobFields);
    fuzz::addSeed(name, bytes.data(), bytes.size());
}

}  // namespace

void writeFuzzSeeds() {
    seed("empty", CompiledProgramBlobFields());
    CompiledProgramBlobFields full;
    full.programType = 17;
    full.keywords = {"FUZZ_A", "FUZZ_B"};
    full.bytecode = {1, 2, 3, 4, 5};
    full.extraChannelMask = 0x40;
    full.channelBindings = {{0, 0}, {3, 12}, {-1, 27}, {9, -1}};
    full.constantBuffers = {{"$Globals", 64, {{"_Tint", 3, 1, 4, 0, 0, 0}, {"_M", 3, 4, 4, 1, 2, 16}}},
                            {"engPerDraw", 1088, {{"_Inside", 3, 1, 2, 0, 3, 0}}},
                            {"engFilledBufferX", 32, {}}};
    full.resources = {{"_MainTex", 0, 1, blobTextureWord(-1, 5)}, {"x", 7, 0, 0},
                      {"engPerDraw", 1, 3, 0},                    {"_Items", 2, 1, 0},
                      {"_Out", 3, 0, 1}};
    seed("every-record", full);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureRuntime();
    ProgramDescription* description = parseCompiledProgramBlob(data, data + size);
    if (description == nullptr) return 0;
    ENGINE_FUZZ_CHECK(readCompiledProgramType(data, data + size) == description->programType);
    PassPropertyIdSet ids;
    GpuProgram* program = createGpuProgram(*description, &ids, nullptr);
    if (program != nullptr) {
        program->ensureCreated();
        for (int32_t map : program->texCoordMap) ENGINE_FUZZ_CHECK(map >= -1 && map <= 15);
        PropertyTable table(kMemShaderRuntime);
        DynamicArray<uint8_t> packed(kMemDefault);
        ParamDependencyList dependencies;
        program->parameters->packForPass(&table, nullptr, packed, 0, &dependencies, nullptr);
        ENGINE_FUZZ_CHECK(packed.size() <= program->parameters->packedSize());
        packed.clear();
        program->parameters->packFromTable(table, packed);
        ENGINE_FUZZ_CHECK(packed.size() <= program->parameters->packedSize());
        ENGINE_FUZZ_CHECK(program->channelMask != 0 || getCurrentGraphicsDevice()->rendererKind() == 15);
        deleteGpuProgram(program);
    }
    ProgramDescription::destroy(description);
    return 0;
}
