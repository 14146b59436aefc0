// Reads arbitrary bytes as the stored form of one of the loading library's
// stored objects, natively or byte-swapped, writes it again and runs what its
// users run on it: the identifier table's queries (cycles, ids without names),
// the resource id groups' lookups and dependency walks, and the scene-load
// method table's both events under a script runtime that finds every class and
// method, so every stored index is used. Whatever the bytes, nothing may
// crash, read out of bounds or allocate what the window could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped; the rest, modulo 3, the
// class), then the object's stream. Seeds: the streams the classes' writers
// make of filled and empty objects.

#include <cstdint>
#include <string>

#include "StreamedReadFuzzing.h"
#include "loading/IdentifierTableAsset.h"
#include "loading/LoadingClasses.h"
#include "loading/ResourceIdGroups.h"
#include "loading/SceneLoadMethodTable.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// Ties each selector value to one stored class: createOf makes the object for a Kind, the input's
// stream is read into it, and exercise casts it back by the same Kind, so the two switches must
// stay in step. An object lives for one input, while the registries and the script runtime are set
// up once and shared by later inputs. The method table is also lent to the global manager table
// while it is exercised and taken out before it is destroyed.
enum Kind : uint8_t { kIdentifierTable, kResourceIdGroups, kMethodTable, kKindCount };

// Finds every class and method; each call is counted.
class EveryClassRuntime : public ScriptRuntimeServices {
public:
    // Gives each object the same value and records nothing, so freeing and detaching have nothing
    // to undo.
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    ScriptClass* findScriptClass(const char*, const char*, const char* className) override {
        // The name's own address serves as the class handle: not null for a given name, but no
        // real class, so nothing may look inside it.
        return reinterpret_cast<ScriptClass*>(const_cast<char*>(className));
    }
    ScriptMethod* findScriptMethod(ScriptClass* scriptClass, const char*, int32_t) override {
        // Passes the class handle on as the method, so a method is found for whatever class was
        // found.
        return reinterpret_cast<ScriptMethod*>(scriptClass);
    }
    void invokeStaticScriptMethod(ScriptMethod*) override { ++calls; }
    uint64_t calls = 0;
};

// Has static storage because its address is installed once and must stay valid for all later
// inputs.
EveryClassRuntime gRuntime;

void setUpOnce() {
    // The initialiser of a function-local static runs once per process, however many inputs
    // follow. The loading classes are added before registerAllClasses so that they are among the
    // classes it registers.
    static bool ready = [] {
        addLoadingClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installScriptRuntimeServices(&gRuntime);
        return true;
    }();
    (void)ready;
}

// Runs the set-up first, so either entry point may start here. The unchecked cast holds because
// the object is made from T's own descriptor. The caller destroys the result.
template <typename T>
T* create() {
    setUpOnce();
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

ReflectedObject* createOf(Kind kind) {
    switch (kind) {
        case kIdentifierTable:
            return create<IdentifierTableAsset>();
        case kResourceIdGroups:
            return create<ResourceIdGroups>();
        default:
            return create<SceneLoadMethodTable>();
    }
}

void exerciseIdentifierTable(IdentifierTableAsset* table) {
    StringList names;
    table->getAllNames(names);
    StringList out;
    table->getMarkedNames(out);
    // Look-ups start from names the table itself gave, so they reach stored entries rather than
    // just missing ones.
    for (const StdString& name : names) {
        table->getIdentifier(name.c_str());
        table->getDirectDependencies(name.c_str(), out);
        // Follows dependencies of dependencies, so it has to end even when the stored ids form a
        // loop.
        table->getAllDependencies(name.c_str(), out);
    }
}

void exerciseResourceIdGroups(ResourceIdGroups* groups) {
    for (const auto& entry : groups->resourcePaths()) {
        groups->findByPath(entry.first.c_str());
        // A fresh list for each entry keeps the ids gathered for one resource out of the next
        // walk.
        DynamicArray<InstanceId> ids(kMemDefault);
        groups->collectWithDependencies(entry.second.instanceId, ids);
        groups->loadWithDependencies(entry.second.instanceId);
    }
    for (const ResourceDependencyGroup& group : groups->dependencyGroups()) {
        // Asks for some group with this id, not for this very one, so two stored groups that share
        // an id still pass.
        ENGINE_FUZZ_CHECK(groups->findGroup(group.object.instanceId) != nullptr);
    }
}

void exerciseMethodTable(SceneLoadMethodTable* table) {
    // The two run calls take no table argument; they reach this one through the manager slot.
    setGlobalManager(19, table);
    runBeforeSetUpMethods(1, nullptr, 2);
    runAfterSetUpMethods(1, nullptr, 4);
    // The caller destroys the table right after this, so the slot must be emptied or it would keep
    // a dangling pointer for the next input.
    setGlobalManager(19, nullptr);
}

// The kind must be the one given to createOf, since the casts are unchecked.
void exercise(Kind kind, ReflectedObject* object) {
    switch (kind) {
        case kIdentifierTable:
            exerciseIdentifierTable(static_cast<IdentifierTableAsset*>(object));
            break;
        case kResourceIdGroups:
            exerciseResourceIdGroups(static_cast<ResourceIdGroups*>(object));
            break;
        default:
            exerciseMethodTable(static_cast<SceneLoadMethodTable*>(object));
            break;
    }
}

}  // namespace

