/*
 * Renders a camera outside the frame loop: once on demand, into the faces of a cube, or for the
 * eyes of a stereo display. The on-demand and cube renders record the device state in a
 * RenderStateBackup, make the camera current, cull into a CullingResults, render while a
 * DeviceFrameScope holds a frame, and put the state back before that frame closes. The stereo
 * render saves the camera's own matrices and viewport instead and brackets the work with calls to
 * the stereo display. The renders share the current camera, the active target and the device's
 * matrices, so the order of saving, changing and restoring matters.
 */
#include "render/camera/OutOfLoopRenders.h"

#include <cstring>

#include "app/frame/Frame.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureCopies.h"
#include "gfx/textures/targets/RenderStateBackup.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/PreRenderUpdates.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraTargetSetup.h"
#include "render/culling/CullingTypes.h"

namespace engine {

namespace {

// The angle at which adjacent cube faces meet.
constexpr float kCubeFaceFieldOfView = 90.0f;
// Cull flags of a face: even when inactive, with shadows.
constexpr uint32_t kCubeFaceCullFlags = kCameraCullEvenWhenInactive | kCameraCullShadows;
// Render flags of a face: even when not running, into the set target.
constexpr uint32_t kCubeFaceRenderFlags = kCameraRenderEvenWhenNotRunning | kCameraRenderSetTarget;
// Cube-map texture formats a face can be read into.
constexpr int32_t kCubeReadableFormats[] = {3, 4, 5};

// Looked up each time: the name registry may be made after a first render.
PropertyNameId depthTextureProperty() { return propertyIdOf(kCameraDepthTextureProperty); }
PropertyNameId depthNormalsTextureProperty() { return propertyIdOf(kCameraDepthNormalsTextureProperty); }

// The output is set to the empty entry first, so a null context, a property that is not in the
// table or a missing entry leaves a defined value that restore can write back.
void captureTextureEntry(const ShaderPassContext* context, PropertyNameId id, TextureEntry& out) {
    out = kEmptySavedTextureEntry;
    if (context == nullptr) return;
    const int32_t position = context->properties.findEntry(kPropertyTexture, id);
    if (position < 0) return;
    if (const TextureEntry* entry =
            context->properties.textureEntryAtOffset(static_cast<int32_t>(context->properties.valueOffsetAt(position))))
        out = *entry;
}

// Id 0 stands for no camera, which is what capture stores when none was current.
CameraComponent* resolveCamera(InstanceId id) {
    return id != 0 ? asCameraComponent(resolveInstanceId(id)) : nullptr;
}

// A null camera is passed on, so restoring a state that had no current camera clears the current
// one.
void makeCurrentCamera(CameraComponent* camera) {
    if (CameraManager* manager = getCameraManager()) manager->setCurrentCamera(camera);
}

// A camera without an entity is reported with an empty name; the instance id passed along still
// ties the message to it.
void reportCameraError(const CameraComponent& camera, const char* text) {
    const EntityComponent& component = camera;
    const char* name = component.getEntity() != nullptr ? component.getEntity()->getName() : "";
    const StdString message = formatString("Camera '%s': %s", name, text);
    reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError, camera.getInstanceId());
}

// Format -1 is what effectiveTextureFormat gives for a texture that is not a flat one; it is let
// through here instead of being refused.
bool isCubeReadableFormat(int32_t format) {
    if (format == -1) return true;
    for (int32_t accepted : kCubeReadableFormats)
        if (format == accepted) return true;
    return false;
}

// Adapts RenderStateBackup to the saver interface. The caller holds the backup as an opaque
// pointer between the two calls, so it lives on the heap here, while the renders in this file keep
// theirs on the stack.
class BackupSaver final : public RenderStateSaver {
public:
    void* capture(ShaderPassContext& context) override {
        auto* backup = new RenderStateBackup();
        backup->capture(&context);
        return backup;
    }
    // Takes ownership back: the backup is deleted after use, so a pointer from capture can be
    // restored once only, and one that is never restored leaks. Null is ignored.
    void restore(void* saved, ShaderPassContext& context) override {
        auto* backup = static_cast<RenderStateBackup*>(saved);
        if (backup == nullptr) return;
        backup->restore(&context);
        delete backup;
    }
};

BackupSaver gBackupSaver;

}  // namespace

