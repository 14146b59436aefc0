#pragma once
// The script manager: the project-wide singleton (global manager slot 5) that
// owns the script side of a running game. It holds the assemblies to load
// (name 0 the engine assembly, name 1 a second engine slot, 2 and up the
// game's) and their loaded images, the project's script assets, the common
// classes of the core library and the engine assembly, the tables between
// native classes and script classes, and the class bindings of script
// components.
//
// Scripts run in a child domain of the root domain. The runtime hands back an
// assembly already loaded in a domain under the same name, so a reload
// unloads the domain and creates a new one before it loads the assemblies
// again.
//
// Threads: the main thread; nothing here is locked. Memory: the manager under
// its caller's label; tables under kMemScriptRuntime.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/text/StringUtils.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

struct ScriptClassBinding;
class ScriptAssembly;

// The common classes of the core library and the engine assembly: 31 words,
// filled after each assembly load and zeroed before each unload.
struct CommonScriptClasses {
    ScriptImage* engineImage = nullptr;
    // The runtime's own type class (System.Type's runtime form).
    ScriptClass* runtimeTypeClass = nullptr;
    // Core classes: System.*, System.Collections.*.
    ScriptClass* objectClass = nullptr;
    ScriptClass* stringClass = nullptr;
    ScriptClass* int32Class = nullptr;
    ScriptClass* singleClass = nullptr;
    ScriptClass* booleanClass = nullptr;
    ScriptClass* byteClass = nullptr;
    ScriptClass* charClass = nullptr;
    ScriptClass* int16Class = nullptr;
    ScriptClass* uint16Class = nullptr;
    ScriptClass* uint32Class = nullptr;
    ScriptClass* int64Class = nullptr;
    ScriptClass* uint64Class = nullptr;
    ScriptClass* doubleClass = nullptr;
    ScriptClass* sbyteClass = nullptr;
    ScriptClass* arrayClass = nullptr;
    ScriptClass* typeClass = nullptr;
    ScriptClass* enumClass = nullptr;
    ScriptClass* valueTypeClass = nullptr;
    ScriptClass* exceptionClass = nullptr;
    ScriptClass* attributeClass = nullptr;
    ScriptClass* delegateClass = nullptr;
    ScriptClass* enumeratorInterface = nullptr;
    // byte[]
    ScriptClass* byteArrayClass = nullptr;
    // IEnumerator.MoveNext, IEnumerator.get_Current, Object.ToString.
    ScriptMethodRef moveNextMethod;
    ScriptMethodRef currentMethod;
    ScriptMethodRef toStringMethod;
};

// The stable pairs of script classes with their native classes, sorted by script class.
struct ScriptClassPair {
    ScriptClass* scriptClass;
    const ClassDescriptor* nativeClass;
};

class ScriptManager : public GlobalManagerBase {
public:
    using ImageList = std::vector<ScriptImage*>;
    using ClassTable = std::vector<ScriptClass*>;
    using PairList = std::vector<ScriptClassPair>;
    using BindingMap = std::map<ScriptClass*, ScriptClassBinding*>;

    ScriptManager(MemoryLabel label, int32_t mode);
    ~ScriptManager() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The base fields, the script asset list, the assembly names. After a
    // converting read of two or more names, name 0 is the engine assembly and
    // name 1 the empty text; names of the older set field are appended.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    DynamicArray<ObjectReference>& scriptAssets() { return scriptAssets_; }
    StringList& assemblyNames() { return assemblyNames_; }
    const StringList& assemblyNames() const { return assemblyNames_; }
    ImageList& images() { return images_; }
    CommonScriptClasses& commonClasses() { return common_; }
    const CommonScriptClasses& commonClasses() const { return common_; }
    ClassTable& nativeToScriptTable() { return nativeToScript_; }
    PairList& classPairs() { return classPairs_; }
    BindingMap& classBindings() { return classBindings_; }
    // The child domain the assemblies are loaded into; null before the first load.
    ScriptDomain* scriptDomain() const { return domain_; }
    void setScriptDomain(ScriptDomain* domain) { domain_ = domain; }

    // After the assemblies loaded: the common classes, then the base folder
    // handed to the engine assembly.
    virtual void cacheClassesAndPublishFolder();
    // Removes the manager from its global slot.
    void releaseHooks();

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    DynamicArray<ObjectReference> scriptAssets_;
    CommonScriptClasses common_;
    ClassTable nativeToScript_;
    BindingMap classBindings_;
    PairList classPairs_;
    ImageList images_;
    StringList assemblyNames_;
    int32_t reserved0_ = 0;
    int32_t reserved1_ = 0;
    ScriptDomain* domain_ = nullptr;
};

