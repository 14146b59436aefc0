// The mesh, renderer and line modules' thunks from a script beside what a
// bare binding would do:
// - 65,535 Vector3 positions set on a mesh through the channel thunk, beside
//   a bare Mono internal call doing the receiver check and the same copy into
//   the position channel with its change notice (MeshAsset::setVertices);
// - the same positions read back into a new script array through the channel
//   thunk, beside mono_array_new of that length and a memcpy of the channel;
// - 10^5 reads of a three-material renderer's own materials (the copies made
//   before timing), beside a bare internal call that puts the renderer's
//   cached copies' wrappers in a new array;
// - 10^4 line positions set through the polyline thunk, beside a bare
//   internal call doing the same unshare and copy (PolylineRenderer::setPositions).
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/TextureClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/PolylineRenderer.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/StringPairAsset.h"
#include "support/MaterialBenchServices.h"
#include "support/ScriptBenchRuntime.h"
#include "support/ScriptBenchWrappers.h"

namespace {

using namespace engine;

// At 12 bytes a position this comes to 65,535 * 12 = 786,420 bytes for each set or read.
constexpr int32_t kVertexCount = 65535;
constexpr int32_t kMaterialReads = 100000;
constexpr int32_t kLinePositions = 10000;
constexpr int32_t kMaterialCount = 3;

using bench::bareReceiver;

// Fixture's constructor fills both class handles, and the bare functions read them on each call
// when creating arrays. They are looked up once so that the timed loops don't pay for a search by
// name.
MonoClass* gVector3Class = nullptr;
MonoClass* gMaterialClass = nullptr;

// The address of element 0 is passed straight on, so no intermediate buffer is made. The 12 is the
// size of one element, three packed floats, and must agree with the native Vector3.
void bareSetVertices(MonoObject* self, MonoArray* values, int32_t count) {
    MeshAsset* mesh = bareReceiver<MeshAsset>(self);
    if (mesh == nullptr) return;
    mesh->setVertices(reinterpret_cast<const Vector3*>(mono_array_addr_with_size(values, 12, 0)), uint32_t(count));
}

// One block copy is enough because the vertex data holds nothing but positions, an arrangement
// that Fixture's constructor sets up and checks. With a second channel in the data, the bytes
// copied would no longer be a plain run of Vector3.
MonoArray* bareGetVertices(MonoObject* self) {
    MeshAsset* mesh = bareReceiver<MeshAsset>(self);
    if (mesh == nullptr) return nullptr;
    const uint32_t count = mesh->vertexCount();
    MonoArray* array = mono_array_new(mono_domain_get(), gVector3Class, count);
    std::memcpy(mono_array_addr_with_size(array, 12, 0), mesh->sharedData()->vertexData.data(), size_t(count) * 12);
    return array;
}

// Each slot goes from instance id to native object to script wrapper, so a read of the
// three-material renderer costs one array, three id lookups and three wrapper lookups.
MonoArray* bareGetMaterials(MonoObject* self) {
    RendererBase* renderer = bareReceiver<RendererBase>(self);
    if (renderer == nullptr) return nullptr;
    const int32_t count = renderer->getMaterialCount();
    MonoArray* array = mono_array_new(mono_domain_get(), gMaterialClass, uintptr_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ReflectedObject* material = resolveInstanceId(renderer->materialAt(i).instanceId);
        // The elements are object references, so they are stored with mono_array_setref, which
        // tells the collector about the write. A plain memory copy, as used for the vertices,
        // would bypass that.
        mono_array_setref(array, i, reinterpret_cast<MonoObject*>(getOrCreateScriptWrapper(material)));
    }
    return array;
}

// The number of positions comes from the array itself, so the script passes only the array. For
// the benchmark's line that is 10,000 positions, or 120,000 bytes.
void bareSetPositions(MonoObject* self, MonoArray* values) {
    PolylineRenderer* line = bareReceiver<PolylineRenderer>(self);
    if (line == nullptr) return;
    line->setPositions(reinterpret_cast<const Vector3*>(mono_array_addr_with_size(values, 12, 0)),
                       int32_t(mono_array_length(values)));
}

// The template accepts a function of any signature and erases its type for Mono, so nothing here
// compares it with the script declaration; the two must be kept in step by hand. "BareSetVertices"
// becomes "MeshesBench.Bare::BareSetVertices".
template <typename Function>
void addBareCall(const char* name, Function* function) {
    const std::string full = std::string("MeshesBench.Bare::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}

// Each native object has two wrappers, one of its engine script class and one of the bench's Bare
// class. The thunk loop and the bare loop therefore work on the same mesh, renderer or line, and
// differ in the route taken to it.
struct Fixture {
    ScriptManager* manager = nullptr;
    test::ApplyRecordingDevice* device = nullptr;
    MeshAsset* mesh = nullptr;
    RigidMeshRenderer* renderer = nullptr;
    PolylineRenderer* line = nullptr;
    MonoObject* meshWrapper = nullptr;
    MonoObject* bareMesh = nullptr;
    MonoObject* rendererWrapper = nullptr;
    MonoObject* bareRenderer = nullptr;
    MonoObject* lineWrapper = nullptr;
    MonoObject* bareLine = nullptr;
    MonoArray* vertices = nullptr;
    MonoArray* linePositions = nullptr;
    MonoClass* loops = nullptr;

    // The same Bare script class wraps the mesh, the renderer and the line. The wrapper's class
    // doesn't tell which native type is behind it; each bare function names that type itself
    // through bareReceiver.
    MonoObject* pinnedBare(ReflectedObject* native) {
        auto* scriptClass = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "MeshesBench", "Bare"));
        if (scriptClass == nullptr) std::abort();
        return bench::pinnedWrapper(scriptClass, native);
    }
    // The array is made by the script method Positions, so `loops` must be set before this is
    // called. A failed call aborts, as the benchmarks that use the array could not run without it.
    MonoArray* pinnedPositions(int32_t count) {
        int32_t n = count;
        void* arguments[] = {&n};
        MonoObject* exception = nullptr;
        auto* array = reinterpret_cast<MonoArray*>(mono_runtime_invoke(loop("Positions", 1), nullptr, arguments,
                                                                      &exception));
        if (array == nullptr || exception != nullptr) std::abort();
        // The second argument, 1, asks for a pinned handle. The handle is not kept, so the array
        // stays alive and at the same address for the rest of the process, which lets the fields
        // hold it as a raw pointer.
        mono_gchandle_new(reinterpret_cast<MonoObject*>(array), 1);
        return array;
    }

    // The steps depend on each other: the runtime starts first, then the services that supply the
    // shader, the script class lookups, the native objects, their wrappers and last the position
    // arrays, which need `loops`.
    Fixture() {
        manager = bench::startScriptBenchRuntime(
                      {.folderPrefix = "engine-meshes-bench-",
                       .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                       .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY,
                       .beforeClasses =
                           [] {
                               addDeviceClassRegistrations();
                               addTextureClassRegistrations();
                               addRendererClassRegistrations();
                           },
                       .beforeRuntime =
                           [] {
                               createClassIntegrationOrderTable();
                               installScriptBindings();
                           },
                       .beforeAssemblies =
                           [] {
                               // These names are registered before the assemblies load, so they
                               // are known by the time a script loop first calls one of them.
                               addBareCall("BareSetVertices", &bareSetVertices);
                               addBareCall("BareGetVertices", &bareGetVertices);
                               addBareCall("BareGetMaterials", &bareGetMaterials);
                               addBareCall("BareSetPositions", &bareSetPositions);
                           }})
                      .manager;

        const bench::MaterialBenchServices services = bench::installMaterialBenchServices();
        device = services.device;
        ShaderAsset* shader = services.shader;

        loops = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "MeshesBench", "Loops"));
        gVector3Class = reinterpret_cast<MonoClass*>(findScriptClassByName("Engine.dll", "Engine", "Vector3"));
        gMaterialClass = reinterpret_cast<MonoClass*>(getScriptClassForNativeType(MaterialAsset::staticDescriptor()));
        // A missing class stops the run here. Otherwise a null handle would reach mono_array_new
        // or the method lookup later, far from its cause.
        if (loops == nullptr || gVector3Class == nullptr || gMaterialClass == nullptr) std::abort();

        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        mesh->resetToDefaults();
        mesh->finishSetup(kSetupEntityByCode);
        // The component names form a variable argument list that ends at the first null. The cast
        // makes that terminator a real pointer, since a bare null constant might be passed as an
        // integer.
        GameEntity* entity = createEntityWithComponents("renderer", "TransformComponent", "RigidMeshRenderer",
                                                        "PolylineRenderer", static_cast<const char*>(nullptr));
        renderer = static_cast<RigidMeshRenderer*>(entity->queryComponent(*RigidMeshRenderer::staticDescriptor()));
        line = static_cast<PolylineRenderer*>(entity->queryComponent(*PolylineRenderer::staticDescriptor()));
        if (renderer == nullptr || line == nullptr) std::abort();
        // The slot count is set first, so that indices 0 to 2 exist when the loop below assigns
        // them.
        renderer->setMaterialCount(kMaterialCount);
        for (int32_t i = 0; i < kMaterialCount; ++i) {
            // Every slot gets a material of its own, so the three ids differ. One timed run of
            // 100,000 reads therefore delivers 300,000 array elements.
            MaterialAsset* own = MaterialAsset::createForShader(shader, 0);
            renderer->setMaterialAt(ObjectReference{own->getInstanceId()}, i);
            // Owned by the renderer already: reads hand these out without copying.
            renderer->getOwnMaterialAt(i, true);
        }
        // The line gets its full length before timing, equal to the length of linePositions, so
        // each timed set replaces all 10,000 positions and leaves the count unchanged.
        line->setPositionCount(kLinePositions);

