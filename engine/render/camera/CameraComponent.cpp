/*
 * Holds a camera's view, projection, clear and target state and derives from it the matrices that
 * rendering and culling read. Setters such as setNearClipPlane store a value and raise dirty
 * flags; getters such as getProjectionMatrix rebuild when the flag is up, unless a matrix set by
 * hand has switched the automatic one off. World-to-clip is then built from the projection and
 * view getters, so it follows either source. New targets pass through setTargetBuffers, which
 * relists a running camera with the camera manager. Queued draw requests belong to the camera
 * until clearQueuedDraws destroys them.
 */
#include "render/camera/CameraComponent.h"

#include <cmath>
#include <cstring>
#include <new>

#include "app/display/DisplayManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "math/ColorSpace.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "render/CameraManager.h"
#include "render/camera/CameraConstants.h"
#include "render/paths/RenderPathData.h"

namespace engine {

namespace {

// scale(1, 1, -1) x m: the third row negated.
void negateThirdRow(Matrix4x4& m) {
    // Matrices are stored column by column, so the third row lies at indices 2, 6, 10 and 14.
    m.m[2] = -m.m[2];
    m.m[6] = -m.m[6];
    m.m[10] = -m.m[10];
    m.m[14] = -m.m[14];
}

// A plain perspective or orthographic projection has zeros in the third row's x and y columns. A
// tilted near plane puts values there, because clip depth then depends on x and y as well.
bool hasObliqueTerms(const Matrix4x4& m) { return m.m[2] != 0.0f || m.m[6] != 0.0f; }

// Compares the handles themselves, not what the surfaces hold. A count of 0 compares equal.
bool sameSurfaces(const SurfaceHandle* a, const SurfaceHandle* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

// The matrices start as identities, so a getter that returns one by reference never hands out
// unset values. The user-facing defaults (clip planes, field of view, whole-target viewport) come
// later, from resetToDefaults.
CameraComponent::CameraComponent(MemoryLabel label, int32_t mode)
    : ToggleableComponent(label, mode), replacementTag(kMemString), postRenderCallbacks_(label) {
    cameraViewMatrix.setIdentity();
    projectionMatrix.setIdentity();
    worldToClipMatrix.setIdentity();
    nonObliqueProjection.setIdentity();
    for (int32_t eye = 0; eye < 2; ++eye) {
        stereoViewMatrices[eye].setIdentity();
        stereoProjectionMatrices[eye].setIdentity();
        stereoWorldToClipMatrices[eye].setIdentity();
    }
    cullMatrix.setIdentity();
    previousWorldToClipMatrix.setIdentity();
    nonJitteredProjection.setIdentity();
    viewportRect = FloatRect{};
    // Raw memory plus placement new, so the destructor has to undo both by hand. If the allocation
    // fails the pointer stays as it was, which is why getBuiltinTarget, addEffect and removeEffect
    // test it first.
    void* block = memAllocateSimple(sizeof(RenderPathData), label, 16, ENGINE_MEM_SITE);
    if (block != nullptr) renderPathData = new (block) RenderPathData();
    intermediateTargetCache = IntermediateTargetCache::create();
}

CameraComponent::~CameraComponent() {
    // Requests still queued are owned by the camera and destroyed here, before the render path
    // data and the target cache go.
    clearQueuedDraws(0);
    if (renderPathData != nullptr) {
        // The block came from memAllocateSimple, so the destructor is run explicitly and the
        // memory freed under the same label.
        renderPathData->~RenderPathData();
        memFree(renderPathData, getMemoryLabel());
        renderPathData = nullptr;
    }
    IntermediateTargetCache::destroy(intermediateTargetCache);
    intermediateTargetCache = nullptr;
}

ReflectedObject* CameraComponent::create(MemoryLabel label, int32_t mode) {
    return createObjectFactory<CameraComponent>(label, mode);
}

// Checked downcast: null for a null object and for one whose type does not derive from
// CameraComponent.
CameraComponent* asCameraComponent(ReflectedObject* object) {
    if (object == nullptr || !object->isDerivedFrom(*CameraComponent::staticDescriptor())) return nullptr;
    return static_cast<CameraComponent*>(object);
}

void CameraComponent::reportCameraProblem(const char* what, int32_t severity) const {
    GameEntity* entity = getEntity();
    // The string is held in a local so that the pointer given to reportError stays valid during
    // the call. A camera without an entity is reported with an empty name.
    const StdString text =
        formatString("Camera '%s': %s", entity != nullptr ? entity->getName() : "", what);
    reportError(text.c_str(), 0, __FILE__, __LINE__, static_cast<uint32_t>(severity), getInstanceId());
}

// ---- Lifecycle ----

void CameraComponent::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    viewportRect = FloatRect{0.0f, 0.0f, 1.0f, 1.0f};
    clearColor = kCameraDefaultClearColor;
    depth = 0.0f;
    nearClip = kCameraDefaultNearClip;
    farClip = kCameraDefaultFarClip;
    orthoHalfHeight = kCameraDefaultOrthoHalfHeight;
    fieldOfView = kCameraDefaultFieldOfView;
    eyeSeparation = kCameraDefaultEyeSeparation;
    eyeConvergence = kCameraDefaultEyeConvergence;
    // -1 is the lowest value finishLoad lets through; its range there is -1 to 3.
    renderPathSetting = -1;
    aspect = 1.0f;
    orthographic = 0;
    highRangeAllowed = 0;
    opaqueSortRule = 0;
    transparentSortRule = 0;
    clearMode = kCameraClearSkybox;
    // The fields above are written directly, past their setters, so the flags are raised once here
    // for all of them.
    markAllDirty();
    displayIndex = 0;
    stereoEyeMask = 3;
}

void CameraComponent::finishSetup(int32_t mode) {
    ToggleableComponent::finishSetup(mode);
    CameraManager* manager = getCameraManager();
    if ((mode & 2) == 0 && isRunning() && manager != nullptr) {
        // Removed before it is added, so a camera that was already listed does not go in a second
        // time and is listed with its current values.
        manager->removeCamera(this);
        manager->addCamera(this);
    }
    // Bit 4 offers the entity's running script components to the effect lists
    // again; there are no script components yet.
    markAllDirty();
    refreshAspectIfAuto();
}

void CameraComponent::startRunning() {
    // Without the render loop (before start-up, after shut-down) a camera runs unlisted.
    if (CameraManager* manager = getCameraManager()) manager->addCamera(this);
    refreshAspectIfAuto();
    // The last position starts at the present one and the velocity at zero, so the distance moved
    // while the camera was not running does not count as motion.
    lastPosition = getPosition();
    velocity = Vector3::zero();
    // Makes the previous frame's matrix equal to the current one. Without it the first frame would
    // compare against a matrix from before the camera last stopped, or against the identity.
    storePreviousWorldToClip();
}

// Counterpart of startRunning. Draws still queued are destroyed rather than kept for the next
// start, so anything that restarts the camera, such as setDepth, drops them too.
void CameraComponent::stopRunning() {
    clearQueuedDraws(0);
    if (CameraManager* manager = getCameraManager()) manager->removeCamera(this);
}

void CameraComponent::aboutToBeDestroyed() {
    ToggleableComponent::aboutToBeDestroyed();
    CameraManager* manager = getCameraManager();
    // The manager holds a plain pointer to the current camera, which would dangle once this object
    // is gone.
    if (manager != nullptr && manager->getCurrentCamera() == this) manager->setCurrentCamera(nullptr);
    eventCommandLists.releaseAll();
    if (RenderTargetTexture* texture = getTargetTexture()) texture->destroySurfaces();
    IntermediateTargetCache::releaseAll(intermediateTargetCache);
    // Cleared after the cache has released its targets, so that nothing reads these pointers
    // afterwards.
    currentTarget = nullptr;
    depthTexture = nullptr;
    depthNormalsTexture = nullptr;
}

void CameraComponent::finishLoad() {
    ensureListedByEntity();
    // Loaded data may hold any integer; it is brought into -1 to 3. For example 7 becomes 3 and -5
    // becomes -1.
    if (renderPathSetting < -1) renderPathSetting = -1;
    if (renderPathSetting > 3) renderPathSetting = 3;
    // Written as a negated comparison so that a NaN is replaced as well: NaN >= x is false. An
    // orthographic camera is left alone, since its near plane may be zero or negative.
    if (!orthographic && !(nearClip >= kCameraMinimumNearClip)) nearClip = kCameraMinimumNearClip;
    // Runs after the near plane is corrected because it builds on it. With near 10 and far 5, far
    // becomes 10 plus the minimum gap, so the depth range never reaches the projection as zero or
    // inverted.
    if (!(farClip >= nearClip + kCameraMinimumNearFarGap)) farClip = nearClip + kCameraMinimumNearFarGap;
}

void CameraComponent::copyFrom(const CameraComponent& other) {
    TransformComponent* mine = getEntity() != nullptr ? getEntity()->getTransform() : nullptr;
    TransformComponent* theirs = other.getEntity() != nullptr ? other.getEntity()->getTransform() : nullptr;
    // The pose is copied when both transforms are part of a hierarchy; otherwise this camera stays
    // where it is and the remaining settings are still copied.
    if (mine != nullptr && theirs != nullptr && mine->hierarchy() != nullptr && theirs->hierarchy() != nullptr) {
        mine->setLocalScale(theirs->getLocalScale());
        mine->setWorldPosition(theirs->getWorldPosition());
        Quaternion rotation = theirs->getWorldRotation();
        // World rotations are products of the parents' rotations and can drift from unit length,
        // so the quaternion is normalised before it is set. One of length zero is passed on
        // unchanged, which avoids dividing by zero.
        const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                       rotation.w * rotation.w);
        if (length > 0.0f) rotation = Quaternion{rotation.x / length, rotation.y / length, rotation.z / length,
                                                 rotation.w / length};
        mine->setWorldRotation(rotation);
    }
    if (getEntity() != nullptr && other.getEntity() != nullptr) getEntity()->setLayer(other.getEntity()->getLayer());

