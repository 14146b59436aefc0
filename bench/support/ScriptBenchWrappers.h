#pragma once
// What the binding benchmarks' bare sides share with Mono: the native
// pointer a script wrapper holds (the word after the object header, where
// the engine's wrappers keep it), the receiver and argument checks a bare
// internal call makes on it, wrappers pinned for the whole process, and a
// runtime the benchmark starts itself with assemblies loaded from their files.
// Called on the thread that runs the managed runtime. Pinned wrappers and
// loaded images live until the process ends.

#include <benchmark/benchmark.h>
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <vector>

#include "objects/model/ReflectedObject.h"
#include "platform/mono/MonoScriptRuntime.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::bench {

// Null for a null wrapper.
inline void* wrapperNative(MonoObject* wrapper) {
    void* native = nullptr;
    if (wrapper != nullptr)
        std::memcpy(&native, reinterpret_cast<const char*>(wrapper) + 2 * sizeof(void*), sizeof native);
    return native;
}

// The object a bare internal call works on. When there is none the script
// gets a NullReferenceException once the call returns, and the caller returns
// at once.
template <typename Receiver>
Receiver* bareReceiver(MonoObject* self) {
    void* native = wrapperNative(self);
    if (native == nullptr) mono_runtime_set_pending_exception(mono_get_exception_null_reference(), false);
    if constexpr (std::is_base_of_v<ReflectedObject, Receiver>) {
        return static_cast<Receiver*>(static_cast<ReflectedObject*>(native));
    } else {
        return static_cast<Receiver*>(native);
    }
}

// The argument's object when it is a Wanted, else null (no exception).
template <typename Wanted>
Wanted* bareArgument(MonoObject* wrapper) {
    auto* object = static_cast<ReflectedObject*>(wrapperNative(wrapper));
    return object != nullptr && object->isDerivedFrom(*Wanted::staticDescriptor()) ? static_cast<Wanted*>(object)
                                                                                   : nullptr;
}

// A new object of the script class pointing at `native`, pinned.
inline MonoObject* pinnedWrapper(MonoClass* scriptClass, void* native) {
    MonoObject* wrapper = mono_object_new(mono_domain_get(), scriptClass);
    mono_gchandle_new(wrapper, 1);
    std::memcpy(reinterpret_cast<char*>(wrapper) + 2 * sizeof(void*), &native, sizeof native);
    return wrapper;
}
inline MonoObject* pinnedWrapper(MonoImage* image, const char* space, const char* name, void* native) {
    return pinnedWrapper(mono_class_from_name(image, space, name), native);
}

// The engine's own wrapper of the object, pinned. Aborts when it has none.
inline MonoObject* pinnedScriptWrapper(ReflectedObject* object) {
    auto* wrapper = reinterpret_cast<MonoObject*>(getOrCreateScriptWrapper(object));
    if (wrapper == nullptr) std::abort();
    mono_gchandle_new(wrapper, 1);
    return wrapper;
}

// A static method of a loop class. Aborts when there is none.
inline MonoMethod* loopMethod(MonoClass* loops, const char* name, int32_t arguments) {
    MonoMethod* method = mono_class_get_method_from_name(loops, name, arguments);
    if (method == nullptr) std::abort();
    return method;
}

// One timed call of a static loop method; a script exception fails the case.
inline void invokeLoop(benchmark::State& state, MonoMethod* method, void** arguments) {
    MonoObject* exception = nullptr;
    benchmark::DoNotOptimize(mono_runtime_invoke(method, nullptr, arguments, &exception));
    if (exception != nullptr) state.SkipWithError("the loop raised");
}

// For benchmarks that start the runtime through the script API themselves
// (no script manager): the assembly file read and loaded, its image.
inline MonoImage* loadImage(const ScriptRuntimeApi& api, const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int32_t status = 0;
    ScriptImage* image = api.openImageFromMemory(bytes.data(), uint32_t(bytes.size()), 1, &status, 0, path);
    ScriptAssembly* assembly = api.loadAssemblyFromImage(image, path, &status, 0);
    return reinterpret_cast<MonoImage*>(api.assemblyImage(assembly));
}

// The managed runtime of such a benchmark, for its process fixture to derive
// from; start it once per process (the runtime starts only once).
struct BareScriptRuntime {
    ScriptRuntimeApi api;
    MonoImage* engineImage = nullptr;
    MonoImage* bench = nullptr;

    // The script API installed and the domain started; then `addCalls`
    // registers the binding modules and the bare internal calls, before the
    // engine's and the benchmark's assemblies load.
    template <typename AddCalls>
    void start(const char* domain, const char* engineAssembly, const char* benchAssembly, AddCalls addCalls) {
        platform::fillMonoScriptRuntimeApi(&api);
        installScriptApi(&api);
        api.initRuntime(domain, "v4.0.30319");
        addCalls();
        engineImage = loadImage(api, engineAssembly);
        bench = loadImage(api, benchAssembly);
    }
};

}  // namespace engine::bench
