// Reads arbitrary bytes as the stored form of a glow source or a glow camera
// layer: streamed, byte-swapped or through the converting read against the
// class's own schema. Whatever the bytes, the read must end without a crash
// or an out-of-bounds access, the object must write again, and the source
// must hold no manager entry (the id is not stored).
//
// Input: one selector byte (bit 0: byte-swapped; bit 1: 0 source, 1 camera
// layer; bit 3: the converting read instead), then the stream.
// Seeds: the writer's streams of a tinted source and of a layer.

#include <cstdint>

#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/GlowSourceComponent.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

const ClassDescriptor* glowClass(int32_t which) {
    static bool ready = [] {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    return which == 0 ? GlowSourceComponent::staticDescriptor() : GlowCameraLayer::staticDescriptor();
}

ReflectedObject* createGlowObject(int32_t which) {
    ReflectedObject* object = createObjectOfClass(glowClass(which), 0, kMemObjectCreation, kCreateRegisterLocked);
    object->resetToDefaults();
    return object;
}

}  // namespace

void writeFuzzSeeds() {
    auto* source = static_cast<GlowSourceComponent*>(createGlowObject(0));
    source->setColor(ColorRGBA32(10, 20, 30, 40));
    source->setSize(3.5f);
    fuzz::addStreamSeeds("source", 0, source);
    ReflectedObject* layer = createGlowObject(1);
    fuzz::addStreamSeeds("layer", 1, layer);
    destroyObjectIgnoringFiles(layer);
    destroyObjectIgnoringFiles(source);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const int32_t which = (data[0] >> 1) & 1;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createGlowObject(which);
    if ((data[0] & 8) != 0) {
        fuzz::convertAtStoredVersion(object, bytes, 1);
    } else {
        fuzz::readStreamedThenWrite(object, bytes, swapped);
    }
    if (which == 0) ENGINE_FUZZ_CHECK(static_cast<GlowSourceComponent*>(object)->glowId() == 0);
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(object, &again, 0);
    destroyObjectIgnoringFiles(object);
    return 0;
}