    // Matrices are assigned directly instead of through their setters, which would switch the
    // automatic matrices off in the copy.
    cameraViewMatrix = other.cameraViewMatrix;
    projectionMatrix = other.projectionMatrix;
    worldToClipMatrix = other.worldToClipMatrix;
    nonObliqueProjection = other.nonObliqueProjection;
    fieldOfView = other.fieldOfView;
    for (int32_t eye = 0; eye < 2; ++eye) {
        stereoViewMatrices[eye] = other.stereoViewMatrices[eye];
        stereoProjectionMatrices[eye] = other.stereoProjectionMatrices[eye];
        stereoWorldToClipMatrices[eye] = other.stereoWorldToClipMatrices[eye];
    }
    cullMatrix = other.cullMatrix;
    targetTexture = other.targetTexture;
    for (int32_t i = 0; i < kCameraMaxTargetBuffers; ++i) {
        targetColorBuffers[i] = other.targetColorBuffers[i];
        targetBufferTextures[i] = other.targetBufferTextures[i];
    }
    targetColorBufferCount = other.targetColorBufferCount;
    targetDepthBuffer = other.targetDepthBuffer;
    displayIndex = other.displayIndex;
    stereoEyeMask = other.stereoEyeMask;
    replacementShader = other.replacementShader;
    replacementTag.assign(other.replacementTag);
    clearMode = other.clearMode;
    clearColor = other.clearColor;
    viewportRect = other.viewportRect;
    cullingMask = other.cullingMask;
    rayQueryLayerMask = other.rayQueryLayerMask;
    depth = other.depth;
    velocity = other.velocity;
    lastPosition = other.lastPosition;
    orthoHalfHeight = other.orthoHalfHeight;
    nearClip = other.nearClip;
    farClip = other.farClip;
    renderPathSetting = other.renderPathSetting;
    for (int32_t i = 0; i < kCameraLayerCount; ++i) layerFarDistances[i] = other.layerFarDistances[i];
    aspect = other.aspect;
    opaqueSortRule = other.opaqueSortRule;
    transparentSortRule = other.transparentSortRule;
    depthTextureRequest = other.depthTextureRequest;
    // The dirty and automatic flags must travel with the matrices above: a clean flag stays true
    // because the matrix it speaks for was copied too, and a dirty one makes this camera rebuild
    // on the next read.
    worldToCameraDirty = other.worldToCameraDirty;
    projectionDirty = other.projectionDirty;
    worldToClipDirty = other.worldToClipDirty;
    nonObliqueProjectionDirty = other.nonObliqueProjectionDirty;
    autoWorldToCamera = other.autoWorldToCamera;
    autoProjection = other.autoProjection;
    autoNonObliqueProjection = other.autoNonObliqueProjection;
    autoStereoView = other.autoStereoView;
    autoStereoProjection = other.autoStereoProjection;
    autoCullingMatrix = other.autoCullingMatrix;
    autoAspect = other.autoAspect;
    fieldOfViewIsDefault = other.fieldOfViewIsDefault;
    orthographic = other.orthographic;
    occlusionCullingOn = other.occlusionCullingOn;
    layerFarDistancesRadial = other.layerFarDistancesRadial;
    highRangeAllowed = other.highRangeAllowed;
    highRangeActive = other.highRangeActive;
    stencilClearAfterLights = other.stencilClearAfterLights;
    eyeSeparation = other.eyeSeparation;
    eyeConvergence = other.eyeConvergence;
    cameraKind = other.cameraKind;
    renderFirstEyeOnly = other.renderFirstEyeOnly;
    // Raised rather than copied: the count belongs to this camera, and a value remembered from
    // before the copy must no longer match.
    ++changeCount_;
}

// ---- Matrices ----

void CameraComponent::markProjectionDirty() {
    projectionDirty = 1;
    worldToClipDirty = 1;
    nonObliqueProjectionDirty = 1;
    ++changeCount_;
}

void CameraComponent::markAllDirty() {
    worldToCameraDirty = 1;
    markProjectionDirty();
}

// A move leaves the projection valid, so just the view and the product are marked. With a view set
// by hand the flag has no effect on it, because getWorldToCameraMatrix tests autoWorldToCamera
// first.
void CameraComponent::onTransformChanged() {
    worldToCameraDirty = 1;
    worldToClipDirty = 1;
    ++changeCount_;
}

const Matrix4x4& CameraComponent::getWorldToCameraMatrix() {
    // For a view set by hand the dirty flag is ignored and left as it is; the stored matrix is the
    // answer.
    if (autoWorldToCamera && worldToCameraDirty) {
        TransformComponent* transform = getEntity() != nullptr ? getEntity()->getTransform() : nullptr;
        if (transform != nullptr && transform->hierarchy() != nullptr) {
            cameraViewMatrix = transform->computeWorldToLocalRigid();
        } else {
            cameraViewMatrix.setIdentity();
        }
        // Turns the transform's +z forward into a view space that looks along -z: a point 5 units
        // ahead gets z = -5. The identity used without a transform is flipped as well, so both
        // cases share one convention.
        negateThirdRow(cameraViewMatrix);
        worldToCameraDirty = 0;
    }
    return cameraViewMatrix;
}

// Kept until the view changes (a view that cannot be inverted gives the identity).
Matrix4x4 CameraComponent::getCameraToWorldMatrix() { return cameraToWorldCached(); }

// Stored as given, without the third-row flip of the automatic path, so the caller's matrix must
// already look along -z. It stays in force until resetWorldToCameraMatrix.
void CameraComponent::setWorldToCameraMatrix(const Matrix4x4& m) {
    cameraViewMatrix = m;
    autoWorldToCamera = 0;
    worldToClipDirty = 1;
    ++changeCount_;
}

void CameraComponent::resetWorldToCameraMatrix() {
    autoWorldToCamera = 1;
    // Without this flag the getter would go on returning the matrix set by hand, since the
    // transform itself has not changed.
    worldToCameraDirty = 1;
    worldToClipDirty = 1;
    ++changeCount_;
}

// An orthographic view takes the stored aspect, a perspective one the answer of getAspect.
void CameraComponent::computeAutoProjection(Matrix4x4& out) {
    if (orthographic) {
        // The field of view just fills its parameter here; buildProjection does not read it for an
        // orthographic camera.
        buildProjection(nearClip, farClip, fieldOfView, aspect, out);
    } else {
        buildProjection(nearClip, farClip, getFieldOfView(), getAspect(), out);
    }
}

const Matrix4x4& CameraComponent::getProjectionMatrix() {
    // The plain and the non-oblique projection have separate flags, so rebuilding one does not
    // make the other look up to date.
    if (autoProjection && projectionDirty) {
        computeAutoProjection(projectionMatrix);
        projectionDirty = 0;
    }
    return projectionMatrix;
}

void CameraComponent::setProjectionMatrix(const Matrix4x4& m) {
    projectionMatrix = m;
    autoProjection = 0;
    worldToClipDirty = 1;
    // A matrix without oblique terms also serves as the non-oblique projection. With such terms
    // the non-oblique one is left as it was, so callers of getNonObliqueProjection still get a
    // matrix with an untilted near plane.
    if (!hasObliqueTerms(m)) {
        nonObliqueProjection = m;
        autoNonObliqueProjection = 0;
    }
    ++changeCount_;
}

// Undoes setProjectionMatrix in full: that call may have switched off both automatic projections,
// so both come back and are marked for rebuilding.
void CameraComponent::resetProjectionMatrix() {
    autoProjection = 1;
    autoNonObliqueProjection = 1;
    markProjectionDirty();
}

const Matrix4x4& CameraComponent::getWorldToClipMatrix() {
    // No automatic flag is tested here. The two getters decide between a computed matrix and one
    // set by hand, and each setter of such a matrix raises this flag.
    if (worldToClipDirty) {
        const Matrix4x4 projection = getProjectionMatrix();
        // Projection times view: a world point is multiplied by the view first and by the
        // projection second.
        multiplyMatrix4x4(projection, getWorldToCameraMatrix(), worldToClipMatrix);
        worldToClipDirty = 0;
    }
    return worldToClipMatrix;
}

const Matrix4x4& CameraComponent::getNonObliqueProjection() {
    if (autoNonObliqueProjection && nonObliqueProjectionDirty) {
        computeAutoProjection(nonObliqueProjection);
        nonObliqueProjectionDirty = 0;
    }
    return nonObliqueProjection;
}

// Changes a copy, so the cached projection keeps its own near plane. The current nearClip is
// passed as the plane the matrix was built with, and the far plane stays.
Matrix4x4 CameraComponent::getNonObliqueProjectionWithNear(float newNear) {
    Matrix4x4 copy = getNonObliqueProjection();
    copy.adjustClipPlanes(nearClip, newNear, farClip);
    return copy;
}

// In automatic mode this follows world-to-clip on each call. After setCullingMatrix the stored
// matrix is returned, and later moves of the camera no longer affect it.
const Matrix4x4& CameraComponent::getCullingMatrix() {
    if (autoCullingMatrix) cullMatrix = getWorldToClipMatrix();
    return cullMatrix;
}

void CameraComponent::setCullingMatrix(const Matrix4x4& m) {
    cullMatrix = m;
    autoCullingMatrix = 0;
}

// Holds until storePreviousWorldToClip drops it; from then on getNonJitteredProjection answers
// with the ordinary projection again.
void CameraComponent::setNonJitteredProjection(const Matrix4x4& m) {
    nonJitteredProjection = m;
    hasNonJitteredProjection = 1;
}

const Matrix4x4& CameraComponent::getNonJitteredProjection() {
    return hasNonJitteredProjection ? nonJitteredProjection : getProjectionMatrix();
}

void CameraComponent::storePreviousWorldToClip() {
    // A local copy, because the conversion below rewrites the matrix in place and the cached
    // projection must stay in the engine's own convention.
    Matrix4x4 projection = getProjectionMatrix();
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        const bool flag = getGpuCaps()->textureOriginTop;
        device->convertProjectionForGpu(&projection, flag, !flag);
    }
    // Without a device the unconverted projection is used, so the previous matrix is still
    // written.
    multiplyMatrix4x4(projection, getWorldToCameraMatrix(), previousWorldToClipMatrix);
    hasNonJitteredProjection = 0;
}

