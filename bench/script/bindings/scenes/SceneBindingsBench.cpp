// The scene and application bindings beside the same work without them.
//
// Command-line option lookups: a script asks whether an option is on a
// command line of 24 arguments (the option is the last one), 1,000 times per
// iteration, through the application binding beside a bare internal call
// registered with mono_add_internal_call that converts the name to UTF-8 and
// scans the same arguments for a dash and the name without regard to case.
// Resource lookups by path: over an index of 100,000 entries, a script loads
// 1,000 paths (written with backslashes and upper-case letters, each naming an
// entity) 1,000 times, 10^6 lookups per iteration, through the resource
// binding beside a bare internal call that normalises the path the same way
// (backslashes to slashes, lower case), finds it in a std::unordered_map and
// returns the entity's wrapper after the same class test.
// Background scene load: a scene file of 1,000 root entities is loaded in the
// background and completed, started by a script through the scene binding
// beside the same load started from C++ through the scene list; the unload
// after each load is outside the timing.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/object.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/services/CommandLine.h"
#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "loading/AsyncOperation.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/LoadSceneOperation.h"
#include "loading/PreloadQueue.h"
#include "loading/ResourceFolderIndex.h"
#include "loading/SceneList.h"
#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "scenedata/SceneFixtureData.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace {

using namespace engine;

constexpr int32_t kLookupsPerIteration = 1000;
constexpr int32_t kSceneEntities = 1000;
constexpr const char kBenchSceneFile[] = "benchscene";

const char* const kArguments[] = {
    "player", "-datafolder", "Data", "-screen-width", "1280", "-screen-height", "720", "-quality", "3", "-batch",
    "-logfile", "out.log", "-seed", "42", "-frames", "100", "-profile", "none", "-mode", "fast", "-level", "2",
    "-x", "-ZETA",
};
constexpr int32_t kArgumentCount = int32_t(sizeof kArguments / sizeof kArguments[0]);

// The same test the engine makes: an argument that is a dash and the name, without case.
MonoBoolean bareHasOption(MonoString* name) {
    char* text = mono_string_to_utf8(name);
    bool found = false;
    for (int32_t i = 0; i < kArgumentCount && !found; ++i) {
        found = kArguments[i][0] == '-' && strcasecmp(kArguments[i] + 1, text) == 0;
    }
    mono_free(text);
    return found ? 1 : 0;
}

constexpr int32_t kIndexEntries = 100000;
constexpr int32_t kLookedUpPaths = 1000;
constexpr int32_t kLookupRounds = 1000;

std::unordered_map<std::string, InstanceId>& bareIndex() {
    static std::unordered_map<std::string, InstanceId> index;
    return index;
}
MonoClass* gEntityClass = nullptr;

MonoObject* bareLoad(MonoString* path) {
    char* text = mono_string_to_utf8(path);
    std::string key(text);
    mono_free(text);
    for (char& c : key) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    const auto found = bareIndex().find(key);
    if (found == bareIndex().end()) return nullptr;
    ReflectedObject* object = resolveInstanceId(found->second, true);
    MonoObject* wrapper = reinterpret_cast<MonoObject*>(getOrCreateScriptWrapper(object));
    return wrapper != nullptr && mono_object_isinst(wrapper, gEntityClass) != nullptr ? wrapper : nullptr;
}

class BenchBuildScenes final : public BuildConfigurationQueries {
public:
    StdString completeScenePath(std::string_view name) const override { return StdString(name.data(), name.size()); }
    Identifier16 lookupClassTypeHash(const ClassDescriptor*) const override { return Identifier16{}; }
    Identifier16 lookupScriptTypeHash(const Identifier16&) const override { return Identifier16{}; }
    int32_t sceneCount() const override { return 1; }
    int32_t sceneIndexForPath(std::string_view text) const override { return text == "Bench.scene" ? 0 : -1; }
    StdString scenePathAt(int32_t index) const override { return index == 0 ? StdString("Bench.scene") : StdString(); }
    StdString sceneFileNameAt(int32_t index) const override {
        return index == 0 ? StdString(kBenchSceneFile) : StdString();
    }
};

