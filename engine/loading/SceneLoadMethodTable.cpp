/*
 * Runs the script methods named in a global manager's table around the completion of a scene load.
 * Registering the class installs two hooks, which add and remove a pair of callbacks on the hub.
 * When one fires with a load mode of 2 or 4, it fetches the manager from its slot and passes two
 * of its index lists to the invoker. Each index leads through the method, class, assembly and
 * namespace lists to names, which the script runtime resolves just before the call.
 */
#include "loading/SceneLoadMethodTable.h"

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

namespace {

ClassDescriptor gSceneLoadMethodTableDescriptor;

constexpr int32_t kSceneLoadMethodTableSlot = 19;
// The load modes of the scene loader whose completion runs the methods.
constexpr int32_t kSceneLoadModeA = 2;
constexpr int32_t kSceneLoadModeB = 4;

// Valid indices run from 0 to size - 1, so an empty list accepts none. With size 3, index 2 passes
// while 3 and -1 fail.
bool isInside(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// The entry is the position in the index list being run, not the bad index itself. For the list
// {4, 9} and a table of 6 methods, the report says that entry 1 names method 9, outside its list
// of 6.
void reportBadIndex(const char* what, int32_t index, size_t size, int32_t entry) {
    StdString text = formatString(
        "The scene-load method table's entry %d names %s %d, outside its list of %d; the entry is skipped", entry,
        what, index, static_cast<int32_t>(size));
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

// Looks the manager up on every call rather than keeping a pointer. The class check is what makes
// the downcast valid; an empty slot or an object of another class gives null, and the callers then
// run nothing.
const SceneLoadMethodTable* sceneLoadMethodTable() {
    ReflectedObject* manager = getGlobalManager(kSceneLoadMethodTableSlot);
    if (manager == nullptr || !manager->isDerivedFrom(gSceneLoadMethodTableDescriptor)) return nullptr;
    return static_cast<const SceneLoadMethodTable*>(manager);
}

bool runsMethods(int32_t mode) { return mode == kSceneLoadModeA || mode == kSceneLoadModeB; }

}  // namespace

SceneLoadMethodTable::SceneLoadMethodTable(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode),
      methodClasses(kMemInfrastructure),
      methods(kMemInfrastructure),
      beforeSetUpFirst(kMemInfrastructure),
      afterSetUpFirst(kMemInfrastructure),
      beforeSetUpSecond(kMemInfrastructure),
      afterSetUpSecond(kMemInfrastructure) {}

SceneLoadMethodTable::~SceneLoadMethodTable() = default;

ClassDescriptor* SceneLoadMethodTable::staticDescriptor() { return &gSceneLoadMethodTableDescriptor; }
const ClassDescriptor* SceneLoadMethodTable::classDescriptor() const { return &gSceneLoadMethodTableDescriptor; }

void SceneLoadMethodTable::invokeMethods(const DynamicArray<int32_t>& indexList) const {
    ScriptRuntimeServices* runtime = getScriptRuntimeServices();
    if (runtime == nullptr) return;
    // A method may change the table (a settings reload); the walk keeps its own list.
    const DynamicArray<int32_t> indices(indexList);
    for (int32_t entry = 0; entry < indices.size(); ++entry) {
        const int32_t methodIndex = indices[entry];
        // Each index is checked before it subscripts the next list. Index 3, for example, picks
        // methods[3]; its classIndex 1 picks methodClasses[1], whose two indices pick the assembly
        // and namespace names. The sizes are read anew for each entry, since an earlier method may
        // have changed the table.
        if (!isInside(methodIndex, static_cast<size_t>(methods.size()))) {
            reportBadIndex("method", methodIndex, static_cast<size_t>(methods.size()), entry);
            continue;
        }
        // This reference and the one to the class record point into the table's arrays, so they
        // must not be used after the invocation at the end of the pass, which may change those
        // arrays.
        const MethodRecord& method = methods[methodIndex];
        if (!isInside(method.classIndex, static_cast<size_t>(methodClasses.size()))) {
            reportBadIndex("class", method.classIndex, static_cast<size_t>(methodClasses.size()), entry);
            continue;
        }
        const MethodClassRecord& owner = methodClasses[method.classIndex];
        if (!isInside(owner.assemblyIndex, assemblyNames.size())) {
            reportBadIndex("assembly", owner.assemblyIndex, assemblyNames.size(), entry);
            continue;
        }
        if (!isInside(owner.namespaceIndex, namespaceNames.size())) {
            reportBadIndex("namespace", owner.namespaceIndex, namespaceNames.size(), entry);
            continue;
        }
        const char* assembly = assemblyNames[owner.assemblyIndex].text();
        const char* nameSpace = namespaceNames[owner.namespaceIndex].text();
        ScriptClass* scriptClass = runtime->findScriptClass(assembly != nullptr ? assembly : "",
                                                            nameSpace != nullptr ? nameSpace : "",
                                                            owner.className.c_str());
        if (scriptClass == nullptr) continue;
        ScriptMethod* scriptMethod = runtime->findScriptMethod(scriptClass, method.methodName.c_str(), -1);
        if (scriptMethod == nullptr) continue;
        runtime->invokeStaticScriptMethod(scriptMethod);
    }
}

void runBeforeSetUpMethods(int32_t sceneHandle, LoadIntegrationQueue* queue, int32_t mode) {
    (void)sceneHandle;
    (void)queue;
    if (!runsMethods(mode)) return;
    const SceneLoadMethodTable* table = sceneLoadMethodTable();
    if (table == nullptr) return;
    // The first list runs to its end before the second starts, and an index present in both runs
    // its method twice.
    table->invokeMethods(table->beforeSetUpFirst);
    table->invokeMethods(table->beforeSetUpSecond);
}

void runAfterSetUpMethods(int32_t sceneHandle, LoadIntegrationQueue* queue, int32_t mode) {
    (void)sceneHandle;
    (void)queue;
    if (!runsMethods(mode)) return;
    const SceneLoadMethodTable* table = sceneLoadMethodTable();
    if (table == nullptr) return;
    table->invokeMethods(table->afterSetUpFirst);
    table->invokeMethods(table->afterSetUpSecond);
}

void addSceneLoadMethodCallbacks() {
    // The shut-down hook removes the callbacks by these same function addresses, so both hooks
    // must name the same pairs of list and function.
    getCallbackHub().asyncLoadFirst().add(&runBeforeSetUpMethods);
    getCallbackHub().asyncLoadSecond().add(&runAfterSetUpMethods);
}

void removeSceneLoadMethodCallbacks() {
    getCallbackHub().asyncLoadFirst().remove(&runBeforeSetUpMethods);
    getCallbackHub().asyncLoadSecond().remove(&runAfterSetUpMethods);
}

void registerSceneLoadMethodTableClass() {
    ClassRegistration record = makeClassRegistration(
        &gSceneLoadMethodTableDescriptor, GlobalManagerBase::staticDescriptor(),
        &createObjectFactory<SceneLoadMethodTable>, kClassNameSceneLoadMethodTable, kClassIdSceneLoadMethodTable,
        sizeof(SceneLoadMethodTable), false);
    // The hooks go into the record before it is handed to the registration.
    record.startupHook = &addSceneLoadMethodCallbacks;
    record.shutdownHook = &removeSceneLoadMethodCallbacks;
    registerClassRecord(record);
}

}  // namespace engine
