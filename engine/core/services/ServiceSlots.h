#pragma once
// Process-wide slots through which engine code reaches optional modules
// (physics, stereo display, occlusion culling, render and graphics extensions,
// script type support and others). A module installs its interface object with
// the setter when it starts and clears it with null when it stops; engine code
// asks the getter and skips the feature when it gets null.
//
// Threads: written only during start-up and shut-down on the main thread, while
// no frame runs; read from the main thread and from jobs. No locking.
// Ownership: the slots do not own the objects. Removing a service does not tell
// its users, so they must not keep the pointer across frames.
//
// Each interface declares the operations that engine code calls; a subsystem
// that starts calling one more adds it here.

#include <cstdint>

namespace engine {

class PropertyBinder;  // reads and writes one animatable property of a class (object model)
struct ClassDescriptor;  // a registered class (object model)
class CameraComponent;  // the renderer's camera

class MeshModuleInterface {
public:
    // Hands the module a binder through which it reads and writes the property
    // `bindingKind` of objects of class `classId`.
    virtual void registerPropertyBinder(int32_t classId, int32_t bindingKind, PropertyBinder* binder) = 0;
    // Maps `count` bone name hashes to the bone indices of the module component
    // `binding`; false when any is unknown (out is then undefined).
    virtual bool mapBoneNameHashes(void* binding, const uint32_t* hashes, int32_t count, int16_t* out) {
        (void)binding, (void)hashes, (void)count, (void)out;
        return false;
    }
    // The module's record for a renderer bound to `binding`: its first two
    // words are the job fence of the renderer's last bone job. Null for none.
    virtual void* getRendererRecord(void* binding, void* renderer) {
        (void)binding, (void)renderer;
        return nullptr;
    }
    virtual ~MeshModuleInterface() = default;
};

class RecordProviderInterface {
public:
    // The number of 12-byte records the module keeps for the object.
    virtual int32_t recordCount(const void* object) = 0;
    virtual ~RecordProviderInterface() = default;
};

// Receives the vertices a renderer deformed on the processor, for renderers
// whose consumer handle is not 0. Normals and tangents are null when absent.
class DeformationConsumerInterface {
public:
    virtual void receiveDeformedVertices(int32_t consumerHandle, const void* vertices, const void* normals,
                                         const void* tangents, uint32_t stride, int32_t flag) = 0;
    // The consumer's world box of its renderer: centre then extent (six
    // floats), or null when it keeps none.
    virtual const float* worldBox(int32_t consumerHandle) {
        (void)consumerHandle;
        return nullptr;
    }
    virtual ~DeformationConsumerInterface() = default;
};

// The physics module as the network sync component uses it; the two operations
// stand next to each other in this order. `state` is a 52-byte rigid-body record.
class PhysicsModuleInterface {
public:
    virtual void applyRigidBodyState(void* component, const void* state) = 0;
    virtual void readRigidBodyState(void* component, void* state) = 0;
    virtual ~PhysicsModuleInterface() = default;
    // The module's rigid-body component class (objects of it or of a class
    // derived from it carry the 52-byte record); null when it has none.
    virtual const ClassDescriptor* rigidBodyClass() { return nullptr; }
};

// One animation state as the network sync component sends it: a flag (one
// byte, padded to 4) and two floats, 12 bytes.
struct AnimationStateRecord {
    uint8_t flag = 0;
    uint8_t padding[3] = {0, 0, 0};
    float first = 0.0f;
    float second = 0.0f;
};
static_assert(sizeof(AnimationStateRecord) == 12);

// The animation module as the network sync component uses it: the number of
// states of an animation component, and its states filled into or applied from
// that many records.
class AnimationServiceInterface {
public:
    // The module's animation component class; null when it has none.
    virtual const ClassDescriptor* animationClass() = 0;
    virtual int32_t countStates(void* component) = 0;
    virtual void fillStates(void* component, AnimationStateRecord* records, int32_t count) = 0;
    virtual void applyStates(void* component, const AnimationStateRecord* records, int32_t count) = 0;
    virtual ~AnimationServiceInterface() = default;
};

// Runs before each frame's rendering.
class RenderPreparationService {
public:
    virtual void prepareFrame() = 0;
    virtual ~RenderPreparationService() = default;
};

// The stereo-display module. The bodies answer as a module that changes nothing.
class StereoDisplayInterface {
public:
    // After the quality level's anti-aliasing or vertical-sync count changed.
    virtual void onPresentationSettingsChanged() = 0;
    // True when the module paces the frames itself: the frame then skips its own wait.
    virtual bool pacesItself() { return false; }
    // The eye's viewport as a fraction of the target {x, y, width, height};
    // false when the module gives none.
    virtual bool eyeViewportRect(int32_t, float[4]) { return false; }
    // The module's answer to a device's query (a, b); null when it has none.
    virtual void* queryService(int32_t, int32_t) { return nullptr; }
    // True when the display keeps multisampled targets for itself (none for the engine).
    virtual bool claimsAntialiasing() { return false; }
    virtual ~StereoDisplayInterface() = default;
    // True when the module starts the first scene itself (beginFirstScene).
    virtual bool takesOverFirstScene() { return false; }
    virtual void beginFirstScene() {}
    // True when the application must keep running while it has no focus.
    virtual bool forcesRunInBackground() { return false; }
    // False refuses a change of the application state to `state`.
    virtual bool acceptsApplicationState(int32_t state) {
        (void)state;
        return true;
    }
    virtual void onApplicationPauseChanged(bool paused) { (void)paused; }

