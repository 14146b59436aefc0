/*
 * Implements the script manager's lifetime and serialization, with small lookups over its tables.
 * The constructor puts the object in its global slot, where the getter finds it, and the
 * destructor leaves the slot before it lets go of the class bindings. The transfer methods run the
 * base class first and then, apart from the remap, one shared field template, so that the stored
 * layout is defined in one place. The free functions below search images, class pairs and
 * bindings, and a separate global table holds per-class integration orders with its own create and
 * destroy calls.
 */
#include "script/runtime/ScriptManager.h"

#include <algorithm>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/InstanceIdMap.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "script/runtime/ScriptClassBinding.h"
#include "objects/serialize/StringListTransfers.h"

namespace engine {

namespace {

ClassDescriptor gScriptManagerDescriptor;

constexpr const char kScriptAssetsField[] = "scripts";
constexpr const char kAssemblyNamesField[] = "assemblyNames";
// Older data kept the game's assemblies as a set of texts.
constexpr const char kOlderAssemblySetField[] = "assemblyNameSet";

DynamicArray<ClassIntegrationOrder>* gIntegrationOrders = nullptr;

}  // namespace

const char* const kEngineNamespaces[kEngineNamespaceCount] = {"Engine",         "Engine.Internal", "Engine.Rendering",
                                                              "Engine.Scenes",  "Engine.Graph",    "Engine.Networking"};

ScriptManager::ScriptManager(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode), scriptAssets_(kMemSmallArray) {
    setGlobalManager(kScriptManagerSlot, this);
}

ScriptManager::~ScriptManager() {
    // Leaving the global slot comes first, so getScriptManager no longer hands out this object
    // while its members are torn down.
    releaseHooks();
    // The map's references go with it: a binding still held by a component
    // that outlives the manager is freed by that component's last release.
    BindingMap taken;
    {
        std::lock_guard<std::mutex> lock(scriptClassBindingMapLock());
        // The swap empties the member map under the lock, and the releases run after the lock is
        // dropped. The mutex is not recursive, so a release that needed it would otherwise
        // deadlock.
        taken.swap(classBindings_);
    }
    for (auto& [scriptClass, binding] : taken) binding->release();
}

ClassDescriptor* ScriptManager::staticDescriptor() { return &gScriptManagerDescriptor; }
const ClassDescriptor* ScriptManager::classDescriptor() const { return &gScriptManagerDescriptor; }

void ScriptManager::releaseHooks() { unregisterGlobalManager(this); }

// The order of these calls is the order of the fields in the stream. Reading, writing and the
// schema all pass through here, so a field added or moved changes them together.
template <typename Kind>
void ScriptManager::transferFields(Kind& kind) {
    kind.field(kScriptAssetsField, scriptAssets_);
    kind.field(kAssemblyNamesField, assemblyNames_);
}

void ScriptManager::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    // Whatever the data holds in the first two places is overwritten: {"A", "B", "Game.dll"}
    // becomes {"Engine.dll", "", "Game.dll"}. Shorter lists are left as read.
    if (assemblyNames_.size() >= 2) {
        assemblyNames_[0] = StdString(kEngineAssemblyName);
        assemblyNames_[1] = StdString();
    }
    StringList older;
    convertField(transfer, kOlderAssemblySetField, older);
    for (const StdString& name : older) {
        // Skips names already present, so with "Game.dll" in the list an older set of "Game.dll"
        // and "Extra.dll" adds just "Extra.dll".
        if (std::find(assemblyNames_.begin(), assemblyNames_.end(), name) == assemblyNames_.end()) {
            assemblyNames_.push_back(name);
        }
    }
}

void ScriptManager::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void ScriptManager::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void ScriptManager::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void ScriptManager::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

void ScriptManager::transferRemap(ReferenceRemapper& transfer) {
    GlobalManagerBase::transferRemap(transfer);
    RemapKind kind{transfer};
    // Only the asset list holds object references; the assembly names are plain text with nothing
    // to remap.
    kind.field(kScriptAssetsField, scriptAssets_);
}