struct Fixture {
    ScriptManager* manager = nullptr;
    MonoClass* loops = nullptr;
    MonoClass* resourceLoops = nullptr;
    MonoArray* lookedUp = nullptr;
    SceneList* list = nullptr;
    BenchBuildScenes build;

    Fixture() {
        const bench::ScriptBenchRuntime& runtime = bench::startScriptBenchRuntime(
            {.folderPrefix = "engine-scenes-bench-",
             .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
             .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY,
             .beforeClasses = [] { setCommandLine(kArgumentCount, kArguments); },
             .beforeRuntime =
                 [] {
                     createComponentUpdateLists();
                     getMessageDispatchTable().initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
                     installScriptBindings();
                 },
             .beforeAssemblies =
                 [] {
                     mono_add_internal_call("BenchScenes.Loops::BareHasOption",
                                            reinterpret_cast<const void*>(&bareHasOption));
                     mono_add_internal_call("BenchScenes.ResourceLoops::BareLoad",
                                            reinterpret_cast<const void*>(&bareLoad));
                 }});
        manager = runtime.manager;
        const std::string folder = runtime.folder;
        setGlobalModeFlag(1);
        loops = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "BenchScenes", "Loops"));
        resourceLoops = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "BenchScenes", "ResourceLoops"));
        gEntityClass = reinterpret_cast<MonoClass*>(findScriptClassByName("Engine.dll", "Engine", "GameEntity"));
        if (loops == nullptr || resourceLoops == nullptr || gEntityClass == nullptr) std::abort();
        fillResourceIndex();
        if (!tools::writeEntitySceneFile(folder + "/" + kBenchSceneFile, kSceneEntities)) std::abort();
        if (!startFileRequestThread() || createObjectFileManager() == nullptr) std::abort();
        list = createSceneList();
        setBuildConfigurationQueries(&build);
        list->createAndActivateEmptyScene();
    }

    // One entity for every hundredth entry; the looked-up paths name entities.
    void fillResourceIndex() {
        ResourceFolderIndex* index = getResourceFolderIndex();
        InstanceId current = 0;
        for (int32_t i = 0; i < kIndexEntries; ++i) {
            if (i % 100 == 0) {
                current = createEntityWithComponents("Resource", "TransformComponent", static_cast<const char*>(nullptr))
                              ->getInstanceId();
            }
            const std::string path = "props/set" + std::to_string(i / 100) + "/item" + std::to_string(i);
            index->addEntry(path, current);
            bareIndex().emplace(path, current);
        }
        index->allEntries();
        lookedUp = mono_array_new(mono_domain_get(), mono_get_string_class(), kLookedUpPaths);
        // Held for the process: the collector neither frees nor moves it.
        mono_gchandle_new(reinterpret_cast<MonoObject*>(lookedUp), 1);
        for (int32_t i = 0; i < kLookedUpPaths; ++i) {
            const int32_t entry = (i * 7919) % kIndexEntries;
            const std::string path = "Props\\Set" + std::to_string(entry / 100) + "\\Item" + std::to_string(entry);
            mono_array_setref(lookedUp, i, mono_string_new(mono_domain_get(), path.c_str()));
        }
    }
};

Fixture& fixture() {
    static Fixture* made = new Fixture();
    return *made;
}