    // What cameras and the render paths ask. `camera` is the camera component
    // concerned, matrices are 16 floats in the engine's column-major order and
    // eyes are 0 (left) and 1 (right). The bodies answer as no display: never
    // active, never ready, no values of its own.
    virtual bool isActive() { return false; }
    // Once before a camera's eyes are rendered, with the shared-cull flag.
    virtual void beginCameraStereo(CameraComponent* camera, bool sharedCull) {
        (void)camera;
        (void)sharedCull;
    }
    // The eye's target becomes current.
    virtual void beginEye(CameraComponent* camera, int32_t eye, int32_t stereoRenderMode) {
        (void)camera;
        (void)eye;
        (void)stereoRenderMode;
    }
    virtual void endEye(CameraComponent* camera, int32_t eye) {
        (void)camera;
        (void)eye;
    }
    virtual void endCameraStereo(CameraComponent* camera) { (void)camera; }
    // A stereo camera renders only while this answers true.
    virtual bool readyToRender() { return false; }
    // Each writes the eye's matrix into `out` and returns it; the bodies leave it.
    virtual float* eyeViewMatrix(float out[16], CameraComponent* camera, int32_t eye) {
        (void)camera;
        (void)eye;
        return out;
    }
    virtual float* eyeProjectionMatrix(float out[16], CameraComponent* camera, int32_t eye) {
        (void)camera;
        (void)eye;
        return out;
    }
    // One view and projection whose frustum covers both eyes, and a value the
    // shared cull uses beside them.
    virtual void sharedCullMatrices(CameraComponent* camera, float view[16], float projection[16], float* value) {
        (void)camera;
        (void)view;
        (void)projection;
        (void)value;
    }
    // The field of view (degrees) for cameras whose own is the default.
    virtual bool hasFieldOfView() { return false; }
    virtual float fieldOfView() { return 0.0f; }
    virtual bool hasAspect() { return false; }
    virtual float aspect() { return 0.0f; }
    virtual bool hasSeparation() { return false; }
    virtual float separation() { return 0.0f; }
    virtual int32_t eyeTextureWidth() { return 0; }
    virtual int32_t eyeTextureHeight() { return 0; }
    // Once before a camera's scene geometry (or its depth texture) is drawn.
    virtual void beforeSceneDraw() {}
};

// The animation module's bone-matrix function, installed as a plain function so
// that it can also be scheduled as a job: `request` is a BoneMatrixRequest
// (mesh renderers), whose output it fills with the requested matrices.
using BoneMatrixFunction = void (*)(void* request);

// Told about pauses and quits of the application; scripts read its flag.
class PauseListenerInterface {
public:
    // The listener's flag as scripts see it; false unless the listener sets one.
    virtual bool queryFlag() { return false; }
    virtual ~PauseListenerInterface() = 0;
    // The application became inactive (focus lost, paused) or active again.
    virtual void onStateChange(bool inactive) { (void)inactive; }
    // An accepted quit.
    virtual void onQuit() {}
    // A scene load is about to destroy the previous scenes.
    virtual void onScenesReplaced() {}

