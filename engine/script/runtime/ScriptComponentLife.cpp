// The script component's life in the frame loop: activation and awake, the
// enable, start, update, camera, disable and destroy calls, and the lists the
// component joins while it runs.

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/effects/CameraEffectChain.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "render/camera/CameraComponent.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// The activation step's flag that runs the activation-step slot first.
constexpr int32_t kActivationStepFlag = 0x10;
// The scheduled start runs in the first early, fixed-step or frame phase to come.
constexpr uint32_t kScheduledStartFlags = kCallFixedStep | kCallFrame | kCallEarly;
constexpr float kScheduledStartDelay = 0.0f;

// The schedule holds an instance id, not a pointer, and hands the object back here. If a list
// entry or a camera image has already run the start, callStart returns at once through startDone_.
int32_t scheduledStartCallback(ReflectedObject* target, uintptr_t) {
    static_cast<ScriptComponent*>(target)->callStart();
    return 1;
}

// The owner is cast without a check, which holds because registerInUpdateLists sets this function
// only on a ScriptComponent's own cameraNode_.
void notifyCameraCulled(CameraNotificationNode* node) { static_cast<ScriptComponent*>(node->owner)->cameraCulled(); }

bool entityActive(const ScriptComponent& component) {
    GameEntity* entity = component.getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

}  // namespace

// Compares addresses only and never reads through self, so it can be asked after a script call
// that may have destroyed the component. Code that goes on to touch members after such a call has
// to ask this first.
bool ScriptComponent::stillBound(const ReflectedObject* self, ScriptObject* instance) {
    return instance != nullptr && scriptWrapperEngineObject(instance) == self;
}

bool ScriptComponent::isRestricted() const { return binding_ != nullptr && binding_->restricted; }

// Does nothing unless the entity is active with its parents. A standalone script has no entity, so
// its slots have to go through invokeSlotLogged instead.
void ScriptComponent::invokeSlot(int32_t slot) {
    ScriptObject* instance = getScriptObject();
    const ScriptMethodRef method = binding_ != nullptr ? binding_->slot(slot) : ScriptMethodRef{};
    if (method.empty() || instance == nullptr || !entityActive(*this)) return;
    invokeSlotOn(instance, method);
}

void ScriptComponent::invokeSlotOn(ScriptObject* instance, ScriptMethodRef method) {
    if (method.empty()) return;
    ScriptCall call(method);
    call.setTarget(instance);
    call.setContext(getInstanceId());
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
}

// Unlike invokeSlot, this does not ask whether the entity is active, which lets it serve
// standalone scripts and calls made while the component is being stopped. An empty slot counts as
// success; false means only that the script raised an exception.
bool ScriptComponent::invokeSlotLogged(int32_t slot) {
    ScriptObject* instance = getScriptObject();
    const ScriptMethodRef method = binding_ != nullptr ? binding_->slot(slot) : ScriptMethodRef{};
    if (method.empty() || instance == nullptr) return true;
    ScriptCall call(method);
    call.setTarget(instance);
    call.setContext(getInstanceId());
    call.setLogExceptions(true);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    return exception == nullptr;
}

void ScriptComponent::callAwake() {
    ScriptObject* instance = getScriptObject();
    // Set before the script runs, so that a script which triggers another activation from its
    // awake does not enter it a second time.
    awakeDone_ = 1;
    invokeSlotLogged(kSlotAwakeFirst);
    if (!stillBound(this, instance)) return;
    const bool awoke = invokeSlotLogged(kSlotAwakeSecond);
    // Only an exception from the second slot disables the component; the result of the first is
    // ignored. A class without an awake method stays enabled, since an empty slot returns true.
    if (!awoke && stillBound(this, instance)) setEnabled(0);
}

