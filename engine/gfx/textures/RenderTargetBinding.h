#pragma once
// Binding render targets on the current device: render-target textures or
// the back buffer, with the viewport, the projection sign and the resolve of
// multisampled targets that are left.
//
// Threads: the thread that uses the current device.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"

namespace engine {

class RenderTargetTexture;
class TextureBase;

// Raw flags of the binding calls.
constexpr uint32_t kBindKeepViewport = 0x1;
constexpr uint32_t kBindResolveBound = 0x2;
constexpr uint32_t kBindLoadColor = 0x4;
constexpr uint32_t kBindLoadDepth = 0x8;
constexpr uint32_t kBindSetupFlag = 0x10;
constexpr uint32_t kBindSkipResolve = 0x20;

// Binds the texture's surfaces (made first when missing), or the back buffer
// for null or a texture that cannot be made: (null, 0, -1, 0, 0). False
// without a current device.
bool setActiveRenderTarget(RenderTargetTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t slice,
                           uint32_t flags);

// Binds count colour surfaces and a depth surface; null ones stand for the
// back buffer's. `owner` is the texture that owns the surfaces (null for the
// back buffer). False without a current device or for a count outside 1..8.
bool setRenderTargets(int32_t count, const SurfaceHandle* colors, SurfaceHandle depth, RenderTargetTexture* owner,
                      int32_t mipLevel, int32_t cubeFace, int32_t slice, uint32_t flags);

// Binds a set-up's colour and depth surfaces with its own load and store
// actions (the surfaces' pending actions are left alone), mip level (clamped
// as above), cube face and slice; textures[0] (may be null) owns the first
// colour surface. Null surfaces stand for the back buffer's. False without a
// current device or for a colour count outside 1..8.
bool setRenderTargetsFromSetup(const RenderTargetSetup& setup, RenderTargetTexture* const* textures,
                               uint32_t flags);

// The texture bound as colour target index (or, without one, as depth); null
// for the back buffer.
TextureBase* getActiveRenderTargetTexture(int32_t colorIndex);

// The texture as a render-target texture, or null when it is another kind.
RenderTargetTexture* asRenderTargetTexture(TextureBase* texture);

// Installs the creation steps of this layer into device creation: the
// texture-id table and the back-buffer binding.
void installTextureDeviceHooks();

}  // namespace engine
