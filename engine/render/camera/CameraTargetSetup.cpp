// The camera steps around the render paths: choosing and binding the target
// and viewport, the camera's built-in shader values, the depth and
// depth+normals textures, the device's stereo state, the attached passes and
// the overlay, and the clear and skybox helpers the paths call back.

#include <cmath>
#include <cstring>

#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/sky/SkyMaterialComponent.h"
#include "lighting/sky/SkyRendering.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/ScreenDrawing.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraHooks.h"
#include "render/camera/CameraTargetSetup.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"
#include "render/paths/RenderQueueBuilding.h"

namespace engine {

namespace {

// Prepares a camera's render state on the device and draws the extra passes around the main render
// path. setupRenderTarget is the hub: it picks currentTarget, may bind it with a viewport, then
// writes matrices and shader values. The depth passes bind a pooled texture first and call the hub
// without its bind flag, so the texture stays the pass's target while the camera state is
// refreshed. Stereo state is opened and closed around a draw with the same flags. Clear and sky
// code share one material lookup, and work owned by other systems is reached through the installed
// hooks.
CameraHooks gCameraHooks;
// The device's statistics have no clear time of their own yet.
int64_t gCameraClearTicks = 0;

// Camera events bracketing the passes of this file.
constexpr int32_t kCameraEventBeforeDepthTexture = 0;
// The depth passes name just their before event; endDepthPass derives the after event by adding
// one, so 0 is paired with 1 and 2 with 3. Renumbering one of these means keeping its successor
// free for the pair.
constexpr int32_t kCameraEventBeforeDepthNormals = 2;
constexpr int32_t kCameraEventBeforeSkybox = 14;
constexpr int32_t kCameraEventAfterSkybox = 15;

// Device kinds whose bound target is lost when another target is drawn to.
constexpr int32_t kRebindingDeviceKinds[] = {8, 11, 17};

// Render-texture usage of a target that holds both eyes side by side.
constexpr int32_t kDoubleWideStereoUsage = 2;

constexpr const char* kDepthTextureName = "Camera depth";
constexpr const char* kDepthNormalsTextureName = "Camera depth and normals";
// Both names receive the same texture when a pass ends, and the publishing loop in endDepthPass
// has a fixed count of two, so these arrays must keep two entries.
constexpr const char* kDepthTextureProperties[2] = {"engDepthTexture", "engLastDepthTexture"};
constexpr const char* kDepthNormalsProperties[2] = {"engDepthNormalsTexture", "engLastDepthNormalsTexture"};
constexpr const char* kFlippedCameraMatrixProperty = "engWorldToCameraFlippedY";

constexpr int32_t kPointFilter = 0;

// Here bit is a ready-made mask, not a bit index, and it is applied to the first keyword word. A
// null context is ignored, which lets callers pass theirs on without testing it.
void setKeywordBit(ShaderPassContext* context, uint32_t bit, bool on) {
    if (context == nullptr) return;
    if (on) {
        context->keywords.words[0] |= bit;
    } else {
        context->keywords.words[0] &= ~bit;
    }
}

void setVector(GraphicsDevice& device, int32_t index, float x, float y, float z, float w) {
    float* slot = device.builtinValues().vectors[index];
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    slot[3] = w;
}

// Copies the floats as they are stored, without a transpose, so the built-in slot has the same
// column-major layout as Matrix4x4.
void setMatrix(GraphicsDevice& device, int32_t index, const Matrix4x4& m) {
    std::memcpy(device.builtinValues().matrices[index], m.m, sizeof(m.m));
}

// scale(1, 1, -1) x view: the view's third row negated.
Matrix4x4 cameraMatrixOf(const Matrix4x4& view) {
    Matrix4x4 m = view;
    // Storage is column-major, so the third row sits at indices 2, 6, 10 and 14. A view that moves
    // the world by z = -5 has -5 in m[14], and the result has 5 there.
    for (int32_t column = 0; column < 4; ++column) m.m[column * 4 + 2] = -m.m[column * 4 + 2];
    return m;
}

// Indices 3, 7, 11 and 15 form the bottom row. An orthographic projection has 0, 0, 0, 1 there and
// leaves w at 1, while a perspective one takes w from z and fails the test. The comparison is
// exact, so a slightly altered row counts as perspective.
bool hasNoPerspectiveRow(const Matrix4x4& p) {
    return p.m[3] == 0.0f && p.m[7] == 0.0f && p.m[11] == 0.0f && p.m[15] == 1.0f;
}

// Takes the pointer by reference and nulls it, so the owner's slot can't be used or released a
// second time. The slot is nulled even when there is no pool to take the texture back.
void returnToPool(RenderTargetTexture*& texture) {
    if (texture == nullptr) return;
    if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(texture);
    texture = nullptr;
}

void setGlobalTexture(const char* name, RenderTargetTexture* texture) {
    if (ShaderPassContext* context = getShaderPassContext()) context->properties.setTexture(propertyIdOf(name), texture);
}

// True for the listed device kinds, where the caller must bind the camera's target again once a
// depth pass has drawn elsewhere.
bool needsRebindAfterDepthPasses(const GraphicsDevice& device) {
    for (int32_t kind : kRebindingDeviceKinds) {
        if (device.rendererKind() == kind) return true;
    }
    return false;
}

// One of the camera's depth textures: a pool target of the camera's size,
// cleared, its draw between two camera events, published under two names.
struct DepthPass {
    // Points at the camera's own field, which owns the pooled texture between renders;
    // beginDepthPass releases what it holds and stores the new one there.
    RenderTargetTexture** slot;
    int32_t depthMode;
    int32_t format;
    const char* name;
    float clear[4];
    int32_t beforeEvent;  // the after event follows it
    const char* const* properties;
    bool tellsStereoDisplay;
};

// The texture taken, bound, cleared and the camera set up for it, up to the
// before event; null (and nothing done) when the pool has none.
RenderTargetTexture* beginDepthPass(CameraComponent& camera, const DepthPass& pass, ShaderPassContext* context,
                                    uint32_t flags) {
    // Last render's texture goes back before any early return, so a failed request leaves the
    // camera's slot null instead of pointing at an outdated texture.
    returnToPool(*pass.slot);
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (pool == nullptr || getCurrentGraphicsDevice() == nullptr) return nullptr;
    // Uses the camera's rounded pixel rectangle, so a camera covering part of the screen gets a
    // texture of that part's size and not of the whole screen.
    const CameraPixelRect size = camera.computeRoundedPixelRect();
    RenderTargetTexture* texture = pool->getTemporary(size.width, size.height, pass.depthMode, pass.format, 0, 0,
                                                      pool->defaultStereoUsage(), 1);
    *pass.slot = texture;
    if (texture == nullptr) return nullptr;
    texture->setName(pass.name);
    // Depth and packed normals must be read texel by texel: blending two neighbours across an edge
    // would give a depth that belongs to neither surface.
    texture->setFilterMode(kPointFilter);
    setActiveRenderTarget(texture, 0, -1, 0, 0);
    clearRenderTarget(kClearAll, pass.clear, kClearDepthFar, 0, context);
    // Flag value 0 leaves out the bind and viewport step, so the depth texture bound above is not
    // replaced by that step. The call still recomputes currentTarget and writes the device
    // matrices and shader values that the coming draw needs.
    camera.setupRenderTarget(context, camera.getMatrices(), 0);
    // Comes after the camera set-up, and endDepthPass must get the same flags to undo it.
    camera.setStereoDeviceState(context, flags);
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (pass.tellsStereoDisplay && stereo != nullptr) stereo->beforeSceneDraw();
    runCameraEvent(camera, pass.beforeEvent, context);
    return texture;
}

// After the draw: stereo off, the texture published, the after event.
void endDepthPass(CameraComponent& camera, const DepthPass& pass, RenderTargetTexture* texture,
                  ShaderPassContext* context, uint32_t flags) {
    camera.endStereoDeviceState(context, flags);
    // Resets the mirrored-world state so that a mirrored object drawn last can't affect the passes
    // that follow.
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->setMirroredWorld(false);
    for (int32_t i = 0; i < 2; ++i) setGlobalTexture(pass.properties[i], texture);
    runCameraEvent(camera, pass.beforeEvent + 1, context);
}

// Callback for the sky drawing, which knows the camera just as an opaque pointer. A negative eye
// selects the mono projection without an oblique near plane, and other values select that eye's
// stereo projection. The const is cast away because the camera's getters are called on a non-const
// object.
void skyProjectionWithNear(const void* camera, int32_t eye, float nearPlane, Matrix4x4* out) {
    auto* self = const_cast<CameraComponent*>(static_cast<const CameraComponent*>(camera));
    *out = eye < 0 ? self->getNonObliqueProjectionWithNear(nearPlane) : self->getStereoProjectionWithNear(eye, nearPlane);
}

void skyEyeView(const void* camera, int32_t eye, Matrix4x4* out) {
    *out = const_cast<CameraComponent*>(static_cast<const CameraComponent*>(camera))->getStereoViewMatrix(eye);
}

// Bundles plain values with two callbacks and a raw camera pointer. The values are a snapshot, but
// the callbacks read the live camera, so the view must not outlive it.
SkyCameraView skyViewOf(CameraComponent& camera) {
    SkyCameraView view;
    view.position = camera.getPosition();
    view.nearClip = camera.nearClip;
    view.farClip = camera.farClip;
    view.orthographic = camera.orthographic != 0;
    view.stereo = camera.isStereoActive();
    view.projectionWithNear = &skyProjectionWithNear;
    view.eyeView = &skyEyeView;
    view.camera = &camera;
    return view;
}

}  // namespace

// Replaces the whole table at once. Entries may be null, since the code here tests each hook
// before calling it.
void installCameraHooks(const CameraHooks& hooks) { gCameraHooks = hooks; }
int64_t getCameraClearTicks() { return gCameraClearTicks; }
const CameraHooks& getCameraHooks() { return gCameraHooks; }

// Chooses which buffers to clear and whether the colour should be the sky's black. With skybox
// mode and a sky, just depth and stencil are cleared, because the sky will cover the colour;
// forceFullClears widens that to everything. Without a sky, the same mode clears everything to the
// ordinary clear colour. An unknown mode also clears everything.
CameraClearDecision decideCameraClear(int32_t clearMode, bool hasSky, bool forceFullClears, bool colorOnly) {
    CameraClearDecision decision;
    decision.skyColor = hasSky && clearMode == kCameraClearSkybox;
    switch (clearMode) {
    case kCameraClearSkybox:
        decision.mask = hasSky && !forceFullClears ? (kClearDepth | kClearStencil) : kClearAll;
        break;
    case kCameraClearDepthOnly:
        decision.mask = kClearDepth | kClearStencil;
        break;
    case kCameraClearNothing:
        decision.mask = 0;
        break;
    default:
        decision.mask = kClearAll;
        break;
    }
    // Intersects the mask and never adds to it. Skybox mode with a sky and no forced full clear
    // goes from depth and stencil to 0, so a colour-only request then clears nothing.
    if (colorOnly) decision.mask &= kClearColor;
    return decision;
}

// Starts from what the camera asked for and adjusts it to the rendering path, where 2 and 3 are
// the deferred ones. Being free of device access, the decision depends on the input struct alone.
int32_t decideDepthTextureBits(const CameraDepthTextureInputs& in) {
    int32_t bits = in.requested;
    const bool deferred = in.renderingPath == 2 || in.renderingPath == 3;
    if (deferred && !in.nativeDepthTexture) bits |= kCameraDepthTexture;
    // A forward camera gets a depth texture it didn't ask for when cascaded shadows may be used
    // and a shadowed directional light is present. All four conditions must hold: a flagged
    // replacement shader or disabled shadows leaves the request as it was.
    if (!deferred && in.cascadedShadowsAllowed && !in.flaggedReplacementShader && in.shadowedLight &&
        in.shadowsOn) {
        bits |= kCameraDepthTexture;
    }
    // A deferred camera on a device that can sample its depth buffer needs no separate depth pass,
    // so even an explicit request is dropped. For example, path 3 with a depth request and native
    // depth ends with that bit clear.
    if (deferred && in.nativeDepthTexture) bits &= ~kCameraDepthTexture;
    // Applies to both deferred cases, with or without native depth, so a depth+normals request has
    // an effect on the forward paths alone.
    if (deferred) bits &= ~kCameraDepthNormalsTexture;
    return bits;
}

// Packs the values shaders use to undo projection and to find texel sizes. nearPlane, farPlane,
// width and height must be non-zero for all results to be finite. The sign in projection[0] is -1
// when the device flips the projection.
void computeCameraShaderVectors(float nearPlane, float farPlane, float width, float height, bool flipped,
                                bool reversedDepth, float orthoHalfHeight, float aspectValue,
                                bool noPerspectiveRow, CameraShaderVectors& out) {
    const float inverseFar = farPlane != 0.0f ? 1.0f / farPlane : 1.0f;
    const float projection[4] = {flipped ? -1.0f : 1.0f, nearPlane, farPlane, inverseFar};
    std::memcpy(out.projection, projection, sizeof(projection));
    // The last two entries hold one plus the texel size, so a shader gets the texel size by
    // subtracting 1. A width of 800 gives 1.00125.
    const float screen[4] = {width, height, 1.0f + 1.0f / width, 1.0f + 1.0f / height};
    std::memcpy(out.screen, screen, sizeof(screen));
    const float ratio = farPlane / nearPlane;
    // Terms for turning a depth sample z into linear depth: 1 / (d0 * z + d1) is the fraction of
    // the far distance, and 1 / (d2 * z + d3) the distance itself. With near 1 and far 100 they
    // are -99, 100, -0.99 and 1, so z = 0 gives distance 1 and z = 1 gives about 100.
    float depth[4] = {1.0f - ratio, ratio, (1.0f - ratio) / farPlane, 1.0f / nearPlane};
    if (reversedDepth) {
        // Must run before depth[2] is negated, as it needs the original sign. With near 1 and far
        // 100 it gives 1 - 0.99 = 0.01, and the set becomes 99, 1, 0.99, 0.01. Now z = 1 gives
        // distance 1 and z = 0 gives 100, as reversed depth requires.
        depth[3] = 1.0f / nearPlane + depth[2];
        depth[0] = -depth[0];
        depth[2] = -depth[2];
        depth[1] = 1.0f;
    }
    std::memcpy(out.depthBuffer, depth, sizeof(depth));
    // Half width, half height, an unused zero and a flag that is 1 for an orthographic projection.
    // A half height of 5 with aspect 2 gives 10, 5, 0, 1. The flag comes from the matrix in use,
    // not from the camera's setting.
    const float ortho[4] = {orthoHalfHeight * aspectValue, orthoHalfHeight, 0.0f, noPerspectiveRow ? 1.0f : 0.0f};
    std::memcpy(out.orthographic, ortho, sizeof(ortho));
}

namespace {

// The camera's built-in shader values for `matrices`, with `rect` its pixel rectangle.
void writeCameraShaderValues(CameraComponent& camera, GraphicsDevice& device, ShaderPassContext* context,
                             const CameraMatrices& matrices, const FloatRect& rect) {
    setBuiltinTimeValues(-1.0f);
    setVector(device, kBuiltinVectorCameraWorldPosition, matrices.position.x, matrices.position.y,
              matrices.position.z, 0.0f);

    const Matrix4x4 cameraMatrix = cameraMatrixOf(matrices.worldToCamera);
    // The camera's own matrices (the common case) take its cached inverses.
    const bool ownView = std::memcmp(&matrices.worldToCamera, &camera.getWorldToCameraMatrix(), sizeof(Matrix4x4)) == 0;
    // A bytewise comparison, so it may miss matrices that are merely equal in value, such as 0
    // against -0. That costs an inversion but doesn't change the result's meaning.
    const bool ownProjection = std::memcmp(&matrices.projection, &camera.getProjectionMatrix(), sizeof(Matrix4x4)) == 0;
    Matrix4x4 cameraInverse;
    if (ownView) {
        // (scale(1, 1, -1) x view)^-1 = view^-1 x scale(1, 1, -1): the third column negated.
        cameraInverse = camera.getCachedCameraToWorldMatrix();
        for (int32_t row = 0; row < 4; ++row) cameraInverse.m[8 + row] = -cameraInverse.m[8 + row];
    } else {
        // Inverts the matrix whose third row is already negated, so unlike the cached branch it
        // needs no sign change afterwards. The affine inverse is enough because a view matrix has
        // no perspective row.
        Matrix4x4::invertAffine(cameraMatrix, cameraInverse);
    }
    setMatrix(device, kBuiltinMatrixWorldToCamera, cameraMatrix);
    setMatrix(device, kBuiltinMatrixCameraToWorld, cameraInverse);
    if (context != nullptr) {
        // camera matrix x scale(1, -1, 1): its second column negated.
        Matrix4x4 flipped = cameraMatrix;
        for (int32_t row = 0; row < 4; ++row) flipped.m[4 + row] = -flipped.m[4 + row];
        // The id is looked up on the first call that has a context and kept for later ones, which
        // spares a name lookup each time a camera is set up.
        static PropertyNameId flippedId = kNoPropertyId;
        if (flippedId == kNoPropertyId) flippedId = propertyIdOf(kFlippedCameraMatrixProperty);
        context->properties.setMatrix(flippedId, flipped.m, 0);
    }

    CameraShaderVectors vectors;
    computeCameraShaderVectors(camera.getProjectionNear(), camera.getProjectionFar(), rect.width, rect.height,
                               device.invertProjection(), getGpuCaps()->usesReversedZ, camera.orthoHalfHeight,
                               camera.getAspect(), hasNoPerspectiveRow(matrices.projection), vectors);
    setVector(device, kBuiltinVectorProjectionParams, vectors.projection[0], vectors.projection[1],
              vectors.projection[2], vectors.projection[3]);
    setVector(device, kBuiltinVectorScreenParams, vectors.screen[0], vectors.screen[1], vectors.screen[2],
              vectors.screen[3]);
    setVector(device, kBuiltinVectorDepthBufferParams, vectors.depthBuffer[0], vectors.depthBuffer[1],
              vectors.depthBuffer[2], vectors.depthBuffer[3]);
    setVector(device, kBuiltinVectorOrthographicParams, vectors.orthographic[0], vectors.orthographic[1],
              vectors.orthographic[2], vectors.orthographic[3]);

    Matrix4x4 inverseProjection;
    if (ownProjection) {
        inverseProjection = camera.getInverseProjectionMatrix();
    } else {
        // Needs the general inverse: a perspective projection isn't affine, so the shortcut used
        // for the view would give wrong values.
        Matrix4x4::invert(matrices.projection, inverseProjection);
    }
    // The mono matrices go into the slot reserved for no eye. They are the same kinds that
    // setStereoDeviceState writes per eye, so those writes don't overwrite these.
    device.setStereoEyeMatrix(kCameraNoEye, kEyeMatrixProjection, &matrices.projection);
    device.setStereoEyeMatrix(kCameraNoEye, kEyeMatrixInverseProjection, &inverseProjection);
    device.setStereoEyeMatrix(kCameraNoEye, kEyeMatrixCamera, &cameraMatrix);
    device.setStereoEyeMatrix(kCameraNoEye, kEyeMatrixInverseCamera, &cameraInverse);
}

// Binds the camera's current target or its explicit buffers with `bindFlags`;
// true when the first colour surface is the back buffer.
bool bindCameraTarget(CameraComponent& camera, uint32_t bindFlags) {
    if (getCurrentGraphicsDevice() == nullptr) return false;
    // Null surfaces bind as the back buffer's.
    const SurfaceHandle* colors = camera.targetColorBuffers;
    SurfaceHandle own[1] = {nullptr};
    SurfaceHandle depthSurface = camera.targetDepthBuffer;
    // At least one colour surface is bound even when the camera names no buffers; the first entry
    // may then be null, which stands for the back buffer.
    int32_t count = camera.targetColorBufferCount < 1 ? 1 : camera.targetColorBufferCount;
    // A chosen texture wins over the explicit buffers, and just its single colour surface is
    // bound, whatever count the camera holds.
    if (camera.currentTarget != nullptr) {
        own[0] = camera.currentTarget->colorSurface();
        colors = own;
        depthSurface = camera.currentTarget->depthSurface();
        count = 1;
    } else {
        // Changes the camera as a side effect: with no chosen target, currentTarget becomes the
        // texture of the first explicit buffer, or stays null when there is none. The bind below
        // is given that texture.
        camera.currentTarget = camera.targetBufferTextures[0];
    }
    const int32_t slice = camera.getStereoRenderMode() == 2 ? -1 : 0;
    setRenderTargets(count, colors, depthSurface, camera.currentTarget, 0, -1, slice, bindFlags);
    return colors[0] == nullptr || colors[0]->builtIn != 0;
}

}  // namespace

// ---- Target set-up ----

void CameraComponent::setupRenderTarget(ShaderPassContext* context, const CameraMatrices& matrices, uint32_t flags) {
    // Steps depend on their order: the high-range state must be known before the effect targets
    // are prepared, the target chosen before it is bound, and the bind done before the matrices
    // and shader values are written. The flags turn single steps on or off, while matrices and
    // shader values are written whenever there is a device.
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    const int32_t previousStereoUsage = pool != nullptr ? pool->defaultStereoUsage() : 0;
    // Side-by-side stereo needs temporary targets that hold both eyes, so the pool's default is
    // switched for the duration of this call. The old value is restored on the last line, so an
    // early return added in between would leave the pool in the stereo setting.
    if (pool != nullptr && (flags & kCameraRenderStereoSideBySide) != 0) pool->setDefaultStereoUsage(kDoubleWideStereoUsage);

    highRangeActive = computeHdrActive() ? 1 : 0;
    setKeywordBit(context, kCameraHighRangeKeywordBit, highRangeActive != 0);
    const bool needs = needsIntermediateTarget();
    const int32_t samples = getIntermediateSampleCount();
    // Has to precede the use of the effect chain's output and source targets below, because this
    // is where the chain is told whether it needs them, in which format and with how many samples.
    if ((flags & kCameraRenderPrepareEffectTarget) != 0 && renderPathData != nullptr) {
        renderPathData->effectChain.prepareTargets(needs, highRangeActive != 0, samples);
    }

    // Forgets the previous choice, so that a null value further down really means that no
    // intermediate target was taken.
    currentTarget = nullptr;
    if (!rendersDirectlyToDisplay(needs) && renderPathData != nullptr) {
        CameraEffectChain& chain = renderPathData->effectChain;
        if ((flags & kCameraRenderEffectOutputTarget) != 0) {
            currentTarget = asRenderTargetTexture(chain.outputTarget);
        } else {
            currentTarget = chain.getSourceTarget();
            // Resolved here just when no effects are in the chain and the device can sample
            // antialiased textures.
            if (needs && currentTarget != nullptr && getGpuCaps()->msaaTexturesSampleable && chain.empty()) {
                resolveAntialiasedTarget(currentTarget);
            }
            RenderTargetTexture* texture = getTargetTexture();
            // These modes keep the colour already in the target texture. When the camera draws
            // into an intermediate target instead, that picture has to be copied in first, or the
            // camera would draw over unrelated contents.
            const bool drawsOver = clearMode == kCameraClearDepthOnly || clearMode == kCameraClearNothing;
            if (currentTarget != nullptr && texture != nullptr && drawsOver &&
                (flags & kCameraRenderNoTargetCopy) == 0 && context != nullptr) {
                blitToRenderTarget(*context, texture, currentTarget);
            }
        }
    }
    // Reached with null when the camera draws directly or the chain supplied nothing. It can still
    // be null afterwards, and bindCameraTarget then uses the explicit buffers or the back buffer.
    if (currentTarget == nullptr) currentTarget = getTargetTexture();

    GraphicsDevice* device = getCurrentGraphicsDevice();
    // The shader values take the camera's pixel rectangle; a camera drawing to
    // the display has just taken it for its viewport.
    FloatRect pixelRect;
    bool pixelRectTaken = false;
    if ((flags & kCameraRenderSetTarget) != 0 && device != nullptr) {
        currentTarget = RenderTargetTexture::createdOrNull(currentTarget);
        // The camera's own viewport follows at once: the bind leaves the viewport alone.
        const bool display = bindCameraTarget(*this, kBindKeepViewport);
        // On the display the viewport is the camera's part of the screen; for a texture it is the
        // rectangle within that target. The two can differ, so the shader values can't simply
        // reuse the second.
        const FloatRect rect = display ? computePixelRect() : getTargetPixelRect();
        if (display) {
            pixelRect = rect;
            pixelRectTaken = true;
        }
        const float values[4] = {rect.x, rect.y, rect.width, rect.height};
        int32_t viewport[4];
        roundRectToPixels(values, viewport);
        device->setViewport(viewport);
    }
    if (device != nullptr) {
        device->setProjectionMatrix(&matrices.projection);
        device->setViewMatrix(&matrices.worldToCamera);
    }
    // Reuses the display rectangle computed for the viewport and computes it anew otherwise. For a
    // texture target, the shader values thus follow the camera's pixel rectangle even though the
    // viewport came from the target's.
    if (device != nullptr)
        writeCameraShaderValues(*this, *device, context, matrices, pixelRectTaken ? pixelRect : computePixelRect());
    if (pool != nullptr) pool->setDefaultStereoUsage(previousStereoUsage);
}

// Uses the camera's own matrices, so writeCameraShaderValues can take the cached inverses.
void CameraComponent::setupForPass(ShaderPassContext* context, uint32_t flags) {
    const CameraMatrices matrices = getMatrices();
    setupRenderTarget(context, matrices, flags);
}

// Registers the camera as current before the set-up, so code that asks the manager during the
// set-up already finds this camera.
void CameraComponent::setupCurrent(ShaderPassContext* context) {
    if (CameraManager* manager = getCameraManager()) manager->setCurrentCamera(this);
    setupForPass(context, kCameraRenderEvenWhenNotRunning | kCameraRenderSetTarget);
}

// Counterpart of setupCurrent: no camera is current afterwards and the null target is bound.
void clearCurrentCameraTarget() {
    if (CameraManager* manager = getCameraManager()) manager->setCurrentCamera(nullptr);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
}

// Binds whatever currentTarget the last set-up chose, without choosing again. Unlike the bind in
// setupRenderTarget, it doesn't ask to keep the viewport. The result tells whether the back buffer
// is bound, and is false without a device.
bool CameraComponent::activateTarget() { return bindCameraTarget(*this, 0); }

// Writes the shader values alone: the target, the viewport and the device's projection and view
// matrices stay as they are.
void CameraComponent::setCameraShaderValues(ShaderPassContext* context, const CameraMatrices& matrices) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    writeCameraShaderValues(*this, *device, context, matrices, computePixelRect());
}

