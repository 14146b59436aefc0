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
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/meshes/script/ShaderValueScriptAccess.h"
#include "math/Vector4.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntime.h"
#include "script/runtime/StringPairAsset.h"

namespace {

using namespace engine;

constexpr int32_t kWritesPerIteration = 1000000;
constexpr int32_t kBufferFloats = (1 << 20) / 4;

// A null device whose GPU buffers keep their bytes.
class StoringDevice final : public NullDevice {
public:
    StoringDevice() : NullDevice(0, kNullRendererKind) {}
    void createGpuBuffer(BufferId, int32_t count, int32_t stride, uint32_t) override {
        storage.assign(size_t(count) * size_t(stride), 0);
    }
    void setBufferData(BufferId, const void* data, int32_t bytes) override {
        std::memcpy(storage.data(), data, std::min(size_t(bytes), storage.size()));
    }
    std::vector<uint8_t> storage;
};

void bareSetVector(int32_t id, const Vector4* value) { setGlobalShaderVector(id, *value); }

void bareSetData(MonoObject* self, MonoArray* data) {
    GpuBuffer* buffer = nullptr;
    if (self != nullptr) std::memcpy(&buffer, reinterpret_cast<const char*>(self) + 2 * sizeof(void*), sizeof buffer);
    if (buffer == nullptr || data == nullptr) {
        mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
        return;
    }
    buffer->setData(mono_array_addr_with_size(data, 4, 0), uint32_t(mono_array_length(data) * 4));
}

struct Fixture {
    ScriptRuntimeApi api;
    ScriptManager* manager = nullptr;
    MonoClass* loops = nullptr;
    MonoObject* buffer = nullptr;
    MonoObject* bareBuffer = nullptr;
    PropertyNameId tint = kNoPropertyId;
    StoringDevice* device = nullptr;

    Fixture() {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("engine-globals-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder + "/Scripts");
        std::filesystem::copy_file(ENGINE_BENCH_ENGINE_ASSEMBLY, folder + "/Scripts/Engine.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(ENGINE_BENCH_GAME_ASSEMBLY, folder + "/Scripts/Game.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        if (chdir(folder.c_str()) != 0) std::abort();

        vfs::createFileSystem()->setBaseFolder(folder.c_str());
        addDeviceClassRegistrations();
        addScriptRuntimeClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installScriptRuntime();
        createScriptMethodLookupCache();
        createClassIntegrationOrderTable();
        installScriptBindings();
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        StringList folders;
        folders.push_back(StdString(api.runtimeAssemblyFolder()));
        folders.push_back(StdString((folder + "/Scripts").c_str()));
        if (!setupScriptRuntime(folders, api.runtimeConfigurationFolder(), "", nullptr)) std::abort();
        mono_add_internal_call("GlobalsBench.BareGlobals::BareSetVector", reinterpret_cast<const void*>(&bareSetVector));
        mono_add_internal_call("GlobalsBench.BareBuffer::BareSetData", reinterpret_cast<const void*>(&bareSetData));
        manager = static_cast<ScriptManager*>(
            createObjectOfClass(ScriptManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        manager->assemblyNames().push_back(StdString(kEngineAssemblyName));
        manager->assemblyNames().push_back(StdString());
        manager->assemblyNames().push_back(StdString("Game.dll"));
        if (reloadScriptAssemblies(*manager) != 0) std::abort();

        createPropertyNameRegistry();
        createShaderPassContext();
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
        mono_gchandle_new(buffer, 1);
        // The bare buffer object holds a record of its own, made as the create thunk makes one.
        auto* bareClass = reinterpret_cast<MonoClass*>(findScriptClassByName("Game.dll", "GlobalsBench", "BareBuffer"));
        if (bareClass == nullptr) std::abort();
        bareBuffer = mono_object_new(mono_domain_get(), bareClass);
        mono_gchandle_new(bareBuffer, 1);
        auto* record = new GpuBuffer(kBufferFloats, 4, 0);
        std::memcpy(reinterpret_cast<char*>(bareBuffer) + 2 * sizeof(void*), &record, sizeof record);
    }

    MonoMethod* loop(const char* name, int32_t arguments) {
        MonoMethod* method = mono_class_get_method_from_name(loops, name, arguments);
        if (method == nullptr) std::abort();
        return method;
    }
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

void invoke(benchmark::State& state, MonoMethod* method, void** arguments) {
    MonoObject* exception = nullptr;
    benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, arguments, &exception));
    if (exception != nullptr) state.SkipWithError("the loop raised");
}

void vectorWrites(benchmark::State& state, const char* loopName) {
    Fixture& f = fixture();
    MonoMethod* method = f.loop(loopName, 2);
    int32_t id = f.tint;
    int32_t count = kWritesPerIteration;
    void* arguments[] = {&id, &count};
    for (auto _ : state)
        invoke(state, method, arguments);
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
    void* arguments[] = {receiver};
    for (auto _ : state)
        invoke(state, method, arguments);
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
