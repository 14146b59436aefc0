// Reads arbitrary bytes as the stored form of a flare asset, a flare source
// or a flare camera layer: streamed, byte-swapped or through the converting
// read against the class's own schema. Whatever the bytes, the read must end
// without a crash or an out-of-bounds access, the object must write again,
// and what the flare pass asks of it must hold: every element's image cell
// is computed (layouts and image indices of any value), references give null
// or an object of the right class.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-2: 0 asset, 1 source,
// 2 camera layer; bit 3: the converting read instead), then the stream.
// Seeds: the writer's streams of a reset asset with two elements and a
// texture, of a directional source naming that asset, and of a layer.

#include <cstdint>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/FlareAsset.h"
#include "lighting/effects/FlareRendering.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

const ClassDescriptor* flareClass(int32_t which) {
    static bool ready = [] {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    if (which == 0) return FlareAsset::staticDescriptor();
    if (which == 1) return FlareSourceComponent::staticDescriptor();
    return FlareCameraLayer::staticDescriptor();
}

ReflectedObject* createFlareObject(int32_t which) {
    ReflectedObject* object = createObjectOfClass(flareClass(which), 0, kMemObjectCreation, kCreateRegisterLocked);
    object->resetToDefaults();
    return object;
}

void exercise(ReflectedObject* object, int32_t which) {
    if (which == 0) {
        auto* asset = static_cast<FlareAsset*>(object);
        TextureBase* texture = asset->getTexture();
        ENGINE_FUZZ_CHECK(texture == nullptr || texture->isDerivedFrom(*TextureBase::staticDescriptor()));
        for (const FlareElement& element : asset->elements()) {
            const FlareImageRect cell =
                computeFlareImageRect(element.imageIndex, Vector2(0.01f, 0.01f), asset->textureLayout());
            (void)cell;
        }
    } else if (which == 1) {
        auto* source = static_cast<FlareSourceComponent*>(object);
        FlareAsset* flare = source->getFlare();
        ENGINE_FUZZ_CHECK(flare == nullptr || flare->isDerivedFrom(*FlareAsset::staticDescriptor()));
        ENGINE_FUZZ_CHECK(source->flareHandle() == -1);
    }
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(object, &again, 0);
}

}  // namespace

void writeFuzzSeeds() {
    flareClass(0);  // the classes registered first
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr);
    auto* asset = static_cast<FlareAsset*>(createFlareObject(0));
    asset->setTexture(texture);
    asset->setTextureLayout(3);
    FlareElement second = asset->elements()[0];
    second.imageIndex = 5;
    second.axisPosition = 2.0f;
    second.rotate = true;
    asset->elements().push_back(second);
    fuzz::addStreamSeeds("asset", 0, asset);

    auto* source = static_cast<FlareSourceComponent*>(createFlareObject(1));
    source->setFlare(asset);
    source->setDirectional(true);
    source->setIgnoreLayers(0x90u);
    fuzz::addStreamSeeds("source", 1, source);

    ReflectedObject* layer = createFlareObject(2);
    fuzz::addStreamSeeds("layer", 2, layer);

    destroyObjectIgnoringFiles(layer);
    destroyObjectIgnoringFiles(source);
    destroyObjectIgnoringFiles(asset);
    destroyObjectIgnoringFiles(texture);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const int32_t which = (data[0] >> 1) & 3;
    if (which == 3) return 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createFlareObject(which);
    if ((data[0] & 8) != 0) {
        fuzz::convertAtStoredVersion(object, bytes, 1);
    } else {
        fuzz::readStreamedThenWrite(object, bytes, swapped);
    }
    exercise(object, which);
    destroyObjectIgnoringFiles(object);
    return 0;
}