void runOptionLoop(benchmark::State& state, const char* loopName) {
    Fixture& f = fixture();
    MonoMethod* loop = mono_class_get_method_from_name(f.loops, loopName, 2);
    if (loop == nullptr) std::abort();
    int32_t count = kLookupsPerIteration;
    void* arguments[] = {mono_string_new(mono_domain_get(), "zeta"), &count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        MonoObject* found = mono_runtime_invoke(loop, nullptr, arguments, &exception);
        if (exception != nullptr || *static_cast<int32_t*>(mono_object_unbox(found)) != count) {
            state.SkipWithError("the option was not found");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookupsPerIteration);
}

void BM_CommandLineOptionLookupThroughTheApplicationBinding(benchmark::State& state) { runOptionLoop(state, "Engine"); }
BENCHMARK(BM_CommandLineOptionLookupThroughTheApplicationBinding);

void BM_CommandLineOptionLookupThroughABareInternalCall(benchmark::State& state) { runOptionLoop(state, "Bare"); }
BENCHMARK(BM_CommandLineOptionLookupThroughABareInternalCall);

// Completes the queue's work, then checks and unloads the new scene and drops
// the operation outside the timing.
bool finishLoad(benchmark::State& state, Fixture& f, AsyncOperation* operation) {
    getPreloadQueue()->completeAll();
    state.PauseTiming();
    SceneEntry* scene = f.list->findSceneByPath("Bench.scene");
    const bool loaded = operation != nullptr && operation->isDone() && scene != nullptr &&
                        scene->countRootTransforms() == kSceneEntities;
    if (scene != nullptr) f.list->unloadSceneNow(scene);
    // The caller's reference (the script's object holds it in the first case; the bench drops that object).
    if (operation != nullptr) operation->release();
    state.ResumeTiming();
    return loaded;
}

void BM_BackgroundLoadOf1000EntitiesStartedByAScript(benchmark::State& state) {
    Fixture& f = fixture();
    MonoMethod* load = mono_class_get_method_from_name(f.loops, "LoadScene", 1);
    if (load == nullptr) std::abort();
    int32_t index = 0;
    void* arguments[] = {&index};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        MonoObject* started = mono_runtime_invoke(load, nullptr, arguments, &exception);
        auto* operation = static_cast<AsyncOperation*>(scriptWrapperNativePointer(reinterpret_cast<ScriptObject*>(started)));
        if (exception != nullptr || !finishLoad(state, f, operation)) {
            state.SkipWithError("the scene did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSceneEntities);
}
BENCHMARK(BM_BackgroundLoadOf1000EntitiesStartedByAScript)->Unit(benchmark::kMillisecond);

void BM_BackgroundLoadOf1000EntitiesStartedThroughTheSceneList(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        LoadSceneOperation* operation = f.list->loadSceneByNameOrIndex("", 0, 1, false);
        const bool loaded = finishLoad(state, f, operation);
        if (!loaded) {
            state.SkipWithError("the scene did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kSceneEntities);
}
BENCHMARK(BM_BackgroundLoadOf1000EntitiesStartedThroughTheSceneList)->Unit(benchmark::kMillisecond);

void runResourceLoop(benchmark::State& state, const char* loopName) {
    Fixture& f = fixture();
    MonoMethod* loop = mono_class_get_method_from_name(f.resourceLoops, loopName, 2);
    if (loop == nullptr) std::abort();
    int32_t rounds = kLookupRounds;
    void* arguments[] = {f.lookedUp, &rounds};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        MonoObject* found = mono_runtime_invoke(loop, nullptr, arguments, &exception);
        if (exception != nullptr || *static_cast<int32_t*>(mono_object_unbox(found)) != kLookedUpPaths * kLookupRounds) {
            state.SkipWithError("a resource was not found");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookedUpPaths * kLookupRounds);
}

void BM_ResourceLookupsByPathThroughTheResourceBinding(benchmark::State& state) { runResourceLoop(state, "Engine"); }
BENCHMARK(BM_ResourceLookupsByPathThroughTheResourceBinding)->Unit(benchmark::kMillisecond);

void BM_ResourceLookupsByPathThroughABareInternalCall(benchmark::State& state) { runResourceLoop(state, "Bare"); }
BENCHMARK(BM_ResourceLookupsByPathThroughABareInternalCall)->Unit(benchmark::kMillisecond);

}  // namespace