// For a projection set by hand, the near distance is worked out from the matrix, since nearClip
// need not describe it. A matrix that is off-centre, skewed or oblique gives the stored nearClip
// instead.
float CameraComponent::getProjectionNear() {
    if (autoProjection) return nearClip;
    const float* m = getProjectionMatrix().m;
    if (m[1] != 0.0f || m[2] != 0.0f || m[4] != 0.0f || m[6] != 0.0f || m[8] != 0.0f || m[9] != 0.0f) return nearClip;
    // The near plane is the fourth row plus the third. With near 1 and far 3 a perspective matrix
    // has m[10] = -2, m[14] = -3, m[11] = -1 and m[15] = 0: the normal is (0, 0, -3), the offset
    // -3, and the result 3 / 3 = 1.
    const Vector3 plane(m[3] + m[2], m[7] + m[6], m[11] + m[10]);
    return -(m[15] + m[14]) / magnitude(plane);
}

float CameraComponent::getProjectionFar() {
    if (autoProjection) return farClip;
    const float* m = getProjectionMatrix().m;
    if (m[1] != 0.0f || m[2] != 0.0f || m[4] != 0.0f || m[6] != 0.0f || m[8] != 0.0f || m[9] != 0.0f) return farClip;
    // The far plane is the fourth row minus the third. For the same near 1 and far 3 the normal is
    // (0, 0, -1 + 2) and the offset 0 + 3, which gives 3 / 1 = 3.
    const Vector3 plane(m[3] - m[2], m[7] - m[6], m[11] - m[10]);
    return (m[15] - m[14]) / magnitude(plane);
}

