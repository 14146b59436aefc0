// Reads arbitrary bytes as the stored form of a generated texture: streamed,
// byte-swapped or through the converting read against the class's schema.
// Whatever the bytes, the read must end without a crash or an out-of-bounds
// access; the texture then sets itself up on the null device (uploading the
// stored pixels its stored sizes claim), answers a read of its stored
// pixels and writes again.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read instead), then the stream.
// Seeds: the writer's streams of a texture with stored pixels of one level
// and of a full chain, and of one without pixels.

#include <cstdint>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "procedural/manager/ProceduralClasses.h"
#include "procedural/materials/GeneratedTexture.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

GeneratedTexture* createTexture() {
    static bool ready = [] {
        addDeviceClassRegistrations();
        addProceduralClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        GraphicsDevice* device = createNullDevice(0);
        setCurrentGraphicsDevice(device);
        setMainGraphicsDevice(device);
        return true;
    }();
    (void)ready;
    auto* texture = static_cast<GeneratedTexture*>(
        createObjectOfClass(GeneratedTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    texture->resetToDefaults();
    return texture;
}

void addTextureSeed(const char* name, int32_t width, int32_t height, int32_t mips) {
    GeneratedTexture* texture = createTexture();
    texture->setName(name);
    texture->outputRecord().imageKind = 1;
    texture->outputRecord().uid = (uint64_t(7) << 32) | 2;
    if (width != 0) {
        texture->setCurrentInfo(ImageInfo{width, height, mips, 4});
        texture->storedPixels().resizeZeroed(mipChainSize(width, height, 4, mips), kMemProcedural);
        for (int32_t i = 0; i < texture->storedPixels().size(); ++i)
            texture->storedPixels()[i] = static_cast<uint8_t>(i * 13);
    }
    fuzz::addStreamSeeds(name, 0, texture);
    destroyObjectIgnoringFiles(texture);
}

}  // namespace

void writeFuzzSeeds() {
    addTextureSeed("texture-one-level", 4, 2, 1);
    addTextureSeed("texture-full-chain", 8, 8, 4);
    addTextureSeed("texture-empty", 0, 0, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GeneratedTexture* texture = createTexture();
    fuzz::readBySelector(texture, data, size);
    texture->finishSetup(kSetupEntityByCode);
    const ImageInfo& info = texture->currentInfo();
    if (info.width > 0 && info.height > 0 && info.width <= 4096 && info.height <= 4096) {
        std::vector<uint8_t> pixels(static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * 4);
        texture->readStoredPixels(pixels.data());
    }
    DynamicArray<uint8_t> again(kMemDefault);
    writeObjectToBuffer(texture, &again, 0);
    destroyObjectIgnoringFiles(texture);
    return 0;
}
