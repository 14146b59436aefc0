/*
 * Binds colour and depth surfaces on the current graphics device, with the back buffer standing in
 * for surfaces that are null. setActiveRenderTarget turns a texture into surfaces and calls
 * setRenderTargets, which collects their pending load and store actions; setRenderTargetsFromSetup
 * takes a set-up whose actions are already filled. Both paths end in bindSetup, where the order
 * matters: targets being left are resolved while they are still active, then the new set-up is
 * applied, then the viewport and projection sign follow.
 */
#include "gfx/textures/RenderTargetBinding.h"

#include <cstring>

#include "app/display/DisplaySizeAccess.h"
#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/targets/RenderTargetTexture.h"

namespace engine {
namespace {

constexpr uint8_t kLoadActionLoad = 2;

bool isBackBufferSurface(SurfaceHandle surface) { return surface != nullptr && surface->builtIn != 0; }

// Pending actions count for one binding: they are copied out and reset to 0, even when a forced
// load replaces the pending one. A surface bound in two slots therefore gives its store action to
// the first slot only.
void takePendingActions(SurfaceHandle surface, bool forceLoad, uint8_t* load, uint8_t* store) {
    if (surface == nullptr) return;
    *load = forceLoad ? kLoadActionLoad : surface->pendingLoadAction;
    *store = surface->pendingStoreAction;
    surface->pendingLoadAction = 0;
    surface->pendingStoreAction = 0;
}

// A side of 100 is 12 at level 3, and at level 7, where the shift gives 0, it is 1.
int32_t levelSide(int32_t side, int32_t mipLevel) { return (side >> mipLevel) > 1 ? side >> mipLevel : 1; }

void setViewportFor(GraphicsDevice& device, SurfaceHandle color, const RenderTargetTexture* owner, int32_t mipLevel) {
    const bool cameraViewport = owner != nullptr && owner->useCameraViewport();
    int32_t rect[4] = {0, 0, 0, 0};
    CameraQueries* cameras = getCameraQueries();
    // The first case that applies decides. An off-screen surface uses its own level size, so
    // 1024x512 at level 2 gives 256x128, unless its owner wants the camera's viewport. The others
    // try the current camera's rectangle, which the call writes into rect itself, then the owner's
    // size, the display's size and the surface's size.
    if (color != nullptr && !isBackBufferSurface(color) && !cameraViewport) {
        rect[2] = levelSide(color->width, mipLevel);
        rect[3] = levelSide(color->height, mipLevel);
    } else if (cameras != nullptr && cameras->currentCameraPixelRect(true, rect)) {
    } else if (cameraViewport) {
        rect[2] = owner->getWidth();
        rect[3] = owner->getHeight();
    } else if (const DisplaySizeAccess* display = getDisplaySizeAccess()) {
        rect[2] = display->displayWidth();
        rect[3] = display->displayHeight();
    } else if (color != nullptr) {
        rect[2] = color->width;
        rect[3] = color->height;
    }
    device.setViewport(rect);
}

void setStereoEyeViewports(GraphicsDevice& device, SurfaceHandle color, int32_t mipLevel) {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (stereo == nullptr || color == nullptr) return;
    const float width = static_cast<float>(levelSide(color->width, mipLevel));
    const float height = static_cast<float>(levelSide(color->height, mipLevel));
    for (int32_t eye = 0; eye < 2; ++eye) {
        float fraction[4];
        // An eye without a rectangle is left as the device has it.
        if (!stereo->eyeViewportRect(eye, fraction)) continue;
        // Only the first entry is rounded; the others are cut. At a width of 1001 and fractions of
        // 0.5, the first entry is 501 and the third is 500.
        const int32_t rect[4] = {static_cast<int32_t>(width * fraction[0] + 0.5f),
                                 static_cast<int32_t>(height * fraction[1]), static_cast<int32_t>(width * fraction[2]),
                                 static_cast<int32_t>(height * fraction[3])};
        device.setStereoEyeViewport(eye, rect);
    }
}

// Resolves the multisampled textures whose surfaces the new binding leaves.
void resolveLeftTargets(GraphicsDevice& device, const RenderTargetSetup& setup, int32_t setupFlags) {
    TextureIdTable* table = getTextureIdTable();
    if (table == nullptr) return;
    const int32_t active = device.getActiveColorSurfaceCount();
    for (int32_t i = 0; i < active; ++i) {
        SurfaceHandle surface = nullptr;
        device.getActiveColorSurface(&surface, i);
        bool stays = false;
        for (int32_t k = 0; k < setup.colorCount; ++k) stays = stays || setup.colors[k] == surface;
        // Flag 0x8 asks for a resolve even of surfaces that stay bound.
        if (stays && (setupFlags & 0x8) == 0) continue;
        // With no colour surface in the slot, the depth surface is used to find the texture.
        if (surface == nullptr) device.getActiveDepthSurface(&surface);
        RenderTargetTexture* texture = asRenderTargetTexture(table->findShared(surface));
        if (texture != nullptr && texture->antiAliasing() > 1 && texture->resolveSurface() != nullptr) {
            device.resolveMultisampleSurface(texture->colorSurface(), texture->resolveSurface());
        }
    }
}

// A null texture ends up as the back buffer's colour and depth surfaces.
void bindBackBufferOnCurrentDevice() { setActiveRenderTarget(nullptr, 0, -1, 0, 0); }

constexpr DeviceCreationHooks kTextureHooks = {&createTextureIdTable, &destroyTextureIdTable,
                                               &bindBackBufferOnCurrentDevice};

// The limit also protects the fixed arrays of RenderTargetSetup, which the callers index up to
// this count.
bool countIsBindable(int32_t count) {
    if (count >= 1 && count <= kMaxColorTargets) return true;
    StdString text = formatString("%d colour targets cannot be bound; 1 to %d can", count, kMaxColorTargets);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    return false;
}

// A filled set-up (surfaces and actions) bound with the mip level clamped to
// the first colour surface, the flags mapped, the left targets resolved, the
// viewport and the projection sign.
void bindSetup(GraphicsDevice& device, RenderTargetSetup& setup, RenderTargetTexture* owner, int32_t mipLevel,
               int32_t cubeFace, int32_t slice, uint32_t flags) {
    SurfaceHandle first = setup.colors[0];
    const bool backBuffer = first == nullptr || isBackBufferSurface(first);
    const int32_t levels = backBuffer ? 1 : mipLevelCount(first->width, first->height, 1);
    // With 5 levels, a request of -1 becomes 0, 3 stays 3 and 7 becomes 4. The back buffer counts
    // as one level, so it gets level 0.
    setup.mipLevel = mipLevel < 0 ? 0 : (mipLevel > levels - 1 ? levels - 1 : mipLevel);
    setup.cubeFace = cubeFace;
    setup.slice = slice;
    // Bits 2 and 3 move down to bits 0 and 1, bit 1 moves up to bit 3, and bits 4 and 5 keep their
    // place: 0x26 becomes 0x01 | 0x08 | 0x20 = 0x29.
    setup.flags = static_cast<int32_t>(((flags >> 2) & 3) | ((flags & 2) << 2) | (flags & 0x30));
    // This reads the device's active surfaces, so it has to come before the new set-up is applied.
    // Flag 0x20 leaves the resolve out.
    if ((setup.flags & 0x20) == 0) resolveLeftTargets(device, setup, setup.flags);

    device.applyRenderTargetSetup(&setup);
    if ((flags & kBindKeepViewport) == 0) setViewportFor(device, first, owner, setup.mipLevel);
    // The eye viewports are set even when kBindKeepViewport holds back the main one.
    if (device.stereoMode() == 1) setStereoEyeViewports(device, first, setup.mipLevel);
    // Set on every binding, so an inverted sign does not carry over from an off-screen target to
    // the back buffer.
    device.setInvertProjection(!backBuffer && owner != nullptr && owner->needsInvertedProjection());
}

}  // namespace

bool setRenderTargets(int32_t count, const SurfaceHandle* colors, SurfaceHandle depth, RenderTargetTexture* owner,
                      int32_t mipLevel, int32_t cubeFace, int32_t slice, uint32_t flags) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || !countIsBindable(count)) return false;
    RenderTargetSetup setup;
    // Slots past `count` stay null and their actions 0.
    std::memset(&setup, 0, sizeof(setup));
    for (int32_t i = 0; i < count; ++i) {
        SurfaceHandle color = colors != nullptr ? colors[i] : nullptr;
        if (color == nullptr) device->getBackBufferColorSurface(&color);
        setup.colors[i] = color;
        takePendingActions(color, (flags & kBindLoadColor) != 0, &setup.colorLoadActions[i],
                           &setup.colorStoreActions[i]);
    }
    if (depth == nullptr) device->getBackBufferDepthSurface(&depth);
    setup.depth = depth;
    takePendingActions(depth, (flags & kBindLoadDepth) != 0, &setup.depthLoadAction, &setup.depthStoreAction);
    setup.colorCount = count;
    bindSetup(*device, setup, owner, mipLevel, cubeFace, slice, flags);
    return true;
}