void ScriptComponent::callStart() {
    ScriptObject* instance = getScriptObject();
    if (startDone_ != 0 || instance == nullptr || binding_ == nullptr) return;
    // Set before the calls, so a start that leads back here, through an update for instance, does
    // not run twice. It also stays set if a start method raises an exception, so the start is not
    // tried again.
    startDone_ = 1;
    const ScriptMethodRef first = binding_->slot(kSlotStartFirst);
    if (!first.empty()) {
        // The start methods may return a coroutine, which is why they go through this call and not
        // through invokeSlotOn.
        invokeAndStartCoroutine(first, nullptr);
        if (!stillBound(this, instance)) return;
    }
    const ScriptMethodRef second = binding_->slot(kSlotStartSecond);
    if (!second.empty()) invokeAndStartCoroutine(second, nullptr);
}

// Needs a binding, which startRunning has checked. The component joins only the lists whose slot
// its class fills, all with the same execution order as key, so a class without update methods
// costs nothing per frame.
void ScriptComponent::registerInUpdateLists() {
    const int32_t key = executionOrder();
    struct ListOfSlot {
        int32_t slot;
        ComponentUpdateList* list;
        UpdateListNode* node;
    } lists[] = {
        {kSlotFrame, getFrameUpdateList(), &frameNode_},
        {kSlotFixedStep, getFixedStepUpdateList(), &fixedNode_},
        {kSlotLateFrame, getLateFrameUpdateList(), &lateNode_},
    };
    for (const ListOfSlot& entry : lists) {
        if (entry.list != nullptr && !binding_->slot(entry.slot).empty()) entry.list->add(*entry.node, key);
    }
    if (!binding_->slot(kSlotCameraCulled).empty()) {
        if (CameraManager* cameras = getCameraManager()) {
            // The callback has to be in place before the node is linked, since the camera manager
            // can reach the node from then on.
            cameraNode_.notify = &notifyCameraCulled;
            cameras->linkNotification(&cameraNode_);
        }
    }
    registerWithBufferModule();
}

// Goes through all five nodes, including those that registerInUpdateLists skipped because their
// slot was empty.
void ScriptComponent::unlinkFromUpdateLists() {
    frameNode_.unlink();
    fixedNode_.unlink();
    lateNode_.unlink();
    bufferNode_.unlink();
    cameraNode_.unlink();
}

void ScriptComponent::startRunning() {
    ScriptObject* instance = getScriptObject();
    if (instance == nullptr || binding_ == nullptr || binding_->restricted) return;
    if (!binding_->slot(kSlotStartSecond).empty() || !binding_->slot(kSlotStartFirst).empty()) {
        // The start is put off to a coming phase and not called here. The schedule uses this
        // component's id and callback, the same pair stopRunning passes to cancel it.
        if (ScheduledCallManager* calls = getScheduledCallManager()) {
            calls->schedule(&scheduledStartCallback, getInstanceId(), kScheduledStartDelay, 0, 0.0f, nullptr,
                            kScheduledStartFlags);
        }
    }
    registerInUpdateLists();
    if (awakeDone_ == 0) {
        callAwake();
        // The awake call may have destroyed, rebound or switched off the component, and in each of
        // these cases the enable slot must not run.
        if (!stillBound(this, instance) || !running()) return;
    }
    if (!binding_->slot(kSlotEnable).empty()) {
        invokeSlot(kSlotEnable);
        if (!stillBound(this, instance) || !running()) return;
    }
    afterStartRunning();
}

void ScriptComponent::registerCameraImageCallback() {
    const ScriptMethodRef method = binding_ != nullptr ? binding_->slot(kSlotCameraImage) : ScriptMethodRef{};
    GameEntity* entity = getEntity();
    if (method.empty() || entity == nullptr) return;
    auto* camera = static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
    if (camera == nullptr) return;
    ScriptClassCache* cache = getScriptClassCache();
    // Looks for a marker attribute on the script method. A missing cache or attribute class counts
    // as not marked, so the effect is still added with that flag at 0.
    const auto carries = [&](int32_t attribute) {
        ScriptClass* type = cache != nullptr ? cache->classAt(attribute) : nullptr;
        return type != nullptr && scriptMethodHasAttribute(method.method, type);
    };
    CameraEffectEntry entry;
    entry.component = this;
    entry.callback = &ScriptComponent::onCameraImage;
    entry.toneMapping = carries(kScriptCacheToneMappingAttribute) ? 1 : 0;
    entry.opaqueStage = carries(kScriptCacheOpaqueStageAttribute) ? 1 : 0;
    camera->addEffect(entry);
}

