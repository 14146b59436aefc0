// Queued mesh draws with a property block and immediate-mode vertices from a
// script: through the property-block/drawing and device modules' thunks,
// beside the same loops through bare functions registered with Mono doing
// the same argument checks and the same drawMeshStandalone,
// setPropertyBlock and immediate-mode device calls. Each script loop makes
// kCallsPerIteration calls (the immediate loop adds one begin and one end);
// figures are per call. The queued draws are dropped between iterations,
// outside the timing.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <cstring>

#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/MeshAsset.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "render/StandaloneMeshDraw.h"
#include "render/camera/CameraComponent.h"
#include "script/bindings/BindingRegistration.h"
#include "support/CameraBenchClasses.h"
#include "support/ScriptBenchWrappers.h"

namespace engine {
// Runtime sets up the null device, a camera, a three-vertex mesh and the script side once, and
// registers the engine's thunks and the bare functions together. runQueued invokes a script loop
// that queues draws on the camera, checks the queue's length and empties it again; runVertices
// invokes one that sends immediate-mode vertices to the device. The loop name alone decides
// whether the calls go through the thunks or the bare functions, as the objects and counts are
// shared. The script objects are pinned because native code holds them by plain pointer for the
// whole run.
void registerGraphicsDeviceBindings();
void registerPropertyBlockBindings();
}  // namespace engine

namespace {

using namespace engine;

constexpr int32_t kCallsPerIteration = 10000;

// What the binding's request holds.
struct Request {
    // The script's request is copied over this struct byte by byte, so the order and width of the
    // fields must match on both sides.
    int32_t layer;
    int32_t subMesh;
    Matrix4x4 matrix;
    int32_t shadowCastingMode;
    int32_t receiveShadows;
    int32_t probeAnchor;
    // Tested through its low byte; the upper three bytes are ignored.
    int32_t useLightProbes;
};

using bench::bareArgument;
using bench::pinnedWrapper;
using bench::wrapperNative;

void bareQueueMesh(const Request* request, MonoObject* block, MonoObject* material, MonoObject* mesh,
                   MonoObject* camera) {
    Request r;
    // Works on a local copy, so the script's request is never written to.
    std::memcpy(&r, request, sizeof r);
    MaterialAsset* materialObject = bareArgument<MaterialAsset>(material);
    StandaloneMeshDraw* draw =
        drawMeshStandalone(r.matrix, bareArgument<MeshAsset>(mesh),
                           materialObject != nullptr ? materialObject->getInstanceId() : 0, r.layer,
                           r.shadowCastingMode, r.receiveShadows != 0, r.subMesh, bareArgument<CameraComponent>(camera));
    if (draw == nullptr) return;
    // The draw info is fetched just when one of the two probe settings asks for a change, so a
    // plain request skips it.
    if (r.probeAnchor != 0 || (r.useLightProbes & 0xff) != 0) {
        if (StandaloneMeshDrawInfo* info = draw->drawInfo()) {
            if (r.probeAnchor != 0) {
                // The field's old bits are masked out before the new value is put in, which leaves
                // the other render flags as they were.
                info->renderData.renderFlags =
                    (info->renderData.renderFlags & ~kRenderFlagReflectionProbeMask) | (3u << kRenderFlagReflectionProbeShift);
                info->probeAnchor.instanceId = r.probeAnchor;
            }
            if ((r.useLightProbes & 0xff) != 0) {
                info->renderData.renderFlags =
                    (info->renderData.renderFlags & ~kRenderFlagLightProbeMask) | (1u << kRenderFlagLightProbeShift);
            }
        }
    }
    // Without a block the draw stays queued with no properties of its own.
    if (auto* table = static_cast<PropertyTable*>(wrapperNative(block))) {
        // The hash is brought up to date before the draw receives the table. It is computed on
        // each call, so its cost is part of the figure.
        table->computeHash();
        draw->setPropertyBlock(*table);
    }
}
void bareBegin(int32_t mode) {
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        // Two script modes are translated, 7 to quads and 4 to triangles. Any other value gives -1
        // and raises an argument exception before the device is touched. With no current device
        // the mode is not even looked at.
        const int32_t kind = mode == 7 ? kPrimitiveQuads : (mode == 4 ? kPrimitiveTriangles : -1);
        if (kind < 0) {
            mono_runtime_set_pending_exception(mono_get_exception_argument("mode", "invalid mode"), false);
            return;
        }
        device->immediateBegin(kind, nullptr);
    }
}
void bareVertex3(float x, float y, float z) {
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->immediateVertex(x, y, z);
}
void bareEnd() {
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->immediateEnd();
}

