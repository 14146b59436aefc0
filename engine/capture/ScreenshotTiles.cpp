/*
 * Builds an image n times wider and higher than the screen by rendering the view n * n times at
 * normal size, each time with the projection shifted by a fraction of a pixel. The pixels of tile
 * (j, i) land at every n-th column and row of the result. Camera viewports, texture mip biases,
 * anisotropic limits and the sRGB write flag are saved before the first tile and put back after
 * the last, also when a read fails. Cameras and textures are remembered by instance id, because
 * the rendering in between runs hooks that may destroy them.
 */
#include "capture/ScreenshotTiles.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "app/frame/Frame.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "math/Matrix4x4.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ENGINE_CAPTURE_SSE 1
#else
#define ENGINE_CAPTURE_SSE 0
#endif

namespace engine {
namespace {

// What roundRectToPixels adds before it truncates: the jitter is measured from
// the same pixel centre.
constexpr double kPixelRoundingOffset = 0.5;
constexpr int32_t kCapturePixelBytes = 4;

// Id 0 and ids that no longer give a camera come back as null, and callers skip those entries.
CameraComponent* resolveRecordedCamera(InstanceId id) {
    return id != 0 ? asCameraComponent(resolveInstanceId(id, true)) : nullptr;
}

TextureBase* resolveRecordedTexture(InstanceId id) {
    ReflectedObject* object = id != 0 ? resolveInstanceId(id) : nullptr;
    // The type is checked before the cast, since an instance id by itself does not say what kind
    // of object it names.
    if (object == nullptr || !object->isDerivedFrom(*TextureBase::staticDescriptor())) return nullptr;
    return static_cast<TextureBase*>(object);
}

void reportCaptureFailure(const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

// The display's module hooks of one tile, as the frame draws a display: the
// overlays with sRGB writes off, then the after-cameras hook.
void drawTileOverlays(GraphicsDevice& device) {
    const OptionalModuleHooks& hooks = getOptionalModuleHooks();
    const bool srgbWrite = device.getSrgbWrite();
    device.setSrgbWrite(false);
    if (hooks.overlayHook != nullptr) hooks.overlayHook(0);
    device.setSrgbWrite(srgbWrite);
    if (hooks.afterCamerasHook != nullptr) hooks.afterCamerasHook(0);
}

void runPreRenderHooks() {
    const OptionalModuleHooks& hooks = getOptionalModuleHooks();
    for (FrameHook hook : {hooks.preRenderHookA, hooks.preRenderHookB, hooks.preRenderHookC, hooks.preRenderHookD}) {
        if (hook != nullptr) hook();
    }
}

}  // namespace

// The result is -log2(n): factor 2 gives -1, 4 gives -2 and 3 about -1.585. Each tile is drawn at
// screen size but contributes to an image n times finer, so textures have to choose mip levels
// that much sharper.
float mipBiasForSuperSize(int32_t superSize) {
    const long double shift = std::log(static_cast<long double>(superSize)) / -std::log(2.0L);
    return static_cast<float>(shift);
}

void saveCameraViewports(DynamicArray<CameraViewportRecord>& out) {
    out.clear();
    CameraManager* manager = getCameraManager();
    if (manager == nullptr) return;
    const DynamicArray<InstanceId>& cameras = manager->onScreenCameras();
    for (int32_t k = 0; k < cameras.size(); ++k) {
        if (CameraComponent* camera = resolveRecordedCamera(cameras[k]))
            out.push_back(CameraViewportRecord{cameras[k], camera->viewportRect});
    }
}

// Moves each camera's view by (j / n - 0.5, i / n - 0.5) pixels. With n = 4 the offsets along one
// axis are -0.5, -0.25, 0 and 0.25, so the tiles together sample each screen pixel on an even 4 x
// 4 grid.
void jitterCameraProjections(const DynamicArray<CameraViewportRecord>& cameras, int32_t n, int32_t j, int32_t i) {
    for (int32_t k = 0; k < cameras.size(); ++k) {
        CameraComponent* camera = resolveRecordedCamera(cameras[k].camera);
        if (camera == nullptr) continue;
        // Dropping the previous tile's matrix first makes each shift start from the camera's own
        // projection; otherwise the offsets would add up from tile to tile.
        camera->resetCustomMatrices();
        const FloatRect pixels = camera->computePixelRect();
        // An empty rectangle would make the divisions below divide by zero.
        if (pixels.width <= 0.0f || pixels.height <= 0.0f) continue;
        const double k0 = kPixelRoundingOffset;
        // Clip space is 2 units wide, so one pixel is 1 / (width * 0.5) units. For n = 2 and a
        // width of 1920, j = 0 gives -0.5 / 960, about -0.00052, and j = 1 gives 0.
        const auto dx = static_cast<float>((double(j) / n - k0) / (double(pixels.width) * k0));
        const auto dy = static_cast<float>((double(i) / n - k0) / (double(pixels.height) * k0));
        Matrix4x4 m = camera->getProjectionMatrix();
        // An orthographic projection has w = 1, so the translation entries shift x and y directly.
        // In a perspective one the shift goes into the z column and is divided by w = -z, which
        // flips its sign; hence -= here and += below move the picture the same way.
        if (camera->orthographic) {
            m.m[12] -= dx;
            m.m[13] -= dy;
        } else {
            m.m[8] += dx;
            m.m[9] += dy;
        }
        camera->setProjectionMatrix(m);
    }
}

void restoreCameraViewports(const DynamicArray<CameraViewportRecord>& cameras) {
    for (int32_t k = 0; k < cameras.size(); ++k) {
        CameraComponent* camera = resolveRecordedCamera(cameras[k].camera);
        if (camera == nullptr) continue;
        camera->setViewportRect(cameras[k].viewport);
        // Removes the last tile's shifted projection, which would otherwise stay on the camera for
        // the following frames.
        camera->resetCustomMatrices();
    }
}

void biasTexturesForCapture(float bias, TextureBiasState& out) {
    // The limits are read before they are overwritten, so that restoreTextureBiases can bring them
    // back.
    getAnisotropicLimits(&out.anisoMin, &out.anisoMax);
    applyAnisotropicLimits(16, 16);
    DynamicArray<ReflectedObject*> objects(kMemScratch);
    collectObjectsOfType(TextureBase::staticDescriptor(), objects, false);
    out.textures.clear();
    for (ReflectedObject* object : objects) {
        auto* texture = static_cast<TextureBase*>(object);
        SamplerSettings& sampler = texture->samplerSettings();
        // The old bias is recorded for each texture, changed or not, so the restore needs no
        // condition of its own. The new bias is added to it: a texture at 0.5 captured at factor 4
        // ends at -1.5.
        out.textures.push_back(TextureBiasRecord{texture->getInstanceId(), sampler.mipBias});
        // A bias acts only where there are mip levels to choose from.
        if (texture->hasMipmaps() && texture->getDimensionKind() == kTextureDimension2D) sampler.mipBias += bias;
        texture->applySamplerSettings();
    }
}

void restoreTextureBiases(const TextureBiasState& state) {
    applyAnisotropicLimits(state.anisoMin, state.anisoMax);
    for (int32_t k = 0; k < state.textures.size(); ++k) {
        // A texture destroyed during the capture no longer resolves and is passed over.
        TextureBase* texture = resolveRecordedTexture(state.textures[k].texture);
        if (texture == nullptr) continue;
        texture->samplerSettings().mipBias = state.textures[k].samplerBias;
        texture->applySamplerSettings();
    }
}

// Tile pixel (c, r) goes to image pixel (c * n + j, r * n + i). With n = 4, j = 1 and i = 2, pixel
// (3, 5) lands at (13, 22). The image must be at least n times the tile in both directions.
void copyTileInterleaved(const ImageRef& tile, ImageRef& image, int32_t j, int32_t i, int32_t n) {
    if (tile.pixels == nullptr || image.pixels == nullptr) return;
    for (int32_t r = 0; r < tile.height; ++r) {
        const uint8_t* source = tile.row(r);
        uint8_t* target = image.row(r * n + i) + static_cast<intptr_t>(j) * kCapturePixelBytes;
        for (int32_t c = 0; c < tile.width; ++c) {
            std::memcpy(target, source, kCapturePixelBytes);
            source += kCapturePixelBytes;
            target += static_cast<intptr_t>(n) * kCapturePixelBytes;
        }
    }
}

// Gives the same pixels as copyTileInterleaved called for j = 0 to n - 1, but fills each image row
// in one pass. The array must hold n tiles, ordered by j.
void copyTileRowInterleaved(const ImageRef* tiles, ImageRef& image, int32_t i, int32_t n) {
    if (image.pixels == nullptr || n < 1) return;
    for (int32_t j = 0; j < n; ++j) {
        // One missing or differently sized tile stops the copy before anything is written, since
        // the loops below take their bounds from tile 0 alone.
        if (tiles[j].pixels == nullptr || tiles[j].width != tiles[0].width || tiles[j].height != tiles[0].height) return;
    }
    const int32_t width = tiles[0].width;
    for (int32_t r = 0; r < tiles[0].height; ++r) {
        uint8_t* target = image.row(r * n + i);
        int32_t c = 0;
#if ENGINE_CAPTURE_SSE
        if (n == 2) {
            // Four pixels of each tile become eight image pixels, a0 b0 a1 b1 ...
            const uint8_t* first = tiles[0].row(r);
            const uint8_t* second = tiles[1].row(r);
            // The image is far larger than the caches and written once: aligned
            // rows bypass them.
            const bool aligned = (reinterpret_cast<uintptr_t>(target) & 15u) == 0;
            for (; c + 4 <= width; c += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + c * kCapturePixelBytes));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + c * kCapturePixelBytes));
                auto* out = reinterpret_cast<__m128i*>(target + static_cast<intptr_t>(c) * 2 * kCapturePixelBytes);
                if (aligned) {
                    // The low halves interleave to a0 b0 a1 b1 and the high halves to a2 b2 a3 b3.
                    _mm_stream_si128(out, _mm_unpacklo_epi32(a, b));
                    _mm_stream_si128(out + 1, _mm_unpackhi_epi32(a, b));
                } else {
                    _mm_storeu_si128(out, _mm_unpacklo_epi32(a, b));
                    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(a, b));
                }
            }
        }
