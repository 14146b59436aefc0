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

class ScriptClass;
class ScriptObject;

class ScriptComponent final : public ToggleableComponent {
public:
    ScriptComponent(MemoryLabel label, int32_t mode);
    ~ScriptComponent() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Binds the class: the existing instance when given (it must be of the
    // class and not bound to another engine object), else a new instance whose
    // constructor runs (an exception is logged, the instance stays). False
    // when the class is null or the instance is bound elsewhere.
    bool setScriptClass(ScriptClass* scriptClass, ScriptObject* existingInstance);
    // Releases the instance (its engine pointer is cleared) and forgets the class.
    void unbindScript();
    ScriptClass* scriptClass() const { return scriptClass_; }
    ScriptObject* scriptInstance() const { return getScriptObject(); }
    // A class derived from the engine's standalone-script base.
    bool isStandaloneScript() const;
    // 0 until the class bindings give classes an order.
    int32_t executionOrder() const { return 0; }
    // "Namespace.Class" (the class alone without a namespace); empty when unbound.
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

    ObjectReference script_;
    StdString ownName_;
    ScriptClass* scriptClass_ = nullptr;
};

void registerScriptComponentClass();

}  // namespace engine
