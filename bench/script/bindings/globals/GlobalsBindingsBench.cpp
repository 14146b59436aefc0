// The global shader value and GPU buffer modules' thunks from a script beside
// what a bare binding would do:
// - 10^6 global shader vector writes by property id through the global
//   value thunk, beside a bare Mono internal call doing the same
//   setGlobalShaderVector;
// - 1 MiB of GPU buffer data set from a script float array through the
//   buffer thunk (its element-size and fit checks included), beside a bare
//   internal call handing the same bytes to GpuBuffer::setData. The device
//   copies the bytes into its own storage, as a back end's upload would.
#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/meshes/script/ShaderValueScriptAccess.h"
#include "math/Vector4.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"
#include "support/ScriptBenchWrappers.h"

namespace {

using namespace engine;

// Times pairs of script loops that do the same engine work, one through the engine's registered
// thunks and one through the small internal calls defined here. A fixture built on first use
// starts the script runtime, puts one storing device in the three device slots, and pins two
// buffer objects, one made by a script method and one made by hand. Each benchmark names a script
// loop, and the buffer ones also name the matching receiver, then share one body per kind of work.
// The bare calls are registered before the assemblies load, and the property id is asked for only
// after its registry exists.
constexpr int32_t kWritesPerIteration = 1000000;
// 1,048,576 bytes over four bytes a float gives 262,144 elements, so one full array is exactly 1
// MiB.
constexpr int32_t kBufferFloats = (1 << 20) / 4;

// A null device whose GPU buffers keep their bytes.
class StoringDevice final : public NullDevice {
public:
    StoringDevice() : NullDevice(0, kNullRendererKind) {}
    // The buffer id is ignored: every buffer shares one storage, and each creation resizes and
    // zeroes it. Both factors are widened before the product, so 262,144 elements at stride 4 give
    // 1,048,576 bytes without 32-bit arithmetic.
    void createGpuBuffer(BufferId, int32_t count, int32_t stride, uint32_t) override {
        storage.assign(size_t(count) * size_t(stride), 0);
    }
    // The copy is cut to the storage size, so a longer write cannot run past the vector, and
    // nothing is copied before a buffer has been created.
    void setBufferData(BufferId, const void* data, int32_t bytes) override {
        std::memcpy(storage.data(), data, std::min(size_t(bytes), storage.size()));
    }
    std::vector<uint8_t> storage;
};

void bareSetVector(int32_t id, const Vector4* value) { setGlobalShaderVector(id, *value); }

// Setting a pending exception does not unwind native code. Mono raises it once control is back in
// managed code, so the function has to return by itself before touching the null value.
void bareSetData(MonoObject* self, MonoArray* data) {
    auto* buffer = static_cast<GpuBuffer*>(bench::wrapperNative(self));
    if (buffer == nullptr || data == nullptr) {
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return;
    }
    // The element size of 4 is assumed, not read from the array, so the script has to pass a float
    // array or another with four-byte elements.
    buffer->setData(mono_array_addr_with_size(data, 4, 0), uint32_t(mono_array_length(data) * 4));
}

struct Fixture {
    ScriptManager* manager = nullptr;
    MonoClass* loops = nullptr;
    MonoObject* buffer = nullptr;
    MonoObject* bareBuffer = nullptr;
    PropertyNameId tint = kNoPropertyId;
    StoringDevice* device = nullptr;