#endif
        // Continues where the vector loop stopped: a width of 1923 leaves c at 1920 and three
        // pixels per tile to copy. For other factors c is still 0 and this loop does the whole
        // row.
        uint8_t* out = target + static_cast<intptr_t>(c) * n * kCapturePixelBytes;
        for (; c < width; ++c) {
            for (int32_t j = 0; j < n; ++j) {
                std::memcpy(out, tiles[j].row(r) + static_cast<intptr_t>(c) * kCapturePixelBytes, kCapturePixelBytes);
                out += kCapturePixelBytes;
            }
        }
    }
#if ENGINE_CAPTURE_SSE
    // Streaming stores are weakly ordered; the fence completes them before any later store, such
    // as one that hands the image to another thread.
    _mm_sfence();
#endif
}

ImageBuffer* renderTiledScreenshot(int32_t x, int32_t y, int32_t w, int32_t h, int32_t n) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    CameraManager* manager = getCameraManager();
    if (device == nullptr || w <= 0 || h <= 0 || n < 2) return nullptr;
    // The image's sizes are signed 32-bit: what it cannot hold is refused
    // before anything renders (2560 x 1440 at 16 is 3.7 GB).
    const int64_t imageBytes = int64_t(w) * n * int64_t(h) * n * kCapturePixelBytes + kCapturePixelBytes;
    if (imageBytes > std::numeric_limits<int32_t>::max()) {
        reportCaptureFailure(formatString("A screenshot of %d x %d at super-size %d needs %lld bytes, more than an "
                                          "image can hold",
                                          w, h, n, static_cast<long long>(imageBytes)));
        return nullptr;
    }
    auto* image = new ImageBuffer(w * n, h * n, kTexFormatRGBA32);
    // One row of tiles is kept and interleaved at once: every image row is
    // then written once, left to right, instead of once per tile.
    DynamicArray<ImageBuffer*> tiles(kMemScratch);
    bool allocated = image->pixels != nullptr;
    // Stops at the first tile without pixels; that tile is already in the list, so releaseTiles
    // frees it with the others.
    for (int32_t j = 0; j < n && allocated; ++j) {
        tiles.push_back(new ImageBuffer(w, h, kTexFormatRGBA32));
        allocated = tiles.back()->pixels != nullptr;
    }
    DynamicArray<ImageRef> rowOfTiles(kMemScratch);
    // The refs are made once and serve every row, because later reads overwrite the tile buffers
    // instead of replacing them.
    for (ImageBuffer* tile : tiles) rowOfTiles.push_back(*tile);
    auto releaseTiles = [&tiles] {
        for (ImageBuffer* tile : tiles) delete tile;
        tiles.clear();
    };
    if (!allocated) {
        reportCaptureFailure(formatString("A screenshot of %d x %d at super-size %d could not be allocated", w, h, n));
        releaseTiles();
        delete image;
        return nullptr;
    }

    // Global state is changed only from here on, so the early returns above have nothing to
    // restore.
    const bool savedSrgbWrite = device->getSrgbWrite();
    DynamicArray<CameraViewportRecord> cameras(kMemSmallArray);
    saveCameraViewports(cameras);
    TextureBiasState textures;
    biasTexturesForCapture(mipBiasForSuperSize(n), textures);

    bool complete = true;
    // The whole view is rendered n * n times, 256 times at factor 16, while only n tile buffers
    // are held.
    for (int32_t i = 0; i < n && complete; ++i) {
        for (int32_t j = 0; j < n && complete; ++j) {
            // The shift has to be in place before the hooks and cameras run, as they draw with the
            // projection set here.
            jitterCameraProjections(cameras, n, j, i);
            runPreRenderHooks();
            if (manager != nullptr) manager->renderCamerasForDisplay(0, nullptr);
            drawTileOverlays(*device);
            // Read after the overlays, so each tile contains them too.
            if (!device->readBackForScreenshot(x, y, w, h, tiles[j]->pixels)) {
                reportCaptureFailure(formatString("Tile (%d, %d) of a super-size %d screenshot could not be read "
                                                  "from the screen",
                                                  j, i, n));
                complete = false;
                break;
            }
        }
        if (complete) copyTileRowInterleaved(rowOfTiles.data(), *image, i, n);
    }
    releaseTiles();

    // Reached after a failed read as well, so an abandoned capture still puts the saved state back
    // before the partial image is deleted.
    restoreTextureBiases(textures);
    restoreCameraViewports(cameras);
    device->setSrgbWrite(savedSrgbWrite);
    if (!complete) {
        delete image;
        return nullptr;
    }
    return image;
}

}  // namespace engine
