#pragma once
// The asset that names one script class (class 115): by class name,
// namespace and assembly name. Once set up it looks its class up in the
// loaded assemblies and holds that class's binding. The script manager keeps
// the instance ids of all script assets in ascending order, through which
// assets are found by name or by class.
//
// Stored form (version 4) after the named-asset part (the text of the plain
// text asset is not stored): execution order (4 bytes), identifier (16 bytes),
// class name, namespace and assembly name (each a 4-byte length and the
// bytes, padded to 4), flag (1 byte, not padded). Version 1 and older held
// the assembly under an older field, rewritten into the assembly name.
//
// Threads: main thread. Memory: strings under kMemString.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/StringUtils.h"
#include "loading/Identifier16.h"
#include "objects/serialize/ObjectReference.h"
#include "script/runtime/PlainTextAsset.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

struct ScriptClassBinding;

class ScriptAsset final : public PlainTextAsset {
public:
    static constexpr int32_t kStoredVersion = 4;

    ScriptAsset(MemoryLabel label, int32_t mode);
    ~ScriptAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    ScriptClass* scriptClass() const;
    // kScriptKindUnclassified without a binding.
    int32_t scriptKind() const;
    ScriptClassBinding* binding() const { return binding_; }
    void releaseBinding();
    // Looks the class up by the asset's name (the class name when the asset
    // has none), namespace and assembly and takes the class's binding.
    void rebuildBinding();
    // The base's step, then the binding unless mode has the value 2 set.
    void finishSetup(int32_t mode) override;

    void setup(const char* text, const char* className, const char* namespaceName, const char* assemblyName,
               uint8_t flag);
    void setupForClass(ScriptClass* scriptClass);

    // "Namespace.Class", or the class alone without a namespace.
    StdString fullClassName() const;
    // The text the lookups by name compare: the asset's name, else the class name.
    const char* nameText() const;

    int32_t executionOrder() const { return executionOrder_; }
    void setExecutionOrder(int32_t order) { executionOrder_ = order; }
    const Identifier16& identifier() const { return identifier_; }
    void setIdentifier(const Identifier16& identifier) { identifier_ = identifier; }
    const StdString& className() const { return className_; }
    const StdString& namespaceName() const { return namespace_; }
    const StdString& assemblyName() const { return assemblyName_; }
    uint8_t flag() const { return flag_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    int32_t executionOrder_ = 0;
    Identifier16 identifier_;
    ScriptClassBinding* binding_ = nullptr;
    StdString className_;
    StdString namespace_;
    StdString assemblyName_;
    uint8_t flag_ = 0;
    bool missingClassReported_ = false;
};

void registerScriptAssetClass();

// Allocated under kMemObjectCreation, registered, reset, set up for the class, finished with mode 4.
ScriptAsset* createScriptAssetForClass(ScriptClass* scriptClass);
// The object when it is a script asset, else null.
ScriptAsset* asScriptAsset(ReflectedObject* object);

// The manager's asset list: instance ids ascending, no duplicates.
void registerScriptAsset(DynamicArray<ObjectReference>& list, const ScriptAsset& asset);
// The first asset in ascending id order that is loaded or loadable and whose
// name text matches (same length, same bytes) or whose bound class is the class.
ScriptAsset* findScriptAssetByName(const DynamicArray<ObjectReference>& list, const char* name);
ScriptAsset* findScriptAssetByClass(const DynamicArray<ObjectReference>& list, ScriptClass* scriptClass);
// Through the script manager's list; reports a null class, an unusable kind
// and an asset without class.
ScriptAsset* findScriptAssetForClass(ScriptClass* scriptClass);

// The older assembly field's rewrite (stored versions 1 and older).
struct UpgradedAssemblyName {
    StdString assemblyName;
    StdString namespaceName;  // empty: leave the namespace as read
};
UpgradedAssemblyName upgradeStoredAssemblyName(const StdString& stored);

}  // namespace engine