    // Script components that listen (`component` is the engine component,
    // opaque here). The bodies answer as a module that keeps nothing: no
    // handle, value 0. Handle 0 stands for none and is never released.
    virtual int32_t registerComponent(void* component) {
        (void)component;
        return 0;
    }
    // The value the component passes on when it starts and stops; 0 tells it nothing.
    virtual int32_t listenerValue(int32_t handle) {
        (void)handle;
        return 0;
    }
    virtual void releaseListener(int32_t handle) { (void)handle; }
    // What the component answers when asked for its listener's value.
    virtual int32_t queryListener(int32_t handle) {
        (void)handle;
        return 0;
    }
    // `state` is kListenerStarted or kListenerStopped.
    virtual void notifyListener(int32_t value, int32_t state) {
        (void)value;
        (void)state;
    }
};
constexpr int32_t kListenerStarted = 0;
constexpr int32_t kListenerStopped = 1;

// Asked when the application returns to the running state.
class BackgroundPolicyInterface {
public:
    // True keeps the pause listener's inactive indication on.
    virtual bool keepsInactive() { return false; }
    // New global-illumination results (output textures or probe coefficients) arrived.
    virtual void onGIResultsChanged() {}
    virtual ~BackgroundPolicyInterface() = 0;
};

// Called once while every object is destroyed at shut-down.
class ShutdownHookInterface {
public:
    virtual void onDestroyAllObjects() {}
    virtual ~ShutdownHookInterface() = 0;
};

// Asked before each frame's pacing: when neither query answers true the
// frame neither waits nor advances the time keeper.
class FramePacingHookInterface {
public:
    virtual bool allowsPacing() = 0;
    // Asked when allowsPacing answers false.
    virtual bool allowsPacingFallback() = 0;
    virtual ~FramePacingHookInterface() = default;
};

// Told when a scene's precomputed-lighting data arrives or changes.
class QualityListenerInterface {
public:
    virtual void onSceneLoaded(int32_t sceneHandle) = 0;
    // An empty text: the loaded scenes' data changed as a whole.
    virtual void onSceneDataChanged(const char* text) = 0;
    virtual ~QualityListenerInterface() = default;
};

// A list of indices that an occlusion test compacts in place. The culling
// code's visible lists begin with these two members.
struct OcclusionIndexList {
    int32_t* indices = nullptr;
    int32_t count = 0;
};

// One chunk of a shadow-caster culling job: the candidate indices and the
// output range the chunk writes its visible casters into (room for `count`).
struct OcclusionCasterChunk {
    const int32_t* candidates = nullptr;
    int32_t count = 0;
    int32_t* output = nullptr;
};

// Answers visibility questions from loaded visibility data. A handle is the
// address of the service's 16-byte aligned copy of the data (0 = none); a
// query context holds one camera query's state. Records of the render loop
// reach the service as opaque pointers. Handles and gate bits change on the
// main thread between frames; query parts, caster tests and the per-entry
// tests run on workers, each with its own context. The defaults answer as a
// service without data: nothing loads, no static renderers, no contexts, every
// query part failing (callers fall back to plain culling), every test passing.
class OcclusionServiceInterface {
public:
    virtual ~OcclusionServiceInterface() = 0;
    // A handle, or 0 (with a warning) when the bytes are null, empty or fail validation.
    virtual uintptr_t loadData(const uint8_t* /*bytes*/, uint32_t /*byteCount*/) { return 0; }
    // Null is ignored.
    virtual void releaseData(uintptr_t /*handle*/) {}
    // The blob's declared total size; 0 for the invalid marker or no handle.
    virtual uint32_t getDataSize(uintptr_t /*handle*/) { return 0; }
    virtual int32_t getStaticRendererCount(uintptr_t /*handle*/) { return 0; }
    // The renderer-table index of static position i (-1 when i is out of range).
    virtual int32_t getStaticRendererTableIndex(uintptr_t /*handle*/, int32_t /*position*/) { return -1; }
    // Light query contexts (scratch memory).
    virtual void* createLightContext() { return nullptr; }
    virtual void releaseLightContext(void* /*context*/) {}
    // The data the per-entry occlusion tests of a query context need.
    virtual void* getContextData(void* /*queryContext*/) { return nullptr; }
    // A context that records the visible static indices into indexBuffer (one
    // word per static renderer; made under kMemFrame when null).
    virtual void* createQueryContext(uintptr_t /*handle*/, int32_t* /*indexBuffer*/, int32_t /*label*/) {
        return nullptr;
    }
    // `releaseBuffer`: a buffer the context made goes too.
    virtual void releaseQueryContext(void* /*context*/, bool /*releaseBuffer*/, int32_t /*label*/) {}
    // Sets (open) or clears the gate's bit; an index not below the gate count
    // is reported and changes nothing.
    virtual void setGateState(uintptr_t /*handle*/, uint32_t* /*gateBits*/, int32_t /*gateIndex*/, bool /*open*/) {}
    // The gate state bits of the loaded scenes' gates (kMemOcclusion), or null
    // when the data has no gates or the scenes list none.
    virtual uint32_t* buildGateStateBits(uintptr_t /*handle*/) { return nullptr; }
    // After each light culling chunk [first, end) of `lightJob` (the lighting's
    // LightCullingJob); may clear eye-mask bits of hidden lights. Runs on workers.
    virtual void cullLights(void* /*lightJob*/, int32_t /*first*/, int32_t /*end*/) {}
    // Writes the chunk's visible casters into its output; their count.
    virtual int32_t cullCasterChunk(void* /*lightContext*/, OcclusionCasterChunk& chunk, int32_t /*chunkIndex*/) {
        for (int32_t i = 0; i < chunk.count; ++i) chunk.output[i] = chunk.candidates[i];
        return chunk.count;
    }
    // Merges the parts' results: afterwards the first of `visibleLists` (the
    // culling code's lists, each beginning as an OcclusionIndexList, with room
    // for one word per static renderer) holds the visible static indices.
    virtual void mergeQueryResults(void* /*visibleLists*/, uintptr_t /*handle*/, void* const* /*contexts*/,
                                   int32_t /*count*/) {}
    // One part of a camera query over the culling parameters; non-zero on failure.
    virtual int32_t runQueryPart(void* /*context*/, const void* /*cullingParameters*/, int32_t /*argument*/,
                                 int32_t /*part*/, int32_t /*partCount*/) {
        return 1;
    }
    // Marks in the light context which candidate boxes (min, max: three floats
    // each) can cast shadows into the visible space.
    virtual void testShadowCasters(void* /*lightContext*/, void* /*cameraContext*/, const void* /*lightParameters*/,
                                   const float* /*lightDirection*/, const float* /*boxMinima*/,
                                   const float* /*boxMaxima*/, int32_t /*boxCount*/) {}
    // Keeps in place, in order, the indices whose boxes (the registry's
    // bounds, centre and extents) pass the occlusion test and sets count.
    virtual void keepVisibleIndices(const void* /*bounds*/, const void* /*contextData*/, int32_t* /*indices*/,
                                    int32_t& /*count*/) {}
    // For spheres (four floats: centre, radius) [first, end): passing ORs
    // `mask` into the state byte; failing clears it when `clear` is set.
    virtual void classifySpheres(const void* /*contextData*/, const float* /*spheres*/, int32_t first, int32_t end,
                                 uint8_t* states, uint8_t mask, bool /*clear*/) {
        for (int32_t i = first; i < end; ++i) states[i] |= mask;
    }
};

class LoadIntegrationQueue;

// Told when renderers' texture-set indices move (per-scene texture settings).
class RenderExtensionInterface {
public:
    // Every running renderer's halves at or above their starts moved by their deltas.
    virtual void onRendererIndicesShifted(int32_t lowStart, int32_t lowDelta, int32_t highStart, int32_t highDelta) = 0;
    // The renderers of an added scene's queue moved by the deltas.
    virtual void onAddedRenderersShifted(LoadIntegrationQueue* loadedObjects, int32_t lowDelta, int32_t highDelta) = 0;
    // May fill elements 1.. of a camera's detail-level managers (count elements,
    // element 0 the engine's own); elements left alone stay null.
    virtual void collectDetailLevelManagers(const void* camera, void** managers, int32_t count) {
        (void)camera;
        (void)managers;
        (void)count;
    }
    // A camera's cull with a non-zero culling mask hands over the camera and
    // its culling parameters (a CullingParameters) before the scene is culled.
    virtual void cullForCamera(const void* camera, void* cullingParameters) {
        (void)camera;
        (void)cullingParameters;
    }
    // Once the scene part of a camera's culling results (a CullingResults) is
    // filled, the extension may add its per-camera data to them.
    virtual void addCameraData(const void* camera, void* cullingResults) {
        (void)camera;
        (void)cullingResults;
    }
    // Reflection-probe selection of a renderer anchored to an entity (a
    // GameEntity) that carries a component of the extension's anchor class:
    // true with the box (centre and half extents) to select by.
    virtual bool probeAnchorBox(const void* entity, float centre[3], float extents[3]) {
        (void)entity;
        (void)centre;
        (void)extents;
        return false;
    }
    // The GI meta pass's view of the extension's objects (by instance id):
    // whether the id is one of them, its material (a MaterialAsset), the
    // property id whose texture scale and offset place its texture, and its
    // mesh (a MeshAsset). Null when the object has none.
    virtual bool isGIObject(int32_t instanceId) {
        (void)instanceId;
        return false;
    }
    virtual void* giObjectMaterial(int32_t instanceId) {
        (void)instanceId;
        return nullptr;
    }
    virtual int32_t giTexturePropertyId() { return 0; }
    virtual void* giObjectMesh(int32_t instanceId) {
        (void)instanceId;
        return nullptr;
    }
    // The GI debug view's: the object's own texture scale and offset (scale
    // u, scale v, offset u, offset v) for atlas choice 0 (its lightmap) or 1
    // (the real-time GI atlas), and its world bounds (centre, half extents).
    // False when the object keeps none.
    virtual bool giObjectScaleOffset(int32_t instanceId, int32_t atlasChoice, float scaleOffset[4]) {
        (void)instanceId;
        (void)atlasChoice;
        (void)scaleOffset;
        return false;
    }
    virtual bool giObjectBounds(int32_t instanceId, float centre[3], float extents[3]) {
        (void)instanceId;
        (void)centre;
        (void)extents;
        return false;
    }
    virtual ~RenderExtensionInterface() = default;
};

// Makes and releases opaque handles from the byte blobs a mesh stores (kind 1
// for its first blob, 0 for its second).
class GraphicsExtensionInterface {
public:
    virtual uintptr_t createHandle(int32_t kind, const uint8_t* bytes, uint32_t byteCount) = 0;
    // The two release operations, first (A) and second (B).
    virtual void releaseHandleA(uintptr_t handle) = 0;
    virtual void releaseHandleB(uintptr_t handle) = 0;
    // A handle of a kind derived from a mesh (an opaque pointer) under a
    // column-major 4x4 matrix; 0 = none. A module without such data makes none.
    virtual int32_t createMeshHandle(const void* /*mesh*/, int32_t /*kind*/, int32_t, const float* /*matrix*/,
                                     int32_t, int32_t) {
        return 0;
    }
    virtual ~GraphicsExtensionInterface() = default;
};

// What a ray cast found: the point and surface normal in world space, the
// distance along the ray and the instance id of the collider (0 for none).
struct PhysicsRaycastHit {
    float point[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
    int32_t colliderInstanceId = 0;
};

// The physics module's scene queries. Called from job worker threads (the
// flare occlusion jobs), several at once: an implementation must be safe to
// call concurrently while the main thread waits for those jobs.
class PhysicsQueryInterface {
public:
    // Casts a ray from `origin` along the unit vector `direction` up to
    // `maxDistance`, against colliders on the layers of `layerMask`; `flags` 0
    // asks for the nearest hit. True and `*hit` filled when something was hit.
    virtual bool raycast(const float origin[3], const float direction[3], float maxDistance, uint32_t layerMask,
                         int32_t flags, PhysicsRaycastHit* hit) = 0;
    virtual ~PhysicsQueryInterface() = 0;
};

// The real-time GI manager, for the scene, material and texture code: a
// renderer's emission colour changed (four floats, RGBA), an object's GI
// inputs are to be rendered again, a scene's GI data folder is to be
// activated (empty: no GI data wanted) or the scene with this index's, and
// every input is to be rendered again. Installed by the GI module while it runs.
class GINotificationInterface {
public:
    // False when the renderer or object is not part of the scene's GI.
    virtual bool setRendererEmission(void* renderer, const float* colour) = 0;
    virtual bool refreshObjectInputs(int32_t instanceId) = 0;
    virtual void loadSceneData(const char* folderPath) = 0;
    virtual void loadSceneDataByIndex(int32_t sceneIndex) = 0;
    virtual void refreshAllInputs() = 0;
    virtual ~GINotificationInterface() = 0;
};

// Script support installed from outside the core. Script components use it
// as their buffer module: a component whose class filters buffers registers
// its buffer node (an UpdateListNode of the object model whose owner is the
// component; the component unlinks it when it stops) and keeps the channel
// value the module gives for its script class. The module then asks the
// component to process (ScriptComponent::processModuleBuffer), which hands
// back the component's buffer record (a DynamicArray<float>), the two words,
// the filtering method (a ScriptMethodRef) and the component's instance id.
// Pointers are opaque at this layer. The bodies answer as a module that does nothing.
class ScriptTypeProviderInterface {
public:
    virtual ~ScriptTypeProviderInterface() = 0;
    virtual int32_t processBuffer(void* context, void* bufferRecord, void* data, int32_t count,
                                  const void* method, int32_t instanceId) {
        (void)context, (void)bufferRecord, (void)data, (void)count, (void)method, (void)instanceId;
        return 0;
    }
    virtual void registerBufferNode(void* node) { (void)node; }
    virtual int32_t bufferChannelValue(const void* scriptClass) {
        (void)scriptClass;
        return 1;
    }
    // The script class whose objects wrap a style record, or null: the field
    // serializer stores fields of that class as style records.
    virtual void* styleScriptClass() { return nullptr; }
};

// A second physics module's scene queries, as the camera's script calls use
// them: a ray cast as PhysicsQueryInterface's (nearest hit) without flags.
// The body answers as a module that hits nothing.
class SecondPhysicsQueryInterface {
public:
    virtual ~SecondPhysicsQueryInterface() = 0;
    virtual bool raycast(const float origin[3], const float direction[3], float maxDistance, uint32_t layerMask,
                         PhysicsRaycastHit* hit) {
        (void)origin, (void)direction, (void)maxDistance, (void)layerMask, (void)hit;
        return false;
    }
};

// The interfaces below have no operation that engine code of this layer calls yet.
class SkinningHookInterface { public: virtual ~SkinningHookInterface() = 0; };
class FrameStepHookInterface { public: virtual ~FrameStepHookInterface() = 0; };
// The three reserved slots, which nothing uses.
class ReservedServiceInterface { public: virtual ~ReservedServiceInterface() = 0; };

inline BackgroundPolicyInterface::~BackgroundPolicyInterface() = default;
inline PauseListenerInterface::~PauseListenerInterface() = default;
inline SkinningHookInterface::~SkinningHookInterface() = default;
inline ScriptTypeProviderInterface::~ScriptTypeProviderInterface() = default;
inline FrameStepHookInterface::~FrameStepHookInterface() = default;
inline SecondPhysicsQueryInterface::~SecondPhysicsQueryInterface() = default;
inline PhysicsQueryInterface::~PhysicsQueryInterface() = default;
inline ShutdownHookInterface::~ShutdownHookInterface() = default;
inline OcclusionServiceInterface::~OcclusionServiceInterface() = default;
inline ReservedServiceInterface::~ReservedServiceInterface() = default;
inline GINotificationInterface::~GINotificationInterface() = default;

// Getters return what was installed, null when nothing is. Setters store their
// argument, null included.
MeshModuleInterface* getMeshModuleInterface();
void setMeshModuleInterface(MeshModuleInterface* service);
RecordProviderInterface* getRecordProviderInterface();
void setRecordProviderInterface(RecordProviderInterface* service);
BackgroundPolicyInterface* getBackgroundPolicyInterface();
void setBackgroundPolicyInterface(BackgroundPolicyInterface* service);
PauseListenerInterface* getPauseListenerInterface();
void setPauseListenerInterface(PauseListenerInterface* service);
SkinningHookInterface* getSkinningHookInterface();
void setSkinningHookInterface(SkinningHookInterface* service);
FramePacingHookInterface* getFramePacingHookInterface();
void setFramePacingHookInterface(FramePacingHookInterface* service);
QualityListenerInterface* getQualityListenerInterface();
void setQualityListenerInterface(QualityListenerInterface* service);
ScriptTypeProviderInterface* getScriptTypeProviderInterface();
void setScriptTypeProviderInterface(ScriptTypeProviderInterface* service);
void setReservedServiceA(ReservedServiceInterface* service);  // no getter: nothing reads it
FrameStepHookInterface* getFrameStepHookInterface();
void setFrameStepHookInterface(FrameStepHookInterface* service);
GraphicsExtensionInterface* getGraphicsExtensionInterface();
void setGraphicsExtensionInterface(GraphicsExtensionInterface* service);
SecondPhysicsQueryInterface* getSecondPhysicsQueryInterface();
void setSecondPhysicsQueryInterface(SecondPhysicsQueryInterface* service);
PhysicsQueryInterface* getPhysicsQueryInterface();
void setPhysicsQueryInterface(PhysicsQueryInterface* service);
RenderExtensionInterface* getRenderExtensionInterface();
void setRenderExtensionInterface(RenderExtensionInterface* service);
ReservedServiceInterface* getReservedServiceB();
void setReservedServiceB(ReservedServiceInterface* service);
ShutdownHookInterface* getShutdownHookInterface();
void setShutdownHookInterface(ShutdownHookInterface* service);
OcclusionServiceInterface* getOcclusionService();
void setOcclusionService(OcclusionServiceInterface* service);
ReservedServiceInterface* getReservedServiceC();
void setReservedServiceC(ReservedServiceInterface* service);
StereoDisplayInterface* getStereoDisplayInterface();
void setStereoDisplayInterface(StereoDisplayInterface* service);
DeformationConsumerInterface* getDeformationConsumerInterface();
void setDeformationConsumerInterface(DeformationConsumerInterface* service);
PhysicsModuleInterface* getPhysicsModuleInterface();
void setPhysicsModuleInterface(PhysicsModuleInterface* service);
AnimationServiceInterface* getAnimationService();
void setAnimationService(AnimationServiceInterface* service);
BoneMatrixFunction getModuleBoneMatrixFunction();
void setModuleBoneMatrixFunction(BoneMatrixFunction function);
RenderPreparationService* getRenderPreparationService();
void setRenderPreparationService(RenderPreparationService* service);
GINotificationInterface* getGINotificationInterface();
void setGINotificationInterface(GINotificationInterface* service);

}  // namespace engine
