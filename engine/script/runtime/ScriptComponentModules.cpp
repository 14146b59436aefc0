// What the script component asks and tells the optional modules installed
// outside the engine core: the listener module (components whose class
// listens), the buffer module (components whose class filters buffers), and
// the questions engine modules ask any component.

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/GlobalManagerTable.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptComponent.h"

namespace engine {

// The buffer the module's processing entry works in, made on the first call.
struct ScriptModuleBuffer {
    DynamicArray<float> samples{kMemSmallArray};
};

namespace {

struct MessageGroup {
    int32_t bit;
    const MessageDescriptor* messages[3];
};

const MessageGroup kMessageGroups[] = {
    {kScriptMessageGroupVisibility, {&messages::BecameVisibleMessage, &messages::BecameInvisibleMessage, nullptr}},
    {kScriptMessageGroupHierarchy, {&messages::ParentChangedMessage, nullptr, nullptr}},
    {kScriptMessageGroupChildren, {&messages::ChildrenChangedMessage, nullptr, nullptr}},
    {kScriptMessageGroupBeforeParent, {&messages::BeforeParentChangeMessage, nullptr, nullptr}},
    {kScriptMessageGroupAnimation, {&messages::DidApplyAnimationMessage, nullptr, nullptr}},
    {kScriptMessageGroupCanvas, {&messages::CanvasGroupChangedMessage, nullptr, nullptr}},
    {kScriptMessageGroupCamera,
     {&messages::CameraPreCullMessage, &messages::CameraPreRenderMessage, &messages::CameraPostRenderMessage}},
};

}  // namespace

int32_t ScriptComponent::acquireListenerHandle() {
    PauseListenerInterface* listener = getPauseListenerInterface();
    if (listener == nullptr) return 0;
    if (listenerHandle_ == 0) {
        GameEntity* entity = getEntity();
        if (binding_ == nullptr || binding_->slot(kSlotListener).empty()) return 0;
        if (entity == nullptr || !entity->isActiveWithParents()) return 0;
        listenerHandle_ = listener->registerComponent(this);
    }
    return listener->listenerValue(listenerHandle_);
}

int32_t ScriptComponent::queryListenerValue() {
    PauseListenerInterface* listener = getPauseListenerInterface();
    if (listener == nullptr || listenerHandle_ == 0) return 0;
    return listener->queryListener(listenerHandle_);
}

void ScriptComponent::afterStartRunning() {
    registerCameraImageCallback();
    PauseListenerInterface* listener = getPauseListenerInterface();
    if (listener == nullptr) return;
    if (const int32_t value = acquireListenerHandle(); value != 0) listener->notifyListener(value, kListenerStarted);
}

// A stopping component registers nothing: only a handle it already holds is asked.
void ScriptComponent::notifyListenerStopped() {
    PauseListenerInterface* listener = getPauseListenerInterface();
    if (listener == nullptr || listenerHandle_ == 0) return;
    if (const int32_t value = listener->listenerValue(listenerHandle_); value != 0) {
        listener->notifyListener(value, kListenerStopped);
    }
}

void ScriptComponent::releaseListenerHandle() {
    const int32_t handle = listenerHandle_;
    listenerHandle_ = 0;
    if (handle == 0) return;
    if (PauseListenerInterface* listener = getPauseListenerInterface()) listener->releaseListener(handle);
}

void ScriptComponent::registerWithBufferModule() {
    if (binding_ == nullptr || binding_->slot(kSlotBuffer).empty()) return;
    ScriptTypeProviderInterface* module = getScriptTypeProviderInterface();
    if (module == nullptr) {
        logMessagef("The script '%s' filters audio buffers, but no audio module is installed to call it\n",
                    scriptFullName().c_str());
        return;
    }
    moduleChannelValue_ = module->bufferChannelValue(scriptClass());
    module->registerBufferNode(&bufferNode_);
}

// A restricted class is not called, as by every other entry (it never
// registers, so only a stray call gets here).
int32_t ScriptComponent::processModuleBuffer(void* data, int32_t count, void* context) {
    ScriptObject* instance = getScriptObject();
    if (getScriptTypeProviderInterface() == nullptr) return 0;
    if (instance == nullptr || binding_ == nullptr || binding_->restricted || binding_->slot(kSlotBuffer).empty()) {
        return 0;
    }
    callStart();
    // The start may have destroyed, unbound or rebound the component, or stopped the module.
    if (!stillBound(this, instance) || binding_ == nullptr) return 0;
    const ScriptMethodRef method = binding_->slot(kSlotBuffer);
    ScriptTypeProviderInterface* module = getScriptTypeProviderInterface();
    if (method.empty() || module == nullptr) return 0;
    if (moduleBuffer_ == nullptr) moduleBuffer_ = new ScriptModuleBuffer;
    return module->processBuffer(context, &moduleBuffer_->samples, data, count, &method, getInstanceId());
}

void ScriptComponent::releaseModuleBuffer() {
    delete moduleBuffer_;
    moduleBuffer_ = nullptr;
}

int32_t ScriptComponent::messageCategoryMask() const {
    if (getScriptObject() == nullptr || binding_ == nullptr) return 0;
    int32_t mask = 0;
    for (const MessageGroup& group : kMessageGroups) {
        for (const MessageDescriptor* message : group.messages) {
            if (message != nullptr && message->id >= 0 && !binding_->messageSlot(message->id).empty()) mask |= group.bit;
        }
    }
    return mask;
}

void ScriptComponent::callFixedNameMethod() {
    if (getScriptObject() == nullptr || getGlobalModeFlag() != 0) return;
    callMethodByName(kScriptFixedNameMethod);
}

}  // namespace engine
