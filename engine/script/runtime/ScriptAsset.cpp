/*
 * Ties an asset to one class of the script assemblies and moves its fields in and out of storage.
 * Either setup or a transfer fills the class, namespace and assembly texts; finishSetup then looks
 * the class up with them and holds one reference to its binding. Until that happens scriptClass
 * gives null and scriptKind gives unclassified. The transfer functions share a single field list,
 * so reading, writing and schema keep the same order. The free functions maintain the script
 * manager's sorted id list and search it, resolving ids to objects as they go.
 */
#include "script/runtime/ScriptAsset.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "script/runtime/ScriptClassBinding.h"
#include "script/runtime/ScriptManager.h"

namespace engine {

namespace {

// Its address is the identity of the class: registration, object creation and the type test in
// asScriptAsset are all given this one object.
ClassDescriptor gScriptAssetDescriptor;

constexpr uint32_t kOrderMetaFlags = 16;
constexpr uint32_t kFlagMetaFlags = 1;
// finishSetup modes with this value leave the binding alone.
constexpr int32_t kSkipBindingModeBit = 2;

// The older field that held the assembly (stored versions 1 and older) and
// the two identifiers it held for the engine's own script assemblies.
constexpr const char kOldAssemblyField[] = "assemblyIdentifier";
struct KnownAssembly {
    const char* identifier;  // 20 characters
    const char* assembly;    // 15 characters
    const char* nameSpace;   // 11 characters
};
constexpr KnownAssembly kKnownAssemblies[] = {
    {"GameScriptsAssembly1", "GameScripts.dll", "GameScripts"},
    {"EditorToolsAssembly2", "EditorTools.dll", "EditorTools"},
};
constexpr const char kUpgradedPrefix[] = "Assembly-";
constexpr const char kUpgradedSuffix[] = ".dll";

void reportAsset(const StdString& text, int32_t line) { reportError(text.c_str(), 0, __FILE__, line, kReportError, 0); }

}  // namespace

// The whole stored text must equal a known identifier. "GameScriptsAssembly1" gives
// "GameScripts.dll" with namespace "GameScripts"; an unlisted text such as "Physics" gives
// "Assembly-Physics.dll" and an empty namespace, which tells transferSafeRead to keep the one it
// read.
UpgradedAssemblyName upgradeStoredAssemblyName(const StdString& stored) {
    for (const KnownAssembly& known : kKnownAssemblies) {
        if (stored == known.identifier) return {StdString(known.assembly), StdString(known.nameSpace)};
    }
    return {StdString(kUpgradedPrefix) + stored + kUpgradedSuffix, StdString()};
}

ScriptAsset::ScriptAsset(MemoryLabel label, int32_t mode) : PlainTextAsset(label, mode) {}

// Gives back the reference that rebuildBinding took; without it the binding's count would never
// drop for this asset.
ScriptAsset::~ScriptAsset() { releaseBinding(); }

ClassDescriptor* ScriptAsset::staticDescriptor() { return &gScriptAssetDescriptor; }
const ClassDescriptor* ScriptAsset::classDescriptor() const { return &gScriptAssetDescriptor; }

ScriptClass* ScriptAsset::scriptClass() const { return binding_ != nullptr ? binding_->scriptClass : nullptr; }

int32_t ScriptAsset::scriptKind() const { return binding_ != nullptr ? binding_->kind : kScriptKindUnclassified; }

// The field is cleared before release() runs, so code reached from there already sees an asset
// without a binding. A second call finds null and does nothing, which keeps each addRef matched by
// one release.
void ScriptAsset::releaseBinding() {
    if (binding_ == nullptr) return;
    ScriptClassBinding* old = binding_;
    binding_ = nullptr;
    old->release();
}

// An empty name counts as no name. In the fallback case the pointer leads into className_, so it
// must not be kept across a setup or a read that changes that string.
const char* ScriptAsset::nameText() const {
    const char* name = getName();
    return name != nullptr && *name != 0 ? name : className_.c_str();
}

// The lookup goes by nameText, so an asset whose own name differs from className_ is bound by its
// own name. When the lookup fails, the null class is still passed on and the old binding is
// replaced, so no binding to an earlier class survives.
void ScriptAsset::rebuildBinding() {
    ScriptManager* manager = getScriptManager();
    ScriptClass* found = findScriptClassInAssembly(manager, nameText(), namespace_.c_str(), assemblyName_.c_str());
    // A class the game's assembly does not hold leaves every component of the
    // asset without a script: said once, naming the class and the assembly.
    if (found == nullptr && manager != nullptr && *nameText() != 0 && !missingClassReported_) {
        missingClassReported_ = true;
        // Uses the same text as the lookup, so the report names what was really searched for:
        // namespace "Game" and name "Door" give "Game.Door".
        const StdString qualified = namespace_.empty() ? StdString(nameText()) : namespace_ + "." + nameText();
        reportAsset("The script class '" + qualified + "' is not in the script assembly '" + assemblyName_ +
                        "': its components run without a script",
                    __LINE__);
    }
    releaseBinding();
    binding_ = getOrCreateScriptClassBinding(found, this, executionOrder_);
    // This is the asset's own reference, paired with the release() in releaseBinding.
    binding_->addRef();
}

// The base's step comes first, then the mode bit is tested: mode 4 has the value 2 clear and
// builds the binding, modes 2 and 6 leave it as it was.
void ScriptAsset::finishSetup(int32_t mode) {
    PlainTextAsset::finishSetup(mode);
    if ((mode & kSkipBindingModeBit) == 0) rebuildBinding();
}

// Null texts are stored as empty ones. The binding is not touched: one taken earlier still points
// at the earlier class until finishSetup or rebuildBinding runs. The execution order is kept as
// well, while the identifier is reset. Calling this again for the same asset adds no second list
// entry, since registerScriptAsset ignores known ids.
void ScriptAsset::setup(const char* text, const char* className, const char* namespaceName, const char* assemblyName,
                        uint8_t flag) {
    setText(EngineString(text != nullptr ? text : ""), true);
    className_ = className != nullptr ? className : "";
    namespace_ = namespaceName != nullptr ? namespaceName : "";
    assemblyName_ = assemblyName != nullptr ? assemblyName : "";
    flag_ = flag;
    identifier_ = Identifier16{};
    if (ScriptManager* manager = getScriptManager()) registerScriptAsset(manager->scriptAssets(), *this);
}

// A null class still runs the full setup with empty texts, so such an asset is entered in the
// manager's list like the others.
void ScriptAsset::setupForClass(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) {
        setup("", "", "", "", 0);
        return;
    }
    // The manager's name of the assembly whose image holds the class (the
    // image's own name has no extension and would not be found again).
    const char* assembly = getScriptClassImageName(scriptClass);
    if (ScriptManager* manager = getScriptManager()) {
        const int32_t index = indexOfScriptImage(*manager, getScriptClassImage(scriptClass));
        // An image without an index, or an index past the end of the names, leaves the image's own
        // name in use.
        if (index >= 0 && size_t(index) < manager->assemblyNames().size()) {
            assembly = manager->assemblyNames()[size_t(index)].c_str();
        }
    }
    // The assembly pointer may lead into the manager's name array; setup copies the text before it
    // registers the asset.
    setup("", getScriptClassName(scriptClass), scriptClassNamespace(scriptClass), assembly, 0);
}