bool setRenderTargetsFromSetup(const RenderTargetSetup& setup, RenderTargetTexture* const* textures,
                               uint32_t flags) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || !countIsBindable(setup.colorCount)) return false;
    // The caller's set-up is const, so the back buffer surfaces are filled into a copy. Its load
    // and store actions are used as given; the surfaces' pending actions are neither read nor
    // reset here.
    RenderTargetSetup bound = setup;
    for (int32_t i = 0; i < bound.colorCount; ++i) {
        if (bound.colors[i] == nullptr) device->getBackBufferColorSurface(&bound.colors[i]);
    }
    // Entries past the count may hold old surfaces from the caller.
    for (int32_t i = bound.colorCount; i < kMaxColorTargets; ++i) bound.colors[i] = nullptr;
    if (bound.depth == nullptr) device->getBackBufferDepthSurface(&bound.depth);
    // Only the first texture matters: it decides on the viewport and the projection sign.
    RenderTargetTexture* owner = textures != nullptr ? textures[0] : nullptr;
    bindSetup(*device, bound, owner, setup.mipLevel, setup.cubeFace, setup.slice, flags);
    return true;
}

bool setActiveRenderTarget(RenderTargetTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t slice,
                           uint32_t flags) {
    if (getCurrentGraphicsDevice() == nullptr) return false;
    if (texture != nullptr) {
        // The surfaces may not exist yet, so creation is asked for first; if there are still none,
        // the back buffer is bound instead.
        texture->create(nullptr, nullptr);
        if (!texture->hasSurfaces()) texture = nullptr;
    }
    SurfaceHandle color = texture != nullptr ? texture->colorSurface() : nullptr;
    SurfaceHandle depth = texture != nullptr ? texture->depthSurface() : nullptr;
    // A texture without mipmaps is bound at level 0, whatever level was asked for.
    const int32_t level = texture != nullptr && texture->hasMipmaps() ? mipLevel : 0;
    return setRenderTargets(1, &color, depth, texture, level, cubeFace, slice, flags);
}

TextureBase* getActiveRenderTargetTexture(int32_t colorIndex) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TextureIdTable* table = getTextureIdTable();
    if (device == nullptr || table == nullptr) return nullptr;
    SurfaceHandle surface = nullptr;
    device->getActiveColorSurface(&surface, colorIndex);
    // A target with only depth has no colour surface, so its texture is looked up by the depth
    // surface.
    if (surface == nullptr) device->getActiveDepthSurface(&surface);
    if (surface == nullptr) return nullptr;
    return table->findShared(surface);
}

RenderTargetTexture* asRenderTargetTexture(TextureBase* texture) {
    // The type check has to pass before the static_cast, which checks nothing itself. Null gives
    // null, so lookup results can be passed straight in.
    if (texture == nullptr || !texture->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) return nullptr;
    return static_cast<RenderTargetTexture*>(texture);
}

// Passes the address of a constant with static lifetime, so the pointer stays valid for the whole
// run.
void installTextureDeviceHooks() { setDeviceCreationHooks(&kTextureHooks); }

}  // namespace engine
