/*
 * Binds a component to a script class, moves its state through the transfer passes and answers for
 * its names and kind. setScript and setScriptClass rebind through rebindRunning, which wraps
 * bindScriptClass in a stop and a start; bindScriptClass swaps the counted binding and makes or
 * adopts the instance. The reading transfers take the same path: readFields binds the stored
 * script first, and only then are the instance's own fields read into it. A binding can exist
 * without an instance, so code that uses the instance checks it for null. Class registration and
 * the number conversion for boxed script values come last.
 */
#include "script/runtime/ScriptComponent.h"

#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "script/runtime/serialization/ScriptFieldSerialization.h"
#include "script/runtime/ScriptAsset.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

ClassDescriptor gScriptComponentDescriptor;

constexpr const char kScriptField[] = "script";
constexpr const char kNameField[] = "name";
constexpr const char kUnnamedEntity[] = "an unnamed entity";

void reportComponent(const StdString& text, int32_t instanceId, uint32_t flags) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, flags, instanceId);
}

}  // namespace

ScriptComponent::ScriptComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {
    // The nodes are members of the component, and each points back to it so that code holding just
    // a node can reach its component.
    frameNode_.owner = this;
    fixedNode_.owner = this;
    lateNode_.owner = this;
    bufferNode_.owner = this;
    cameraNode_.owner = this;
}

ScriptComponent::~ScriptComponent() {
    stopAllCoroutines(*this);
    // The nodes live inside this object, so they must leave their lists before its memory goes
    // away.
    unlinkFromUpdateLists();
    releaseListenerHandle();
    if (binding_ != nullptr) binding_->release();
    releaseModuleBuffer();
}

ClassDescriptor* ScriptComponent::staticDescriptor() { return &gScriptComponentDescriptor; }
const ClassDescriptor* ScriptComponent::classDescriptor() const { return &gScriptComponentDescriptor; }

void ScriptComponent::releaseInstanceAndBinding() {
    if (getScriptObject() != nullptr) setScriptObject(nullptr);
    if (binding_ != nullptr) {
        ScriptClassBinding* old = binding_;
        // The member is cleared before the release, so nothing that runs during the release finds
        // a pointer to a binding that may be gone.
        binding_ = nullptr;
        old->release();
    }
}

bool ScriptComponent::bindScriptClass(ScriptClass* scriptClass, ScriptObject* existingInstance, ScriptAsset* asset) {
    // Tested before anything is released: a refused instance leaves the present script bound. An
    // instance with no engine object, or one already bound to this component, passes.
    if (existingInstance != nullptr && scriptWrapperEngineObject(existingInstance) != nullptr &&
        scriptWrapperEngineObject(existingInstance) != this) {
        return false;
    }
    releaseInstanceAndBinding();
    // With an asset, its class and execution order are used and the scriptClass argument is not
    // looked at; without one the order is 0.
    binding_ = asset != nullptr ? getOrCreateScriptClassBinding(asset->scriptClass(), asset, asset->executionOrder())
                                : getOrCreateScriptClassBinding(scriptClass, this, 0);
    // The reference taken here is given back by releaseInstanceAndBinding or the destructor.
    binding_->addRef();
    const int32_t kind = binding_->kind;
    if (getGlobalModeFlag() != 0 && !isUsableScriptKind(kind)) {
        reportComponent(describeScriptClassKind(kind, scriptFullName().c_str()), getInstanceId(), kReportWarning);
    }
    // From here on a false result still leaves the new binding in place, without an instance: the
    // old one is already released, and scriptKind and scriptClass answer for the refused class.
    if (!isUsableScriptKind(kind)) return false;
    if (kind != kScriptKindEntityBehaviour && getEntity() != nullptr) return false;
    if (existingInstance != nullptr) {
        bindWrapperToNative(existingInstance, this);
        return true;
    }
    ScriptObject* exception = nullptr;
    ScriptObject* instance = newScriptObjectForConstructed(binding_->scriptClass, this, &exception);
    if (instance != nullptr && exception != nullptr) logScriptException(exception, getInstanceId(), nullptr);
    if (instance == nullptr && getGlobalModeFlag() != 0) {
        reportComponent("The script '" + scriptFullName() + "' could not be instantiated", getInstanceId(),
                        kReportWarning);
    }
    return true;
}