struct Runtime : bench::BareScriptRuntime {
    // Declared ahead of the pointers and constructed before the constructor body, which passes it
    // to the camera set-up.
    NullDevice device{0};
    CameraComponent* camera = nullptr;
    MeshAsset* mesh = nullptr;
    MonoObject* cameraWrapper = nullptr;
    MonoObject* meshWrapper = nullptr;
    MonoObject* block = nullptr;

    Runtime() {
        // The device classes are added before the class set-up inside startCameraBenchClasses and
        // before the mesh is created.
        addDeviceClassRegistrations();
        camera = bench::startCameraBenchClasses(device);
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        mesh->setVertices(positions, 3);

        // The callback registers all internal calls the loops may use, both the engine's modules
        // and the bare ones. The images used below are available once start has returned.
        start("engine-device-bench", ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_DEVICE_ASSEMBLY, [] {
            registerGraphicsDeviceBindings();
            registerPropertyBlockBindings();
            mono_add_internal_call("DeviceBench.Bare::BareQueueMesh", reinterpret_cast<const void*>(&bareQueueMesh));
            mono_add_internal_call("DeviceBench.Bare::BareBegin", reinterpret_cast<const void*>(&bareBegin));
            mono_add_internal_call("DeviceBench.Bare::BareVertex3", reinterpret_cast<const void*>(&bareVertex3));
            mono_add_internal_call("DeviceBench.Bare::BareEnd", reinterpret_cast<const void*>(&bareEnd));
        });
        // The wrappers are kept as raw pointers in native memory, where the collector neither sees
        // nor updates them, so they have to be pinned.
        cameraWrapper = pinnedWrapper(engineImage, "Engine.Rendering", "CameraComponent", camera);
        meshWrapper = pinnedWrapper(engineImage, "Engine", "ReflectedObject", mesh);
        MonoObject* exception = nullptr;
        block = mono_runtime_invoke(loop("MakeBlock", 0), nullptr, nullptr, &exception);
        // The block comes from a script method and needs a pinned handle of its own. The handle is
        // not stored, so the block stays alive for the rest of the process.
        mono_gchandle_new(block, 1);
    }
    // The argument count is part of the lookup: 0 for MakeBlock, 1 for the vertex loops and 4 for
    // the queued ones.
    MonoMethod* loop(const char* name, int32_t arguments) {
        return mono_class_get_method_from_name(mono_class_from_name(bench, "DeviceBench", "Loops"), name, arguments);
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void runQueued(benchmark::State& state, const char* loopName) {
    Runtime& r = runtime();
    MonoMethod* loop = r.loop(loopName, 4);
    int32_t count = kCallsPerIteration;
    // Objects go in as they are and the count by address, in the order of the script method's
    // parameters.
    void* arguments[4] = {r.block, r.meshWrapper, r.cameraWrapper, &count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
        // Checking and emptying the queue is kept out of the measured time.
        state.PauseTiming();
        // A draw that was refused would make the loop look faster than it is, so the count must be
        // exactly 10,000.
        if (r.camera->queuedDrawCount(0) != kCallsPerIteration) state.SkipWithError("not every draw was queued");
        // Without this the second iteration would end with 20,000 queued draws and fail the check
        // above, and memory would keep growing.
        r.camera->clearQueuedDraws(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void runVertices(benchmark::State& state, const char* loopName) {
    MonoMethod* loop = runtime().loop(loopName, 1);
    int32_t count = kCallsPerIteration;
    void* arguments[1] = {&count};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, arguments, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    // Counts the vertices alone; the single begin and end are spread over 10,000 of them.
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

void BM_QueuedMeshDrawWithBlockThroughDrawingThunks(benchmark::State& state) { runQueued(state, "EngineQueued"); }
BENCHMARK(BM_QueuedMeshDrawWithBlockThroughDrawingThunks);

void BM_QueuedMeshDrawWithBlockThroughBareMonoInternalCalls(benchmark::State& state) {
    runQueued(state, "BareQueued");
}
BENCHMARK(BM_QueuedMeshDrawWithBlockThroughBareMonoInternalCalls);

void BM_ImmediateVertexThroughDeviceThunks(benchmark::State& state) { runVertices(state, "EngineVertices"); }
BENCHMARK(BM_ImmediateVertexThroughDeviceThunks);

void BM_ImmediateVertexThroughBareMonoInternalCalls(benchmark::State& state) { runVertices(state, "BareVertices"); }
BENCHMARK(BM_ImmediateVertexThroughBareMonoInternalCalls);

}  // namespace