RenderStateBackup::RenderStateBackup()
    : viewport{0, 0, 0, 0},
      scissor{0, 0, 0, 0},
      scissorEnabled(0),
      currentCamera(0),
      activeTarget(0),
      linearColorOutput(0),
      world(),
      view(),
      projection(),
      depthTexture(kEmptySavedTextureEntry),
      depthNormalsTexture(kEmptySavedTextureEntry) {}

// Target and camera are kept as instance ids, not pointers, because the render in between may run
// code that destroys them; restore then finds that the id no longer resolves instead of following
// a dangling pointer. Without a device the device fields keep the values they had.
void RenderStateBackup::capture(ShaderPassContext* context) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) {
        device->getViewport(viewport);
        device->getScissorRect(scissor);
        scissorEnabled = device->isScissorEnabled() ? 1 : 0;
        linearColorOutput = device->getLinearColorOutput() ? 1 : 0;
        world = *device->getWorldMatrix();
        view = *device->getViewMatrix();
        projection = *device->getProjectionMatrix();
    }
    TextureBase* target = getActiveRenderTargetTexture(0);
    activeTarget = target != nullptr ? target->getInstanceId() : 0;
    CameraManager* manager = getCameraManager();
    CameraComponent* camera = manager != nullptr ? manager->getCurrentCamera() : nullptr;
    currentCamera = camera != nullptr ? camera->getInstanceId() : 0;
    captureTextureEntry(context, depthTextureProperty(), depthTexture);
    captureTextureEntry(context, depthNormalsTextureProperty(), depthNormalsTexture);
}

// The former camera is set up first because that call may change the target and matrices itself;
// the saved target, viewport, scissor and matrices are written afterwards so that they have the
// last word.
void RenderStateBackup::restore(ShaderPassContext* context) {
    CameraComponent* camera = resolveCamera(currentCamera);
    makeCurrentCamera(camera);
    if (camera != nullptr) camera->setupRenderTarget(context, camera->getMatrices(), 0);

    // An id of 0, an object that is gone and an object that is not a render target texture all end
    // as a null texture, which binds the back buffer.
    ReflectedObject* target = activeTarget != 0 ? resolveInstanceId(activeTarget) : nullptr;
    RenderTargetTexture* texture = target != nullptr && target->isDerivedFrom(*RenderTargetTexture::staticDescriptor())
                                       ? static_cast<RenderTargetTexture*>(target)
                                       : nullptr;
    setActiveRenderTarget(texture, 0, -1, 0, 0);

    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        device->setLinearColorOutput(linearColorOutput != 0);
        device->setViewport(viewport);
        if (scissorEnabled) {
            device->setScissorRect(scissor);
        } else {
            device->disableScissor();
        }
        device->setProjectionMatrix(&projection);
        device->setViewMatrix(&view);
        device->setWorldMatrix(&world);
        device->flush();
    }
    // The property ids come from the name registry, so nothing is written while the name is
    // unknown. A property that had no entry at capture gets the empty entry, which replaces
    // whatever the render left there.
    if (context != nullptr && depthTextureProperty() != kNoPropertyId) {
        context->properties.setTextureRaw(depthTextureProperty(), depthTexture);
        context->properties.setTextureRaw(depthNormalsTextureProperty(), depthNormalsTexture);
    }
}

// With no device, or inside a frame that is already open, the defaults stand: ready is 1 and begun
// is 0, so the caller carries on and close ends nothing. A frame begun here counts as begun even
// when the device refuses it, so it is still ended.
DeviceFrameScope::DeviceFrameScope() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || device->insideFrame()) return;
    device->beginFrame();
    ready = device->isValidState() ? 1 : 0;
    begun = 1;
}

// The flag is cleared before the frame ends, so an explicit close followed by the destructor ends
// the frame once.
void DeviceFrameScope::close() {
    if (!begun) return;
    begun = 0;
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->endFrame();
}

int32_t effectiveTextureFormat(const TextureBase* texture) {
    const FlatTexture* flat = asFlatTexture(const_cast<TextureBase*>(texture));
    return flat != nullptr ? flat->getFormat() : -1;
}

void installRenderStateBackupSaver() { installRenderStateSaver(&gBackupSaver); }