// Resolves the id on each call instead of keeping a pointer, so the result can be null although
// script_ holds a non-zero id.
ScriptAsset* ScriptComponent::referencedAsset() const {
    return script_.instanceId != 0 ? asScriptAsset(resolveInstanceId(script_.instanceId)) : nullptr;
}

bool ScriptComponent::acceptsScriptReference(ObjectReference reference) const {
    ScriptAsset* asset = reference.instanceId != 0 ? asScriptAsset(resolveInstanceId(reference.instanceId)) : nullptr;
    // A reference that gives no script asset at the moment is accepted, so the stored id is kept
    // rather than replaced by none.
    if (asset == nullptr) return true;
    const int32_t kind = asset->scriptKind();
    const bool standalone = kind == kScriptKindStandalone || kind == kScriptKindStandaloneOther;
    if (getEntity() != nullptr) return !standalone;
    if (referencedAsset() == nullptr) return true;
    // Without an entity, a component that already references an asset stays on its side: one bound
    // to a standalone kind takes whatever is not an entity behaviour, another takes whatever is
    // not standalone.
    if (binding_ != nullptr &&
        (binding_->kind == kScriptKindStandalone || binding_->kind == kScriptKindStandaloneOther)) {
        return kind != kScriptKindEntityBehaviour;
    }
    return !standalone;
}

void ScriptComponent::warnMissingScript() const {
    if ((binding_ != nullptr && binding_->scriptClass != nullptr) || getGlobalModeFlag() == 0) return;
    GameEntity* entity = getEntity();
    const char* name = entity != nullptr ? entity->getName() : nullptr;
    if (name == nullptr || *name == 0) name = kUnnamedEntity;
    reportComponent(StdString("The script of a component on '") + name + "' is missing or can not be loaded",
                    getInstanceId(), kReportWarning);
}

bool ScriptComponent::setScript(ObjectReference reference, ScriptObject* existingInstance) {
    // Keeps the instance and its field values when the same script is set again; existingInstance
    // is not used on this path. A component bound straight to a class holds id 0, so id 0 keeps
    // that binding too. With no binding, as after unbindScript, the same reference does bind.
    if (reference == script_ && binding_ != nullptr) {
        warnMissingScript();
        return binding_->scriptClass != nullptr;
    }
    if (acceptsScriptReference(reference)) {
        script_ = reference;
    } else {
        if (ScriptAsset* refused = asScriptAsset(resolveInstanceId(reference.instanceId))) refused->releaseBinding();
        // With the reference cleared, the rebind below runs with neither asset nor class, which
        // still releases the previous instance and binding.
        script_ = ObjectReference{};
    }
    ScriptAsset* asset = referencedAsset();
    // An asset read from the same file is not set up yet: its class is looked
    // up now, so that the component's instance exists when its fields are read.
    if (asset != nullptr && asset->binding() == nullptr) asset->rebuildBinding();
    return rebindRunning(asset != nullptr ? asset->scriptClass() : nullptr, existingInstance, asset);
}

bool ScriptComponent::rebindRunning(ScriptClass* scriptClass, ScriptObject* existingInstance, ScriptAsset* asset) {
    if (running()) stopRunning();
    const bool bound = bindScriptClass(scriptClass, existingInstance, asset);
    // running() is asked again rather than remembered, because the bind may have run a script
    // constructor. The start does not depend on the bind's result.
    if (running()) startRunning();
    return bound;
}

bool ScriptComponent::setScriptClass(ScriptClass* scriptClass, ScriptObject* existingInstance) {
    if (scriptClass == nullptr) {
        warnMissingScript();
        return false;
    }
    // Going through the asset leaves its id in script_, so the binding is written out as an
    // ordinary reference and not just known by class.
    if (ScriptAsset* asset = findScriptAssetForClass(scriptClass)) {
        return setScript(ObjectReference{asset->getInstanceId()}, existingInstance);
    }
    return rebindRunning(scriptClass, existingInstance, referencedAsset());
}

// Copies which script runs, not its state: no instance is handed over, so a rebind makes a new one
// and field values have to be transferred separately.
bool ScriptComponent::copyScriptFrom(const ScriptComponent& other) {
    if (other.referencedAsset() != nullptr) return setScript(other.script_, nullptr);
    return setScriptClass(other.scriptClass(), nullptr);
}

void ScriptComponent::unbindScript() { releaseInstanceAndBinding(); }