// Built from className_ and not from nameText, so renaming the asset does not change the result.
StdString ScriptAsset::fullClassName() const {
    if (namespace_.empty()) return className_;
    return namespace_ + "." + className_;
}

// The order of these calls is the stored layout, so moving, adding or dropping one changes the
// form and calls for a new version with its own upgrade step. Each string is followed by an align:
// a class name of 5 bytes takes 4 + 5 = 9 bytes and is padded to 12 before the namespace starts.
template <typename Kind>
void ScriptAsset::transferFields(Kind& kind) {
    kind.setVersion(kStoredVersion);
    kind.field("executionOrder", executionOrder_, kOrderMetaFlags);
    kind.field("identifier", identifier_, kOrderMetaFlags);
    kind.field("className", className_);
    kind.align();
    kind.field("namespace", namespace_);
    kind.align();
    kind.field("assemblyName", assemblyName_);
    kind.align();
    kind.field("flag", flag_, kFlagMetaFlags);
}

// The only read that upgrades older data; transferRead and transferReadSwapped take the stream to
// be in the current layout. The call goes to NamedAsset, past the direct base, because the plain
// text is not part of the stored form; the other transfers do the same and must stay in step.
void ScriptAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    transfer.setVersion(kStoredVersion);
    // versionAtLeast(n): the stored version is n or older.
    const bool upToVersion1 = transfer.versionAtLeast(1);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    // Version 1 goes on to the rewrite, version 2 and newer stop here.
    if (!upToVersion1) return;
    StdString stored;
    convertField(transfer, kOldAssemblyField, stored);
    UpgradedAssemblyName upgraded = upgradeStoredAssemblyName(stored);
    // Must follow transferFields, which would otherwise overwrite the upgraded name with whatever
    // it read for the newer field.
    assemblyName_ = upgraded.assemblyName;
    if (!upgraded.namespaceName.empty()) namespace_ = upgraded.namespaceName;
}