        meshWrapper = bench::pinnedScriptWrapper(mesh);
        bareMesh = pinnedBare(mesh);
        rendererWrapper = bench::pinnedScriptWrapper(renderer);
        bareRenderer = pinnedBare(renderer);
        lineWrapper = bench::pinnedScriptWrapper(line);
        bareLine = pinnedBare(line);
        vertices = pinnedPositions(kVertexCount);
        linePositions = pinnedPositions(kLinePositions);
        // Positions only: the channel is the vertex data, 12 bytes a vertex.
        mesh->setVertices(reinterpret_cast<const Vector3*>(mono_array_addr_with_size(vertices, 12, 0)), kVertexCount);
        // bareGetVertices copies from the very start of the vertex data, which is correct only
        // while the position channel begins at offset 0. Any other layout ends the run before
        // something is measured.
        if (mesh->sharedData()->vertexData.channel(kChannelPosition).offset != 0) std::abort();
    }

    MonoMethod* loop(const char* name, int32_t arguments) { return bench::loopMethod(loops, name, arguments); }
};

// The fixture is built on first use. The benchmark bodies and run() reach it ahead of the timed
// loop, so its setup is not part of any figure.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The caller builds the argument list in Mono's form: objects and arrays as their own pointers,
// integers by address. Those integers must stay alive until run() returns, which holds for locals
// of the calling benchmark.
void run(benchmark::State& state, const char* loopName, void** arguments, int32_t argumentCount, int64_t items) {
    MonoMethod* method = fixture().loop(loopName, argumentCount);
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, arguments, &exception));
        if (exception != nullptr) {
            state.SkipWithError("the loop raised");
            // SkipWithError marks the benchmark as failed but doesn't leave a range-based loop by
            // itself, hence the explicit break.
            break;
        }
    }
    // With 1,000 iterations of the vertex loops this gives 1,000 * 65,535 = 65,535,000 items, so
    // the rate is per vertex and not per call.
    state.SetItemsProcessed(state.iterations() * items);
}