void ScriptComponent::removeCameraImageCallback() {
    GameEntity* entity = getEntity();
    if (entity == nullptr) return;
    auto* camera = static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
    if (camera == nullptr) return;
    CameraEffectEntry entry;
    // The entry names the same component and callback that registerCameraImageCallback filled in.
    // The two have to be kept in step.
    entry.component = this;
    entry.callback = &ScriptComponent::onCameraImage;
    camera->removeEffect(entry);
}

void ScriptComponent::onCameraImage(EntityComponent* component, TextureBase* source, TextureBase* destination) {
    auto* script = static_cast<ScriptComponent*>(component);
    ScriptObject* instance = script->getScriptObject();
    if (instance == nullptr || script->isRestricted()) return;
    // An image can arrive before the scheduled start has run. Starting here keeps the rule that a
    // script's start comes before its other work, and costs nothing once startDone_ is set.
    script->callStart();
    if (!stillBound(script, instance)) return;
    const ScriptMethodRef method = script->binding_->slot(kSlotCameraImage);
    if (method.empty()) return;
    ScriptCall call(method);
    call.setTarget(instance);
    call.setContext(script->getInstanceId());
    call.addObjectArg(source != nullptr ? getOrCreateScriptWrapper(source) : nullptr);
    call.addObjectArg(destination != nullptr ? getOrCreateScriptWrapper(destination) : nullptr);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
}

void ScriptComponent::stopRunning() {
    // Comes first and without conditions, so the nodes leave their lists even when the script
    // object or binding is already gone.
    unlinkFromUpdateLists();
    ScriptObject* instance = getScriptObject();
    if (instance != nullptr && binding_ != nullptr && !binding_->slot(kSlotCameraImage).empty()) {
        removeCameraImageCallback();
    }
    if (instance == nullptr || binding_ == nullptr || binding_->restricted) return;
    // A component that was never awake gets no disable calls, so a script sees disable only after
    // awake.
    if (awakeDone_ != 0) {
        invokeSlotLogged(kSlotDisableFirst);
        if (!stillBound(this, instance)) return;
        if (awakeDone_ != 0) invokeSlotLogged(kSlotDisableSecond);
        if (!stillBound(this, instance)) return;
    }
    if (!binding_->slot(kSlotStartSecond).empty() || !binding_->slot(kSlotStartFirst).empty()) {
        // Drops a start that has not run yet; otherwise a component stopped before its first phase
        // would still be started.
        if (ScheduledCallManager* calls = getScheduledCallManager()) {
            calls->cancel(getInstanceId(), &scheduledStartCallback, nullptr, nullptr);
        }
    }
    notifyListenerStopped();
}

void ScriptComponent::finishSetup(int32_t mode) { updateActiveState(mode); }

void ScriptComponent::updateActiveState(int32_t flags) {
    ScriptObject* instance = getScriptObject();
    if (instance == nullptr || binding_ == nullptr) {
        ToggleableComponent::updateActiveState(flags);
        return;
    }
    const bool restricted = binding_->restricted;
    // The activation step comes before awake. It may unbind the component, so the states below are
    // worked out only afterwards.
    if ((flags & kActivationStepFlag) != 0 && !restricted && entityActive(*this)) {
        invokeSlot(kSlotActivationStep);
        if (!stillBound(this, instance)) return;
    }
    // A component already running on an active entity needs no awake here and goes straight to the
    // base class.
    if (!restricted && isRunning() && entityActive(*this)) {
        ToggleableComponent::updateActiveState(flags);
        return;
    }
    const bool notAwake = awakeDone_ == 0;
    const bool standalone = isStandaloneScript();
    // An unrestricted component on an active entity meets only the first case, and a standalone
    // script, having no entity, only the second. A restricted class needs to be running and either
    // permitted or not persistent. Once awakeDone_ is set, none of the three holds.
    const bool a = !restricted && notAwake && entityActive(*this);
    const bool b = notAwake && !restricted && standalone;
    const bool c = restricted && notAwake && isRunning() && (binding_->permitted || !isPersistent());
    if (a || b || c) {
        callAwake();
        if (!stillBound(this, instance)) return;
        // The first case is left out because startRunning calls the enable slot for it. For a
        // restricted class startRunning returns early, and for a standalone script invokeSlot
        // would refuse, so both get the call here.
        if ((b || c) && !binding_->slot(kSlotEnable).empty()) {
            invokeSlotLogged(kSlotEnable);
            if (!stillBound(this, instance)) return;
        }
    }
    ToggleableComponent::updateActiveState(flags);
}

