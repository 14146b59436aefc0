#pragma once
// The stored-field benchmarks' process set-up: the engine's services and the
// managed runtime, a script manager whose game assembly is the benchmark's,
// in a folder of its own; once per process (later calls return the first
// manager). Aborts when any step fails.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/vfs/FileSystem.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/MemoryPageSource.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"

namespace engine::bench {

inline ScriptManager* startFieldsBenchRuntime(const char* engineAssembly, const char* gameAssembly) {
    static ScriptRuntimeApi apiTable;
    static ScriptManager* started = nullptr;
    if (started != nullptr) return started;
    ScriptRuntimeApi* api = &apiTable;
    const char* folderPrefix = "engine-fields-bench-";
    const std::string folder =
        (std::filesystem::temp_directory_path() / (folderPrefix + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder + "/Scripts");
    std::filesystem::copy_file(engineAssembly, folder + "/Scripts/Engine.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(gameAssembly, folder + "/Scripts/Game.dll",
                               std::filesystem::copy_options::overwrite_existing);
    if (chdir(folder.c_str()) != 0) std::abort();
    vfs::createFileSystem()->setBaseFolder(folder.c_str());
    addScriptRuntimeClassRegistrations();
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    installScriptRuntime();
    createScriptMethodLookupCache();
    platform::fillMonoScriptRuntimeApi(api);
    installScriptApi(api);
    StringList folders;
    folders.push_back(StdString(api->runtimeAssemblyFolder()));
    folders.push_back(StdString((folder + "/Scripts").c_str()));
    if (!setupScriptRuntime(folders, api->runtimeConfigurationFolder(), "", nullptr)) std::abort();
    auto* manager = static_cast<ScriptManager*>(
        createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
    manager->assemblyNames().push_back(StdString());
    manager->assemblyNames().push_back(StdString("Game.dll"));
    if (reloadScriptAssemblies(*manager) != 0) std::abort();
    started = manager;
    return manager;
}

// One page over the whole stream, as a loaded file's bytes are mapped.
struct WholeSource {
    explicit WholeSource(const DynamicArray<uint8_t>& bytes)
        : page(bytes.data()), source(&page, uint32_t(bytes.size()), uint32_t(bytes.size())) {}
    const uint8_t* page;
    MemoryPageSource source;
};

}  // namespace engine::bench
