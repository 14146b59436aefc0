#pragma once
// The native host of one game-script object (class 114): it references a
// script asset or is bound straight to a script class, and owns the script
// instance, which is the object's script-side object (the wrapper words of
// ReflectedObject). A script component without an entity hosts a standalone
// script. This holds what the object glue needs: binding a class (with a new
// or an existing instance), unbinding, the names and the stored form; the
// frame-loop calls and the class bindings grow here.
//
// Main thread only.

#include "core/text/StringUtils.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class ScriptAsset;
class ScriptClass;
class ScriptObject;
struct ScriptClassBinding;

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

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    ScriptAsset* referencedAsset() const;
    void warnMissingScript() const;
    void releaseInstanceAndBinding();

    ObjectReference script_;
    StdString ownName_;
    ScriptClassBinding* binding_ = nullptr;
};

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

}  // namespace engine