// Removes the saver only while it is still this one; a saver installed later by other code stays
// in place.
void removeRenderStateBackupSaver() {
    if (getRenderStateSaver() == &gBackupSaver) installRenderStateSaver(nullptr);
}

// Culls and renders the camera now. The renderers are prepared first, then the hooks and the
// callback run, all before the state is captured, so state they change belongs to what is
// restored. A camera of the immediate-only kind skips the hooks and the callback. The render gets
// a null matrices pointer, unlike the stereo path, which passes each eye's matrices.
void CameraComponent::renderImmediately(uint32_t flags, ShaderAsset* replacement, const char* tag) {
    flags |= kCameraRenderEvenWhenNotRunning;
    prepareRenderersForFrame();
    if (cameraKind != kCameraKindImmediateOnly) {
        const OptionalModuleHooks& hooks = getOptionalModuleHooks();
        if (hooks.preRenderHookA != nullptr) hooks.preRenderHookA();
        if (hooks.preRenderHookB != nullptr) hooks.preRenderHookB();
        getCallbackHub().cameraImmediateRender().invokeWithArgument(reinterpret_cast<uintptr_t>(this));
    }
    ShaderPassContext* context = getShaderPassContext();
    // With kCameraRenderNoStateBackup nothing is captured or restored, so this camera stays the
    // current one after the call and the caller deals with the device state.
    const bool keepState = (flags & kCameraRenderNoStateBackup) == 0;
    RenderStateBackup backup;
    if (keepState) backup.capture(context);
    makeCurrentCamera(this);
    if (autoAspect) resetAspect();

    CullingResults results;
    results.init();
    // The cull runs before the device frame is opened, so it happens even when the device then
    // refuses the frame; only the drawing is skipped.
    cullWithReplacement(replacement, tag, results);
    {
        // The block ends the frame before the results are released, and keeps the restore inside
        // the frame, since restoring issues device calls of its own.
        DeviceFrameScope frame;
        if (frame.ready) {
            // A replacement shader turns the camera's callbacks off for this render. The flag is
            // added after the cull, which takes the shader and tag but not the flags.
            if (replacement != nullptr) flags |= kCameraRenderNoCallbacks;
            updateVelocity();
            render(results, context, nullptr, flags);
            clearQueuedDraws(0);
        }
        // A refused frame still gets the state it changed (the current camera) back.
        if (keepState) backup.restore(context);
    }
    results.release();
}

namespace {

// The device's cube layout, faces +X, -X, +Y, -Y, +Z, -Z: texel column s of a
// face runs along `s`, its rows (row 0 first in memory) along `t`, and the face
// looks along -back. s x t = back, so a view with right = s and up = t is a
// plain rotation.
struct CubeFaceAxes {
    Vector3 s, t, back;
};
const CubeFaceAxes kCubeFaceAxes[6] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},  // +X
    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},    // -X
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},    // +Y
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},    // -Y
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},   // +Z
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},   // -Z
};

// A face outside 0 to 5 falls back to face 0. For +X, s is (0, 0, -1) and t is (0, -1, 0), and s x
// t gives (-1, 0, 0), which is back: a rotation. With the origin at the top, up becomes (0, 1, 0)
// and s x up gives (1, 0, 0), the opposite of back, so the basis is mirrored and the triangle
// winding flips.
Matrix4x4 cubeFaceViewRotation(int32_t face, bool textureOriginTop) {
    const CubeFaceAxes& axes = kCubeFaceAxes[face < 0 || face > 5 ? 0 : face];
    // Where the device keeps a target's top row first (and the temporary is
    // not drawn upside down), the camera's up must point at row 0: the view
    // is mirrored, which the face render answers by inverting the culling.
    const Vector3 up = textureOriginTop ? -axes.t : axes.t;
    Matrix4x4 basis;
    basis.setAxes(axes.s, up, axes.back);
    return basis;
}

}  // namespace