void CameraComponent::buildProjection(float nearValue, float farValue, float fov, float aspectValue,
                                      Matrix4x4& out) const {
    if (orthographic) {
        // The size is half the view's height, and the aspect widens it: a half height of 5 with
        // aspect 2 spans -10 to 10 across and -5 to 5 upwards.
        out.setOrtho(-orthoHalfHeight * aspectValue, orthoHalfHeight * aspectValue, -orthoHalfHeight,
                     orthoHalfHeight, nearValue, farValue);
    } else {
        out.setPerspective(fov, aspectValue, nearValue, farValue);
    }
}

CameraMatrices CameraComponent::getMatrices() {
    CameraMatrices result;
    result.worldToCamera = getWorldToCameraMatrix();
    result.projection = getProjectionMatrix();
    // The position comes from the inverted view, not from the transform, so it agrees with a view
    // matrix set by hand.
    result.position = getCameraToWorldMatrix().getPosition();
    return result;
}

// Matrices are copied as they stand, without rebuilding dirty ones. That is enough because
// restoreMatrices marks everything dirty: automatic matrices are computed afresh, and the ones set
// by hand are taken from the snapshot.
CameraMatrixSnapshot CameraComponent::saveMatrices() const {
    return CameraMatrixSnapshot{cameraViewMatrix, projectionMatrix,  nonObliqueProjection,
                                autoWorldToCamera, autoProjection, autoNonObliqueProjection};
}