// ---- Depth textures ----

namespace {

// The camera's queues, built by jobs while the depth texture draws, from what
// the render's queue build will read; it checks that it reads the same.
void startEarlyCameraQueues(const CameraComponent& camera, const CullingResults& results, const RenderNodeData& data) {
    RenderPathData* pathData = camera.renderPathData;
    // A build already stored in the path data is kept, because overwriting the pointer would lose
    // track of running jobs.
    if (results.earlyStartsAllowed == 0 || pathData == nullptr || pathData->earlyQueues != nullptr) return;
    // Below this size, starting jobs would cost more than building the queues in place.
    if (data.queue.nodeCount() < kParallelQueueBuildMinimum) return;
    // A replacement shader changes what is drawn, so queues built from the camera's ordinary
    // parameters wouldn't fit.
    if (results.renderState != nullptr && results.renderState->replacementShader != 0) return;
    RenderQueueBuildParams params;
    params.worldToCamera = camera.getWorldToCameraMatrix();
    params.cameraPosition = camera.getPosition();
    params.orthographicSort = orthographicSortFlag(camera.transparentSortRule, camera.orthographic != 0);
    // The started build is stored in the path data, where the later queue build looks for it. The
    // node array must stay in place while the jobs read it.
    pathData->earlyQueues = startCameraQueueBuild(data.queue.nodes(), data.queue.nodeCount(), params);
}

}  // namespace

