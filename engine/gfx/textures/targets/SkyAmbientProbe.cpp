/*
 * Draws a sky material into six cube faces on the GPU, copies the pixels back to memory and sums
 * them into spherical harmonics coefficients. renderSkyFaces owns the device work: it opens a
 * frame if none is running, borrows one pooled target for all six faces, and puts state back
 * before it returns. It passes each face it could read to a sink callback; renderAmbientProbe
 * supplies a sink that picks the float or byte projection. Both projections share projectFace,
 * which adds to the coefficients and never clears them, so a caller wanting a fresh probe clears
 * first.
 */
#include "gfx/textures/targets/SkyAmbientProbe.h"

#include <cmath>
#include <cstring>

#include "app/settings/SettingsAccess.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderStateBackup.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "gfx/textures/targets/SkyDrawing.h"
#include "math/ColorSpace.h"
#include "math/Matrix4x4.h"

namespace engine {

namespace {

// Rotations (right x up = back); each face's view looks along -back.
const SkyProbeFace kFaces[6] = {
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},   // +X
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},   // -X
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // +Y
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // -Y
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  // +Z
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    // -Z
};
// The sky-box pass drawn for the n-th face: front and back are passes 0 and 1.
constexpr int32_t kFaceSkyPass[6] = {2, 3, 4, 5, 0, 1};

// A 90-degree square view, so that a face's texels span [-1, 1] along its axes.
constexpr float kFieldOfView = 90.0f;
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 100.0f;
// The point the sun's transform carries into built-in vector 34 (the light's direction).
constexpr float kSunPointDepth = -1.0f;
// One step of an 8-bit channel.
constexpr float kByteColorScale = 1.0f / 255.0f;
// Texel centres spread over the face square's full width 2.
constexpr float kTexelSpread = 2.0f;
// Solid angle weights are normalised by their total, so their factor is free.
constexpr float kWeightFactor = 4.0f;
// The whole sphere, shared by six faces.
constexpr float kSphereSolidAngle = 12.566370614359172f;
constexpr float kFaceCount = 6.0f;

// The texels of one face, their colours read by `colorOf` (texel pointer ->
// r, g, b), added into the coefficients.
template <typename ColorOf>
void projectFace(const ImageRef& image, int32_t texelBytes, const Vector3& right, const Vector3& up,
                 const Vector3& centre, float colorScale, bool gammaDecode, SphericalHarmonicsL2* coefficients,
                 ColorOf colorOf) {
    // The width also sets the row spacing below, so the image is expected to be square.
    const int32_t n = image.width;
    if (image.pixels == nullptr || n <= 0 || image.height <= 0 || coefficients == nullptr) return;
    // Sums per channel in the basis layout: 0-3, 4-7 and 8 in all lanes of the last four.
    alignas(16) float sums[3][12] = {};
    float weightTotal = 0.0f;
    // Texel centres along one axis: for n = 64 the first lies at -0.984375 and the step is 2/64 =
    // 0.03125, which puts the last at 0.984375. A single texel sits at 0, and the n > 1 test
    // avoids dividing by zero.
    const float start = 1.0f / float(n) - 1.0f;
    const float step = n > 1 ? (1.0f - 1.0f / float(n)) * kTexelSpread / float(n - 1) : 0.0f;
    for (int32_t j = 0; j < image.height; ++j) {
        const float v = start + float(j) * step;
        const Vector3 rowCentre = centre + up * v;
        const uint8_t* row = image.row(j);
        for (int32_t i = 0; i < n; ++i) {
            const float u = start + float(i) * step;
            // t is the squared distance from the cube's centre to the texel, and a texel's solid
            // angle falls with its 3/2 power. The face's middle weighs about 4, a corner (t near
            // 3) about 0.77.
            const float t = u * u + 1.0f + v * v;
            const float weight = kWeightFactor / (t * std::sqrt(t));
            const Vector3 p = rowCentre + right * u;
            const Vector3 d = p * (1.0f / std::sqrt(dot(p, p)));
            SHBasis basis;
            evaluateSHBasis(Vector4(d.x, d.y, d.z, 0.0f), basis);
            float rgb[3];
            colorOf(row + size_t(i) * size_t(texelBytes), rgb);
            for (int32_t c = 0; c < 3; ++c) {
                float x = rgb[c] * colorScale;
                // The scale must come before the decoding, because the gamma curve expects byte
                // values already brought to 0..1.
                if (gammaDecode) x = gammaToLinear(x);
                const float w = x * weight;
                for (int32_t k = 0; k < 12; ++k) sums[c][k] += w * basis.values[k];
            }
            weightTotal += weight;
        }
    }
    if (weightTotal <= 0.0f) return;
    const SHDirectionalLightFactors& factors = getSHDirectionalLightFactors();
    // Dividing by the summed weights makes a face count as a sixth of the sphere, about 2.094
    // steradians, whatever its resolution.
    const float scale = kSphereSolidAngle / weightTotal / kFaceCount;
    for (int32_t c = 0; c < 3; ++c) {
        // Nine coefficients per channel: red at 0-8, green at 9-17, blue at 18-26. Lanes 9-11 of
        // the sums are padding and are dropped here.
        for (int32_t k = 0; k < 9; ++k) (*coefficients)[9 * c + k] += sums[c][k] * factors.basisWeights[k] * scale;
    }
}

}  // namespace

