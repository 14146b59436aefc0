// PropertyTable::attachFlat on arbitrary blocks: a refused block leaves the
// table empty; an accepted one reads, hashes and is written through in place
// without touching bytes outside it, and writes itself back byte for byte.
//
// Input: the flat block.

#include <cstring>
#include <vector>

#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::addSeed;

namespace {

// Creates the property name registry on the first call only, through the initializer of a
// function-local static. Both entry points call it before they touch a table, since propertyIdOf
// needs the registry.
void ensureRegistry() {
    static const bool created = [] {
        createPropertyNameRegistry();
        return true;
    }();
    (void)created;
}

// Sizes the buffer with serializedSize and fills it with writeFlat, the same pair the fuzz target
// later compares with its input.
void saveTable(const char* name, const PropertyTable& table) {
    std::vector<uint8_t> bytes(table.serializedSize());
    table.writeFlat(bytes.data());
    addSeed(name, bytes.data(), bytes.size());
}

}  // namespace

void writeFuzzSeeds() {
    ensureRegistry();
    PropertyTable empty(kMemShaderRuntime);
    saveTable("empty", empty);

    PropertyTable mixed(kMemShaderRuntime);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mixed.setFloat(propertyIdOf("_Cutoff"), 0.5f, 0);
    mixed.setVector(propertyIdOf("_Tint"), Vector4(1, 0.5f, 0.25f, 1), kPropertyFlagColor);
    mixed.setMatrix(propertyIdOf("_Projector"), matrix, 0);
    mixed.setTexture(propertyIdOf("_MainTex"), nullptr);
    mixed.setBuffer(propertyIdOf("_Points"), 9, 0);
    mixed.setValues(propertyIdOf("_Weights"), kPropertyFloat, nullptr, 4, 6);
    mixed.computeHash();
    saveTable("mixed", mixed);

    // Holds texture entries alone, so this seed reaches the texture-only steps of the target
    // without other kinds.
    PropertyTable textures(kMemShaderRuntime);
    textures.setTextureById(propertyIdOf("_Bare"), 4, 2, 0);
    textures.setTextureScaleOffsetVector(propertyIdOf("_Detail"), 2, 2, 0.5f, 0);
    textures.computeHash();
    saveTable("textures", textures);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureRegistry();
    // Room behind the block shows writes past its end.
    constexpr uint32_t kGuard = 64;
    // Rounds up to whole words, which also keeps the block aligned for 32-bit access. A size of 10
    // gives 77 / 4 = 19 words, or 76 bytes, so 66 filler bytes follow the block.
    std::vector<uint32_t> storage((size + kGuard + 3) / 4, 0xA5A5A5A5u);
    std::memcpy(storage.data(), data, size);
    // Taken after the copy and before the table sees the block, so both guard loops compare with
    // the same untouched state.
    const std::vector<uint32_t> before = storage;
    uint8_t* block = reinterpret_cast<uint8_t*>(storage.data());

    // Declared after storage and so destroyed before it, because an attached table may still point
    // into the block.
    PropertyTable table(kMemShaderRuntime);
    if (!table.attachFlat(block, static_cast<uint32_t>(size))) {
        ENGINE_FUZZ_CHECK(table.entryCount() == 0);
        return 0;
    }
    ENGINE_FUZZ_CHECK(table.serializedSize() == size);
    // The round trip is compared first, while the block still holds the input; the hashing and
    // setters below may change it.
    std::vector<uint8_t> written(size);
    table.writeFlat(written.data());
    ENGINE_FUZZ_CHECK(std::memcmp(written.data(), data, size) == 0);

    float sink = 0;
    for (int32_t kind = 0; kind < kPropertyKindCount; ++kind) {
        for (int32_t p = table.kindBegin(kind); p < table.kindEnd(kind); ++p) {
            if (kind == kPropertyFloat) sink += table.getFloatAt(p);
            if (kind == kPropertyVector) sink += table.getVectorAt(p).x;
            const PropertyArrayRef array = table.getArrayAt(p);
            if (array.data != nullptr) sink += static_cast<const uint8_t*>(array.data)[0];
            if (kind == kPropertyTexture) {
                const TextureEntry* entry = table.textureEntryAtOffset(static_cast<int32_t>(table.valueOffsetAt(p)));
                ENGINE_FUZZ_CHECK(entry != nullptr);
            }
        }
    }
    (void)sink;
    table.computeHash();
    // Starts at the word that may straddle the block's end, and the test inside skips it. With
    // size 10, word 2 (bytes 8 to 11) is skipped and checking starts at word 3.
    for (uint32_t i = static_cast<uint32_t>(size / 4); i < storage.size(); ++i) {
        if (i * 4 >= size) ENGINE_FUZZ_CHECK(storage[i] == before[i]);
    }

    // Writes go into the block in place or move the table into its own storage.
    if (table.kindEnd(kPropertyTexture) > table.kindBegin(kPropertyTexture)) {
        const PropertyNameId id = table.nameIds[table.kindBegin(kPropertyTexture)];
        table.setTextureScaleOffsetComponent(id, 1, 2.0f);
        table.setTexture(id, nullptr);
    }
    // The first entry can be of any kind, so this may set a float under a name that holds
    // something else.
    if (table.entryCount() > 0) table.setFloat(table.nameIds[0], 1.0f, 0);
    table.setVector(propertyIdOf("_Added"), Vector4(1, 2, 3, 4), 0);
    for (uint32_t i = static_cast<uint32_t>((size + 3) / 4); i < storage.size(); ++i) {
        ENGINE_FUZZ_CHECK(storage[i] == before[i]);
    }
    return 0;
}
