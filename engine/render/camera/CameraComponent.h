#pragma once
// The component that turns an entity into a view of the scene (class 20): the
// projection parameters and the matrices derived from them, the viewport and
// the target it renders into, what it clears, which layers it draws, the
// per-eye data of stereo displays and the holders of the render in progress.
//
// Matrices are cached: an auto flag says a value follows the camera's
// parameters (else a caller supplied it), a dirty flag that the cached value
// is recomputed at the next read. While autoWorldToCamera the view is
// scale(1, 1, -1) x the entity's rigid world-to-local matrix: the camera looks
// along the view's -z, which is the entity's local +z. Every projection setter but resetFieldOfView dirties the
// projection, the world-to-clip and the non-oblique projection, and each bump
// of the view or projection counts in changeCount().
//
// Threads: the main thread. Memory: the holders use the camera's own label,
// the queued draws kMemSmallArray. Errors are reported naming the camera and
// the operation returns; bad stored values are repaired by finishLoad.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "drawing/nodes/CameraView.h"
#include "gfx/device/DeviceTypes.h"
#include "math/Bounds.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"
#include "objects/serialize/ValueRecords.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/culling/CullingTypes.h"

namespace engine {

class CameraComponent;
class DetailLevelGroupManager;
class IntermediateTargetCache;
class MaterialAsset;
class RenderNodeData;
class ShaderAsset;
struct CullingParameters;
struct CullingResults;
struct ShaderPassContext;
class RenderTargetTexture;
class TextureBase;
struct RenderPathData;
struct CameraEffectEntry;

// clearMode values.
constexpr int32_t kCameraClearSkybox = 1;
constexpr int32_t kCameraClearSolidColor = 2;
constexpr int32_t kCameraClearDepthOnly = 3;
constexpr int32_t kCameraClearNothing = 4;

// depthTextureRequest bits.
constexpr int32_t kCameraDepthTexture = 1;
constexpr int32_t kCameraDepthNormalsTexture = 2;
constexpr int32_t kCameraMotionVectors = 4;

// cameraKind values.
constexpr int32_t kCameraKindOrdinary = 1;
constexpr int32_t kCameraKindImmediateOnly = 4;
constexpr int32_t kCameraKindStereoDisplay = 8;

// Eyes; kCameraNoEye stands for the camera's own matrices.
constexpr int32_t kCameraLeftEye = 0;
constexpr int32_t kCameraRightEye = 1;
constexpr int32_t kCameraNoEye = 2;

// Cull flags (CameraCullRequest::flags).
constexpr uint32_t kCameraCullEvenWhenInactive = 0x1;
constexpr uint32_t kCameraCullOcclusion = 0x2;
constexpr uint32_t kCameraCullShadows = 0x4;
constexpr uint32_t kCameraCullStereoShared = 0x8;

// Render flags (CameraComponent::render and the target set-up).
constexpr uint32_t kCameraRenderEvenWhenNotRunning = 0x1;
constexpr uint32_t kCameraRenderStereoSideBySide = 0x2;
constexpr uint32_t kCameraRenderSetTarget = 0x4;
constexpr uint32_t kCameraRenderPrepareEffectTarget = 0x8;
constexpr uint32_t kCameraRenderNoStateBackup = 0x10;
constexpr uint32_t kCameraRenderEffectOutputTarget = 0x20;
constexpr uint32_t kCameraRenderNoCallbacks = 0x40;
constexpr uint32_t kCameraRenderNoTargetCopy = 0x80;
constexpr uint32_t kCameraRenderInstancedStereo = 0x100;

// The value the render ORs into the camera's object flags while its pre-render handlers run.
constexpr uint32_t kCameraRenderingObjectFlag = 0x40;

// What one cull is asked for; built on the stack by each caller.
struct CameraCullRequest {
    CameraComponent* camera = nullptr;
    ShaderAsset* replacementShader = nullptr;
    int32_t replacementTagIndex = -1;
    uint32_t flags = 0;
    uint32_t extra[2] = {0, 0};
};

// One slot of the render-pass loop: called instead of the per-camera render
// with the slot's user data, or the render nodes when the slot has none.
using CameraPassOverride = void (*)(CameraComponent* camera, RenderPathData* pathData, void* userData);

constexpr int32_t kCameraMaxTargetBuffers = kMaxColorTargets;
constexpr int32_t kCameraLayerCount = 32;

class RendererDrawInfo;

// A draw queued for one camera only; the camera owns it and calls destroy when
// the entry is dropped. One with a draw info is culled and drawn by that
// camera's render like the scene's drawables.
class QueuedDrawRequest {
public:
    virtual void destroy() = 0;
    virtual RendererDrawInfo* queuedDrawInfo() { return nullptr; }

protected:
    ~QueuedDrawRequest() = default;
};

struct QueuedDrawEntry {
    QueuedDrawRequest* request = nullptr;
};

using CameraPostRenderFunction = void (*)(CameraComponent* camera, void* userData);
struct CameraPostRenderCallback {
    CameraPostRenderFunction function;
    void* userData;
};

struct CameraMatrices;
// renderStereo's per-eye render: the eye's results, the shader state, the
// eye's matrices and the render flags.
using CameraEyeRenderFunction = void (*)(CameraComponent* camera, CullingResults& results,
                                         ShaderPassContext* context, const CameraMatrices* matrices, uint32_t flags,
                                         void* userData);

// saveMatrices / restoreMatrices.
struct CameraMatrixSnapshot {
    Matrix4x4 worldToCamera;
    Matrix4x4 projection;
    Matrix4x4 nonObliqueProjection;
    uint8_t autoWorldToCamera;
    uint8_t autoProjection;
    uint8_t autoNonObliqueProjection;
};

// getMatrices: the position is the translation of the inverted view.
struct CameraMatrices {
    Matrix4x4 worldToCamera;
    Matrix4x4 projection;
    Vector3 position;
};

// One buffer of the script form of setTargetBuffers: a render-target texture by
// instance id (0 = the back buffer) and its surface (null = the back buffer's).
struct ScriptTargetBuffer {
    InstanceId texture = 0;
    SurfaceHandle surface = nullptr;
};

// A world-space ray; the direction is normalised.
struct CameraRay {
    Vector3 origin;
    Vector3 direction;
};

// A pixel rectangle of whole pixels {x, y, width, height}.
struct CameraPixelRect {
    int32_t x, y, width, height;
};

class CameraComponent final : public ToggleableComponent, public CameraView {
public:
    // The defaults of the data model, the holders created. The projection
    // parameters, colour and viewport stay 0 until resetToDefaults.
    CameraComponent(MemoryLabel label, int32_t mode);
    ~CameraComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    // The factory: alignment 16 under the label, enabled 1, running 0.
    static ReflectedObject* create(MemoryLabel label, int32_t mode);
    static void registerClass();