// An index outside 0-5 yields face 0 (+X) instead of reading past the table.
const SkyProbeFace& skyProbeFace(int32_t face) { return kFaces[face < 0 || face > 5 ? 0 : face]; }

void projectFaceToShFloat(const ImageRef& image, const Vector3& right, const Vector3& up, const Vector3& centre,
                          float colorScale, bool gammaDecode, SphericalHarmonicsL2* coefficients) {
    if (image.format != kTexFormatARGBFloat) return;
    // A texel is 16 bytes with alpha first, so the colour is the 12 bytes from offset 4.
    projectFace(image, 16, right, up, centre, colorScale, gammaDecode, coefficients,
                [](const uint8_t* texel, float rgb[3]) { std::memcpy(rgb, texel + 4, 12); });
}

void projectFaceToShBytes(const ImageRef& image, const Vector3& right, const Vector3& up, const Vector3& centre,
                          float colorScale, bool gammaDecode, SphericalHarmonicsL2* coefficients) {
    if (image.format != kTexFormatARGB32) return;
    projectFace(image, 4, right, up, centre, colorScale, gammaDecode, coefficients,
                [](const uint8_t* texel, float rgb[3]) {
                    // Byte 0 is alpha and is skipped. The values stay in 0..255 here; the caller's
                    // colorScale brings them to 0..1.
                    rgb[0] = float(texel[1]);
                    rgb[1] = float(texel[2]);
                    rgb[2] = float(texel[3]);
                });
}

// The coefficients are cleared before rendering and the render result is dropped, so a failed
// render leaves them all zero.
void computeSkyAmbientProbe(Material* skyMaterial, SphericalHarmonicsL2* coefficients) {
    if (coefficients == nullptr) return;
    coefficients->clear();
    if (skyMaterial != nullptr) renderAmbientProbe(skyMaterial, kSkyProbeFaceSize, coefficients, nullptr);
}