void CameraComponent::renderDepthTextures(CullingResults& results, RenderNodeData* nodes, uint32_t flags) {
    ShaderPassContext* context = getShaderPassContext();
    // Cleared first so that a keyword left by another camera doesn't survive the early return
    // below.
    setKeywordBit(context, kCameraDepthKeywordBit, false);
    const QualityLevelManager* quality = getQualityLevelManager();
    const bool soft = !orthographic && quality != nullptr && quality->depthKeywordEnabled();
    const int32_t path = getActualRenderingPath();
    const bool deferred = path == 2 || path == 3;
    // A deferred path has scene depth without the separate pass, so the keyword is set before that
    // pass is decided. With native depth and no other request, bits becomes 0 and the function
    // returns below with the keyword still on.
    if (soft && deferred) setKeywordBit(context, kCameraDepthKeywordBit, true);

    const GpuCaps& caps = *getGpuCaps();
    CameraDepthTextureInputs inputs;
    inputs.requested = depthTextureRequest;
    inputs.renderingPath = path;
    inputs.nativeDepthTexture = caps.canSampleDepthBuffer;
    inputs.cascadedShadowsAllowed = getGraphicsTierSettings(caps.graphicsTier).cascadedShadowsAllowed != 0;
    if (results.renderState != nullptr && results.renderState->replacementShader != 0) {
        // The id may no longer resolve, or may name an object of another class, so the type is
        // checked before the cast. In either case the shader counts as not flagged.
        ReflectedObject* object = resolveInstanceId(results.renderState->replacementShader);
        auto* shader = object != nullptr && object->isDerivedFrom(*ShaderAsset::staticDescriptor())
                           ? static_cast<ShaderAsset*>(object)
                           : nullptr;
        inputs.flaggedReplacementShader =
            shader != nullptr && shader->runtimeData() != nullptr && shader->runtimeData()->tag10Flag != 0;
    }
    inputs.shadowedLight = results.lights.anyShadowedDirectional != 0;
    inputs.shadowsOn = areShadowsEnabled();
    const int32_t bits = decideDepthTextureBits(inputs);
    // Gives up on both textures, even if just depth+normals was asked for, when the depth format
    // isn't supported or the frustum is invalid.
    if (bits == 0 || !caps.renderTextureFormatSupported[kRenderFormatDepth] || !hasValidFrustum()) return;

    // A forward camera gets the keyword here, once it is certain that the depth pass will be
    // tried.
    if (soft && (bits & kCameraDepthTexture) != 0) setKeywordBit(context, kCameraDepthKeywordBit, true);
    bool rendered = false;
    // The compound assignment doesn't short-circuit, so a finished depth pass doesn't stop the
    // depth+normals pass from running.
    if ((bits & kCameraDepthTexture) != 0) rendered |= renderDepthTexture(results, nodes, context, flags);
    if ((bits & kCameraDepthNormalsTexture) != 0) rendered |= renderDepthNormalsTexture(results, nodes, context, flags);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (rendered && device != nullptr && needsRebindAfterDepthPasses(*device)) {
        // The passes refreshed currentTarget through setupRenderTarget, so it names the camera's
        // target here and not a depth texture.
        setActiveRenderTarget(currentTarget, 0, -1, 0, 0);
    }
}

