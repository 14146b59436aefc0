// Reads arbitrary bytes as the stored form of a screen texture element or an
// overlay layer: streamed, byte-swapped or through the converting read
// against the class's own schema. Whatever the bytes, the read must end
// without a crash or an out-of-bounds access, the object must write again,
// the texture reference must give null or a texture, and the element's
// screen rectangle and material rebuild must run on what was read.
//
// Input: one selector byte (bit 0: byte-swapped; bit 1: 0 element, 1 layer;
// bit 3: the converting read instead), then the stream.
// Seeds: the writer's streams of a bordered, tinted element naming a texture,
// and of a layer.

#include <cstdint>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/LightingClasses.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "render/RenderClasses.h"
#include "render/gui/ScreenTextureElement.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

const ClassDescriptor* overlayClass(int32_t which) {
    static bool ready = [] {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        addRenderClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    return which == 0 ? ScreenTextureElement::staticDescriptor() : ScreenOverlayLayer::staticDescriptor();
}

ReflectedObject* createOverlayObject(int32_t which) {
    ReflectedObject* object = createObjectOfClass(overlayClass(which), 0, kMemObjectCreation, kCreateRegisterLocked);
    object->resetToDefaults();
    return object;
}

}  // namespace

void writeFuzzSeeds() {
    overlayClass(0);
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr);
    auto* element = static_cast<ScreenTextureElement*>(createOverlayObject(0));
    element->setTexture(texture);
    element->setColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
    element->setPixelInset(FloatRect{1, 2, 3, 4});
    element->setBorders(4, 3, 2, 1);
    fuzz::addStreamSeeds("element", 0, element);
    ReflectedObject* layer = createOverlayObject(1);
    fuzz::addStreamSeeds("layer", 1, layer);
    destroyObjectIgnoringFiles(layer);
    destroyObjectIgnoringFiles(element);
    destroyObjectIgnoringFiles(texture);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const int32_t which = (data[0] >> 1) & 1;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createOverlayObject(which);
    if ((data[0] & 8) != 0) {
        fuzz::convertAtStoredVersion(object, bytes, 1);
    } else {
        fuzz::readStreamedThenWrite(object, bytes, swapped);
    }
    if (which == 0) {
        auto* element = static_cast<ScreenTextureElement*>(object);
        TextureBase* texture = element->getTexture();
        ENGINE_FUZZ_CHECK(texture == nullptr || texture->isDerivedFrom(*TextureBase::staticDescriptor()));
        FloatRect rect;
        element->getScreenRect(rect, FloatRect{0, 0, 640, 480});
        element->rebuildMaterial();
    }
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(object, &again, 0);
    destroyObjectIgnoringFiles(object);
    return 0;
}