void CameraComponent::restoreMatrices(const CameraMatrixSnapshot& snapshot) {
    cameraViewMatrix = snapshot.worldToCamera;
    projectionMatrix = snapshot.projection;
    nonObliqueProjection = snapshot.nonObliqueProjection;
    autoWorldToCamera = snapshot.autoWorldToCamera;
    autoProjection = snapshot.autoProjection;
    autoNonObliqueProjection = snapshot.autoNonObliqueProjection;
    // Needed because the transform or the lens settings may have changed since the snapshot.
    // Matrices whose automatic flag is off ignore the mark, but world-to-clip is rebuilt from
    // them.
    markAllDirty();
}

// ---- Projection parameters ----

void CameraComponent::setFieldOfView(float value) {
    fieldOfView = value;
    // Once set by hand the value is no longer replaced by the stereo display's; resetFieldOfView
    // allows that again.
    fieldOfViewIsDefault = 0;
    markProjectionDirty();
}

void CameraComponent::resetFieldOfView() {
    fieldOfView = kCameraDefaultFieldOfView;
    fieldOfViewIsDefault = 1;
}

float CameraComponent::getFieldOfView() {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (!fieldOfViewIsDefault || stereo == nullptr) return fieldOfView;
    // An ordinary camera takes the display's value when the global mode flag is set; a camera of
    // the stereo display kind takes it regardless of that flag.
    const bool kindApplies =
        (getGlobalModeFlag() != 0 && cameraKind == kCameraKindOrdinary) || cameraKind == kCameraKindStereoDisplay;
    // The display's value is written into the field, not just returned, so it remains the camera's
    // field of view after stereo ends, until it is set or reset.
    if (stereo->hasFieldOfView() && isStereoActive() && kindApplies) fieldOfView = stereo->fieldOfView();
    return fieldOfView;
}

void CameraComponent::setAspect(float value) {
    aspect = value;
    autoAspect = 0;
    markProjectionDirty();
}

// Unlike getFieldOfView this leaves the stored value untouched: the display's aspect or the scaled
// one is returned and not kept. An aspect set by hand is returned as it is, even in stereo.
float CameraComponent::getAspect() {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (!autoAspect || stereo == nullptr || !isStereoActive()) return aspect;
    const bool kindApplies =
        (getGlobalModeFlag() != 0 && cameraKind == kCameraKindOrdinary) || cameraKind == kCameraKindStereoDisplay;
    if (!kindApplies) return aspect;
    if (stereo->hasAspect()) return stereo->aspect();
    // Without an aspect from the display, render mode 1 scales the stored one by the half-width
    // factor; other modes use it unchanged.
    return getStereoRenderMode() == 1 ? aspect * kCameraStereoHalfWidthFactor : aspect;
}

void CameraComponent::resetAspect() {
    const FloatRect rect = computePixelRect();
    // A rectangle of 1920 by 1080 gives about 1.78. A height of zero gives 1, which keeps infinity
    // and NaN out of the projection.
    aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    autoAspect = 1;
    markProjectionDirty();
}

// Called wherever the pixel rectangle may have changed (viewport, target, display, start). An
// aspect given through setAspect survives these changes; resetAspect returns to the automatic one.
void CameraComponent::refreshAspectIfAuto() {
    if (autoAspect) resetAspect();
}

// Takes the value as given; the minimum distance and the gap to the far plane are applied in
// finishLoad, not here.
void CameraComponent::setNearClipPlane(float value) {
    nearClip = value;
    markProjectionDirty();
}

void CameraComponent::setFarClipPlane(float value) {
    farClip = value;
    markProjectionDirty();
}

void CameraComponent::setOrthographicSize(float value) {
    orthoHalfHeight = value;
    markProjectionDirty();
}

void CameraComponent::setOrthographic(bool value) {
    orthographic = value ? 1 : 0;
    markProjectionDirty();
}

float CameraComponent::getShadowDistance() const {
    const QualityLevelManager* quality = getQualityLevelManager();
    const float distance = quality != nullptr ? quality->shadowDistance() : 0.0f;
    // Shadows are not drawn past the far plane: a quality distance of 150 with a far plane at 100
    // gives 100. Without quality settings the distance counts as 0.
    return distance < farClip ? distance : farClip;
}

bool CameraComponent::areShadowsEnabled() {
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality == nullptr) return false;
    return quality->current().shadowMode != 0 && getGpuCaps()->supportsShadows && quality->shadowDistance() > 0.0f;
}

// ---- Other settings ----

void CameraComponent::setDepth(float value) {
    depth = value;
    // A running camera is stopped and started so that the manager lists it again under its new
    // depth. The restart also destroys queued draws and resets the velocity and the previous
    // world-to-clip matrix.
    if (isComponentEntityActive(this) && isRunning()) {
        stopRunning();
        startRunning();
    }
}

void CameraComponent::setDepthTextureMode(int32_t bits) {
    // Motion vectors are never requested alone: the missing depth bit is added with a warning
    // instead of refusing the call, so the stored request is consistent.
    if ((bits & kCameraMotionVectors) != 0 && (bits & kCameraDepthTexture) == 0) {
        reportCameraProblem("motion vectors need the depth texture; the depth texture is added", kReportWarning);
        bits |= kCameraDepthTexture;
    }
    depthTextureRequest = bits;
}

void CameraComponent::setViewportRect(const FloatRect& r) {
    viewportRect = r;
    refreshAspectIfAuto();
}

void CameraComponent::setPixelRect(const FloatRect& r) {
    const FloatRect target = getTargetSize();
    // Catches NaN as well as zero and negative sizes before the divisions below; the viewport then
    // becomes empty.
    if (!(target.width > 0.0f) || !(target.height > 0.0f)) {
        viewportRect = FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
    } else {
        // Pixels to fractions of the target: on an 800 by 600 target at the origin, the rectangle
        // (200, 150, 400, 300) becomes (0.25, 0.25, 0.5, 0.5).
        viewportRect = FloatRect{(r.x - target.x) / target.width, (r.y - target.y) / target.height,
                                 r.width / target.width, r.height / target.height};
    }
    refreshAspectIfAuto();
}

