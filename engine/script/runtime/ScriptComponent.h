#pragma once
// The native host of one game-script object (class 114): it references a
// script asset or is bound straight to a script class, and owns the script
// instance, which is the object's script-side object (the wrapper words of
// ReflectedObject). A script component without an entity hosts a standalone
// script. It binds a class (with a new or an existing instance), turns the
// component's life into calls of the script's slot methods (awake, enable,
// start, the frame, late and fixed-step updates, the camera's culling, disable
// and destroy) and delivers engine messages.
//
// Script code may destroy or unbind the component inside any call: after each
// one the component asks whether its instance is still bound (the instance's
// engine pointer still names it), without touching its own members first, and
// stops its sequence when not.
//
// Main thread only.

#include "core/text/StringUtils.h"
#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"
#include "render/CameraManager.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

class ScriptAsset;
class ScriptClass;
class ScriptObject;
class TextureBase;
struct ScriptClassBinding;
struct ScriptModuleBuffer;
struct ScriptCoroutine;

class ScriptComponent;

class ScriptComponent final : public ToggleableComponent {
public:
    ScriptComponent(MemoryLabel label, int32_t mode);
    ~ScriptComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Releases the old instance and binding, takes the asset's binding (else
    // the class's), and binds the existing instance when given (it must not
    // be bound to another engine object), else a new instance whose
    // constructor runs (an exception is logged, the instance stays). False
    // when the kind is not usable, for a standalone class on an entity, and
    // for an instance bound elsewhere.
    bool bindScriptClass(ScriptClass* scriptClass, ScriptObject* existingInstance, ScriptAsset* asset);
    // Through the class's script asset when one is registered, else the class
    // itself. A null class warns that the script is missing.
    bool setScriptClass(ScriptClass* scriptClass, ScriptObject* existingInstance);
    // The same reference again warns and changes nothing; a reference the
    // component does not accept is stored as none.
    bool setScript(ObjectReference reference, ScriptObject* existingInstance);
    bool acceptsScriptReference(ObjectReference reference) const;
    // The other component's script: its reference when that resolves, else its bound class.
    bool copyScriptFrom(const ScriptComponent& other);
    // Releases the instance (its engine pointer is cleared), the slots and the binding.
    void unbindScript();
    ScriptClass* scriptClass() const;
    ScriptClassBinding* classBinding() const { return binding_; }
    // kScriptKindUnclassified when unbound.
    int32_t scriptKind() const;
    ScriptObject* scriptInstance() const { return getScriptObject(); }
    // Kind 1 (or 2).
    bool isStandaloneScript() const;
    // The binding's order; 0 when unbound.
    int32_t executionOrder() const;
    // The asset's name, else the bound class's name, else empty.
    StdString scriptDisplayName() const;
    // The asset's qualified class name, else "Namespace.Class" of the bound
    // class (the class alone without a namespace), else empty.
    StdString scriptFullName() const;

    ObjectReference& scriptReference() { return script_; }

    // The entity's name when there is an entity, else the own name.
    const char* getName() const override;
    void setName(const char* name) override;
    // resetToDefaults, resetAfterDefaults, then finishSetup(4) when asked.
    void finishCreation(bool runSetup);

    // Activation: the component's own step around the toggleable one (awake
    // before the base step, or for standalone scripts instead of running).
    void finishSetup(int32_t mode) override;
    void updateActiveState(int32_t flags);
    void deactivate(int32_t mode) override;
    void startRunning() override;
    void stopRunning() override;
    // The destroy-time hook: standalone scripts' disable pair, then the destroy slot.
    void aboutToBeDestroyed() override;
    void prepareForDestruction() override;
    // Before an unreferenced standalone script object is unloaded; whether the instance is still bound.
    bool notifyBeforeUnload();

    // The update lists' and the camera manager's entries.
    void frameUpdate() override;
    void lateFrameUpdate() override;
    void fixedStepUpdate() override;
    void cameraCulled();
    // The entity camera's image callback: the start, then the camera-image
    // slot with the two images' wrappers (a restricted class is not called).
    static void onCameraImage(EntityComponent* component, TextureBase* source, TextureBase* destination);

