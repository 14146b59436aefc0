#pragma once
// The script benchmarks' process set-up: a folder of the benchmark's own with
// the engine assembly and the benchmark's game assembly under Scripts/, the
// engine's class registry and services, the managed runtime, and a script
// manager that has loaded both assemblies. Once per process: the managed
// runtime starts only once, so later calls return the first set-up. Aborts
// when any step fails (a benchmark has no one to report to).
//
// The three hooks place a benchmark's own steps where the order matters; each
// may be null.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"

namespace engine::bench {

struct ScriptBenchSetup {
    // The folder's name under the temporary folder; the process id follows.
    const char* folderPrefix = "engine-script-bench-";
    const char* engineAssembly = nullptr;
    const char* gameAssembly = nullptr;
    // In the folder, before the file system and the classes: class
    // registration functions, the command line.
    void (*beforeClasses)() = nullptr;
    // Classes and the script runtime's services installed, the managed runtime
    // not yet started: update lists, message dispatch, the bindings.
    void (*beforeRuntime)() = nullptr;
    // The managed runtime started, no assembly loaded: the benchmark's own
    // internal calls.
    void (*beforeAssemblies)() = nullptr;
};

struct ScriptBenchRuntime {
    std::string folder;
    ScriptManager* manager = nullptr;
};

inline const ScriptBenchRuntime& startScriptBenchRuntime(const ScriptBenchSetup& setup) {
    static ScriptRuntimeApi api;
    static ScriptBenchRuntime started;
    if (started.manager != nullptr) return started;

    const std::string folder =
        (std::filesystem::temp_directory_path() / (setup.folderPrefix + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder + "/Scripts");
    std::filesystem::copy_file(setup.engineAssembly, folder + "/Scripts/Engine.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(setup.gameAssembly, folder + "/Scripts/Game.dll",
                               std::filesystem::copy_options::overwrite_existing);
    if (chdir(folder.c_str()) != 0) std::abort();
    if (setup.beforeClasses != nullptr) setup.beforeClasses();

    vfs::createFileSystem()->setBaseFolder(folder.c_str());
    addScriptRuntimeClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    installScriptRuntime();
    createScriptMethodLookupCache();
    if (setup.beforeRuntime != nullptr) setup.beforeRuntime();

    platform::fillMonoScriptRuntimeApi(&api);
    installScriptApi(&api);
    StringList folders;
    folders.push_back(StdString(api.runtimeAssemblyFolder()));
    folders.push_back(StdString((folder + "/Scripts").c_str()));
    if (!setupScriptRuntime(folders, api.runtimeConfigurationFolder(), "", nullptr)) std::abort();
    if (setup.beforeAssemblies != nullptr) setup.beforeAssemblies();

    auto* manager = static_cast<ScriptManager*>(
        createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
    manager->assemblyNames().push_back(StdString());
    manager->assemblyNames().push_back(StdString("Game.dll"));
    if (reloadScriptAssemblies(*manager) != 0) std::abort();
    started.folder = folder;
    started.manager = manager;
    return started;
}

}  // namespace engine::bench