    // ---- Lifecycle (CameraComponent.cpp) ----
    void resetToDefaults() override;
    // The activity change: after the base step, unless mode bit 1, a running
    // camera re-enters the manager; then the four dirty flags and the aspect.
    void finishSetup(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;
    // The release of per-camera data before destruction.
    void aboutToBeDestroyed() override;
    // Listed by its entity; path clamped to -1..3; perspective near at least
    // the minimum, far at least near + the gap.
    void finishLoad();
    void preparePass() override { finishLoad(); }
    // The other camera's placement, layer and state; not its holders.
    void copyFrom(const CameraComponent& other);

    // ---- Matrices ----
    const Matrix4x4& getWorldToCameraMatrix();
    Matrix4x4 getCameraToWorldMatrix();
    void setWorldToCameraMatrix(const Matrix4x4& m);
    void resetWorldToCameraMatrix();
    const Matrix4x4& getProjectionMatrix();
    // Elements 2 and 6 both 0: also the non-oblique projection.
    void setProjectionMatrix(const Matrix4x4& m);
    void resetProjectionMatrix();
    const Matrix4x4& getWorldToClipMatrix();
    // Both custom matrices dropped: resetWorldToCameraMatrix, then resetProjectionMatrix.
    void resetCustomMatrices() {
        resetWorldToCameraMatrix();
        resetProjectionMatrix();
    }
    const Matrix4x4& getNonObliqueProjection();
    Matrix4x4 getNonObliqueProjectionWithNear(float nearClip);
    const Matrix4x4& getCullingMatrix();
    void setCullingMatrix(const Matrix4x4& m);
    void resetCullingMatrix() { autoCullingMatrix = 1; }
    void setNonJitteredProjection(const Matrix4x4& m);
    const Matrix4x4& getNonJitteredProjection();
    void storePreviousWorldToClip();
    float getProjectionNear();
    float getProjectionFar();
    void buildProjection(float nearClip, float farClip, float fov, float aspectValue, Matrix4x4& out) const;
    CameraMatrices getMatrices();
    CameraMatrixSnapshot saveMatrices() const;
    void restoreMatrices(const CameraMatrixSnapshot& snapshot);
    // The transform-changed message.
    void onTransformChanged();
    // Bumped whenever the view or the projection is dirtied or replaced.
    uint32_t changeCount() const { return changeCount_; }

    // CameraView: what renderers read, brought up to date as the getters above do.
    const Matrix4x4& getWorldToCameraMatrix() const override {
        return const_cast<CameraComponent*>(this)->getWorldToCameraMatrix();
    }
    const Matrix4x4& getWorldToClipMatrix() const override {
        return const_cast<CameraComponent*>(this)->getWorldToClipMatrix();
    }
    Vector3 getWorldPosition() const override { return getPosition(); }
    uint32_t getChangeCounter() const override { return changeCount_; }

    // ---- Projection parameters ----
    void setFieldOfView(float value);
    void resetFieldOfView();
    float getFieldOfView();
    void setAspect(float value);
    float getAspect();
    void resetAspect();
    void setNearClipPlane(float value);
    void setFarClipPlane(float value);
    void setOrthographicSize(float value);
    void setOrthographic(bool value);
    float getNearClipPlane() const { return nearClip; }
    float getFarClipPlane() const { return farClip; }
    float getShadowDistance() const;
    // The six planes of the matrix (left, right, bottom, top, near, far); with
    // autoWorldToCamera or force the near and far planes are rebuilt from the
    // camera's axis, the far one at farDistance. Returns the far plane's base
    // distance (its distance less the far distance). A caller that holds
    // getCameraToWorldMatrix() may pass it to spare its inversion.
    float computeCullingPlanes(Plane outPlanes[6], const Matrix4x4& matrix, float farDistance, bool force,
                               const Matrix4x4* cameraToWorld = nullptr);
    static bool areShadowsEnabled();

    // ---- Other settings ----
    void setBackgroundColor(const ColorRGBAf& c) { clearColor = c; }
    void setClearFlags(int32_t value) { clearMode = value; }
    void setCullingMask(uint32_t mask) { cullingMask = mask; }
    void setEventMask(uint32_t mask) { rayQueryLayerMask = mask; }
    // A running camera of an active entity stops and starts again, so that the manager sorts it anew.
    void setDepth(float value);
    // Motion vectors without depth: a warning naming the camera, and the depth bit added.
    void setDepthTextureMode(int32_t bits);
    void setViewportRect(const FloatRect& r);
    // Relative to the target size; all four 0 on a target without size.
    void setPixelRect(const FloatRect& r);
    void setTargetDisplay(int32_t index);
    void setTargetTexture(RenderTargetTexture* texture);
    // 1 <= count <= kCameraMaxTargetBuffers; unchanged buffers change nothing.
    void setTargetBuffers(RenderTargetTexture* texture, int32_t count, const SurfaceHandle* colors,
                          SurfaceHandle depth, RenderTargetTexture* const* colorTextures);
    // The script form; false (with an error report) for the four refused mixes.
    bool setTargetBuffersFromScript(int32_t count, const ScriptTargetBuffer* colors, const ScriptTargetBuffer& depth);
    // A render-target texture releases its surfaces.
    void onTargetSurfacesReleased(InstanceId texture, SurfaceHandle color, SurfaceHandle depth);
    // A render-target texture is destroyed (off-screen cameras only).
    void onTargetTextureDestroyed(InstanceId texture);
    void setReplacementShader(InstanceId shader, const char* tag);
    void resetReplacementShader();
    void setStereoViewMatrix(int32_t eye, const Matrix4x4& m);
    void resetStereoViewMatrices() { autoStereoView = 1; }
    void setStereoProjectionMatrix(int32_t eye, const Matrix4x4& m);
    void resetStereoProjectionMatrices() { autoStereoProjection = 1; }
    const Matrix4x4& getStereoViewMatrix(int32_t eye);
    const Matrix4x4& getStereoProjectionMatrix(int32_t eye);
    const Matrix4x4& getStereoWorldToClipMatrix(int32_t eye);
    // The camera's own view and projection while its eyes render (what it
    // held before renderStereo gave it an eye's); otherwise its current ones.
    CameraMatrices getMonoMatrices();
    Matrix4x4 getStereoProjectionWithNear(int32_t eye, float nearClip);
    float getStereoSeparation();
    int32_t getActiveEye();
    RenderTargetTexture* getTargetTexture() const;
    ReflectedObject* getReplacementShader() const;
    // Kind 2 answers currentTarget; every other kind the render-path holder's
    // built-in targets (filled only during a render).
    RenderTargetTexture* getBuiltinTarget(int32_t kind) const;
    // Image effects of the effect chain in the render-path data: the entry
    // joins the opaque stage's list or the final stage's, in component order.
    void addEffect(const CameraEffectEntry& effect);
    void removeEffect(const CameraEffectEntry& effect);
    // The texture's multisampled surfaces (the back buffer's for null) resolved.
    void resolveAntialiasedTarget(RenderTargetTexture* texture);
    // Both queued-draw lists cut back to keepCount entries; removed requests destroyed.
    void clearQueuedDraws(int32_t keepCount);
    void queueDraw(int32_t list, QueuedDrawRequest* request);
    int32_t queuedDrawCount(int32_t list) const { return queuedDrawLists_[list].size(); }
    const QueuedDrawEntry* queuedDraws(int32_t list) const { return queuedDrawLists_[list].data(); }
    void addPostRenderCallback(CameraPostRenderFunction function, void* userData);
    const DynamicArray<CameraPostRenderCallback>& postRenderCallbacks() const { return postRenderCallbacks_; }

    // ---- Queries (CameraDecisions.cpp) ----
    bool hasValidFrustum() const;
    bool isStereoActive() const;
    int32_t getStereoRenderMode() const;
    int32_t getActualRenderingPath();
    bool computeHdrActive();
    bool needsIntermediateTarget();
    int32_t getIntermediateSampleCount();
    bool rendersDirectlyToDisplay(bool needsIntermediate);
    // Why a camera with highRangeAllowed gets no high-range target; one text per reason.
    DynamicArray<EngineString> getHdrWarnings();
    void updateVelocity();

    // ---- Cull and render entries (CameraCullRender.cpp) ----
    // Fills the results; an error naming the camera when it is already culling
    // (also from a pre-cull handler), nothing with an invalid frustum.
    void cull(const CameraCullRequest& request, CullingResults& results);
    // Flags extra | shadows, | occlusion when occlusionCullingOn.
    void cullForFrame(CullingResults& results, uint32_t extraFlags);
    // Flags inactive | shadows, | occlusion when occlusionCullingOn; an empty tag is -1.
    void cullWithReplacement(ShaderAsset* shader, const char* tag, CullingResults& results);
    void fillCullingParameters(CullingParameters& parameters);
    // The same from the camera's position and clamped pixel rectangle, which a
    // cull takes once for all its steps.
    void fillCullingParameters(CullingParameters& parameters, const Vector3& position, const FloatRect& pixelRect);
    // The results' detail-level states, one per provider (the group manager's
    // first), for the camera at `position`.
    void fillDetailLevelStates(CullingResults& results, const Vector3& position);
    // Draws from culled results; a warning naming the camera when it is
    // already rendering or its frustum went invalid in its pre-render handlers.
    void render(CullingResults& results, ShaderPassContext* context, const CameraMatrices* matrices, uint32_t flags);
    void renderForFrame(CullingResults& results, ShaderPassContext* context, uint32_t flags) {
        render(results, context, nullptr, flags);
    }
    void runRenderPasses(CullingResults& results, RenderNodeData* nodes, uint32_t flags, CameraPassOverride function,
                         void* userData);
    // An empty slot runs renderCamera (render/camera/CameraRenderEntry.h).
    void renderWithPathOverrides(CullingResults& results, const CameraPassOverride* functions,
                                 void* const* userData, int32_t count);
    void finishRenderPasses(uint32_t flags);
    // The frame's command lists (those of the results' visible lights, none
    // without results, and the camera's own) give their temporaries back;
    // then the holder's frame data (built-in targets and the render context),
    // the depth textures and, unless stereo-active, the shadow maps cached
    // for the render.
    void releaseFrameResources(CullingResults* results);

    // ---- Renders outside the frame loop (OutOfLoopRenders.cpp) ----
    // Culls and renders at once into the current target, even when the
    // camera is not running; the device state is saved and put back unless
    // flags has kCameraRenderNoStateBackup. A replacement shader adds
    // kCameraRenderNoCallbacks. A device frame is opened only when none is
    // open; a refused frame skips the render.
    void renderImmediately(uint32_t flags, ShaderAsset* replacement, const char* tag);
    // The faces of faceMask rendered into a cube-map texture (readable, format
    // unset, 3, 4 or 5) or a cube render-target texture, forward, at 90
    // degrees and aspect 1; the callback shortens each face's visible lists.
    // False with an error for an unusable texture or no temporary target;
    // false, silent, without cube rendering or with a refused frame. The
    // camera keeps autoWorldToCamera 1 afterwards.
    bool renderToCubemap(TextureBase* texture, int32_t faceMask, CustomCullCallback callback, void* callbackData);
    // Once per eye for the stereo display (nothing without its interface);
    // both eyes in one pass for a shared cull and a stereo render mode other
    // than 0. `eyeRender` renders one eye (null: the eye is culled only).
    // Leaves the camera's target buffers reset to the display.
    void renderStereo(uint32_t flags, uint32_t cullFlags, CameraEyeRenderFunction eyeRender, void* userData);

    // ---- Target set-up and per-camera passes (CameraTargetSetup.cpp) ----
    // A null context skips the keyword bits and the context's properties.
    // Picks currentTarget (the effect chain's source or output, else the
    // resolved target texture); with kCameraRenderSetTarget binds it and sets
    // the rounded viewport; then the device's matrices and the shader values.
    void setupRenderTarget(ShaderPassContext* context, const CameraMatrices& matrices, uint32_t flags);
    void setupForPass(ShaderPassContext* context, uint32_t flags);
    // Makes the camera current, then setupForPass with flags 0x5.
    void setupCurrent(ShaderPassContext* context);
    // Binds currentTarget or the explicit buffers; true when the first colour
    // surface is the back buffer.
    bool activateTarget();
    void setCameraShaderValues(ShaderPassContext* context, const CameraMatrices& matrices);
    void renderDepthTextures(CullingResults& results, RenderNodeData* nodes, uint32_t flags);
    // False when no texture was made (no pool target, no depth+normals shader).
    bool renderDepthTexture(CullingResults& results, RenderNodeData* nodes, ShaderPassContext* context,
                            uint32_t flags);
    bool renderDepthNormalsTexture(CullingResults& results, RenderNodeData* nodes, ShaderPassContext* context,
                                   uint32_t flags);
    void setStereoDeviceState(ShaderPassContext* context, uint32_t flags);
    void endStereoDeviceState(ShaderPassContext* context, uint32_t flags);
    void renderOverlayGui(ShaderPassContext* context, uint32_t flags);
    void renderAttachedPasses(CullingResults& results, ShaderPassContext* context, uint32_t flags);
    // The entity's running sky component's material, else the scene's skybox material.
    MaterialAsset* findSkyMaterial() const;
    // Clears the rounded target rectangle by clearMode (colour only: only the colour bit).
    void clearViewport(bool colorOnly);
    // Only in clearMode 1 with a sky material, between camera events 14 and 15.
    void renderSkybox();

    // ---- Target size, pixel rectangles and conversions (CameraPixelRects.cpp) ----
    FloatRect getTargetSize() const;
    // Clamped to the target (clamp set), or the viewport scaled as it is.
    FloatRect computePixelRect(bool clamp = true) const;
    CameraPixelRect computeRoundedPixelRect() const;
    // computeRoundedPixelRect as {x, y, width, height}, rounded again only when
    // the target size or the viewport changed since the last call.
    void roundedViewport(int32_t out[4]);
    FloatRect getTargetPixelRect() const;
    // Screen z is the distance in front of the camera; `inFront` (when given)
    // says whether the point projected.
    Vector3 worldToScreenPoint(const Vector3& p, bool* inFront = nullptr);
    Vector3 screenToWorldPoint(const Vector3& p);
    // The same conversions of `count` points at once (out may not overlap the
    // input): the pixel rectangle and the matrices are taken once for all.
    void worldToScreenPoints(const Vector3* points, int32_t count, Vector3* out);
    void screenToWorldPoints(const Vector3* points, int32_t count, Vector3* out);
    Vector3 worldToViewportPoint(const Vector3& p);
    Vector3 viewportToWorldPoint(const Vector3& p);
    Vector3 screenToViewportPoint(const Vector3& p) const;
    Vector3 viewportToScreenPoint(const Vector3& p) const;
    CameraRay screenPointToRay(const Vector3& p);
    CameraRay viewportPointToRay(const Vector3& p);
    // Lower left, upper left, upper right, lower right, in camera space with z forward.
    void computeFrustumCorners(const FloatRect& viewport, float distance, int32_t eye, Vector3 out[4]);
    float getFarPlaneWidth();
    Vector3 clipToWorldPoint(const Vector3& p);

    // Inverses kept until the next change of the view or projection.
    const Matrix4x4& getClipToWorldMatrix() { return clipToWorldCached(); }
    const Matrix4x4& getInverseProjectionMatrix();
    const Matrix4x4& getCachedCameraToWorldMatrix() { return cameraToWorldCached(); }

    // The entity's world position (0 without a transform).
    Vector3 getPosition() const;
    bool isRendering() const { return isRenderingFlag != 0; }

    // ---- Stored form (CameraComponentTransfer.cpp) ----
    template <typename Kind>
    void transferFields(Kind& kind);
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    // ---- State, in the data model's order ----
    Matrix4x4 cameraViewMatrix;
    Matrix4x4 projectionMatrix;
    Matrix4x4 worldToClipMatrix;
    Matrix4x4 nonObliqueProjection;
    float fieldOfView = 0.0f;
    Matrix4x4 stereoViewMatrices[2];
    Matrix4x4 stereoProjectionMatrices[2];
    Matrix4x4 stereoWorldToClipMatrices[2];
    Matrix4x4 cullMatrix;
    ObjectReference targetTexture;
    SurfaceHandle targetColorBuffers[kCameraMaxTargetBuffers] = {};
    int32_t targetColorBufferCount = 1;
    SurfaceHandle targetDepthBuffer = nullptr;
    RenderTargetTexture* targetBufferTextures[kCameraMaxTargetBuffers] = {};
    int32_t displayIndex = 0;
    int32_t stereoEyeMask = 3;
    ObjectReference replacementShader;
    EngineString replacementTag;
    int32_t clearMode = kCameraClearSkybox;
    ColorRGBAf clearColor;
    FloatRect viewportRect;
    uint32_t cullingMask = 0xffffffffu;
    uint32_t rayQueryLayerMask = 0xffffffffu;
    float depth = 0.0f;
    Vector3 velocity;
    Vector3 lastPosition;
    float orthoHalfHeight = 0.0f;
    float nearClip = 0.0f;
    float farClip = 0.0f;
    int32_t renderPathSetting = -1;
    float layerFarDistances[kCameraLayerCount] = {};
    float aspect = 1.0f;
    int32_t opaqueSortRule = 0;
    int32_t transparentSortRule = 0;
    int32_t depthTextureRequest = 0;
    uint8_t worldToCameraDirty = 1;
    uint8_t projectionDirty = 1;
    uint8_t worldToClipDirty = 1;
    uint8_t nonObliqueProjectionDirty = 1;
    uint8_t autoWorldToCamera = 1;
    uint8_t autoProjection = 1;
    uint8_t autoNonObliqueProjection = 1;
    uint8_t autoStereoView = 1;
    uint8_t autoStereoProjection = 1;
    uint8_t autoCullingMatrix = 1;
    uint8_t autoAspect = 1;
    uint8_t fieldOfViewIsDefault = 1;
    uint8_t orthographic = 0;
    uint8_t occlusionCullingOn = 1;
    uint8_t layerFarDistancesRadial = 0;
    uint8_t highRangeAllowed = 0;
    uint8_t highRangeActive = 0;
    uint8_t stencilClearAfterLights = 0;
    float eyeSeparation = 0.0f;
    float eyeConvergence = 0.0f;
    int32_t cameraKind = kCameraKindOrdinary;
    uint8_t renderFirstEyeOnly = 0;
    uint8_t isRenderingFlag = 0;
    uint8_t isRenderingStereo = 0;
    // renderStereo keeps the mono matrices here for the eyes' shadow maps.
    uint8_t stereoMonoSaved = 0;
    CameraMatrices stereoMonoMatrices;
    uint8_t isCulling = 0;
    uint8_t hasNonJitteredProjection = 0;
    uint8_t useJitteredProjectionForTransparent = 1;

    // The per-render holders, owned.
    RenderPathData* renderPathData = nullptr;
    IntermediateTargetCache* intermediateTargetCache = nullptr;
    // The render command lists of the 23 camera events, released at the release step.
    CameraEventCommandLists eventCommandLists{kCameraCommandEventCount};
    RenderTargetTexture* currentTarget = nullptr;
    RenderTargetTexture* depthTexture = nullptr;
    RenderTargetTexture* depthNormalsTexture = nullptr;
    Matrix4x4 previousWorldToClipMatrix;
    Matrix4x4 nonJitteredProjection;

private:
    // The projection, world-to-clip and non-oblique dirty flags (and the change count).
    void markProjectionDirty();
    void markAllDirty();
    void refreshAspectIfAuto();
    void computeAutoProjection(Matrix4x4& out);
    bool refreshStereoFromDisplay(int32_t eye);
    void reportCameraProblem(const char* what, int32_t severity) const;
    // The back buffer's colour and depth surfaces of the current device (null without one).
    static void backBufferSurfaces(SurfaceHandle* color, SurfaceHandle* depth);
    // The inverses the conversions use, kept until the next change of the
    // view or projection (changeCount_ tells).
    const Matrix4x4& cameraToWorldCached();
    const Matrix4x4& clipToWorldCached();

    DynamicArray<QueuedDrawEntry> queuedDrawLists_[2] = {DynamicArray<QueuedDrawEntry>(kMemSmallArray),
                                                         DynamicArray<QueuedDrawEntry>(kMemSmallArray)};
    DynamicArray<CameraPostRenderCallback> postRenderCallbacks_;
    uint32_t changeCount_ = 0;
    Matrix4x4 cameraToWorldCache_;
    Matrix4x4 clipToWorldCache_;
    uint32_t cameraToWorldStamp_ = 0xffffffffu;
    uint32_t clipToWorldStamp_ = 0xffffffffu;
    Matrix4x4 inverseProjectionCache_;
    uint32_t inverseProjectionStamp_ = 0xffffffffu;
    // What the last cull's planes, plane blocks and layer distances were made
    // from, and those values: a cull whose inputs all compare equal copies
    // them instead of extracting, rebuilding and regrouping the planes.
    struct CullingPlaneCache {
        Matrix4x4 cullingMatrix;
        Matrix4x4 cameraToWorld;
        Vector3 position;
        float nearClip = 0.0f;
        float farClip = 0.0f;
        float layerFarDistances[kCameraLayerCount] = {};
        uint8_t autoWorldToCamera = 0;
        uint8_t layerFarDistancesRadial = 0;
        uint8_t valid = 0;
        Plane planes[6] = {};
        PlaneBlock planeBlocks[kCullingPlaneBlocks] = {};
        float layerCullDistances[kCullingLayerCount] = {};
        int32_t layerDistanceMode = kLayerDistanceNone;
    };
    // The planes, blocks and layer distances for the camera at `position`, from the cache when it holds them.
    const CullingPlaneCache& cullingPlanesAt(const Matrix4x4& cullingMatrix, const Vector3& position);

    CullingPlaneCache cullingPlaneCache_;
    // The cull's list of detail-level providers, kept for its room.
    DynamicArray<DetailLevelGroupManager*> detailLevelProviders_{kMemSmallArray};
    FloatRect roundedForTarget_{-1.0f, -1.0f, -1.0f, -1.0f};
    FloatRect roundedForViewport_{};
    int32_t rounded_[4] = {};
};

// The camera when the object is one, else null.
CameraComponent* asCameraComponent(ReflectedObject* object);
// The camera's pixel rectangle, or (0, 0, screen width, screen height) for null.
FloatRect getPixelRectOrScreen(const CameraComponent* camera);
// True when the component has an entity that is active with its parents.
bool isComponentEntityActive(const EntityComponent* component);
// r, g and b through gammaToLinear, alpha kept; colorToActiveSpace only in a linear project.
ColorRGBAf colorToLinear(const ColorRGBAf& c);
ColorRGBAf colorToActiveSpace(const ColorRGBAf& c);

void registerCameraComponentClass();

}  // namespace engine
