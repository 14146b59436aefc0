#include "script/runtime/ScriptComponent.h"

#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

ClassDescriptor gScriptComponentDescriptor;

constexpr const char kScriptField[] = "script";
constexpr const char kNameField[] = "name";

}  // namespace

ScriptComponent::ScriptComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

ScriptComponent::~ScriptComponent() = default;

ClassDescriptor* ScriptComponent::staticDescriptor() { return &gScriptComponentDescriptor; }
const ClassDescriptor* ScriptComponent::classDescriptor() const { return &gScriptComponentDescriptor; }

bool ScriptComponent::setScriptClass(ScriptClass* scriptClass, ScriptObject* existingInstance) {
    if (scriptClass == nullptr) return false;
    if (existingInstance != nullptr && scriptWrapperEngineObject(existingInstance) != nullptr &&
        scriptWrapperEngineObject(existingInstance) != this) {
        return false;
    }
    unbindScript();
    scriptClass_ = scriptClass;
    if (existingInstance != nullptr) {
        bindWrapperToNative(existingInstance, this);
        return true;
    }
    ScriptObject* instance = newScriptObject(scriptClass);
    if (instance == nullptr) return false;
    bindWrapperToNative(instance, this);
    ScriptObject* exception = nullptr;
    invokeDefaultConstructor(instance, &exception);
    if (exception != nullptr) logScriptException(exception, getInstanceId(), nullptr);
    return true;
}

void ScriptComponent::unbindScript() {
    if (getScriptObject() != nullptr) setScriptObject(nullptr);
    scriptClass_ = nullptr;
}

bool ScriptComponent::isStandaloneScript() const {
    ScriptClass* base = engineScriptBaseClasses().standaloneBase;
    return scriptClass_ != nullptr && base != nullptr && isScriptSubclassOf(scriptClass_, base);
}

StdString ScriptComponent::scriptFullName() const {
    if (scriptClass_ == nullptr) return StdString();
    StdString name(scriptClassNamespace(scriptClass_));
    if (!name.empty()) name += ".";
    name += getScriptClassName(scriptClass_);
    return name;
}

const char* ScriptComponent::getName() const {
    if (GameEntity* entity = getEntity()) return entity->getName();
    return ownName_.c_str();
}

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

template <typename Kind>
void ScriptComponent::transferFields(Kind& kind) {
    kind.field(kScriptField, script_);
    kind.field(kNameField, ownName_);
    kind.align();
}

void ScriptComponent::transferSafeRead(ConvertingReader& transfer) {
    ToggleableComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void ScriptComponent::transferSchema(SchemaTreeBuilder& transfer) {
    ToggleableComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ScriptComponent::transferReadSwapped(ArchiveReader& transfer) {
    ToggleableComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ScriptComponent::transferRead(ArchiveReader& transfer) {
    ToggleableComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void ScriptComponent::transferWrite(ArchiveWriter& transfer) {
    ToggleableComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void ScriptComponent::transferRemap(ReferenceRemapper& transfer) {
    ToggleableComponent::transferRemap(transfer);
    RemapKind kind{transfer};
    kind.field(kScriptField, script_);
}

void registerScriptComponentClass() {
    ClassRegistration record = makeClassRegistration(&gScriptComponentDescriptor,
                                                     ToggleableComponent::staticDescriptor(),
                                                     &createObjectFactory<ScriptComponent>, kClassNameScriptComponent,
                                                     kClassIdScriptComponent, sizeof(ScriptComponent), false);
    registerClassRecord(record);
}

}  // namespace engine