    Fixture() {
        manager = bench::startScriptBenchRuntime(
                      {.folderPrefix = "engine-globals-bench-",
                       .engineAssembly = ENGINE_BENCH_ENGINE_ASSEMBLY,
                       .gameAssembly = ENGINE_BENCH_GAME_ASSEMBLY,
                       .beforeClasses = [] { addDeviceClassRegistrations(); },
                       .beforeRuntime =
                           [] {
                               createClassIntegrationOrderTable();
                               installScriptBindings();
                           },
                       .beforeAssemblies =
                           [] {
                               // Mono finds the function by this namespace, class and method text,
                               // so it has to match the script's declaration exactly.
                               mono_add_internal_call("GlobalsBench.BareGlobals::BareSetVector",
                                                      reinterpret_cast<const void*>(&bareSetVector));
                               mono_add_internal_call("GlobalsBench.BareBuffer::BareSetData",
                                                      reinterpret_cast<const void*>(&bareSetData));
                           }})
                      .manager;

        createPropertyNameRegistry();
        createShaderPassContext();
        // The same device fills all three slots, so buffer bytes reach the same storage whichever
        // slot the engine reads. Nothing here deletes it, and it lasts until the process ends.
        device = new StoringDevice;
        setCurrentGraphicsDevice(device);
        setMainGraphicsDevice(device);
        setRealGraphicsDevice(device);
        tint = propertyIdOf("_GlobalTint");

        loops = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "GlobalsBench", "Loops"));
        if (loops == nullptr) std::abort();
        int32_t floats = kBufferFloats;
        void* arguments[] = {&floats};
        buffer = call("MakeBuffer", arguments, 1);
        // The second argument asks for a pinned handle. A field of a native object is no root for
        // the collector, so without the handle the buffer could be freed or moved. The handle is
        // never released, which keeps the object for the whole run.
        mono_gchandle_new(buffer, 1);
        // The bare buffer object holds a record of its own, made as the create thunk makes one.
        auto* bareClass = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "GlobalsBench", "BareBuffer"));
        if (bareClass == nullptr) std::abort();
        bareBuffer = bench::pinnedWrapper(bareClass, new GpuBuffer(kBufferFloats, 4, 0));
    }

    MonoMethod* loop(const char* name, int32_t arguments) { return bench::loopMethod(loops, name, arguments); }
    // Aborts on a null result as well as on an exception, so it suits only methods that return an
    // object; a void method gives null and would end the process.
    MonoObject* call(const char* name, void** arguments, int32_t count) {
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(loop(name, count), nullptr, arguments, &exception);
        if (exception != nullptr || result == nullptr) std::abort();
        return result;
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void vectorWrites(benchmark::State& state, const char* loopName) {
    Fixture& f = fixture();
    MonoMethod* method = f.loop(loopName, 2);
    int32_t id = f.tint;
    int32_t count = kWritesPerIteration;
    // Mono takes value-type arguments by address, hence the local copies of the id and the count.
    void* arguments[] = {&id, &count};
    for (auto _ : state)
        bench::invokeLoop(state, method, arguments);
    // Counts single writes, not loop calls: three iterations report 3,000,000 items.
    state.SetItemsProcessed(state.iterations() * kWritesPerIteration);
}

void BM_GlobalVectorWrites1e6ThroughGlobalValueThunk(benchmark::State& state) {
    vectorWrites(state, "VectorWrites");
}
BENCHMARK(BM_GlobalVectorWrites1e6ThroughGlobalValueThunk)->Unit(benchmark::kMillisecond);

void BM_GlobalVectorWrites1e6ThroughBareMonoInternalCall(benchmark::State& state) {
    vectorWrites(state, "BareVectorWrites");
}
BENCHMARK(BM_GlobalVectorWrites1e6ThroughBareMonoInternalCall)->Unit(benchmark::kMillisecond);

void bufferData(benchmark::State& state, const char* loopName, MonoObject* receiver) {
    MonoMethod* method = fixture().loop(loopName, 1);
    // An object reference is passed as the pointer itself, unlike a value type, which is passed by
    // address.
    void* arguments[] = {receiver};
    for (auto _ : state)
        bench::invokeLoop(state, method, arguments);
    state.SetBytesProcessed(state.iterations() * int64_t(kBufferFloats) * 4);
}

void BM_GpuBufferSetData1MiBThroughBufferThunk(benchmark::State& state) {
    bufferData(state, "SetData", fixture().buffer);
}
BENCHMARK(BM_GpuBufferSetData1MiBThroughBufferThunk)->Unit(benchmark::kMicrosecond);

void BM_GpuBufferSetData1MiBThroughBareGpuBufferSetData(benchmark::State& state) {
    bufferData(state, "BareSetData", fixture().bareBuffer);
}
BENCHMARK(BM_GpuBufferSetData1MiBThroughBareGpuBufferSetData)->Unit(benchmark::kMicrosecond);

}  // namespace
