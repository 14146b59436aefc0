// From a script: 10^6 box-against-planes tests with a camera's six planes
// through the geometry module's thunk, beside a bare function registered with
// Mono that tests the same box against the same array of planes; and the
// visible-sphere query of a 10,000-sphere culling group through the group's
// thunk, beside a bare function that scans the same state bytes by hand into
// the same result array. Figures are per call (plane tests) and per sphere
// (queries).
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <cmath>
#include <cstring>

#include "gfx/device/ProjectionState.h"
#include "math/Bounds.h"
#include "objects/entities/EngineClasses.h"
#include "math/Matrix4x4.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "render/culling/CullingGroup.h"
#include "render/culling/CullingGroups.h"
#include "script/bindings/BindingRegistration.h"
#include "support/ScriptBenchWrappers.h"

namespace engine {
void registerCullingGroupBindings();
void registerQualityBindings();
}  // namespace engine

namespace {

using namespace engine;

// The first count is handed to the script loops that test planes. The second sizes the culling
// group and also serves as the item count of one query.
constexpr int32_t kPlaneTestsPerIteration = 1000000;
constexpr int32_t kSphereCount = 10000;

using bench::wrapperNative;

// The array's length and planes read in place, the box against each.
MonoBoolean bareTestPlanes(MonoArray* planes, const AABB* box) {
    if (planes == nullptr) {
        mono_runtime_set_pending_exception(mono_get_exception_argument_null("planes"), false);
        return 0;
    }
    const int32_t count = int32_t(mono_array_length(planes));
    const auto* first = reinterpret_cast<const Plane*>(mono_array_addr_with_size(planes, sizeof(Plane), 0));
    // Planes after the thirty-second are ignored. The benchmark's array has six, so the cap never
    // takes effect here.
    for (int32_t i = 0; i < count && i < 32; ++i) {
        const Plane& p = first[i];
        // r is how far the box reaches along the plane's normal. With normal (1, 0, 0), distance 0
        // and an x extent of 1, a centre at x = -2 gives -2 + 0 + 1 = -1, so the box is wholly
        // behind the plane and is rejected; a centre at x = -0.5 gives 0.5 and passes. A sum of
        // exactly 0 passes too.
        const float r = std::fabs(p.normal.x) * box->extent.x + std::fabs(p.normal.y) * box->extent.y +
                        std::fabs(p.normal.z) * box->extent.z;
        if (dot(p.normal, box->center) + p.distance + r < 0.0f) return 0;
    }
    // Reached when no single plane rejects the box, which includes an empty array. A box outside
    // the volume near an edge can still get here, because the planes are tested one at a time.
    return 1;
}

// The visible spheres of the group's state bytes from `first`, by hand.
int32_t bareQueryVisible(MonoObject* self, MonoArray* result, int32_t first) {
    auto* group = static_cast<CullingGroup*>(wrapperNative(self));
    if (group == nullptr || result == nullptr || first < 0) {
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return 0;
    }
    const int32_t length = int32_t(mono_array_length(result));
    auto* out = reinterpret_cast<int32_t*>(mono_array_addr_with_size(result, sizeof(int32_t), 0));
    const uint8_t* states = group->currentStates();
    int32_t end = group->sphereCount();
    // The result's length limits how many spheres are scanned, not just how many are written. With
    // first = 0 and length = 100, only spheres 0 to 99 are looked at. Since no more indices are
    // found than scanned, the writes cannot pass the end of the array. A `first` at or beyond the
    // sphere count finds nothing.
    if (first + length < end) end = first + length;
    int32_t found = 0;
    for (int32_t i = first; i < end; ++i) {
        // The top bit marks a visible sphere and the lower bits are left out of the test. Indices
        // are written in ascending order and packed from the front.
        if ((states[i] & 0x80) != 0) out[found++] = i;
    }
    return found;
}

struct Runtime : bench::BareScriptRuntime {
    MonoObject* group = nullptr;
    MonoObject* bareGroup = nullptr;