void registerScriptManagerClass() {
    ClassRegistration record = makeClassRegistration(&gScriptManagerDescriptor, GlobalManagerBase::staticDescriptor(),
                                                     &createObjectFactory<ScriptManager>, kClassNameScriptManager,
                                                     kClassIdScriptManager, sizeof(ScriptManager), false);
    record.extraFlag = 1;
    registerClassRecord(record);
}

ScriptManager* getScriptManager() {
    return static_cast<ScriptManager*>(getGlobalManagerOfClass(kScriptManagerSlot, gScriptManagerDescriptor));
}

int32_t indexOfScriptImage(const ScriptManager& manager, ScriptImage* image) {
    const auto& images = const_cast<ScriptManager&>(manager).images();
    for (size_t i = 0; i < images.size(); ++i) {
        // The null test makes a null image give -1 even where the list itself has a null entry.
        if (images[i] == image && image != nullptr) return int32_t(i);
    }
    return -1;
}

const ClassDescriptor* nativeClassOfScriptClassPair(const ScriptManager& manager, ScriptClass* scriptClass) {
    const auto& pairs = const_cast<ScriptManager&>(manager).classPairs();
    // The binary search relies on the pairs being sorted by script class address. It stops at the
    // first pair not below the key, which may belong to another class, hence the equality test
    // after it.
    auto found = std::lower_bound(pairs.begin(), pairs.end(), scriptClass,
                                  [](const ScriptClassPair& pair, ScriptClass* key) { return pair.scriptClass < key; });
    if (found == pairs.end() || found->scriptClass != scriptClass) return nullptr;
    return found->nativeClass;
}

std::mutex& scriptClassBindingMapLock() {
    // Built on the first call, which the language makes thread-safe, so it does not depend on the
    // order of static initialization.
    static std::mutex lock;
    return lock;
}

// Returns the map's own pointer without taking a reference for the caller.
ScriptClassBinding* findScriptClassBinding(ScriptManager& manager, ScriptClass* scriptClass) {
    auto found = manager.classBindings().find(scriptClass);
    return found == manager.classBindings().end() ? nullptr : found->second;
}

void addScriptClassBinding(ScriptManager& manager, ScriptClass* scriptClass, ScriptClassBinding* binding) {
    // Stores the pointer as it is; the reference that the map holds must therefore come from the
    // caller.
    manager.classBindings()[scriptClass] = binding;
}

void releaseScriptClassBindingEntry(ScriptManager& manager, ScriptClass* scriptClass) {
    // Removes just the entry. The binding's count is not touched, so the caller has to settle the
    // map's reference itself.
    manager.classBindings().erase(scriptClass);
}

// A second call keeps the existing table. It is sized from the type registry, so without a
// registry or class table it stays empty and classBucketOverride answers 14 for any index.
void createClassIntegrationOrderTable() {
    if (gIntegrationOrders != nullptr) return;
    void* memory = memAllocate(sizeof(DynamicArray<ClassIntegrationOrder>), alignof(DynamicArray<ClassIntegrationOrder>),
                               kMemSmallArray, 0, ENGINE_MEM_SITE);
    gIntegrationOrders = new (memory) DynamicArray<ClassIntegrationOrder>(kMemSmallArray);
    if (const TypeRegistry* registry = getTypeRegistry(); registry != nullptr && registry->classTable() != nullptr) {
        gIntegrationOrders->resize(registry->classTable()[0].count);
    }
}

void destroyClassIntegrationOrderTable() {
    if (gIntegrationOrders == nullptr) return;
    // The array was built with placement new, so its destructor is called by hand before its
    // memory goes back under the same label.
    gIntegrationOrders->~DynamicArray<ClassIntegrationOrder>();
    memFree(gIntegrationOrders, kMemSmallArray);
    gIntegrationOrders = nullptr;
}

DynamicArray<ClassIntegrationOrder>* getClassIntegrationOrderTable() { return gIntegrationOrders; }

int32_t classBucketOverride(int32_t classIndex) {
    // With 200 entries, indexes -1 and 200 both give 14, the value for no override.
    if (gIntegrationOrders == nullptr || classIndex < 0 || classIndex >= int32_t(gIntegrationOrders->size())) return 14;
    return (*gIntegrationOrders)[classIndex].bucketOverride;
}

}  // namespace engine