void CameraComponent::setTargetDisplay(int32_t index) {
    displayIndex = index;
    refreshAspectIfAuto();
}

void CameraComponent::backBufferSurfaces(SurfaceHandle* color, SurfaceHandle* depthSurface) {
    *color = nullptr;
    *depthSurface = nullptr;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Both outputs were already cleared, so without a device the caller reads null handles rather
    // than unset ones.
    if (device == nullptr) return;
    device->getBackBufferColorSurface(color);
    device->getBackBufferDepthSurface(depthSurface);
}

void CameraComponent::setTargetTexture(RenderTargetTexture* texture) {
    if (texture != nullptr) {
        const SurfaceHandle color = texture->colorSurface();
        // One texture is passed as an array of one: the address of the local handle and of the
        // parameter serve as the two lists, which setTargetBuffers copies before it returns.
        setTargetBuffers(texture, 1, &color, texture->depthSurface(), &texture);
        return;
    }
    SurfaceHandle color;
    SurfaceHandle depthSurface;
    backBufferSurfaces(&color, &depthSurface);
    setTargetBuffers(nullptr, 1, &color, depthSurface, nullptr);
}

void CameraComponent::setTargetBuffers(RenderTargetTexture* texture, int32_t count, const SurfaceHandle* colors,
                                       SurfaceHandle depthSurface, RenderTargetTexture* const* colorTextures) {
    // Checked before any field changes, so a refused call leaves the previous targets in force.
    if (count < 1 || count > kCameraMaxTargetBuffers || colors == nullptr) {
        reportCameraProblem(formatString("%d target colour buffers asked for; 1 to %d are allowed", count,
                                         kCameraMaxTargetBuffers)
                                .c_str(),
                            kReportError);
        return;
    }
    const InstanceId textureId = ReflectedObject::readInstanceId(texture);
    // Setting the same target again ends here, which spares a running camera being removed from
    // and added to the manager's list.
    if (textureId == targetTexture.instanceId && count == targetColorBufferCount &&
        sameSurfaces(colors, targetColorBuffers, count) && depthSurface == targetDepthBuffer) {
        return;
    }
    CameraManager* manager = getCameraManager();
    // Both answers are taken before the fields are overwritten and the camera is relisted, since
    // neither could be read reliably afterwards.
    const bool wasCurrent = manager != nullptr && manager->getCurrentCamera() == this;
    const bool hadTexture = targetTexture.instanceId != 0;

    targetTexture.instanceId = textureId;
    for (int32_t i = 0; i < kCameraMaxTargetBuffers; ++i) {
        // Slots from count upwards are cleared, so going from four buffers to one leaves no old
        // handles behind.
        targetColorBuffers[i] = i < count ? colors[i] : nullptr;
        targetBufferTextures[i] = i < count && colorTextures != nullptr ? colorTextures[i] : nullptr;
    }
    targetColorBufferCount = count;
    targetDepthBuffer = depthSurface;
    refreshAspectIfAuto();

    // A camera that is not running is in no list; startRunning adds it later with the targets
    // stored here.
    if (!isRunning() || manager == nullptr) return;
    manager->removeCamera(this);
    manager->addCamera(this);
    // The camera is made current again just when it switched between a texture and no texture.
    // Going from one texture to another does not need it.
    if (wasCurrent && hadTexture != (textureId != 0)) manager->setCurrentCamera(this);
}

// All buffers are checked before setTargetBuffers is called, so a refusal leaves the camera's
// targets as they were. The colour and depth buffers must all be the back buffer's or all be other
// surfaces, and the known sizes must match.
bool CameraComponent::setTargetBuffersFromScript(int32_t count, const ScriptTargetBuffer* colors,
                                                 const ScriptTargetBuffer& depthBuffer) {
    // Returns false after reporting, so each failed check can report and leave in one statement.
    auto refuse = [](const char* text) {
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    };
    if (count < 1 || count > kCameraMaxTargetBuffers || colors == nullptr) {
        return refuse("Camera target buffers: between 1 and 8 colour buffers are needed");
    }
    SurfaceHandle backColor;
    SurfaceHandle backDepth;
    backBufferSurfaces(&backColor, &backDepth);
    auto isBackBuffer = [](const ScriptTargetBuffer& buffer) {
        // A null surface stands for the back buffer and is replaced by its handle further down; a
        // surface marked built-in counts as the back buffer too.
        return buffer.surface == nullptr || buffer.surface->builtIn != 0;
    };

    SurfaceHandle surfaces[kCameraMaxTargetBuffers] = {};
    RenderTargetTexture* textures[kCameraMaxTargetBuffers] = {};
    // The first colour buffer decides for all: the other colours and the depth buffer are compared
    // with it.
    const bool firstIsBackBuffer = isBackBuffer(colors[0]);
    for (int32_t i = 0; i < count; ++i) {
        if (isBackBuffer(colors[i]) != firstIsBackBuffer) {
            return refuse("Camera target buffers: the colour buffers mix the back buffer and render textures");
        }
        surfaces[i] = colors[i].surface != nullptr ? colors[i].surface : backColor;
        ReflectedObject* object = colors[i].texture != 0 ? resolveInstanceId(colors[i].texture) : nullptr;
        // An id that resolves to nothing or to another type leaves the texture entry null; the
        // surface itself is still used.
        if (object != nullptr && object->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) {
            textures[i] = static_cast<RenderTargetTexture*>(object);
        }
    }
    if (isBackBuffer(depthBuffer) != firstIsBackBuffer) {
        return refuse("Camera target buffers: the depth buffer and the colour buffers differ in using the back buffer");
    }
    const SurfaceHandle depthSurface = depthBuffer.surface != nullptr ? depthBuffer.surface : backDepth;
    for (int32_t i = 1; i < count; ++i) {
        // Null handles are skipped: without a graphics device the back buffer has no surface whose
        // size could be compared.
        if (surfaces[i] != nullptr && surfaces[0] != nullptr &&
            (surfaces[i]->width != surfaces[0]->width || surfaces[i]->height != surfaces[0]->height)) {
            return refuse("Camera target buffers: the colour buffers differ in width or height");
        }
    }
    if (depthSurface != nullptr && surfaces[0] != nullptr &&
        (depthSurface->width != surfaces[0]->width || depthSurface->height != surfaces[0]->height)) {
        return refuse("Camera target buffers: the depth buffer's size differs from the colour buffers'");
    }
    // No texture is passed as the camera's own target, even when the surfaces belong to textures.
    // onTargetSurfacesReleased relies on this to tell surfaces given directly from a target
    // texture.
    setTargetBuffers(nullptr, count, surfaces, depthSurface, textures);
    return true;
}

