/*
 * Keeps a texture object sized like the display and a material that samples it, both made on
 * demand and stored in the DisplayManager's slots. prepareScreenBlit makes, sizes and applies
 * them, and releaseScreenBlit destroys them and clears the slots. Material work goes through the
 * table in gMaterialCalls, so it must be installed before a blit can succeed and stay installed
 * until the release. Instance ids are kept beside the raw pointers to tell whether an object still
 * exists.
 */
#include "gfx/textures/ScreenTexture.h"

#include <new>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceObjectMap.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

const ScreenBlitMaterialCalls* gMaterialCalls = nullptr;

// The instance id of the last blit material made, so that destroying it after
// shut-down destroyed every object does not touch a freed object.
InstanceId gBlitMaterialId = 0;

void* createMaterialAssetForBlit(const char* shaderName, uint32_t hideFlags, TextureBase* mainTexture) {
    ShaderNameRegistry* registry = getShaderNameRegistry();
    ShaderAsset* shader = registry != nullptr ? registry->findShader(shaderName) : nullptr;
    // A missing registry and an unknown name both lead to the fallback shader.
    if (shader == nullptr) shader = getFallbackShader();
    MaterialAsset* material = MaterialAsset::createForShader(shader, hideFlags);
    if (material == nullptr) return nullptr;
    material->setTexture(propertyIdOf(kScreenBlitTextureName), mainTexture);
    gBlitMaterialId = material->getInstanceId();
    return material;
}

bool applyMaterialAssetPass(void* opaque, int32_t pass) {
    ShaderPassContext* context = getShaderPassContext();
    if (context == nullptr) return false;
    auto* material = static_cast<MaterialAsset*>(opaque);
    const ShaderAsset* shader = material->shaderOrFallback();
    // Sub-shader 0 stands in when the shader has no runtime data yet.
    const int32_t subShader = shader != nullptr && shader->runtimeData() != nullptr ? shader->runtimeData()->activeSubShader : 0;
    return material->applyPass(pass, *context, subShader, true) != nullptr;
}

void destroyMaterialAsset(void* opaque) {
    auto* material = static_cast<MaterialAsset*>(opaque);
    // The pointer is only compared until the id resolves to that same object, so a material
    // already destroyed is not dereferenced.
    if (gBlitMaterialId == 0 || resolveInstanceId(gBlitMaterialId) != material) return;
    gBlitMaterialId = 0;
    destroyObjectIgnoringFiles(material);
}

constexpr ScreenBlitMaterialCalls kMaterialAssetCalls{&createMaterialAssetForBlit, &applyMaterialAssetPass,
                                                      &destroyMaterialAsset};

}  // namespace

ScreenTexture::~ScreenTexture() { releaseGpuTextureId(); }

// A side of 0 or less gets texel size 1 instead of a division by zero; 1920 gives 1/1920.
void ScreenTexture::setSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    setTexelSize(width > 0 ? 1.0f / static_cast<float>(width) : 1.0f,
                 height > 0 ? 1.0f / static_cast<float>(height) : 1.0f);
}

void forgetDeviceTextureEntry(TextureId id) {
    if (deviceObjectMapExists()) unregisterDeviceObject(id);
}

void ScreenTexture::forgetDeviceEntry() { forgetDeviceTextureEntry(gpuTextureId_); }

// Registration comes first, set-up with the mode last. Null when the allocation fails.
ScreenTexture* createScreenTexture(int32_t finishMode, MemoryLabel label) {
    void* memory = memAllocateSimple(sizeof(ScreenTexture), label, 16, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    auto* texture = new (memory) ScreenTexture(label, 0);
    texture->registerInstance();
    texture->resetToDefaults();
    texture->finishSetup(finishMode);
    return texture;
}

void setScreenBlitMaterialCalls(const ScreenBlitMaterialCalls* calls) { gMaterialCalls = calls; }

void installMaterialScreenBlitCalls() { setScreenBlitMaterialCalls(&kMaterialAssetCalls); }

bool prepareScreenBlit(DisplayManager& manager) {
    auto* texture = static_cast<ScreenTexture*>(manager.screenTexture);
    if (texture == nullptr) {
        texture = createScreenTexture(kSetupEntityByCode, kMemObjectCreation);
        if (texture == nullptr) return false;
        texture->setAuxFlags(kScreenBlitHideFlags);
        manager.screenTexture = texture;
        manager.screenTextureId = texture->getInstanceId();
    }
    // Repeated on each call, so the texture follows a change of display size, and done before the
    // check for calls, so it happens without them too.
    texture->setSize(manager.getWidth(), manager.getHeight());
    if (gMaterialCalls == nullptr) return false;
    if (manager.blitMaterial == nullptr)
        manager.blitMaterial = gMaterialCalls->createMaterial(kScreenBlitShaderName, kScreenBlitHideFlags, texture);
    // The slot stays null after a failure, so the next call tries again.
    if (manager.blitMaterial == nullptr) return false;
    return gMaterialCalls->applyPass(manager.blitMaterial, 0);
}

void releaseScreenBlit(DisplayManager& manager) {
    // The material goes before the texture it samples. Without installed calls it is not
    // destroyed, though its slot is still cleared.
    if (manager.blitMaterial != nullptr && gMaterialCalls != nullptr) gMaterialCalls->destroyMaterial(manager.blitMaterial);
    manager.blitMaterial = nullptr;
    // Destroyed already when shut-down destroyed every object.
    if (manager.screenTexture != nullptr && resolveInstanceId(manager.screenTextureId) == manager.screenTexture) {
        auto* texture = static_cast<ScreenTexture*>(manager.screenTexture);
        // Must precede the destruction: the map entry is keyed by the GPU id, which the destructor
        // releases.
        texture->forgetDeviceEntry();
        destroyObjectIgnoringFiles(texture);
    }
    manager.screenTexture = nullptr;
    manager.screenTextureId = 0;
}

}  // namespace engine
