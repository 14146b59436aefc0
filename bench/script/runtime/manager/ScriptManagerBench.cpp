// The script manager beside the bare Mono calls that do the same work.
//
// Wrapper of a wrapped object: getOrCreateScriptWrapper beside
// mono_gchandle_get_target of the strong handle the object keeps.
// Reload: reloadScriptAssemblies of the engine assembly and a 500-class game
// assembly (the old domain unloaded, a fresh one created, both files read and
// loaded from memory, the engine assembly initialised, the common classes and
// the native-to-script tables built, one full collection) beside the same
// steps in bare calls: a fresh child domain (the old one unloaded), the two
// images opened from the file bytes and loaded, mono_class_from_name for every
// class the tables and caches look up (in the same namespace order), the
// engine initialisation called, one full mono_gc_collect.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace {

using namespace engine;

std::string readBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct Fixture {
    ScriptManager* manager = nullptr;
    ReflectedObject* transform = nullptr;
    std::string engineBytes;
    std::string gameBytes;
    // The lookups the tables make: for each native class, the namespaces tried until one holds it.
    std::vector<std::pair<const char*, std::string>> tableLookups;

    Fixture() {
        manager = bench::startScriptBenchRuntime({.folderPrefix = "engine-manager-bench-",
                                                  .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                                                  .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY})
                      .manager;
        engineBytes = readBytes("Scripts/Engine.dll");
        gameBytes = readBytes("Scripts/Game.dll");
        transform = createObjectOfClass(getTypeRegistry()->findByName("TransformComponent", false), 0,
                                        kMemObjectCreation, kCreateRegisterLocked);

        MonoImage* engineImage = reinterpret_cast<MonoImage*>(manager->images()[0]);
        const TypeRegistry* registry = getTypeRegistry();
        for (uint32_t i = 0; i < uint32_t(registry->classTable()[0].count); ++i) {
            const ClassDescriptor* descriptor = registry->descriptorForClassIndex(i);
            if (descriptor == nullptr) continue;
            for (const char* space : kEngineNamespaces) {
                tableLookups.emplace_back(space, descriptor->name);
                if (mono_class_from_name(engineImage, space, descriptor->name) != nullptr) break;
            }
        }
    }
};

Fixture& fixture() {
    static Fixture* made = new Fixture();
    return *made;
}

void BM_WrapperOfAWrappedObject(benchmark::State& state) {
    Fixture& f = fixture();
    getOrCreateScriptWrapper(f.transform);
    for (auto _ : state) benchmark::DoNotOptimize(getOrCreateScriptWrapper(f.transform));
}
BENCHMARK(BM_WrapperOfAWrappedObject);

void BM_GcHandleTargetOfAKeptHandle(benchmark::State& state) {
    Fixture& f = fixture();
    getOrCreateScriptWrapper(f.transform);
    const uint32_t handle = uint32_t(f.transform->getScriptHandle());
    for (auto _ : state) benchmark::DoNotOptimize(mono_gchandle_get_target(handle));
}
BENCHMARK(BM_GcHandleTargetOfAKeptHandle);

void BM_ReloadEngineAndGameAssemblies(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        if (reloadScriptAssemblies(*f.manager) != 0) state.SkipWithError("the reload failed");
    }
}
BENCHMARK(BM_ReloadEngineAndGameAssemblies)->Unit(benchmark::kMillisecond);

MonoImage* loadFromBytes(const std::string& bytes, const char* name) {
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image =
        mono_image_open_from_data_with_name(const_cast<char*>(bytes.data()), uint32_t(bytes.size()), 1, &status, 0, name);
    MonoAssembly* assembly = mono_assembly_load_from_full(image, name, &status, 0);
    mono_image_close(image);
    return assembly != nullptr ? mono_assembly_get_image(assembly) : nullptr;
}

void BM_BareReloadSteps(benchmark::State& state) {
    Fixture& f = fixture();
    static const char* const coreClasses[][2] = {
        {"System", "RuntimeType"}, {"System", "Object"},   {"System", "String"},    {"System", "Int32"},
        {"System", "Single"},      {"System", "Boolean"},  {"System", "Byte"},      {"System", "Char"},
        {"System", "Int16"},       {"System", "UInt16"},   {"System", "UInt32"},    {"System", "Int64"},
        {"System", "UInt64"},      {"System", "Double"},   {"System", "SByte"},     {"System", "Array"},
        {"System", "Type"},        {"System", "Enum"},     {"System", "ValueType"}, {"System", "Exception"},
        {"System", "Attribute"},   {"System", "Delegate"}, {"System.Collections", "IEnumerator"}};
    MonoDomain* child = nullptr;
    for (auto _ : state) {
        mono_domain_set(mono_get_root_domain(), false);
        if (child != nullptr) mono_domain_unload(child);
        child = mono_domain_create_appdomain(const_cast<char*>("bench"), nullptr);
        mono_domain_set(child, false);
        const std::string engineBytes = readBytes("Scripts/Engine.dll");
        MonoImage* engineImage = loadFromBytes(engineBytes, "Scripts/Engine.dll");
        const std::string gameBytes = readBytes("Scripts/Game.dll");
        benchmark::DoNotOptimize(loadFromBytes(gameBytes, "Scripts/Game.dll"));
        MonoClass* runtime = mono_class_from_name(engineImage, "Engine.Internal", "EngineRuntime");
        MonoMethod* initialize = mono_class_get_method_from_name(runtime, "Initialize", 0);
        mono_runtime_invoke(initialize, nullptr, nullptr, nullptr);
        for (const auto& name : coreClasses) benchmark::DoNotOptimize(mono_class_from_name(mono_get_corlib(), name[0], name[1]));
        for (const auto& [space, name] : f.tableLookups) {
            benchmark::DoNotOptimize(mono_class_from_name(engineImage, space, name.c_str()));
        }
        mono_gc_collect(mono_gc_max_generation());
    }
    mono_domain_set(mono_get_root_domain(), false);
    if (child != nullptr) mono_domain_unload(child);
    if (f.manager->scriptDomain() != nullptr) mono_domain_set(reinterpret_cast<MonoDomain*>(f.manager->scriptDomain()), false);
}
BENCHMARK(BM_BareReloadSteps)->Unit(benchmark::kMillisecond);

}  // namespace
