/*
 * Holds one process-wide table of pointers and gives each slot plain accessors. A module's setter
 * stores the pointer, and engine code later reads the same field through the getter. The accessors
 * do no checking, counting, locking or deleting, so the caller keeps the object alive while it is
 * installed and tests the result for null. Slots are independent of one another: installing or
 * clearing one leaves the others as they were.
 */
#include "core/services/ServiceSlots.h"

namespace engine {
namespace {

// Plain pointers: the slots change only while no frame runs (see the header).
struct ServiceTable {
    // The null initialisers are what make a getter answer "not installed" before its setter has
    // run.
    MeshModuleInterface* meshModule = nullptr;
    RecordProviderInterface* recordProvider = nullptr;
    BackgroundPolicyInterface* backgroundPolicy = nullptr;
    PauseListenerInterface* pauseListener = nullptr;
    SkinningHookInterface* skinningHook = nullptr;
    FramePacingHookInterface* framePacingHook = nullptr;
    QualityListenerInterface* qualityListener = nullptr;
    ScriptTypeProviderInterface* scriptTypeProvider = nullptr;
    // The three reserved slots share one pointer type, so the compiler does not notice when one is
    // used in place of another.
    ReservedServiceInterface* reservedA = nullptr;
    FrameStepHookInterface* frameStepHook = nullptr;
    GraphicsExtensionInterface* graphicsExtension = nullptr;
    SecondPhysicsQueryInterface* secondPhysicsQuery = nullptr;
    PhysicsQueryInterface* physicsQuery = nullptr;
    RenderExtensionInterface* renderExtension = nullptr;
    ReservedServiceInterface* reservedB = nullptr;
    ShutdownHookInterface* shutdownHook = nullptr;
    OcclusionServiceInterface* occlusionService = nullptr;
    ReservedServiceInterface* reservedC = nullptr;
    StereoDisplayInterface* stereoDisplay = nullptr;
    DeformationConsumerInterface* deformationConsumer = nullptr;
    PhysicsModuleInterface* physicsModule = nullptr;
    AnimationServiceInterface* animationService = nullptr;
    // The one slot that holds a plain function instead of an object, so there is no instance
    // behind it; whatever state the function needs has to come through its argument or from
    // elsewhere.
    BoneMatrixFunction boneMatrixFunction = nullptr;
    RenderPreparationService* renderPreparation = nullptr;
    GINotificationInterface* giNotification = nullptr;
};

// Every member starts from a null constant, so the table is initialised before any constructor of
// a static object runs. A setter called during static construction in another translation unit is
// therefore not overwritten later by this table's own initialisation.
ServiceTable gServices;

}  // namespace

MeshModuleInterface* getMeshModuleInterface() { return gServices.meshModule; }
// As in all the setters here, the last call wins and the previous pointer is dropped without being
// destroyed. If module A installs itself, B replaces it and A then clears the slot with null, the
// getter returns null although B is still running.
void setMeshModuleInterface(MeshModuleInterface* service) { gServices.meshModule = service; }
RecordProviderInterface* getRecordProviderInterface() { return gServices.recordProvider; }
void setRecordProviderInterface(RecordProviderInterface* service) { gServices.recordProvider = service; }
BackgroundPolicyInterface* getBackgroundPolicyInterface() { return gServices.backgroundPolicy; }
void setBackgroundPolicyInterface(BackgroundPolicyInterface* service) { gServices.backgroundPolicy = service; }
PauseListenerInterface* getPauseListenerInterface() { return gServices.pauseListener; }
void setPauseListenerInterface(PauseListenerInterface* service) { gServices.pauseListener = service; }
SkinningHookInterface* getSkinningHookInterface() { return gServices.skinningHook; }
void setSkinningHookInterface(SkinningHookInterface* service) { gServices.skinningHook = service; }
FramePacingHookInterface* getFramePacingHookInterface() { return gServices.framePacingHook; }
void setFramePacingHookInterface(FramePacingHookInterface* service) { gServices.framePacingHook = service; }
QualityListenerInterface* getQualityListenerInterface() { return gServices.qualityListener; }
void setQualityListenerInterface(QualityListenerInterface* service) { gServices.qualityListener = service; }
ScriptTypeProviderInterface* getScriptTypeProviderInterface() { return gServices.scriptTypeProvider; }
void setScriptTypeProviderInterface(ScriptTypeProviderInterface* service) { gServices.scriptTypeProvider = service; }
// The stored pointer has no effect on the other functions here, as none of them returns it.
void setReservedServiceA(ReservedServiceInterface* service) { gServices.reservedA = service; }
FrameStepHookInterface* getFrameStepHookInterface() { return gServices.frameStepHook; }
void setFrameStepHookInterface(FrameStepHookInterface* service) { gServices.frameStepHook = service; }
GraphicsExtensionInterface* getGraphicsExtensionInterface() { return gServices.graphicsExtension; }
void setGraphicsExtensionInterface(GraphicsExtensionInterface* service) { gServices.graphicsExtension = service; }
SecondPhysicsQueryInterface* getSecondPhysicsQueryInterface() { return gServices.secondPhysicsQuery; }
void setSecondPhysicsQueryInterface(SecondPhysicsQueryInterface* service) { gServices.secondPhysicsQuery = service; }
// This plain read may happen on several job threads at once. That is sound only because no setter
// runs at the same time: the slot has to be written before such jobs are started and cleared after
// they have finished.
PhysicsQueryInterface* getPhysicsQueryInterface() { return gServices.physicsQuery; }
void setPhysicsQueryInterface(PhysicsQueryInterface* service) { gServices.physicsQuery = service; }
RenderExtensionInterface* getRenderExtensionInterface() { return gServices.renderExtension; }
void setRenderExtensionInterface(RenderExtensionInterface* service) { gServices.renderExtension = service; }
ReservedServiceInterface* getReservedServiceB() { return gServices.reservedB; }
void setReservedServiceB(ReservedServiceInterface* service) { gServices.reservedB = service; }
ShutdownHookInterface* getShutdownHookInterface() { return gServices.shutdownHook; }
void setShutdownHookInterface(ShutdownHookInterface* service) { gServices.shutdownHook = service; }
// The returned pointer is a snapshot. A caller that tests it for null and then uses it should do
// both on one local copy, since a second call reads the slot again.
OcclusionServiceInterface* getOcclusionService() { return gServices.occlusionService; }
void setOcclusionService(OcclusionServiceInterface* service) { gServices.occlusionService = service; }
ReservedServiceInterface* getReservedServiceC() { return gServices.reservedC; }
void setReservedServiceC(ReservedServiceInterface* service) { gServices.reservedC = service; }
StereoDisplayInterface* getStereoDisplayInterface() { return gServices.stereoDisplay; }
void setStereoDisplayInterface(StereoDisplayInterface* service) { gServices.stereoDisplay = service; }
DeformationConsumerInterface* getDeformationConsumerInterface() { return gServices.deformationConsumer; }
void setDeformationConsumerInterface(DeformationConsumerInterface* service) { gServices.deformationConsumer = service; }
// Separate from the two physics query slots: a module that offers both rigid-body state and ray
// casts has to install each interface through its own setter, and clear each one when it stops.
PhysicsModuleInterface* getPhysicsModuleInterface() { return gServices.physicsModule; }
void setPhysicsModuleInterface(PhysicsModuleInterface* service) { gServices.physicsModule = service; }
AnimationServiceInterface* getAnimationService() { return gServices.animationService; }
void setAnimationService(AnimationServiceInterface* service) { gServices.animationService = service; }
// Calling through a null function pointer is undefined behaviour, so the result has to be tested
// before it is called or scheduled as a job.
BoneMatrixFunction getModuleBoneMatrixFunction() { return gServices.boneMatrixFunction; }
void setModuleBoneMatrixFunction(BoneMatrixFunction function) { gServices.boneMatrixFunction = function; }
RenderPreparationService* getRenderPreparationService() { return gServices.renderPreparation; }
void setRenderPreparationService(RenderPreparationService* service) { gServices.renderPreparation = service; }

GINotificationInterface* getGINotificationInterface() { return gServices.giNotification; }
// Adding a service takes the same three pieces as here: a null-initialised field in the table, a
// getter and setter pair, and their declarations in the header.
void setGINotificationInterface(GINotificationInterface* service) { gServices.giNotification = service; }

}  // namespace engine