bool CameraComponent::renderDepthTexture(CullingResults& results, RenderNodeData* nodes, ShaderPassContext* context,
                                         uint32_t flags) {
    // Clears the colour to 1, matching the far plane, so that pixels no object covers read as
    // farthest.
    const DepthPass pass{&depthTexture, kDepth24Stencil, kRenderFormatDepth, kDepthTextureName,
                         {1.0f, 1.0f, 1.0f, 1.0f}, kCameraEventBeforeDepthTexture, kDepthTextureProperties, true};
    RenderTargetTexture* texture = beginDepthPass(*this, pass, context, flags);
    if (texture == nullptr) return false;
    ShaderPassContext* commandState = context != nullptr ? context : getShaderPassContext();
    if (commandState != nullptr) {
        // Without a render state the pair stays at its defaults, and the nodes are drawn with no
        // replacement asked for.
        const ReplacementPair replacement =
            results.renderState != nullptr
                ? ReplacementPair{results.renderState->replacementShader, results.renderState->replacementTagIndex}
                : ReplacementPair{};
        RenderNodeData* data = nodes;
        // Null nodes mean the caller hasn't prepared any, so they are fetched from the culling
        // results. In that case alone are the camera's queues started early, before the depth
        // draw, so that the jobs overlap with it.
        if (data == nullptr) {
            data = getRenderNodeData(results);
            startEarlyCameraQueues(*this, results, *data);
        }
        renderNodesIntoDepth(data, replacement, false, *commandState);
    }
    endDepthPass(*this, pass, texture, context, flags);
    // Counts as rendered once the texture is cleared and published, even if no context was
    // available to draw the nodes.
    return true;
}