void CameraComponent::onTargetSurfacesReleased(InstanceId texture, SurfaceHandle color, SurfaceHandle depthSurface) {
    bool explicitReleased = false;
    for (int32_t i = 0; i < targetColorBufferCount && i < kCameraMaxTargetBuffers; ++i) {
        // Null is excluded first, as an empty slot would otherwise match a null handle.
        if (color != nullptr && targetColorBuffers[i] == color) explicitReleased = true;
    }
    if (depthSurface != nullptr && targetDepthBuffer == depthSurface) explicitReleased = true;
    const bool ownTexture = texture != 0 && targetTexture.instanceId == texture;
    if (!ownTexture && !explicitReleased) return;
    // All handles are dropped even if a single one was released, because the remaining ones no
    // longer form a complete target.
    for (int32_t i = 0; i < kCameraMaxTargetBuffers; ++i) {
        targetColorBuffers[i] = nullptr;
        targetBufferTextures[i] = nullptr;
    }
    // The texture reference stays, so a camera with its own target texture still points at it
    // after the surfaces are gone. One null colour buffer is left as the target.
    targetColorBufferCount = 1;
    targetDepthBuffer = nullptr;
    // Losing the surfaces of its own texture is not reported; losing surfaces that were given
    // directly is, since the camera has no texture to fall back on.
    if (targetTexture.instanceId == 0 && explicitReleased) {
        reportCameraProblem("the render surfaces it renders into were released; it renders to the display",
                            kReportError);
    }
}

void CameraComponent::onTargetTextureDestroyed(InstanceId texture) {
    if (texture == 0 || targetTexture.instanceId != texture) return;
    SurfaceHandle color;
    SurfaceHandle depthSurface;
    backBufferSurfaces(&color, &depthSurface);
    // The reference goes first: setTargetBuffers compares against it.
    targetTexture.instanceId = 0;
    // A count of 0 cannot equal the 1 passed below, so setTargetBuffers does not take the target
    // for unchanged and carries out the switch to the back buffer.
    targetColorBufferCount = 0;
    setTargetBuffers(nullptr, 1, &color, depthSurface, nullptr);
    reportCameraProblem("its target texture was destroyed; it renders to the display", kReportError);
}

void CameraComponent::setReplacementShader(InstanceId shader, const char* tag) {
    replacementShader.instanceId = shader;
    // A null tag is stored as an empty one, which spares strlen a null pointer.
    replacementTag.assign(tag != nullptr ? tag : "", tag != nullptr ? std::strlen(tag) : 0);
}

void CameraComponent::resetReplacementShader() {
    replacementShader.instanceId = 0;
    replacementTag.assign("", 0);
}

// Expects an eye index of 0 or 1, already mapped by the caller. Matrices set by hand are not
// overwritten, and false means that no stereo display is active and nothing changed.
bool CameraComponent::refreshStereoFromDisplay(int32_t eye) {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (stereo == nullptr || !isStereoActive()) return false;
    if (autoStereoView) stereo->eyeViewMatrix(stereoViewMatrices[eye].m, this, eye);
    if (autoStereoProjection) stereo->eyeProjectionMatrix(stereoProjectionMatrices[eye].m, this, eye);
    return true;
}

void CameraComponent::setStereoViewMatrix(int32_t eye, const Matrix4x4& m) {
    // Any value other than the right eye's selects the left slot, so the index stays within the
    // two-entry array.
    stereoViewMatrices[eye == kCameraRightEye ? 1 : 0] = m;
    // One flag covers both eyes: after setting one eye, the other keeps its last matrix and is no
    // longer refreshed from the display.
    autoStereoView = 0;
}

void CameraComponent::setStereoProjectionMatrix(int32_t eye, const Matrix4x4& m) {
    stereoProjectionMatrices[eye == kCameraRightEye ? 1 : 0] = m;
    autoStereoProjection = 0;
}

const Matrix4x4& CameraComponent::getStereoViewMatrix(int32_t eye) {
    eye = eye == kCameraRightEye ? 1 : 0;
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (autoStereoView && stereo != nullptr && isStereoActive()) {
        // The display is asked on each call while stereo is active, so there is no dirty flag
        // here. When it is not active, the last stored matrix is returned.
        stereo->eyeViewMatrix(stereoViewMatrices[eye].m, this, eye);
    }
    return stereoViewMatrices[eye];
}

const Matrix4x4& CameraComponent::getStereoProjectionMatrix(int32_t eye) {
    eye = eye == kCameraRightEye ? 1 : 0;
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (autoStereoProjection && stereo != nullptr && isStereoActive()) {
        stereo->eyeProjectionMatrix(stereoProjectionMatrices[eye].m, this, eye);
    }
    return stereoProjectionMatrices[eye];
}

