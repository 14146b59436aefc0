// One camera's frame: its cull (parameters, culling groups, dirty bounds, the
// scene culling of the registry's drawables and the bucketing for the
// will-render message) and its render (pre-render message, the pass slot,
// finishing and release), on the null device, with no drawables and with
// 1,000: once with the render paths in the pass slot, once with an override
// that draws nothing. The peer is oneTBB running as many job groups with
// nothing in them as our camera submits: a task group per group, run and
// waited for. For both scenes that is none (a scene this small is culled and
// bucketed on the calling thread, and nothing else of the cull or the render
// submits a group), so the peer's figure is that of entering its arena; the
// peer with two groups, a cull that hands its culling and its bucketing to the
// workers, is kept beside it for comparison.

#include <benchmark/benchmark.h>

#include <memory>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/SceneRoots.h"
#include "objects/transform/TransformComponent.h"
#include "render/RenderClasses.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/culling/CullingResults.h"

namespace engine {
namespace {

struct NoScenes final : SceneRootDirectory {
    LoadedScene* currentScene() override { return nullptr; }
    LoadedScene* lastLoadedScene() override { return nullptr; }
};

template <typename T>
T* makeObject() {
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

struct CameraWorld {
    CameraWorld() {
        initMainThreadMemory();
        addAppClassRegistrations();
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        addRenderClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        MessageDispatchTable& table = getMessageDispatchTable();
        table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor());
        runStartupHooks();
        buildMessageHandlerBits();
        installSceneRootDirectory(&scenes);
        auto* quality = makeObject<QualityLevelManager>();
        quality->resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, quality);
        setGlobalManager(kApplicationSettingsSlot, makeObject<ApplicationSettings>());
        device = std::make_unique<NullDevice>(0);
        setCurrentGraphicsDevice(device.get());

        auto* entity = makeObject<GameEntity>();
        entity->setName("bench camera");
        auto* transform = makeObject<TransformComponent>();
        transform->resetToDefaults();
        entity->addComponentRaw(transform);
        entity->setActiveFlag(true);
        transform->rebuildHierarchy();
        camera = makeObject<CameraComponent>();
        camera->resetToDefaults();
        entity->addComponentRaw(camera);
        entity->refreshInterestBits();
        camera->finishSetup(kSetupActivated);
    }

    // Drawables spread over a box in front of the camera and behind it.
    void setDrawables(int count) {
        RendererRegistry* registry = getRendererRegistry();
        while (registry->rendererCount() > 0) registry->remove(registry->rendererCount() - 1);
        drawInfos.clear();
        drawInfos.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            drawInfos.emplace_back(std::make_unique<RendererDrawInfo>(kRendererKindRigidMesh));
            const float z = static_cast<float>(i % 40) - 20.0f;
            const float x = static_cast<float>(i % 25) - 12.0f;
            const AABB bounds{Vector3(x, 0.0f, z), Vector3(0.5f, 0.5f, 0.5f)};
            registry->appendNode(drawInfos.back().get(), i % 4, bounds);
        }
    }

    NoScenes scenes;
    std::unique_ptr<NullDevice> device;
    CameraComponent* camera = nullptr;
    std::vector<std::unique_ptr<RendererDrawInfo>> drawInfos;
};

CameraWorld& world() {
    static CameraWorld instance;
    return instance;
}

void runCameraFrames(benchmark::State& state) {
    CameraWorld& w = world();
    w.setDrawables(static_cast<int>(state.range(0)));
    createJobScheduler(nullptr, "Camera Bench", 1);
    for (auto _ : state) {
        CullingResults results;
        results.init();
        w.camera->cullForFrame(results, 0);
        w.camera->renderForFrame(results, nullptr, kCameraRenderSetTarget);
        results.release();
    }
    destroyJobScheduler();
    w.setDrawables(0);
    state.SetItemsProcessed(state.iterations());
}

// Argument: drawables. The pass slot runs the render paths (two empty forward
// passes for a camera with nothing to draw).
void BM_CameraFrame_Engine(benchmark::State& state) { runCameraFrames(state); }
BENCHMARK(BM_CameraFrame_Engine)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the per-camera render overridden by one that draws nothing:
// the entry's own cost, without the paths.
void drawNothing(RenderPathData*, int32_t, CullingResults&, IntermediateTargetCache*, int32_t) {}

void BM_CameraFrame_EngineOverridePass(benchmark::State& state) {
    const RenderCameraFunction previous = setRenderCameraFunction(&drawNothing);
    runCameraFrames(state);
    setRenderCameraFunction(previous);
}
BENCHMARK(BM_CameraFrame_EngineOverridePass)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Argument: the number of empty groups.
void BM_CameraFrame_TbbEmptyGroups(benchmark::State& state) {
    tbb::task_arena arena(2);
    const int groups = static_cast<int>(state.range(0));
    for (auto _ : state) {
        arena.execute([groups] {
            for (int g = 0; g < groups; ++g) {
                tbb::task_group group;
                group.run([] {});
                group.wait();
            }
        });
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraFrame_TbbEmptyGroups)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace engine