bool CameraComponent::renderDepthNormalsTexture(CullingResults& results, RenderNodeData* nodes,
                                                ShaderPassContext* context, uint32_t flags) {
    // The shader is resolved before the pass begins. If it is missing, the function returns
    // without touching the bound target or the texture the camera already holds.
    DefaultShaderTable* table = getDefaultShaderTable();
    if (table == nullptr) return false;
    const InstanceId shaderId = table->entryForKind(kDepthNormalsTexture)->shader.instanceId;
    ReflectedObject* object = shaderId != 0 ? resolveInstanceId(shaderId) : nullptr;
    if (object == nullptr || !object->isDerivedFrom(*ShaderAsset::staticDescriptor())) return false;
    const DepthPass pass{&depthNormalsTexture,
                         depthNormalsDepthMode(getApplicationSettings()),
                         kRenderFormatDefault,
                         kDepthNormalsTextureName,
                         {kDepthNormalsClearValue, kDepthNormalsClearValue, 1.0f, 1.0f},
                         kCameraEventBeforeDepthNormals,
                         kDepthNormalsProperties,
                         false};
    RenderTargetTexture* texture = beginDepthPass(*this, pass, context, flags);
    if (texture == nullptr) return false;
    ShaderPassContext* commandState = context != nullptr ? context : getShaderPassContext();
    if (commandState != nullptr) {
        // Draws the nodes with the depth+normals shader, matched by its tag name. No early queue
        // build is started here, unlike in renderDepthTexture.
        renderNodesWithReplacementShader(nodes != nullptr ? nodes : getRenderNodeData(results),
                                         static_cast<ShaderAsset*>(object), kDepthNormalsTagName, *commandState);
    }
    endDepthPass(*this, pass, texture, context, flags);
    return true;
}