    // The slot's method without arguments while the entity is active with its parents.
    void invokeSlot(int32_t slot);
    // True when no exception came back (it is logged with this component's id).
    bool invokeSlotLogged(int32_t slot);
    void callAwake();
    // Once per component: the pre-start and start slots, either may become a coroutine.
    void callStart();
    bool awakeDone() const { return awakeDone_ != 0; }
    bool startDone() const { return startDone_ != 0; }
    bool getUserFlag() const { return userFlag_ != 0; }
    void setUserFlag(bool value) { userFlag_ = value ? 1 : 0; }
    bool isRestricted() const;

    // A parameterless instance method of the bound class or its bases by
    // name, called with this component as the exception context; false when none.
    bool callMethodByName(const char* name);
    ScriptMethodRef findMethodByName(const char* name) const;
    // A call with no argument or one, its exception returned (not logged). A
    // parameter count that does not fit is reported and gives null. A number
    // is converted to the parameter's number type; an argument the parameter
    // cannot take goes through the engine assembly's fallback invocation.
    ScriptObject* invokeWithArgument(ScriptMethodRef method, ScriptObject* argument, ScriptObject** exception);
    // invokeWithArgument; an exception is logged, an enumerator result becomes
    // a coroutine started by the method. The coroutine's record while it goes
    // on; null when it finished at once, after an exception, when the result
    // is no enumerator, or when the call unbound the component.
    ScriptCoroutine* invokeAndStartCoroutine(ScriptMethodRef method, ScriptObject* argument);
    ScriptCoroutine* startCoroutineFromResult(ScriptMethodRef method, ScriptObject* result);
    // The instance method of that name (any base), called with the optional
    // argument and started as above; stopCoroutineByName stops it. On an entity
    // that is not active with its parents, without an entity, and for a name
    // the bound class does not have (an unbound component has none), a report
    // and null.
    ScriptCoroutine* startCoroutineByName(const char* name, ScriptObject* argument);
    // The same for a script: a coroutine that goes on is held by a new script
    // coroutine object, which is returned; else null.
    ScriptObject* startCoroutineByNameForScript(const char* name, ScriptObject* argument);

    // The optional modules (ScriptComponentModules.cpp). The listener
    // module's value for this component: 0 without the module or a handle.
    int32_t queryListenerValue() override;
    // 0 without the module. Registers the component when it has no handle
    // yet, its class listens (slot 20) and its entity is active; the module's
    // value for the handle.
    int32_t acquireListenerHandle();
    int32_t listenerHandle() const { return listenerHandle_; }
    int32_t moduleChannelValue() const { return moduleChannelValue_; }
    // Called by the buffer module: the start, then the module's processing
    // entry with this component's buffer record and filtering method; 0
    // without an instance or a filtering method.
    int32_t processModuleBuffer(void* data, int32_t count, void* context);
    const UpdateListNode& bufferNode() const { return bufferNode_; }
    // The engine-message groups the class handles (kScriptMessageGroup... bits); 0 without an instance.
    int32_t messageCategoryMask() const override;
    // kScriptFixedNameMethod, when an instance is bound and the global mode flag is clear.
    void callFixedNameMethod() override;

    // Engine messages (the dispatch table's catch-all handler and its filter).
    bool handlesMessage(int32_t messageId) const;
    void dispatchEngineMessage(int32_t messageId, const MessageArgument& argument);

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    const UpdateListNode& frameNode() const { return frameNode_; }
    const CameraNotificationNode& cameraNode() const { return cameraNode_; }

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    template <typename Kind>
    // A memory copy's reader also reads the class the copied script was bound to.
    void readFields(Kind& kind, ArchiveReader* memoryCopy = nullptr);
    void registerInUpdateLists();
    void registerWithBufferModule();
    // The camera image callback, then the listener module is told the start.
    void afterStartRunning();
    // The listener module is told the stop; the handle is released with the binding.
    void notifyListenerStopped();
    void releaseListenerHandle();
    void releaseModuleBuffer();
    void registerCameraImageCallback();
    void removeCameraImageCallback();
    void runListEntry(int32_t slot);
    // The method on the instance, exceptions logged with this component's id.
    void invokeSlotOn(ScriptObject* instance, ScriptMethodRef method);
    void unlinkFromUpdateLists();
    // Whether the instance is still bound to the component `self`; reads
    // nothing of the component, so it may follow a call that destroyed it. A
    // static member: calling a member function through a destroyed `this` is
    // itself undefined, whatever the function reads.
    static bool stillBound(const ReflectedObject* self, ScriptObject* instance);
    bool addMessageArgument(const MessageArgument& argument, class ScriptCall& call, ScriptMethodRef method);
    ScriptAsset* referencedAsset() const;
    void warnMissingScript() const;
    void releaseInstanceAndBinding();
    // Stopped around the binding when running, started again after it.
    bool rebindRunning(ScriptClass* scriptClass, ScriptObject* existingInstance, ScriptAsset* asset);