const Matrix4x4& CameraComponent::getStereoWorldToClipMatrix(int32_t eye) {
    eye = eye == kCameraRightEye ? 1 : 0;
    // Refreshes view and projection together before the product, so that both factors describe the
    // same moment. Without a display the stored matrices are multiplied.
    refreshStereoFromDisplay(eye);
    multiplyMatrix4x4(stereoProjectionMatrices[eye], stereoViewMatrices[eye], stereoWorldToClipMatrices[eye]);
    return stereoWorldToClipMatrices[eye];
}

CameraMatrices CameraComponent::getMonoMatrices() {
    // While saved mono matrices exist they are returned, otherwise the camera's present ones.
    return stereoMonoSaved != 0 ? stereoMonoMatrices : getMatrices();
}

Matrix4x4 CameraComponent::getStereoProjectionWithNear(int32_t eye, float newNear) {
    Matrix4x4 copy = getStereoProjectionMatrix(eye);
    copy.adjustClipPlanes(nearClip, newNear, farClip);
    return copy;
}

float CameraComponent::getStereoSeparation() {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    // The display's separation is used even while stereo is not active, provided the eye views are
    // automatic.
    if (autoStereoView && stereo != nullptr && stereo->hasSeparation()) return stereo->separation();
    return eyeSeparation;
}

int32_t CameraComponent::getActiveEye() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || !isStereoActive()) return kCameraNoEye;
    return device->stereoActive() ? device->currentStereoEye() : kCameraNoEye;
}

// The id is resolved on each call instead of keeping a pointer, so a texture that no longer exists
// gives null, as does an id that belongs to another type.
RenderTargetTexture* CameraComponent::getTargetTexture() const {
    if (targetTexture.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(targetTexture.instanceId);
    if (object == nullptr || !object->isDerivedFrom(*RenderTargetTexture::staticDescriptor())) return nullptr;
    return static_cast<RenderTargetTexture*>(object);
}

ReflectedObject* CameraComponent::getReplacementShader() const {
    return replacementShader.instanceId != 0 ? resolveInstanceId(replacementShader.instanceId) : nullptr;
}

RenderTargetTexture* CameraComponent::getBuiltinTarget(int32_t kind) const {
    // The current target is a field of the camera itself; the other kinds are looked up in the
    // render path data and are null without it.
    if (kind == kBuiltinTargetCurrent) return currentTarget;
    return renderPathData != nullptr ? renderPathData->getBuiltinTarget(kind) : nullptr;
}

void CameraComponent::addEffect(const CameraEffectEntry& effect) {
    if (renderPathData != nullptr) renderPathData->effectChain.add(effect);
}

void CameraComponent::removeEffect(const CameraEffectEntry& effect) {
    if (renderPathData != nullptr) renderPathData->effectChain.remove(effect);
}

void CameraComponent::resolveAntialiasedTarget(RenderTargetTexture* texture) {
    SurfaceHandle color = nullptr;
    SurfaceHandle depth = nullptr;
    if (texture == nullptr) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        if (device == nullptr) return;
        device->getBackBufferColorSurface(&color);
        device->getBackBufferDepthSurface(&depth);
    } else {
        // Stops here if the texture's surfaces cannot be created, so no missing surfaces are
        // handed to the resolve.
        if (!texture->ensureCreated()) return;
        color = texture->colorSurface();
        depth = texture->depthSurface();
    }
    resolveAntialiasedSurfaces(color, depth);
}

// Keeps the first keepCount requests of each list and destroys the rest from the back. With 5
// queued and keepCount 2, the fifth, fourth and third go, in that order; a negative count clears
// everything.
void CameraComponent::clearQueuedDraws(int32_t keepCount) {
    if (keepCount < 0) keepCount = 0;
    for (DynamicArray<QueuedDrawEntry>& list : queuedDrawLists_) {
        // Each request is taken off the list before it is destroyed, so a
        // destroy that queues or clears again sees a consistent list.
        while (list.size() > keepCount) {
            QueuedDrawRequest* request = list.back().request;
            list.pop_back();
            if (request != nullptr) request->destroy();
        }
    }
}

void CameraComponent::queueDraw(int32_t list, QueuedDrawRequest* request) {
    // A request that is refused here is not destroyed, so it remains the caller's to release. Once
    // queued, it belongs to the camera.
    if (list < 0 || list > 1 || request == nullptr) return;
    queuedDrawLists_[list].push_back(QueuedDrawEntry{request});
}

void CameraComponent::addPostRenderCallback(CameraPostRenderFunction function, void* userData) {
    if (function == nullptr) return;
    postRenderCallbacks_.push_back(CameraPostRenderCallback{function, userData});
}

Vector3 CameraComponent::getPosition() const {
    TransformComponent* transform = getEntity() != nullptr ? getEntity()->getTransform() : nullptr;
    // Without a place in a hierarchy there is no world position to compute; the origin is
    // returned.
    if (transform == nullptr || transform->hierarchy() == nullptr) return Vector3::zero();
    return transform->getWorldPosition();
}

bool isComponentEntityActive(const EntityComponent* component) {
    if (component == nullptr || component->getEntity() == nullptr) return false;
    return component->getEntity()->isActiveWithParents();
}

ColorRGBAf colorToLinear(const ColorRGBAf& c) {
    // Alpha is coverage, not light intensity, so it is passed through unconverted.
    return ColorRGBAf(gammaToLinear(c.r), gammaToLinear(c.g), gammaToLinear(c.b), c.a);
}

ColorRGBAf colorToActiveSpace(const ColorRGBAf& c) {
    const ApplicationSettings* settings = getApplicationSettings();
    // Without application settings the colour is returned unchanged, as it is when the active
    // colour space is not 1.
    return settings != nullptr && settings->activeColorSpace() == 1 ? colorToLinear(c) : c;
}

}  // namespace engine