// Runs the same list as the writer, so the described fields match the written ones.
void ScriptAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ScriptAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ScriptAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void ScriptAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void registerScriptAssetClass() {
    registerClassRecord(makeClassRegistration(&gScriptAssetDescriptor, PlainTextAsset::staticDescriptor(),
                                              &createObjectFactory<ScriptAsset>, kClassNameScriptAsset,
                                              kClassIdScriptAsset, sizeof(ScriptAsset), false));
}

// The order matters: the reset comes before the class texts are filled in, so it can not wipe
// them, and finishSetup comes last because its lookup reads them.
ScriptAsset* createScriptAssetForClass(ScriptClass* scriptClass) {
    auto* asset = static_cast<ScriptAsset*>(
        createObjectOfClass(ScriptAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    if (asset == nullptr) return nullptr;
    asset->resetToDefaults();
    asset->setupForClass(scriptClass);
    asset->finishSetup(4);
    return asset;
}

// The static_cast does no check of its own, so the descriptor test has to come first.
ScriptAsset* asScriptAsset(ReflectedObject* object) {
    if (object == nullptr) return nullptr;
    const ClassDescriptor* descriptor = object->classDescriptor();
    return descriptor != nullptr && descriptor->isDerivedFrom(*ScriptAsset::staticDescriptor())
               ? static_cast<ScriptAsset*>(object)
               : nullptr;
}

// Needs a list already in ascending order, and keeps it so. With ids 10, 20, 40 the search for 30
// stops at 40 and inserts before it; the search for 20 stops on 20 and leaves the list unchanged.
void registerScriptAsset(DynamicArray<ObjectReference>& list, const ScriptAsset& asset) {
    const InstanceId id = asset.getInstanceId();
    auto position = std::lower_bound(list.begin(), list.end(), id, [](const ObjectReference& entry, InstanceId key) {
        return entry.instanceId < key;
    });
    if (position != list.end() && position->instanceId == id) return;
    list.insert(position, ObjectReference{id});
}

namespace {

// Walks the list from the lowest id and stops at the first match. Ids that resolve to nothing, or
// to an object of another class, are passed over and stay in the list.
template <typename Match>
ScriptAsset* findScriptAsset(const DynamicArray<ObjectReference>& list, Match&& match) {
    for (const ObjectReference& entry : list) {
        // Live objects (run-time ones too), else those an object file can load.
        ScriptAsset* asset = asScriptAsset(resolveInstanceId(entry.instanceId));
        if (asset != nullptr && match(*asset)) return asset;
    }
    return nullptr;
}

}  // namespace

ScriptAsset* findScriptAssetByName(const DynamicArray<ObjectReference>& list, const char* name) {
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    return findScriptAsset(list, [&](const ScriptAsset& asset) {
        const char* text = asset.nameText();
        return std::strlen(text) == length && std::memcmp(text, name, length) == 0;
    });
}

// Null is turned away first because assets without a binding also give a null class, and the first
// of them would count as a match.
ScriptAsset* findScriptAssetByClass(const DynamicArray<ObjectReference>& list, ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return nullptr;
    return findScriptAsset(list, [&](const ScriptAsset& asset) { return asset.scriptClass() == scriptClass; });
}

// A class that simply has no asset gives null without a report, so callers may use this to ask
// whether one exists.
ScriptAsset* findScriptAssetForClass(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) {
        reportAsset("A script asset was asked for without a script class.", __LINE__);
        return nullptr;
    }
    ScriptManager* manager = getScriptManager();
    if (manager == nullptr) return nullptr;
    ScriptAsset* asset = findScriptAssetByClass(manager->scriptAssets(), scriptClass);
    if (asset == nullptr) return nullptr;
    if (!isUsableScriptKind(asset->scriptKind())) {
        reportAsset(StdString("The script asset of class '") + getScriptClassName(scriptClass) +
                        "' can not be used: " + describeScriptClassKind(asset->scriptKind(), asset->nameText()),
                    __LINE__);
        return nullptr;
    }
    if (asset->scriptClass() == nullptr) {
        reportAsset(StdString("The script asset of class '") + getScriptClassName(scriptClass) + "' has no class.",
                    __LINE__);
        return nullptr;
    }
    return asset;
}

}  // namespace engine