    ObjectReference script_;
    StdString ownName_;
    ScriptClassBinding* binding_ = nullptr;
    UpdateListNode frameNode_;
    UpdateListNode fixedNode_;
    UpdateListNode lateNode_;
    UpdateListNode bufferNode_;
    CameraNotificationNode cameraNode_;
    int32_t moduleChannelValue_ = 1;
    uint8_t awakeDone_ = 0;
    uint8_t startDone_ = 0;
    uint8_t userFlag_ = 1;
    uint8_t destroyNotified_ = 0;
    int32_t listenerHandle_ = 0;
    ScriptModuleBuffer* moduleBuffer_ = nullptr;
};

// The fixed-name method that engine modules run through callFixedNameMethod.
constexpr const char kScriptFixedNameMethod[] = "OnModuleRefresh";
// The bits of messageCategoryMask and the engine messages behind them
// (ScriptComponentModules.cpp): a bit is set when the class has a method for
// one of its messages.
constexpr int32_t kScriptMessageGroupHierarchy = 1 << 0;   // ParentChangedMessage
constexpr int32_t kScriptMessageGroupVisibility = 1 << 1;  // BecameVisibleMessage, BecameInvisibleMessage
constexpr int32_t kScriptMessageGroupBeforeParent = 1 << 4;  // BeforeParentChangeMessage
constexpr int32_t kScriptMessageGroupAnimation = 1 << 6;     // DidApplyAnimationMessage
constexpr int32_t kScriptMessageGroupCanvas = 1 << 7;        // CanvasGroupChangedMessage
constexpr int32_t kScriptMessageGroupCamera = 1 << 8;  // CameraPreCullMessage, CameraPreRenderMessage, CameraPostRenderMessage
constexpr int32_t kScriptMessageGroupChildren = 1 << 9;  // ChildrenChangedMessage

// The message dispatch table's handler for the class; registered by the class's start-up hook.
void registerScriptComponentHooks();

void registerScriptComponentClass();

// Element-type codes of the numbers a call with an optional argument converts between.
constexpr int32_t kScriptTypeCodeInt32 = 8;
constexpr int32_t kScriptTypeCodeFloat32 = 12;
constexpr int32_t kScriptTypeCodeFloat64 = 13;
// The boxed value itself when its code is the wanted one; between 32-bit
// integers, 32-bit and 64-bit floats a new boxed value of the wanted class
// (floats to integers truncate toward zero, other narrowing rounds to
// nearest; a float outside the integer range gives null); null otherwise.
ScriptObject* convertNumericScriptValue(ScriptObject* boxed, int32_t wantedCode);

// The script field readers' object lookup. Id 0 gives null. Without
// kTransferLiveObjects the loaded object's wrapper (made for classes that have
// a script class); with it the live object of the id, else the object loaded
// by id from its file, and its wrapper.
constexpr uint32_t kTransferLiveObjects = 0x800000;
ScriptObject* scriptObjectForInstanceId(InstanceId id, uint32_t transferFlags);

// The runtime's native-symbol resolver: the exported function of the module,
// else null, with a log line naming the symbol when `report` is non-zero.
void* resolveNativeSymbol(void* module, const char* symbolName, int32_t report);

}  // namespace engine