// The fixture has already stored these same positions, so the vertex count stays the same from the
// first timed set onwards.
void BM_SetVertices65535ThroughMeshChannelThunk(benchmark::State& state) {
    void* arguments[] = {fixture().meshWrapper, fixture().vertices};
    run(state, "SetVertices", arguments, 2, kVertexCount);
}
BENCHMARK(BM_SetVertices65535ThroughMeshChannelThunk)->Unit(benchmark::kMicrosecond);

// The mesh and the source array are those of the thunk benchmark; only the wrapper and the script
// loop change.
void BM_SetVertices65535ThroughBareMonoInternalCall(benchmark::State& state) {
    void* arguments[] = {fixture().bareMesh, fixture().vertices};
    run(state, "BareSetVertices", arguments, 2, kVertexCount);
}
BENCHMARK(BM_SetVertices65535ThroughBareMonoInternalCall)->Unit(benchmark::kMicrosecond);

// Each read leaves another managed array of about 786 KB behind, so the figure includes allocation
// and the collections it causes.
void BM_GetVertices65535ThroughMeshChannelThunk(benchmark::State& state) {
    void* arguments[] = {fixture().meshWrapper};
    run(state, "GetVertices", arguments, 1, kVertexCount);
}
BENCHMARK(BM_GetVertices65535ThroughMeshChannelThunk)->Unit(benchmark::kMicrosecond);