// Draws each asked face into one 2D temporary target and then copies it into the cube, by pixel
// read-back for a cube map or by a blit for a cube render texture. Returns false when the
// destination, the capabilities, the frame or the temporary target is unsuitable. True means that
// the loop ran, even when the mask selected no face.
bool CameraComponent::renderToCubemap(TextureBase* texture, int32_t faceMask, CustomCullCallback callback,
                                      void* callbackData) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    CubemapTexture* cube = nullptr;
    RenderTargetTexture* cubeTarget = nullptr;
    int32_t renderFormat = 0;
    int32_t samples = 1;
    if (texture != nullptr && texture->isDerivedFrom(*CubemapTexture::staticDescriptor())) {
        cube = static_cast<CubemapTexture*>(texture);
        if (!cube->isReadable()) {
            const StdString text =
                formatString("Cube map '%s' must be readable to be rendered into", cube->getName());
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, cube->getInstanceId());
            return false;
        }
        const int32_t format = effectiveTextureFormat(cube);
        if (!isCubeReadableFormat(format)) {
            reportCameraError(*this, formatString("a cube map to render into must have an uncompressed 24- or "
                                                  "32-bit format; '%s' has format %d",
                                                  cube->getName(), format)
                                         .c_str());
            return false;
        }
        renderFormat = device != nullptr ? device->getDefaultRenderTargetFormat() : 0;
    } else if (RenderTargetTexture* target = asRenderTargetTexture(texture)) {
        if (target->dimension() != kRenderDimensionCube) {
            reportCameraError(*this, formatString("render texture '%s' to render a cube into is not a cube",
                                                  target->getName())
                                         .c_str());
            return false;
        }
        cubeTarget = target;
        renderFormat = target->colorFormat();
        samples = target->antiAliasing();
    } else {
        reportCameraError(*this, "a cube can be rendered only into a cube map or a cube render texture");
        return false;
    }
    const GpuCaps* caps = getGpuCaps();
    if (caps == nullptr || !caps->supportsCubeRenderTextures) return false;

    // Lives to the end of the method, so every return below closes the frame if it was opened
    // here, and the state is restored while the frame is still open.
    DeviceFrameScope frame;
    if (!frame.ready) return false;
    prepareRenderersForFrame();
    // The width alone gives the face size, as cube faces are square: a cube 256 wide gets a
    // temporary of 256 x 256.
    const int32_t faceSize = texture->getWidth();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    RenderTargetTexture* temporary =
        pool != nullptr ? pool->getTemporary(faceSize, faceSize, kDepth16, renderFormat, 0, 0,
                                             pool->defaultStereoUsage(), samples)
                        : nullptr;
    if (temporary == nullptr) {
        reportCameraError(*this, formatString("no temporary target of %d x %d for the cube faces", faceSize, faceSize)
                                     .c_str());
        return false;
    }

    ShaderPassContext* context = getShaderPassContext();
    RenderStateBackup backup;
    backup.capture(context);
    makeCurrentCamera(this);

    // The render reads these settings from the camera itself, so they are overridden in place and
    // put back after the loop. The failure returns all lie above this point, so none of them
    // leaves the camera changed.
    const ObjectReference savedTarget = targetTexture;
    const int32_t savedPath = renderPathSetting;
    const float savedFieldOfView = fieldOfView;
    const float savedAspect = aspect;
    const uint8_t savedAutoAspect = autoAspect;
    const uint8_t savedFieldOfViewIsDefault = fieldOfViewIsDefault;
    targetTexture.instanceId = temporary->getInstanceId();
    fieldOfView = kCubeFaceFieldOfView;
    aspect = 1.0f;
    autoAspect = 0;
    fieldOfViewIsDefault = 0;
    markProjectionDirty();
    // A rendering path above 1 is replaced by 1 for the faces; lower ones are kept.
    if (getActualRenderingPath() > 1) renderPathSetting = 1;

    // Moves the camera's position to the origin: a camera at (2, 3, 4) gives (-2, -3, -4). The
    // camera's rotation is left out on purpose, since the faces follow the world axes.
    Matrix4x4 translation = Matrix4x4::identity();
    const Vector3 position = getPosition();
    translation.m[12] = -position.x;
    translation.m[13] = -position.y;
    translation.m[14] = -position.z;
    const bool originTop = caps->textureOriginTop;
    if (device != nullptr) {
        device->setRenderingCubeFaces(true);
        if (originTop) device->setInvertCulling(true);
    }

    for (int32_t face = 0; face < kCubeFaceCount; ++face) {
        // Bit n selects face n: mask 63 draws all six, mask 4 only face 2, which is +Y.
        if ((faceMask & (1 << face)) == 0) continue;
        setActiveRenderTarget(temporary, 0, -1, 0, 0);
        // The view is written by hand: the translation applies first, then the face's rotation.
        // Clearing autoWorldToCamera keeps it from being rebuilt from the transform, and the dirty
        // flag makes the combined matrix follow the new view.
        multiplyMatrix4x4(cubeFaceViewRotation(face, originTop), translation, cameraViewMatrix);
        autoWorldToCamera = 0;
        worldToClipDirty = 1;

        // Each face looks a different way, so it needs a cull and results of its own. The caller's
        // callback and data are handed to each of these culls.
        CullingResults results;
        results.init();
        results.parameters.customCullCallback = callback;
        results.parameters.userData = callbackData;
        CameraCullRequest request;
        request.camera = this;
        request.flags = kCubeFaceCullFlags | (occlusionCullingOn ? kCameraCullOcclusion : 0u);
        cull(request, results);
        updateVelocity();
        render(results, context, nullptr, kCubeFaceRenderFlags);
        clearQueuedDraws(0);

        // One row rule for both destinations: on a device whose origin is at
        // the bottom the temporary was drawn upside down (row 0 holds the
        // camera's top), so its rows go into the face in reverse.
        if (cube != nullptr) {
            // Bound again because the render may have left another target active, and the read
            // takes its pixels from the active one.
            setActiveRenderTarget(temporary, 0, -1, 0, 0);
            cube->readPixelsFromRenderTarget(face, 0, 0, faceSize, faceSize, 0, 0, !originTop, false);
        } else {
            setActiveRenderTarget(cubeTarget, 0, face, 0, 0);
            if (device != nullptr) device->noteUnclearedTarget();
            if (context != nullptr) {
                // A source with a negative texel height is blitted rows
                // reversed; the sign changes only where the origin is at the bottom.
                const bool positive = temporary->getTexelHeight() >= 0.0f;
                TextureBase::setTexelSizeSign(temporary, false);
                blitWithMaterial(*context, temporary, cubeTarget, getBlitMaterial(), -1, 0, face, Vector2(1.0f, 1.0f),
                                 Vector2(0.0f, 0.0f));
                TextureBase::setTexelSizeSign(temporary, positive);
            }
        }
        results.release();
    }

    // The camera's settings go back before the backup is restored, because the restore sets up the
    // former current camera, which may be this very one, and would otherwise use the cube settings
    // and the temporary target.
    renderPathSetting = savedPath;
    fieldOfViewIsDefault = savedFieldOfViewIsDefault;
    autoAspect = savedAutoAspect;
    fieldOfView = savedFieldOfView;
    aspect = savedAspect;
    targetTexture = savedTarget;
    markAllDirty();
    autoWorldToCamera = 1;

    backup.restore(context);
    if (device != nullptr) {
        if (originTop) device->setInvertCulling(false);
        device->setRenderingCubeFaces(false);
    }
    // Released only after the restore has bound the former target, so the temporary is no longer
    // active when the pool can hand it out again. The pool is not null here, as the temporary came
    // from it.
    pool->release(temporary);
    // The read-backs changed the cube map's pixel data face by face; it is applied once here,
    // after the last face.
    if (cube != nullptr) {
        cube->setColorSpaceFlag(1);
        cube->apply(true, false);
    }
    return true;
}

