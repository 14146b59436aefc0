// An empty scene and scenes of 1,000, 10,000 and 100,000 root entities (each
// with its transform) from the load request to the active scene: the
// background read, the completion's set-up bucket by bucket and the
// activation, in real time (the loading thread's share included).

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "core/io/FileHelpers.h"
#include "core/memory/GlobalAllocator.h"
#include "core/text/StringUtils.h"
#include "files/AsyncFileRequest.h"
#include "files/vfs/FileSystem.h"
#include "loading/LoadSceneOperation.h"
#include "loading/LoadingClasses.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneList.h"
#include "objectfiles/ObjectFileWriter.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {
namespace {

struct SceneWorld {
    SceneWorld() {
        // The engine's allocator sets, as the player has them: without them
        // every label is served by the locked start-up heap.
        initMainThreadMemory();
        addLoadingClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        if (!vfs::hasFileSystem()) vfs::createFileSystem();
        startFileRequestThread();
        files = createObjectFileManager();
        list = createSceneList();
    }

    // Entities at odd local ids, their transforms at the even id after. A
    // scene's file names a file of the data folder, so it is written in the
    // working folder under a relative name (the load refuses absolute ones).
    StdString writeScene(int32_t entities) {
        StdString path = "engine_bench_scene" + StdString(std::to_string(entities).c_str()) + ".obj";
        tools::ObjectFileWriter writer;
        tools::addRootEntities(writer, entities);
        const tools::Bytes bytes = writer.build();
        writeFile(bytes.data(), bytes.size(), path.c_str());
        return path;
    }

    ObjectFileRegistry* files = nullptr;
    SceneList* list = nullptr;
};

int32_t countEntities() {
    DynamicArray<ReflectedObject*> live(kMemDefault);
    collectObjectsOfType(GameEntity::staticDescriptor(), live, false);
    return live.size();
}

void destroyEntities() {
    DynamicArray<InstanceId> ids(kMemDefault);
    collectInstanceIdsOfType(GameEntity::staticDescriptor(), ids, false);
    for (InstanceId id : ids) destroyObjectChecked(findLiveObject(id), true);
}

SceneWorld& sceneWorld() {
    static SceneWorld world;
    return world;
}

void BM_SceneRequestToActive(benchmark::State& state) {
    SceneWorld& world = sceneWorld();
    const int32_t entities = static_cast<int32_t>(state.range(0));
    const StdString path = world.writeScene(entities);
    destroyEntities();
    for (auto _ : state) {
        LoadSceneOperation* operation = world.list->beginSceneLoad("Content/Bench.scene", path.c_str(), "", nullptr,
                                                                   0, kSceneLoadAdd, false, nullptr);
        getPreloadQueue()->completeAll();
        state.PauseTiming();
        const int32_t loaded = countEntities();
        if (world.list->activeScene() == nullptr || loaded < entities) {
            state.SkipWithError(("the scene loaded " + std::to_string(loaded) + " entities").c_str());
            break;
        }
        operation->release();
        destroyEntities();
        world.list->unloadAll();
        world.files->forgetFileIds(path.c_str());
        state.ResumeTiming();
    }
    deletePath(path.c_str());
    state.SetItemsProcessed(state.iterations() * entities);
}

}  // namespace
}  // namespace engine

BENCHMARK(engine::BM_SceneRequestToActive)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