void writeFuzzSeeds() {
    for (uint8_t kind = 0; kind < kKindCount; ++kind) {
        ReflectedObject* empty = createOf(static_cast<Kind>(kind));
        fuzz::addStreamSeeds(("empty-" + std::to_string(kind)).c_str(), static_cast<Kind>(kind), empty);
        destroyObjectIgnoringFiles(empty);
    }

    auto* table = create<IdentifierTableAsset>();
    table->setName("ids");
    const char* names[] = {"levels/a", "levels/b", "common"};
    for (int32_t i = 0; i < 3; ++i) {
        IdentifierTableNameById& name = table->namesById().emplace_back();
        name.id = i + 1;
        name.name.assignText(names[i], kMemString);
        IdentifierTableEntryById& entry = table->entriesById().emplace_back();
        entry.id = i + 1;
        entry.entry.identifier.bytes[0] = static_cast<uint8_t>(i);
        // Gives 2, 3 and 1 for ids 1, 2 and 3, which closes the loop 1 to 2 to 3 to 1.
        entry.entry.dependencyIds.push_back((i + 1) % 3 + 1);
        // No entry has id 9, so every entry also has a dependency without a name.
        entry.entry.dependencyIds.push_back(9);
    }
    // Id 2 is \"levels/b\"; the 7 below matches no entry.
    table->markedIds().push_back(2);
    table->markedIds().push_back(7);
    fuzz::addStreamSeeds("identifier-table-with-cycle", kIdentifierTable, table);
    destroyObjectIgnoringFiles(table);

    auto* groups = create<ResourceIdGroups>();
    groups->resourcePaths().insert({StdString("textures/rock"), ObjectReference{4}});
    // Same path as above with another object, to offer a duplicate key.
    groups->resourcePaths().insert({StdString("textures/rock"), ObjectReference{6}});
    for (InstanceId id : {4, 6}) {
        ResourceDependencyGroup& group = groups->dependencyGroups().emplace_back();
        group.object.instanceId = id;
        // Object 4 depends on 6 and 6 on 4; the next line adds each object to its own
        // dependencies.
        group.dependencies.push_back(ObjectReference{10 - id});
        group.dependencies.push_back(ObjectReference{id});
    }
    fuzz::addStreamSeeds("resource-groups-with-cycle", kResourceIdGroups, groups);
    destroyObjectIgnoringFiles(groups);

    auto* methods = create<SceneLoadMethodTable>();
    methods->assemblyNames.emplace_back().assignText("Game", kMemString);
    methods->namespaceNames.emplace_back().assignText("Levels", kMemString);
    MethodClassRecord& owner = methods->methodClasses.emplace_back();
    owner.className = "Loader";
    for (const char* name : {"Prepare", "Finish"}) {
        MethodRecord& method = methods->methods.emplace_back();
        method.methodName = name;
    }
    // With two methods stored, 0 and 1 are valid and 5 lies past the end.
    for (int32_t index : {0, 1, 5}) methods->beforeSetUpFirst.push_back(index);
    methods->afterSetUpSecond.push_back(1);
    fuzz::addStreamSeeds("method-table-with-a-bad-index", kMethodTable, methods);
    destroyObjectIgnoringFiles(methods);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a selector byte, data[0] would be out of bounds and size - 1 would wrap.
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    // The modulo keeps the cast within the named kinds. Byte 5 gives a swapped read and 2, the
    // method table; byte 6 gives a native read and 3 % 3 = 0, the identifier table.
    const Kind kind = static_cast<Kind>((data[0] >> 1) % kKindCount);
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createOf(kind);
    fuzz::readStreamedThenWrite(object, bytes, swapped);
    exercise(kind, object);
    destroyObjectIgnoringFiles(object);
    return 0;
}