// Picks 24-bit depth with stencil if field66 is set, and 16-bit depth otherwise or when there are
// no settings.
int32_t depthNormalsDepthMode(const ApplicationSettings* settings) {
    return settings != nullptr && settings->field66 != 0 ? kDepth24Stencil : kDepth16;
}

// ---- Stereo device state ----

void CameraComponent::setStereoDeviceState(ShaderPassContext* context, uint32_t flags) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // Side by side wins if both flags are given. With neither flag the function returns without
    // changing the device, so non-stereo callers can call it unconditionally.
    if ((flags & kCameraRenderStereoSideBySide) != 0) {
        device->setStereoRenderingMode(getGpuCaps()->stereoSinglePassMode);
        setKeywordBit(context, kStereoTargetKeywordBit, true);
    } else if ((flags & kCameraRenderInstancedStereo) != 0) {
        device->setStereoRenderingMode(kInstancedStereoMode);
        setKeywordBit(context, kCameraInstancedStereoKeywordBit, true);
    } else {
        return;
    }
    // Turns the mask into a half-open range of eyes. Mask 1 gives 0 to 1, mask 2 gives 1 to 2 and
    // mask 3 gives 0 to 2, while mask 0 gives an empty range from 1 to 1. With renderFirstEyeOnly
    // the range is 0 to 1 whatever the mask says.
    const int32_t firstEye = renderFirstEyeOnly || (stereoEyeMask & 1) != 0 ? 0 : 1;
    const int32_t endEye = !renderFirstEyeOnly && (stereoEyeMask & 2) != 0 ? 2 : 1;
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    const FloatRect target = getTargetSize();
    for (int32_t eye = firstEye; eye < endEye; ++eye) {
        const Matrix4x4 projection = getStereoProjectionMatrix(eye);
        const Matrix4x4 view = getStereoViewMatrix(eye);
        Matrix4x4 inverseProjection;
        Matrix4x4::invert(projection, inverseProjection);
        const Matrix4x4 cameraMatrix = cameraMatrixOf(view);
        Matrix4x4 cameraInverse;
        Matrix4x4::invertAffine(cameraMatrix, cameraInverse);
        // Each eye gets the plain view as well as the camera matrix with its third row negated,
        // plus the inverses, mirroring what the mono set-up provides.
        device->setStereoEyeMatrix(eye, kEyeMatrixDeviceProjection, &projection);
        device->setStereoEyeMatrix(eye, kEyeMatrixView, &view);
        device->setStereoEyeMatrix(eye, kEyeMatrixProjection, &projection);
        device->setStereoEyeMatrix(eye, kEyeMatrixInverseProjection, &inverseProjection);
        device->setStereoEyeMatrix(eye, kEyeMatrixCamera, &cameraMatrix);
        device->setStereoEyeMatrix(eye, kEyeMatrixInverseCamera, &cameraInverse);
        float rect[4];
        // The display gives the rectangle as fractions of the target. On a 2048 x 1024 target,
        // 0.5, 0, 0.5, 1 becomes x 1024 plus the offset, y 0, width 1024 and height 1024. The
        // offset is added to x alone, before the cast cuts off the fraction. If the display gives
        // no rectangle, the eye's viewport is left as it was.
        if (stereo != nullptr && stereo->eyeViewportRect(eye, rect)) {
            const int32_t viewport[4] = {
                static_cast<int32_t>(rect[0] * target.width + kEyeViewportOffset),
                static_cast<int32_t>(rect[1] * target.height), static_cast<int32_t>(rect[2] * target.width),
                static_cast<int32_t>(rect[3] * target.height)};
            device->setStereoEyeViewport(eye, viewport);
        }
    }
}

