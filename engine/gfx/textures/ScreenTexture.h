#pragma once
// The texture that stands for the display's back buffer, so that the back
// buffer can be drawn with a material, and the display manager's screen blit:
// the screen texture and its blit material, made on first use and kept in the
// manager's opaque slots.
//
// The blit material is made and applied through installable calls;
// installMaterialScreenBlitCalls installs the ones over MaterialAsset. Until
// calls are installed the screen texture is still made and sized, and the
// blit answers false.
//
// Main thread only.

#include <cstdint>

#include "app/display/DisplayManager.h"
#include "gfx/textures/TextureBase.h"

namespace engine {

// The hide flags of the screen texture and its material.
constexpr uint32_t kScreenBlitHideFlags = 61;
// The built-in shader the blit material is made for.
constexpr const char* kScreenBlitShaderName = "Internal/Screen Blit";

class ScreenTexture : public TextureBase {
public:
    ScreenTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {}
    ~ScreenTexture() override;

    // Not a class of its own in the registry: it registers as a texture.
    const ClassDescriptor* classDescriptor() const override { return TextureBase::staticDescriptor(); }

    int32_t getWidth() const override { return width_; }
    int32_t getHeight() const override { return height_; }
    bool hasMipmaps() const override { return false; }
    bool canReupload() const override { return false; }
    int32_t getDimensionKind() const override { return kTextureDimension2D; }
    void releaseGpuTexture(bool) override {}
    void reupload() override {}

    // The sides and the texel size 1 / width, 1 / height.
    void setSize(int32_t width, int32_t height);
    // Takes the GPU id out of the device's texture-keyed map.
    void forgetDeviceEntry();

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// Allocated under the label, registered, reset to defaults and set up with the mode.
ScreenTexture* createScreenTexture(int32_t finishMode, MemoryLabel label);
// Takes an id out of the device's texture-keyed map.
void forgetDeviceTextureEntry(TextureId id);

// The material library's part of the blit: a material for the named shader
// whose main texture is the given one (null when the shader is missing), the
// application of one of its passes with the global pass context, and the
// material's destruction.
struct ScreenBlitMaterialCalls {
    void* (*createMaterial)(const char* shaderName, uint32_t hideFlags, TextureBase* mainTexture);
    bool (*applyPass)(void* material, int32_t pass);
    void (*destroyMaterial)(void* material);
};
// Null uninstalls.
void setScreenBlitMaterialCalls(const ScreenBlitMaterialCalls* calls);
// The property the blit shader samples the screen texture through.
constexpr const char* kScreenBlitTextureName = "engMainTexture";
// Installs the calls over MaterialAsset: the shader is found by name in the
// shader-name registry (the fallback shader when it is missing), the material
// made for it and its main texture set; passes apply with the engine's shader
// pass context, and the material is destroyed unless shut-down did it already.
void installMaterialScreenBlitCalls();

// Makes the screen texture once (mode 4, memory label 50, hide flags 61), sizes
// it to the screen, makes the blit material once and applies its pass 0.
bool prepareScreenBlit(DisplayManager& manager);
// Destroys the manager's screen texture and blit material.
void releaseScreenBlit(DisplayManager& manager);

}  // namespace engine