ScriptClass* ScriptComponent::scriptClass() const { return binding_ != nullptr ? binding_->scriptClass : nullptr; }

int32_t ScriptComponent::scriptKind() const { return binding_ != nullptr ? binding_->kind : kScriptKindUnclassified; }

bool ScriptComponent::isStandaloneScript() const {
    const int32_t kind = scriptKind();
    return kind == kScriptKindStandalone || kind == kScriptKindStandaloneOther;
}

int32_t ScriptComponent::executionOrder() const { return binding_ != nullptr ? binding_->executionOrder : 0; }

StdString ScriptComponent::scriptDisplayName() const {
    if (ScriptAsset* asset = referencedAsset()) return StdString(asset->getName());
    ScriptClass* bound = scriptClass();
    return bound != nullptr ? StdString(getScriptClassName(bound)) : StdString();
}

StdString ScriptComponent::scriptFullName() const {
    if (ScriptAsset* asset = referencedAsset()) return asset->fullClassName();
    ScriptClass* bound = scriptClass();
    if (bound == nullptr) return StdString();
    StdString name(scriptClassNamespace(bound));
    if (!name.empty()) name += ".";
    name += getScriptClassName(bound);
    return name;
}

const char* ScriptComponent::getName() const {
    if (GameEntity* entity = getEntity()) return entity->getName();
    return ownName_.c_str();
}

// With an entity this renames the entity and leaves ownName_ as it was; the transfers store
// ownName_, not what getName returns. Null becomes the empty own name.
void ScriptComponent::setName(const char* name) {
    if (GameEntity* entity = getEntity()) {
        entity->setName(name);
        return;
    }
    ownName_ = name != nullptr ? name : "";
}

void ScriptComponent::finishCreation(bool runSetup) {
    resetToDefaults();
    resetAfterDefaults();
    if (runSetup) finishSetup(4);
}

// Shared by the write and schema passes. The order of script, name and alignment must match
// readFields, or a stream read takes the wrong bytes.
template <typename Kind>
void ScriptComponent::transferFields(Kind& kind) {
    kind.field(kScriptField, script_);
    kind.field(kNameField, ownName_);
    kind.align();
}

// A read binds the component to the stored script; the same script as now
// stays bound.
template <typename Kind>
void ScriptComponent::readFields(Kind& kind, ArchiveReader* memoryCopy) {
    // Read into a local because setScript compares against script_. Read straight into the member,
    // a changed reference would look like the present one and the old script would stay bound.
    ObjectReference stored = script_;
    kind.field(kScriptField, stored);
    kind.field(kNameField, ownName_);
    kind.align();
    uint64_t copiedClass = 0;
    // Must be read exactly when transferWrite adds the word, which both sides decide by
    // kArchiveMemoryCopy; otherwise the script fields that follow are read from the wrong place.
    // The word is a raw class pointer, so it means something only within the running process.
    if (memoryCopy != nullptr) memoryCopy->readValue(&copiedClass);
    if (stored.instanceId == 0 && copiedClass != 0) {
        setScriptClass(reinterpret_cast<ScriptClass*>(uintptr_t(copiedClass)), nullptr);
        return;
    }
    setScript(stored, nullptr);
}

void ScriptComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    readFields(kind);
    // The instance is fetched after readFields, since binding the stored script may have replaced
    // it. The other reading transfers keep the same order.
    if (ScriptObject* instance = scriptInstance()) {
        readScriptObjectFieldsConverting(transfer, instance, getScriptObjectClass(instance), binding_);
    }
}

void ScriptComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
    // The script's own fields follow the component's, so the schema depends on the class bound at
    // this moment; without an instance it ends after the native fields.
    if (ScriptObject* instance = scriptInstance()) {
        transferScriptObjectSchema(transfer, instance, getScriptObjectClass(instance), binding_);
    }
}

void ScriptComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    readFields(kind);
    if (ScriptObject* instance = scriptInstance()) {
        readScriptObjectFieldsSwapped(transfer, instance, getScriptObjectClass(instance), binding_);
    }
}

void ScriptComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    readFields(kind, (transfer.flags & kArchiveMemoryCopy) != 0 ? &transfer : nullptr);
    if (ScriptObject* instance = scriptInstance()) {
        readScriptObjectFields(transfer, instance, getScriptObjectClass(instance), binding_);
    }
}

void ScriptComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
    if (transfer.flags & kArchiveMemoryCopy) {
        // An in-memory copy (a clone) also carries the bound class of a script
        // that has no script asset, so the copy runs the same script.
        const uint64_t bound = script_.instanceId == 0 ? uint64_t(reinterpret_cast<uintptr_t>(scriptClass())) : 0;
        // Written even when it is 0, so the reader of a memory copy can take the word without
        // knowing whether there was an asset.
        transfer.writeValue(bound);
    }
    if (ScriptObject* instance = scriptInstance()) {
        writeScriptObjectFields(transfer, instance, getScriptObjectClass(instance), binding_);
    }
}

void ScriptComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    // The id is remapped in place and nothing is rebound: binding and instance stay as they are.
    // The name holds no reference and is left out.
    kind.field(kScriptField, script_);
    if (ScriptObject* instance = scriptInstance()) {
        remapScriptObjectFields(transfer, instance, getScriptObjectClass(instance), binding_);
    }
}

void registerScriptComponentClass() {
    ClassRegistration record = makeClassRegistration(
        &gScriptComponentDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<ScriptComponent>,
        kClassNameScriptComponent, kClassIdScriptComponent, sizeof(ScriptComponent), false);
    // The hook has to be in the record before the record is handed to registerClassRecord.
    record.startupHook = &registerScriptComponentHooks;
    registerClassRecord(record);
}

namespace {

// Gives -1 for a null object or one without a class, which convertNumericScriptValue takes as
// nothing to convert.
int32_t boxedTypeCode(ScriptObject* boxed) {
    ScriptClass* type = boxed != nullptr ? getScriptObjectClass(boxed) : nullptr;
    return type != nullptr ? getScriptTypeKind(getScriptClassType(type)) : -1;
}

// Copies the bytes right behind the object header without checking the type, so the caller must
// have matched T to the object's type code first.
template <typename T>
T boxedPayload(ScriptObject* boxed) {
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

template <typename T>
ScriptObject* boxValue(ScriptClass* type, T value) {
    ScriptObject* boxed = type != nullptr ? newScriptObject(type) : nullptr;
    if (boxed != nullptr) std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, &value, sizeof value);
    return boxed;
}

}  // namespace

ScriptObject* convertNumericScriptValue(ScriptObject* boxed, int32_t wantedCode) {
    const int32_t code = boxedTypeCode(boxed);
    if (code < 0) return nullptr;
    // Comes before the number test, so a boxed value of another type also passes through unchanged
    // when its code is the wanted one.
    if (code == wantedCode) return boxed;
    const auto numeric = [](int32_t c) {
        return c == kScriptTypeCodeInt32 || c == kScriptTypeCodeFloat32 || c == kScriptTypeCodeFloat64;
    };
    ScriptManager* manager = getScriptManager();
    if (!numeric(code) || !numeric(wantedCode) || manager == nullptr) return nullptr;
    // A double holds every 32-bit integer and every float exactly, so going through it loses
    // nothing before the final conversion.
    double value = 0;
    if (code == kScriptTypeCodeInt32) value = boxedPayload<int32_t>(boxed);
    if (code == kScriptTypeCodeFloat32) value = boxedPayload<float>(boxed);
    if (code == kScriptTypeCodeFloat64) value = boxedPayload<double>(boxed);
    const CommonScriptClasses& common = manager->commonClasses();
    switch (wantedCode) {
        case kScriptTypeCodeInt32: {
            // The range is tested after truncation: 2147483647.9 becomes 2147483647 and passes,
            // 2147483648.0 gives null, and -3.9 becomes -3. The test is written as a negated
            // "inside" because comparisons with NaN are false; casting such values to an integer
            // would be undefined.
            const double truncated = std::trunc(value);
            // NaN and values outside the range have no integer to become.
            if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return nullptr;
            return boxValue(common.int32Class, static_cast<int32_t>(truncated));
        }
        // An integer may lose its low digits here: 16777217 has no float of its own and becomes
        // 16777216.
        case kScriptTypeCodeFloat32:
            return boxValue(common.singleClass, static_cast<float>(value));
        // Only the 64-bit float code arrives here, since the number test above has turned away the
        // other codes.
        default:
            return boxValue(common.doubleClass, value);
    }
}

}  // namespace engine
