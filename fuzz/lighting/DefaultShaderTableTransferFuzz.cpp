// Reads arbitrary bytes as a stored built-in shader table (eight entries of a
// mode and a shader reference, the two reference lists, the default material
// and three tier records): streamed natively, byte-swapped, or through the
// converting read against the class's own schema. Whatever the counts say,
// the read must end without a crash or an allocation the input does not
// describe, every kind must still select an entry, and a second write and
// read of what was read gives the same bytes.
//
// Input: a selector byte (0 streamed, 1 swapped, 2 converting; modulo 3), then
// the stream. Seeds: our writer's streams of a reset table and of one with
// every field changed, in each kind.

#include <cstdint>
#include <cstring>
#include <string>

#include "lighting/DefaultShaderTable.h"
#include "objects/ObjectReadFuzzing.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

void initializeOnce() {
    static const bool done = [] {
        initObjectRegistry();
        initGlobalManagerTable();
        return true;
    }();
    (void)done;
}

}  // namespace

void writeFuzzSeeds() {
    initializeOnce();
    DefaultShaderTable reset(kMemDefault, 0);
    reset.resetToDefaults();
    DefaultShaderTable filled(kMemDefault, 0);
    for (int32_t i = 0; i < kBuiltinShaderEntryCount; ++i) {
        filled.builtinShaders[i].mode = i == 4 ? 0 : i + 2;
        filled.builtinShaders[i].shader.instanceId = 100 + i;
    }
    filled.includedShaders.push_back(ObjectReference{200});
    filled.includedShaders.push_back(ObjectReference{201});
    filled.preloadedVariantSets.push_back(ObjectReference{300});
    filled.defaultSpriteMaterial.instanceId = 400;
    for (int32_t tier = 0; tier < kGraphicsTierCount; ++tier)
        filled.tierSettings[tier] = GraphicsTierSettings{tier + 1, static_cast<uint8_t>(tier & 1)};
    for (uint8_t kind = 0; kind < 3; ++kind) {
        const std::string suffix = "-" + std::to_string(kind);
        fuzz::addSelectedSeed("shader-table-reset" + suffix, kind, fuzz::writtenStream(reset));
        fuzz::addSelectedSeed("shader-table-filled" + suffix, kind, fuzz::writtenStream(filled));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    initializeOnce();
    const uint8_t kind = static_cast<uint8_t>(input[0] % 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    DefaultShaderTable table(kMemDefault, 0);
    DefaultShaderTable shape(kMemDefault, 0);
    fuzz::readStreamInKind(table, shape, kClassNameDefaultShaderTable, bytes, kind);
    for (int32_t k = -1; k <= kBuiltinShaderEntryCount; ++k) ENGINE_FUZZ_CHECK(table.entryForKind(k) != nullptr);
    DefaultShaderTable copy(kMemDefault, 0);
    fuzz::checkSecondRoundTripStable(table, copy);
    return 0;
}
