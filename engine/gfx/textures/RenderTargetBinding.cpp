#include "gfx/textures/RenderTargetBinding.h"

#include <cstring>

#include "app/display/DisplaySizeAccess.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/TextureIdTable.h"

namespace engine {
namespace {

constexpr uint8_t kLoadActionLoad = 2;

int32_t mipLevelCount(int32_t width, int32_t height) {
    int32_t size = width > height ? width : height;
    int32_t levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

bool isBackBufferSurface(SurfaceHandle surface) { return surface != nullptr && surface->builtIn != 0; }

void takePendingActions(SurfaceHandle surface, bool forceLoad, uint8_t* load, uint8_t* store) {
    if (surface == nullptr) return;
    *load = forceLoad ? kLoadActionLoad : surface->pendingLoadAction;
    *store = surface->pendingStoreAction;
    surface->pendingLoadAction = 0;
    surface->pendingStoreAction = 0;
}

void setViewportFor(GraphicsDevice& device, SurfaceHandle color, int32_t mipLevel) {
    int32_t rect[4] = {0, 0, 0, 0};
    if (color != nullptr && !isBackBufferSurface(color)) {
        rect[2] = (color->width >> mipLevel) > 1 ? color->width >> mipLevel : 1;
        rect[3] = (color->height >> mipLevel) > 1 ? color->height >> mipLevel : 1;
    } else if (const DisplaySizeAccess* display = getDisplaySizeAccess()) {
        rect[2] = display->displayWidth();
        rect[3] = display->displayHeight();
    } else if (color != nullptr) {
        rect[2] = color->width;
        rect[3] = color->height;
    }
    device.setViewport(rect);
}

void bindBackBufferOnCurrentDevice() { setActiveRenderTarget(nullptr, 0, -1, 0, 0); }

constexpr DeviceCreationHooks kTextureHooks = {&createTextureIdTable, &destroyTextureIdTable,
                                               &bindBackBufferOnCurrentDevice};

}  // namespace

bool setRenderTargets(int32_t count, const SurfaceHandle* colors, SurfaceHandle depth, int32_t mipLevel,
                      int32_t cubeFace, int32_t slice, uint32_t flags) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    if (count < 1 || count > kMaxColorTargets) {
        StdString text = formatString("%d colour targets cannot be bound; 1 to %d can", count, kMaxColorTargets);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    RenderTargetSetup setup;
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

    SurfaceHandle first = setup.colors[0];
    const int32_t levels = first == nullptr || isBackBufferSurface(first) ? 1 : mipLevelCount(first->width, first->height);
    setup.mipLevel = mipLevel < 0 ? 0 : (mipLevel > levels - 1 ? levels - 1 : mipLevel);
    setup.cubeFace = cubeFace;
    setup.slice = slice;
    setup.flags = static_cast<int32_t>(((flags >> 2) & 3) | ((flags & 2) << 2) | (flags & 0x30));
    // Resolving multisampled surfaces that are left needs their render-target
    // textures; none registers a surface yet, so there is nothing to resolve.

    device->applyRenderTargetSetup(&setup);
    if ((flags & kBindKeepViewport) == 0) setViewportFor(*device, first, setup.mipLevel);
    device->setInvertProjection(false);
    return true;
}

bool setActiveRenderTarget(TextureBase* texture, int32_t mipLevel, int32_t cubeFace, int32_t slice, uint32_t flags) {
    if (getCurrentGraphicsDevice() == nullptr) return false;
    if (texture != nullptr) {
        reportError("Render-target textures cannot be bound yet; the back buffer is bound instead", 0, __FILE__,
                    __LINE__, kReportError, 0);
    }
    (void)mipLevel;  // only a texture with a mip chain uses the level
    return setRenderTargets(1, nullptr, nullptr, 0, cubeFace, slice, flags);
}

TextureBase* getActiveRenderTargetTexture(int32_t colorIndex) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TextureIdTable* table = getTextureIdTable();
    if (device == nullptr || table == nullptr) return nullptr;
    SurfaceHandle surface = nullptr;
    device->getActiveColorSurface(&surface, colorIndex);
    if (surface == nullptr) device->getActiveDepthSurface(&surface);
    if (surface == nullptr) return nullptr;
    return table->findShared(surface);
}

void installTextureDeviceHooks() { setDeviceCreationHooks(&kTextureHooks); }

}  // namespace engine