void BM_GetVertices65535ThroughMonoArrayNewAndMemcpy(benchmark::State& state) {
    void* arguments[] = {fixture().bareMesh};
    run(state, "BareGetVertices", arguments, 1, kVertexCount);
}
BENCHMARK(BM_GetVertices65535ThroughMonoArrayNewAndMemcpy)->Unit(benchmark::kMicrosecond);

// The item is one read of the whole material array, not one material, so the figure covers three
// elements and the array that holds them.
void BM_OwnMaterialsRead1e5ThroughRendererThunk(benchmark::State& state) {
    int32_t count = kMaterialReads;
    void* arguments[] = {fixture().rendererWrapper, &count};
    run(state, "Materials", arguments, 2, kMaterialReads);
}
BENCHMARK(BM_OwnMaterialsRead1e5ThroughRendererThunk)->Unit(benchmark::kMillisecond);

void BM_OwnMaterialsRead1e5ThroughBareMonoInternalCall(benchmark::State& state) {
    int32_t count = kMaterialReads;
    void* arguments[] = {fixture().bareRenderer, &count};
    run(state, "BareMaterials", arguments, 2, kMaterialReads);
}
BENCHMARK(BM_OwnMaterialsRead1e5ThroughBareMonoInternalCall)->Unit(benchmark::kMillisecond);

// Both polyline benchmarks set the same pinned array on the same line, and the item is one
// position.
void BM_SetLinePositions1e4ThroughPolylineThunk(benchmark::State& state) {
    void* arguments[] = {fixture().lineWrapper, fixture().linePositions};
    run(state, "SetPositions", arguments, 2, kLinePositions);
}
BENCHMARK(BM_SetLinePositions1e4ThroughPolylineThunk)->Unit(benchmark::kMicrosecond);

void BM_SetLinePositions1e4ThroughBareMonoInternalCall(benchmark::State& state) {
    void* arguments[] = {fixture().bareLine, fixture().linePositions};
    run(state, "BareSetPositions", arguments, 2, kLinePositions);
}
BENCHMARK(BM_SetLinePositions1e4ThroughBareMonoInternalCall)->Unit(benchmark::kMicrosecond);

}  // namespace
