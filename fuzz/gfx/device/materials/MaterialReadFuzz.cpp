// Reads arbitrary bytes as a material's stored form, natively or byte-swapped,
// writes it again, then builds it (against the fallback-less registry: no
// shader resolves) and reads its values. Whatever the bytes, nothing may
// crash, read out of bounds or allocate what the window could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped), then the object's stream.
// Seeds: the writer's streams of an empty material and of one with tags,
// keywords and saved values of every kind.

#include <cstdint>

#include "StreamedReadFuzzing.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

MaterialAsset* createMaterial() {
    static bool ready = [] {
        addDeviceClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createPropertyNameRegistry();
        initKeywordRegistry();
        createTagRegistry();
        setCurrentGraphicsDevice(createNullDevice(0));
        return true;
    }();
    (void)ready;
    return static_cast<MaterialAsset*>(
        createObjectOfClass(MaterialAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

void exercise(MaterialAsset* material) {
    material->finishSetup(kSetupAfterLoad);
    for (const auto& entry : material->savedProperties().floats) material->getFloat(entry.first);
    for (const auto& entry : material->savedProperties().colors) material->getVector(entry.first);
    for (const auto& entry : material->savedProperties().textures) material->getTextureScaleOffset(entry.first);
    material->computeHash();
    material->getKeywordNames();
    material->getRenderQueue();
}

}  // namespace

void writeFuzzSeeds() {
    MaterialAsset* empty = createMaterial();
    fuzz::addStreamSeeds("empty", 0, empty);
    destroyObjectIgnoringFiles(empty);

    MaterialAsset* full = createMaterial();
    full->setName("wall");
    full->enableKeyword("FUZZ_ONE");
    full->enableKeyword("FUZZ_TWO");
    full->setTag("Kind", "Glass");
    full->setCustomRenderQueue(2450);
    full->savedProperties().floats[propertyIdOf("_Gloss")] = 0.5f;
    full->savedProperties().colors[propertyIdOf("_Tint")] = Vector4(1, 0.5f, 0.25f, 1);
    SavedTextureProperty texture;
    texture.scale = Vector2(2, 2);
    texture.texture.instanceId = 3;
    full->savedProperties().textures[propertyIdOf("_MainTex")] = texture;
    fuzz::addStreamSeeds("every-field", 0, full);
    destroyObjectIgnoringFiles(full);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    MaterialAsset* material = createMaterial();
    fuzz::readStreamedThenWrite(material, bytes, swapped);
    exercise(material);
    destroyObjectIgnoringFiles(material);
    return 0;
}