// Tests the flags in the same order as setStereoDeviceState, so the same flags clear exactly the
// keyword that was set. The per-eye matrices stay on the device.
void CameraComponent::endStereoDeviceState(ShaderPassContext* context, uint32_t flags) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    if ((flags & kCameraRenderStereoSideBySide) != 0) {
        device->setStereoRenderingMode(0);
        setKeywordBit(context, kStereoTargetKeywordBit, false);
    } else if ((flags & kCameraRenderInstancedStereo) != 0) {
        device->setStereoRenderingMode(0);
        setKeywordBit(context, kCameraInstancedStereoKeywordBit, false);
    }
}

// ---- Overlay and attached passes ----

void CameraComponent::renderOverlayGui(ShaderPassContext* context, uint32_t flags) {
    const CameraHooks& hooks = getCameraHooks();
    if (hooks.overlayGui == nullptr || context == nullptr) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Outside side-by-side rendering, or without a device, the GUI is drawn once over the camera's
    // pixel rectangle.
    if ((flags & kCameraRenderStereoSideBySide) == 0 || device == nullptr) {
        hooks.overlayGui(this, computePixelRect(), cullingMask, *context);
        return;
    }
    // Both eyes side by side: the GUI covers the whole stereo target, as the
    // device stored it (the camera's target while none is stored).
    const float* stored = device->guiStereoRect();
    FloatRect rect{stored[0], stored[1], stored[2], stored[3]};
    if (rect.width <= 0.0f || rect.height <= 0.0f) rect = getTargetSize();
    // Brackets the hook call so that the stereo GUI state applies to this draw and not to later
    // ones.
    device->setGuiInStereo(true);
    hooks.overlayGui(this, rect, cullingMask, *context);
    device->setGuiInStereo(false);
}