bool renderSkyFaces(Material* skyMaterial, int32_t faceSize, float sunPointDepth, bool* usedFloat,
                    const SkyFaceSink& sink) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (device == nullptr || faceSize < 1) return false;
    // Remembers whether this call opened the frame. A frame that was already running belongs to
    // the caller and is never ended here, while one begun here is ended on each way out.
    const bool beganFrame = !device->insideFrame();
    if (beganFrame) {
        device->beginFrame();
        if (!device->isValidState()) {
            device->endFrame();
            return false;
        }
    }

    // A target whose surfaces the device could not make is handed back at once.
    const auto take = [pool, faceSize](int32_t format) -> RenderTargetTexture* {
        // The lambda tells a failed target from a usable one by returning null, which lets the
        // float attempt below fall through to the byte format.
        RenderTargetTexture* texture =
            pool->getTemporary(faceSize, faceSize, kDepth16, format, 0, 0, pool->defaultStereoUsage(), 1);
        if (texture != nullptr && !texture->hasSurfaces()) {
            pool->release(texture);
            return nullptr;
        }
        return texture;
    };
    RenderTargetTexture* target = nullptr;
    int32_t readFormat = kTexFormatARGB32;
    if (pool != nullptr) {
        // Render format 2 pairs with the float read-back and format 0 with bytes. Float is tried
        // first; readFormat changes only once that target exists, so the two can't disagree.
        if (getGpuCaps()->renderTextureFormatSupported[2]) {
            target = take(2);
            if (target != nullptr) readFormat = kTexFormatARGBFloat;
        }
        if (target == nullptr) target = take(0);
    }
    // No target or culling state has been changed yet, so closing the frame is all the clean-up
    // needed. *usedFloat stays untouched on this path.
    if (target == nullptr) {
        if (beganFrame) device->endFrame();
        return false;
    }
    if (usedFloat != nullptr) *usedFloat = readFormat == kTexFormatARGBFloat;

    // Without a saver, the target and viewport in use are put back by hand.
    ShaderPassContext* context = getShaderPassContext();
    RenderStateSaver* saver = context != nullptr ? getRenderStateSaver() : nullptr;
    // The state has to be captured before the probe's own target is bound, or the restore at the
    // end would bring back the probe's target.
    void* saved = saver != nullptr ? saver->capture(*context) : nullptr;
    RenderTargetTexture* previousTarget = asRenderTargetTexture(getActiveRenderTargetTexture(0));
    int32_t previousViewport[4];
    device->getViewport(previousViewport);

    // One buffer serves all faces: readBack points at its pixels, so each read overwrites the last
    // face. A sink must copy whatever it wants to keep after it returns.
    ImageBuffer image(faceSize, faceSize, readFormat);
    DeviceImage readBack;
    readBack.pixels = image.pixels;
    readBack.width = image.width;
    readBack.height = image.height;
    readBack.rowBytes = image.rowBytes;
    readBack.format = readFormat;
    setActiveRenderTarget(target, 0, -1, 0, 0);
    device->setInvertCulling(true);
    Matrix4x4 projection;
    projection.setPerspective(kFieldOfView, 1.0f, kNearPlane, kFarPlane);
    device->setProjectionMatrix(&projection);

    BuiltinValueBlock& builtins = device->builtinValues();
    // Blacks out the main light colour while the faces are drawn, so shaders that read it get
    // zero; the direction is still set below.
    std::memset(builtins.vectors[kBuiltinVectorMainLightColor], 0, sizeof(builtins.vectors[0]));
    // This starting value stands when no sky drawing is installed. The w of 0 in lightVector marks
    // a direction, not a position.
    Vector3 light(0.0f, 0.0f, sunPointDepth);
    if (SkyDrawing* sky = getSkyDrawing()) sky->mapPointThroughSunLight(Vector3(0.0f, 0.0f, sunPointDepth), &light);
    const float lightVector[4] = {light.x, light.y, light.z, 0.0f};
    std::memcpy(builtins.vectors[kBuiltinVectorMainLightDirection], lightVector, sizeof(lightVector));

    // Either condition is enough to have the sink decode the values to linear.
    const bool gammaDecode = target->srgbConversion() || getActiveColorSpace() == 0;
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t face = 0; face < 6; ++face) {
        const SkyProbeFace& axes = kFaces[face];
        Matrix4x4 view;
        view.setAxes(axes.right, axes.up, axes.back);
        device->setViewMatrix(&view);
        // The faces share one target, so the previous face is wiped first. Without an installed
        // sky drawing the faces stay black and are still handed to the sink.
        device->clear(kClearColor | kClearDepth | kClearStencil, black, 1.0f, 0);
        if (SkyDrawing* sky = getSkyDrawing()) {
            // A six-pass material draws just the pass that belongs to this face, for example pass
            // 2 for face 0 and pass 0 for face 4. Other materials are drawn as a whole sphere and
            // the view picks out the part seen.
            if (sky->skyPassCount(skyMaterial) == 6) {
                sky->drawSkyFace(skyMaterial, kFaceSkyPass[face]);
            } else {
                sky->drawSkySphere(skyMaterial);
            }
        }
        // A face that can't be read is skipped, so the sink may run fewer than six times even
        // though the function returns true.
        if (!device->readPixels(readBack, 0, 0, faceSize, faceSize, 0, 0)) continue;
        // Where the texture origin is at the bottom, rows arrive bottom first; flipping them gives
        // sinks the same top-first order on all devices.
        if (!getGpuCaps()->textureOriginTop) flipImageVertically(image);
        sink(face, image, gammaDecode);
    }

    device->setInvertCulling(false);
    if (saver != nullptr) {
        saver->restore(saved, *context);
    } else {
        setActiveRenderTarget(previousTarget, 0, -1, 0, 0);
        device->setViewport(previousViewport);
    }
    // The target goes back to the pool only after another one has been made active. The pool can't
    // be null here, since the target came from it.
    pool->release(target);
    if (beganFrame) device->endFrame();
    return true;
}

bool renderAmbientProbe(Material* skyMaterial, int32_t faceSize, SphericalHarmonicsL2* coefficients,
                        bool* usedFloat) {
    if (coefficients == nullptr) return false;
    return renderSkyFaces(skyMaterial, faceSize, kSunPointDepth, usedFloat,
                          [coefficients](int32_t face, const ImageRef& image, bool gammaDecode) {
                              const SkyProbeFace& axes = kFaces[face];
                              // The view looks along -back, so that is the middle of the face: for
                              // +X, back is (-1, 0, 0) and the centre is (1, 0, 0).
                              const Vector3 centre = axes.back * -1.0f;
                              if (image.format == kTexFormatARGBFloat) {
                                  projectFaceToShFloat(image, axes.right, axes.up, centre, 1.0f, gammaDecode,
                                                       coefficients);
                              } else {
                                  projectFaceToShBytes(image, axes.right, axes.up, centre, kByteColorScale,
                                                       gammaDecode, coefficients);
                              }
                          });
}

}  // namespace engine