void registerScriptManagerClass();
// The manager in global slot 5, or null.
ScriptManager* getScriptManager();

// The engine's fixed texts.
inline constexpr const char kCoreLibraryFileName[] = "mscorlib.dll";
inline constexpr const char kCoreLibraryAssemblyName[] = "mscorlib";
inline constexpr const char kEngineAssemblyName[] = "Engine.dll";
// The folder of the data folder that holds the assemblies (seven characters).
inline constexpr const char kScriptAssemblyFolder[] = "Scripts";
inline constexpr const char kAssemblyExtension[] = "dll";
inline constexpr int32_t kEngineNamespaceCount = 6;
// The main namespace first.
extern const char* const kEngineNamespaces[kEngineNamespaceCount];

// --- Runtime set-up and shut-down ------------------------------------------------
// Once per process: folders, configuration, the runtime's start, the binding
// start-up. False when the runtime does not start (nothing else is undone).
bool setupScriptRuntime(const StringList& assemblyFolders, const char* configurationFolder, const char* optionsA,
                        const char* optionsB);
bool isScriptRuntimeSetUp();
// True once the runtime was shut down in this process: it cannot start again.
bool isScriptRuntimeCleanedUp();
// The runtime's four shut-down calls and its clean-up; nothing when it was not set up.
void shutdownScriptRuntimeHost();
// The folders set-up recorded as allowed assembly folders (full paths).
const StringList& allowedScriptAssemblyFolders();

// --- Assemblies -------------------------------------------------------------------
// 0, 1 when a game assembly failed (the rest usable), 2 when the engine
// assembly failed (tables empty).
int32_t reloadScriptAssemblies(ScriptManager& manager);
// Bits of the assemblies to load; freed by the loader.
struct ScriptBitSet {
    MemoryLabel label;
    uint32_t* words;
    int32_t bitCount;
    int32_t wordCount;
};
ScriptBitSet makeScriptBitSet(MemoryLabel label, int32_t bitCount);
// True when an assembly failed.
bool loadSelectedAssemblies(ScriptManager& manager, ScriptBitSet bits);
// Null on failure (logged with the path). Without bytes the file is read whole.
ScriptAssembly* loadAssemblyFromFile(const char* bytes, uint32_t size, const char* path);

// --- Class lookup ---------------------------------------------------------------
ScriptClass* findScriptClassInAssembly(ScriptManager* manager, const char* className, const char* namespaceName,
                                       const char* assemblyName);
// A name with '/' is searched nested part by part.
ScriptClass* findScriptClassByName(const char* assemblyName, const char* namespaceName, const char* name);
ScriptClass* findScriptClassOrReport(const char* assemblyName, const char* namespaceName, const char* name);
ScriptMethodRef findScriptMethodOrReport(const char* assemblyName, const char* namespaceName, const char* className,
                                         const char* methodName);
ScriptMethodRef findScriptMethodSilent(const char* assemblyName, const char* namespaceName, const char* className,
                                       const char* methodName);
// The engine namespaces in order, the main one first.
ScriptClass* findEngineScriptClass(const char* name);
void cacheCommonScriptClasses(CommonScriptClasses& cache);
void clearCommonScriptClasses(CommonScriptClasses& cache);
void buildNativeScriptClassTables(ScriptManager& manager);
const ClassDescriptor* nativeClassOfScriptClassPair(const ScriptManager& manager, ScriptClass* scriptClass);
int32_t indexOfScriptImage(const ScriptManager& manager, ScriptImage* image);

// --- Class bindings (kept for the script components) ------------------------
// The map holds one reference on each binding it keeps. Bindings are taken on
// the loading thread as well as on the main thread, so a caller that finds,
// adds or releases an entry holds this lock across the whole step.
std::mutex& scriptClassBindingMapLock();
ScriptClassBinding* findScriptClassBinding(ScriptManager& manager, ScriptClass* scriptClass);
void addScriptClassBinding(ScriptManager& manager, ScriptClass* scriptClass, ScriptClassBinding* binding);
void releaseScriptClassBindingEntry(ScriptManager& manager, ScriptClass* scriptClass);

// --- The integration order table ---------------------------------------------
// {bucket override, integration order} per class index; 14 = no override.
struct ClassIntegrationOrder {
    int32_t bucketOverride = 14;
    int32_t integrationOrder = 0;
};
void createClassIntegrationOrderTable();
void destroyClassIntegrationOrderTable();
// Null outside creation and destruction.
DynamicArray<ClassIntegrationOrder>* getClassIntegrationOrderTable();
int32_t classBucketOverride(int32_t classIndex);
// A script component: its execution order (set by its class binding); other
// objects the order of their class index.
int32_t integrationOrderOf(const ObjectReference& reference);

}  // namespace engine