void CameraComponent::renderAttachedPasses(CullingResults& results, ShaderPassContext* context, uint32_t flags) {
    (void)results;
    const CameraHooks& hooks = getCameraHooks();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Shared by the mono and stereo branches so that glow comes before flare in both. Without a
    // context it draws nothing.
    auto passes = [&](const Matrix4x4& view) {
        if (context == nullptr) return;
        if (hooks.glowPass != nullptr) hooks.glowPass(this, view, *context);
        if (hooks.flarePass != nullptr) hooks.flarePass(this, view, *context);
    };
    if ((flags & kCameraRenderStereoSideBySide) != 0 && device != nullptr) {
        for (int32_t eye = 0; eye < 2; ++eye) {
            // The mask is 1 for eye 0 and 2 for eye 1, so the passes draw to one eye at a time
            // with that eye's view. Afterwards 3 makes both eyes active again.
            device->setStereoActiveEyes(1u << eye);
            passes(getStereoViewMatrix(eye));
        }
        device->setStereoActiveEyes(3);
    } else {
        passes(getWorldToCameraMatrix());
    }
    // Runs once per call, after both eyes are done, and also when there was no context to draw
    // with.
    if (CameraManager* manager = getCameraManager()) manager->runNotifications();
}

// ---- Clear and skybox ----

MaterialAsset* CameraComponent::findSkyMaterial() const {
    // A running sky component on the camera's own entity takes priority. If it is missing, stopped
    // or has no material, the scene's material from the hook is used, and null means there is no
    // sky at all.
    if (GameEntity* entity = getEntity()) {
        EntityComponent* component = entity->queryComponent(*SkyMaterialComponent::staticDescriptor());
        auto* sky = static_cast<SkyMaterialComponent*>(component);
        if (sky != nullptr && sky->isRunning()) {
            if (MaterialAsset* material = sky->getMaterial()) return material;
        }
    }
    const CameraHooks& hooks = getCameraHooks();
    return hooks.sceneSkyboxMaterial != nullptr ? hooks.sceneSkyboxMaterial() : nullptr;
}

void CameraComponent::clearViewport(bool colorOnly) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    const bool hasSky = findSkyMaterial() != nullptr;
    const CameraClearDecision decision =
        decideCameraClear(clearMode, hasSky, getGpuCaps()->prefersFullClear, colorOnly);
    // The sky case uses black with zero alpha; this matters just when a full clear is forced,
    // since otherwise the mask leaves colour out. The camera's own clear colour is first converted
    // to the active colour space.
    const ColorRGBAf color = decision.skyColor ? ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f} : colorToActiveSpace(clearColor);
    const float colour[4] = {color.r, color.g, color.b, color.a};
    // Leaves before any device state is touched, so there is nothing to restore.
    if (decision.mask == 0) return;

    const FloatRect rect = getTargetPixelRect();
    const float values[4] = {rect.x, rect.y, rect.width, rect.height};
    int32_t scissor[4];
    roundRectToPixels(values, scissor);
    const int32_t stereoMode = device->stereoMode();
    // The clear runs with stereo rendering off, and the mode read above is put back afterwards.
    if (stereoMode != 0) device->setStereoRenderingMode(0);
    // Limits the clear to the camera's rectangle, so that other cameras sharing the target keep
    // their pixels. The scissor is disabled at the end and not restored to an earlier rectangle.
    device->setScissorRect(scissor);
    const bool timed = device->statistics().timingActive();
    const int64_t start = timed ? getHighResolutionTicks() : 0;
    clearRenderTarget(decision.mask, colour, kClearDepthFar, 0, getShaderPassContext());
    // Adds to a running total that isn't reset here; a reader wanting the time of one frame has to
    // compare two readings.
    if (timed) gCameraClearTicks += getHighResolutionTicks() - start;
    if (stereoMode != 0) device->setStereoRenderingMode(stereoMode);
    device->disableScissor();
}

// Both events are skipped together with the draw when the camera doesn't clear to a sky or no
// material is found, so listeners see either the full pair or neither.
void CameraComponent::renderSkybox() {
    if (clearMode != kCameraClearSkybox) return;
    MaterialAsset* material = findSkyMaterial();
    if (material == nullptr) return;
    runCameraEvent(*this, kCameraEventBeforeSkybox, nullptr);
    drawSkybox(material, skyViewOf(*this));
    runCameraEvent(*this, kCameraEventAfterSkybox, nullptr);
}

// Draws the sky on request, whatever the camera's clear mode, and fires no camera events. The
// device's projection and view are overwritten and not restored, so a caller that draws further
// must set its own.
void drawSkyboxForCamera(bool clearDepth, CameraComponent* camera) {
    if (camera == nullptr) return;
    MaterialAsset* material = camera->findSkyMaterial();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (material == nullptr || device == nullptr) return;
    // Takes the projection without an oblique near plane, since a tilted clip plane would distort
    // the depth range the sky is drawn in.
    const Matrix4x4 projection = camera->getNonObliqueProjectionWithNear(camera->nearClip);
    device->setProjectionMatrix(&projection);
    device->setViewMatrix(&camera->getWorldToCameraMatrix());
    if (clearDepth) {
        // A placeholder for the colour argument: the mask below has depth and stencil alone, so
        // the picture is kept.
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        clearRenderTarget(kClearDepth | kClearStencil, none, kClearDepthFar, 0, getShaderPassContext());
    }
    drawSkybox(material, skyViewOf(*camera));
}

}  // namespace engine