    // Object and type registries are set up first, with the type registry finalized only after all
    // classes are registered. The culling group registry exists before the script side creates its
    // group through MakeGroup.
    Runtime() {
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createCullingGroupRegistry();
        start("engine-probes-bench", ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_PROBES_ASSEMBLY, [] {
            registerCullingGroupBindings();
            registerQualityBindings();
            mono_add_internal_call("ProbesBench.BareGeometry::BareTestPlanes",
                                   reinterpret_cast<const void*>(&bareTestPlanes));
            mono_add_internal_call("ProbesBench.BareGroup::BareQueryVisible",
                                   reinterpret_cast<const void*>(&bareQueryVisible));
        });

        Matrix4x4 projection;
        projection.setPerspective(60.0f, 1.5f, 0.3f, 100.0f);
        Plane planes[6];
        extractFrustumPlanes(projection, planes);
        // Six planes of four floats each make 24 floats. The copy below relies on Plane being
        // exactly a normal and a distance with no padding, so that both sides have 96 bytes.
        MonoArray* data = mono_array_new(mono_domain_get(), mono_get_single_class(), 24);
        std::memcpy(mono_array_addr_with_size(data, sizeof(float), 0), planes, sizeof planes);
        void* arguments[] = {data};
        invoke("SetPlanes", arguments, 1);

        int32_t count = kSphereCount;
        void* groupArguments[] = {&count};
        group = invoke("MakeGroup", groupArguments, 1);
        // The pinned handle is never released, so the group's wrapper keeps its address for as
        // long as the benchmarks use the raw pointer.
        mono_gchandle_new(group, 1);
        auto* native = static_cast<CullingGroup*>(wrapperNative(group));
        // Every third sphere visible, bands mixed in.
        for (int32_t i = 0; i < kSphereCount; ++i) native->currentStates()[i] = uint8_t((i % 3 == 0 ? 0x80 : 0) | (i % 4));
        // The bare wrapper points to the same native group, so both queries scan the same bytes.
        // Sphere 3 holds 0x83 and sphere 4 holds 0; in total 3,334 of the 10,000 have the top bit
        // set.
        bareGroup = bench::pinnedWrapper(bench, "ProbesBench", "BareGroup", native);
    }
    // Null comes back when the script raised, and also when the method returns void, as
    // mono_runtime_invoke has no object to give then.
    MonoObject* invoke(const char* name, void** arguments, int32_t count) {
        MonoMethod* method =
            mono_class_get_method_from_name(mono_class_from_name(bench, "ProbesBench", "Loops"), name, count);
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
        return exception == nullptr ? result : nullptr;
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

// The single argument is either the address of a count or a group wrapper. Both fit the same slot,
// because Mono takes values by address and objects as they are.
void runLoop(benchmark::State& state, const char* name, void* argument, int32_t itemsPerCall) {
    Runtime& r = runtime();
    MonoMethod* method =
        mono_class_get_method_from_name(mono_class_from_name(r.bench, "ProbesBench", "Loops"), name, 1);
    void* arguments[] = {argument};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, arguments, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    state.SetItemsProcessed(state.iterations() * itemsPerCall);
}

void BM_PlaneTestsThroughGeometryThunk(benchmark::State& state) {
    int32_t count = kPlaneTestsPerIteration;
    runLoop(state, "EnginePlaneTests", &count, kPlaneTestsPerIteration);
}
BENCHMARK(BM_PlaneTestsThroughGeometryThunk);

void BM_PlaneTestsThroughBareMonoInternalCall(benchmark::State& state) {
    int32_t count = kPlaneTestsPerIteration;
    runLoop(state, "BarePlaneTests", &count, kPlaneTestsPerIteration);
}
BENCHMARK(BM_PlaneTestsThroughBareMonoInternalCall);

// The item is a scanned sphere, visible or not, so one call counts as 10,000 items although about
// a third are written to the result.
void BM_VisibleQueryThroughCullingGroupThunk(benchmark::State& state) {
    runLoop(state, "EngineQuery", runtime().group, kSphereCount);
}
BENCHMARK(BM_VisibleQueryThroughCullingGroupThunk);

void BM_VisibleQueryThroughHandWrittenScan(benchmark::State& state) {
    runLoop(state, "BareQuery", runtime().bareGroup, kSphereCount);
}
BENCHMARK(BM_VisibleQueryThroughHandWrittenScan);

}  // namespace