void ScriptComponent::deactivate(int32_t mode) {
    // Coroutines are stopped before the base class deactivates the component, so none is left to
    // resume on it afterwards.
    stopAllCoroutines(*this);
    ToggleableComponent::deactivate(mode);
}

void ScriptComponent::aboutToBeDestroyed() {
    if (destroyNotified_ != 0) {
        reportError("A script component was told twice that it is being destroyed", 0, __FILE__, __LINE__,
                    kReportError, getInstanceId());
        return;
    }
    destroyNotified_ = 1;
    ScriptObject* instance = getScriptObject();
    // A script that never had its awake gets no destroy call either. Restriction is not tested, so
    // a restricted class woken by updateActiveState does get one.
    if (instance == nullptr || binding_ == nullptr || awakeDone_ == 0) return;
    // A standalone script gets its disable calls here, before the destroy slot; other components
    // get them from stopRunning.
    if (isStandaloneScript()) {
        invokeSlotLogged(kSlotDisableFirst);
        if (!stillBound(this, instance)) return;
        invokeSlotLogged(kSlotDisableSecond);
        if (!stillBound(this, instance)) return;
    }
    invokeSlotLogged(kSlotDestroy);
}

void ScriptComponent::prepareForDestruction() {
    unlinkFromUpdateLists();
    ToggleableComponent::prepareForDestruction();
}

// True tells the caller that the component is still bound or had nothing to call; false means that
// its script object no longer belongs to it. Only an unrestricted standalone script gets disable
// calls here.
bool ScriptComponent::notifyBeforeUnload() {
    ScriptObject* instance = getScriptObject();
    if (instance == nullptr || referencedAsset() == nullptr || binding_ == nullptr) return true;
    if (!binding_->restricted && isStandaloneScript()) {
        invokeSlotLogged(kSlotDisableFirst);
        if (!stillBound(this, instance)) return false;
        invokeSlotLogged(kSlotDisableSecond);
    }
    return stillBound(this, instance);
}

// Every list entry, the camera's culling call included: a restricted class is
// not called, and a start that destroyed, unbound or rebound the component
// ends the call.
void ScriptComponent::runListEntry(int32_t slot) {
    ScriptObject* instance = getScriptObject();
    if (instance == nullptr || binding_ == nullptr || binding_->restricted) return;
    // The component joins its lists before the scheduled start has run, so an update can come
    // first. It then runs the start itself, and the scheduled call later finds startDone_ set.
    if (startDone_ == 0) {
        callStart();
        if (!stillBound(this, instance)) return;
    }
    // A running component's entity is active with its parents (it stops
    // before its entity leaves), so only a stopped one asks the entity.
    if (running()) {
        invokeSlotOn(instance, binding_->slot(slot));
    } else {
        invokeSlot(slot);
    }
}

void ScriptComponent::frameUpdate() { runListEntry(kSlotFrame); }
void ScriptComponent::lateFrameUpdate() { runListEntry(kSlotLateFrame); }
void ScriptComponent::fixedStepUpdate() { runListEntry(kSlotFixedStep); }
void ScriptComponent::cameraCulled() { runListEntry(kSlotCameraCulled); }

ScriptCoroutine* ScriptComponent::startCoroutineFromResult(ScriptMethodRef method, ScriptObject* result) {
    // The engine:: qualifier is needed: inside the class the plain name finds this two-argument
    // member and hides the free function.
    return engine::startCoroutineFromResult(*this, method, result);
}

}  // namespace engine