// Renders the camera for one or both eyes of the stereo display, and does nothing without a
// display. The camera's matrices are overwritten for each cull and each eye, so the mono ones are
// stored up front, both for other code to read during the render and for restoring at the end.
void CameraComponent::renderStereo(uint32_t flags, uint32_t cullFlags, CameraEyeRenderFunction eyeRender,
                                   void* userData) {
    StereoDisplayInterface* display = getStereoDisplayInterface();
    if (display == nullptr) return;
    const FloatRect savedViewport = viewportRect;
    stereoMonoMatrices = getMatrices();
    stereoMonoSaved = 1;
    const CameraMatrixSnapshot savedMatrices = saveMatrices();
    isRenderingStereo = 1;

    const bool firstOnly = renderFirstEyeOnly != 0;
    // The eyes run from first up to, but not including, end. Mask 3 gives 0 to 2, mask 1 gives 0
    // to 1, mask 2 gives 1 to 2, and mask 0 gives 1 to 1, so no eye is drawn. Rendering the first
    // eye only gives 0 to 1 whatever the mask says.
    const int32_t first = firstOnly || (stereoEyeMask & 1) != 0 ? 0 : 1;
    const int32_t end = firstOnly || (stereoEyeMask & 2) == 0 ? 1 : 2;
    // One cull serves both eyes only when neither the views nor the projections were set by hand
    // and both eyes are asked for. First-eye-only rendering also takes this path, so its results
    // are in slot 0.
    const bool shared = (isStereoActive() && autoStereoView && autoStereoProjection && stereoEyeMask == 3) || firstOnly;
    display->beginCameraStereo(this, shared);

    CullingResults results[2];
    results[0].init();
    results[1].init();
    const uint32_t occlusion = occlusionCullingOn ? kCameraCullOcclusion : 0u;
    const auto useEyeMatrices = [this](int32_t eye) {
        setWorldToCameraMatrix(getStereoViewMatrix(eye));
        setProjectionMatrix(getStereoProjectionMatrix(eye));
    };
    if (shared) {
        Matrix4x4 view;
        Matrix4x4 projection;
        float value = 0.0f;
        display->sharedCullMatrices(this, view.m, projection.m, &value);
        setWorldToCameraMatrix(view);
        setProjectionMatrix(projection);
        CameraCullRequest request;
        request.camera = this;
        request.flags = cullFlags | kCameraCullShadows | kCameraCullStereoShared | occlusion;
        cull(request, results[0]);
    } else {
        // Without sharing, each eye is culled with its own matrices into the slot of its own
        // index, which the eye loop below relies on.
        isRenderingStereo = 0;
        for (int32_t eye = first; eye < end; ++eye) {
            useEyeMatrices(eye);
            CameraCullRequest request;
            request.camera = this;
            request.flags = cullFlags | kCameraCullShadows | occlusion;
            cull(request, results[eye]);
        }
    }
    updateVelocity();

    ShaderPassContext* context = getShaderPassContext();
    const int32_t mode = getStereoRenderMode();
    // Both eyes are drawn by a single render call when they share a cull and the mode is not 0:
    // mode 2 draws instanced, others side by side. The camera carries eye 0's matrices here, and
    // eyeRender is not called.
    if (first == 0 && end == 2 && shared && mode != 0) {
        display->beginEye(this, 0, mode);
        setWorldToCameraMatrix(getStereoViewMatrix(0));
        setProjectionMatrix(getStereoProjectionMatrix(0));
        const CameraMatrices matrices = getMatrices();
        render(results[0], context, &matrices,
               flags | (mode == 2 ? kCameraRenderInstancedStereo : kCameraRenderStereoSideBySide));
        display->endEye(this, 0);
    } else {
        for (int32_t eye = first; eye < end; ++eye) {
            display->beginEye(this, eye, 0);
            useEyeMatrices(eye);
            const CameraMatrices matrices = getMatrices();
            if (eyeRender != nullptr)
                eyeRender(this, results[shared ? 0 : eye], context, &matrices, flags, userData);
            display->endEye(this, eye);
            // The viewport is put back after each eye, so the second eye does not start from a
            // rectangle changed for the first.
            viewportRect = savedViewport;
            if (autoAspect) resetAspect();
        }
    }
    clearQueuedDraws(0);

    // The back buffer is bound before the display ends the camera's stereo render, and only then
    // is the camera's own target activated again.
    SurfaceHandle color = nullptr;
    SurfaceHandle depthSurface = nullptr;
    backBufferSurfaces(&color, &depthSurface);
    setTargetBuffers(nullptr, 1, &color, depthSurface, nullptr);
    display->endCameraStereo(this);
    currentTarget = getTargetTexture();
    activateTarget();
    IntermediateTargetCache::releaseAll(intermediateTargetCache);

    viewportRect = savedViewport;
    if (autoAspect) resetAspect();
    // Comes after resetAspect so that the saved matrices win over anything the aspect change did
    // to the projection.
    restoreMatrices(savedMatrices);
    isRenderingStereo = 0;
    stereoMonoSaved = 0;
    results[0].release();
    results[1].release();
}

}  // namespace engine
