// The HTTP, outside-service and hash-text thunks beside the public library
// or a bare Mono internal call doing the same work:
// - a 10 MB loopback download: a script request waited for and its bytes
//   read into a script array, beside libcurl's easy interface fetching the
//   same URL into a buffer, then mono_array_new and a memcpy (per download);
// - 10^6 outside-service object queries through the handle table, beside a
//   bare internal call taking the object's address (per 10^6 queries);
// - 10^6 hash-to-text conversions from a script, beside a bare internal call
//   that writes the same hashes with bytesToHex (per 10^6 conversions).
// Only this binary and the other binding and runtime benches include Mono's
// headers outside engine/platform/mono.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <vector>

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "core/hash/HexText.h"
#include "net/ScriptHttpRequests.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/HttpRequestSlot.h"
#include "script/bindings/OutsideServiceSlot.h"
#include "support/ScriptBenchWrappers.h"
#include "support/LoopbackHttpServer.h"

namespace engine {
// Compares script-side downloads, outside-service queries and hash-to-text conversions with direct
// library or internal calls that do the same work. A static runtime, built on first use, owns the
// loopback server and the stub service, registers both kinds of call, and creates one service
// object through the script API for its handle. The download benchmarks each have their own body,
// while the query and hash ones share a runner that collects the heap outside the timed part. The
// registration functions declared here are called from the runtime's start callback.
void registerHttpBindings();
void registerOutsideServiceQueryBindings();
void registerOutsideServiceCallBindings();
}  // namespace engine

namespace {

using namespace engine;
using engine::test::HttpRoute;
using engine::test::LoopbackHttpServer;

// This is 10,485,760 bytes, the size of the served body and also the length that both download
// benchmarks demand before they accept a result.
constexpr size_t kDownloadBytes = 10u * 1024u * 1024u;
constexpr int32_t kQueriesPerIteration = 1'000'000;
constexpr int32_t kHashesPerIteration = 1'000'000;

struct ServiceObject {
    intptr_t value = 7;
};

// A service whose query reads one field of the object: the same work as the bare call.
class BenchService final : public OutsideServiceInterface {
public:
    bool isAvailable() override { return true; }
    int32_t globalValue() override { return 0; }
    int32_t globalQuery(int32_t) override { return 0; }
    // The object pointer is the one createObject handed out, so the cast back to ServiceObject
    // holds.
    intptr_t objectQuery(void* object, int32_t) override { return static_cast<ServiceObject*>(object)->value; }
    uint8_t objectFlagByte(void*) override { return 0; }
    int32_t objectWord(void*) override { return 0; }
    intptr_t objectSetter(void*, int32_t, int32_t) override { return 0; }
    // Every creation hands out the address of the same member, so the service has to outlive any
    // handle to it, and destroyObject has nothing to free.
    void* createObject(int32_t, int32_t, int32_t, EngineString*) override { return &object; }
    void destroyObject(void*) override {}
    int32_t callWithError(int32_t, int32_t, int32_t, EngineString*) override { return 0; }
    int32_t callWithTextAndError(int32_t, ScriptString*, int32_t, EngineString*) override { return 0; }
    ServiceObject object;
};

// The address comes straight from the script and is dereferenced without a lookup or a null check,
// so it has to point at a live ServiceObject.
intptr_t bareQuery(void* object) { return static_cast<ServiceObject*>(object)->value; }

// The four words are read as 16 bytes in memory order, two hex digits each, which fills the 32
// characters exactly. No room is left for a terminator, so the string is made from a pointer and a
// length.
MonoString* bareHashText(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    const uint32_t words[4] = {w0, w1, w2, w3};
    char text[32];
    bytesToHex(words, sizeof words, text);
    return mono_string_new_len(mono_domain_get(), text, sizeof text);
}

// libcurl passes a block of size times count bytes with no terminator, and may call this many
// times for one body. Returning any number other than the bytes received would make it stop the
// transfer with a write error.
size_t appendToBuffer(char* data, size_t size, size_t count, void* buffer) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(buffer);
    bytes->insert(bytes->end(), data, data + size * count);
    return size * count;
}

struct Runtime : bench::BareScriptRuntime {
    LoopbackHttpServer server{1 << 20, 3600};
    BenchService service;
    intptr_t handle = 0;

    Runtime() {
        server.route("/ten", HttpRoute(200, "OK", std::vector<uint8_t>(kDownloadBytes, 'x')));
        // The callback captures this because the service whose address it installs is a member.
        // That address stays valid since the runtime is a static object.
        start("engine-http-bench", ENGINE_BENCH_ENGINE_ASSEMBLY, ENGINE_BENCH_HTTP_ASSEMBLY, [this] {
            registerHttpBindings();
            registerOutsideServiceQueryBindings();
            registerOutsideServiceCallBindings();
            setScriptHttpRequestMaker(&net::makeScriptHttpRequest);
            setOutsideServiceInterface(&service);
            mono_add_internal_call("HttpBench.BareService::Query", reinterpret_cast<const void*>(&bareQuery));
            mono_add_internal_call("HttpBench.BareHash::ToText", reinterpret_cast<const void*>(&bareHashText));
        });
        MonoMethod* create = mono_class_get_method_from_name(
            mono_class_from_name(engineImage, "Engine", "OutsideService"), "CreateObject", 3);
        int32_t a = 0, b = 0, c = 0;
        void* arguments[] = {&a, &b, &c};
        MonoObject* boxed = mono_runtime_invoke(create, nullptr, arguments, nullptr);
        // The handle comes back as a boxed value, so its bytes are copied out and the box need not
        // be kept. A null result leaves the handle at 0, which the query benchmark tests before it
        // runs.
        if (boxed != nullptr) std::memcpy(&handle, mono_object_unbox(boxed), sizeof handle);
        // Done once here, before the first easy handle is made, so that the one-time setup stays
        // out of the timed downloads.
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    MonoMethod* loop(const char* name, int32_t argumentCount) {
        return mono_class_get_method_from_name(mono_class_from_name(bench, "HttpBench", "Loops"), name, argumentCount);
    }
};

Runtime& runtime() {
    static Runtime instance;
    return instance;
}

void BM_TenMegabyteLoopbackDownloadIntoAScriptArrayThroughHttpThunks(benchmark::State& state) {
    MonoMethod* loop = runtime().loop("Download", 1);
    // The string is made once, outside the loop, so its creation is not timed.
    MonoString* url = mono_string_new(mono_domain_get(), runtime().server.url("/ten").c_str());
    void* arguments[] = {url};
    for (auto _ : state) {
        MonoObject* exception = nullptr;
        MonoObject* length = mono_runtime_invoke(loop, nullptr, arguments, &exception);
        // The exception and null tests come first, since unboxing needs a real object. A short
        // body counts as a failure too, so a partial download is never reported as a fast one.
        if (exception != nullptr || length == nullptr || *static_cast<int32_t*>(mono_object_unbox(length)) !=
                                                             int32_t(kDownloadBytes)) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
}
// Wall time is the measure because the calling thread spends much of a download waiting, which its
// own CPU time would not show.
BENCHMARK(BM_TenMegabyteLoopbackDownloadIntoAScriptArrayThroughHttpThunks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenMegabyteLoopbackDownloadThroughCurlEasyThenMonoArrayAndMemcpy(benchmark::State& state) {
    const std::string url = runtime().server.url("/ten");
    for (auto _ : state) {
        // The vector starts empty for each download, so the cost of growing it is part of the
        // measured time.
        std::vector<uint8_t> body;
        // libcurl keeps its connection cache in the easy handle, so a new handle per iteration
        // also means a new connection per download.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendToBuffer);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        // Checked after the cleanup, so the handle is released on the failure path as well.
        if (code != CURLE_OK || body.size() != kDownloadBytes) {
            state.SkipWithError("the download failed");
            break;
        }
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_byte_class(), body.size());
        // An element size of 1 and index 0 give the address of the array's first byte.
        std::memcpy(mono_array_addr_with_size(array, 1, 0), body.data(), body.size());
        benchmark::DoNotOptimize(array);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDownloadBytes));
}
BENCHMARK(BM_TenMegabyteLoopbackDownloadThroughCurlEasyThenMonoArrayAndMemcpy)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A null first argument selects the one-parameter script loop; otherwise the loop takes first and
// then the count. Here first is the address of a value, as Mono expects for value types, and it
// has to stay valid until the last iteration.
void runCountedLoop(benchmark::State& state, const char* name, void* first, int32_t count) {
    MonoMethod* loop = runtime().loop(name, first != nullptr ? 2 : 1);
    void* withFirst[] = {first, &count};
    void* countOnly[] = {&count};
    for (auto _ : state) {
        // Each loop starts on a collected heap, so that neither side pays for the other's strings.
        state.PauseTiming();
        // Naming the highest generation asks for a full collection, not just one of the young
        // objects.
        mono_gc_collect(mono_gc_max_generation());
        state.ResumeTiming();
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(loop, nullptr, first != nullptr ? withFirst : countOnly, &exception));
        if (exception != nullptr) state.SkipWithError("the loop raised");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_MillionOutsideServiceQueriesThroughTheHandleTable(benchmark::State& state) {
    // An error set before the loop keeps its body from running, so no queries are timed with a
    // zero handle.
    if (runtime().handle == 0) state.SkipWithError("no service object");
    runCountedLoop(state, "ServiceQueries", &runtime().handle, kQueriesPerIteration);
}
BENCHMARK(BM_MillionOutsideServiceQueriesThroughTheHandleTable)->Unit(benchmark::kMillisecond);

void BM_MillionOutsideServiceQueriesThroughABareCallWithTheRawPointer(benchmark::State& state) {
    // The local holds the raw address, and the runner gets the address of that local, because the
    // script loop takes the pointer as a value.
    void* address = &runtime().service.object;
    runCountedLoop(state, "BareServiceQueries", &address, kQueriesPerIteration);
}
BENCHMARK(BM_MillionOutsideServiceQueriesThroughABareCallWithTheRawPointer)->Unit(benchmark::kMillisecond);

void BM_MillionHashToTextConversionsThroughTheHashThunk(benchmark::State& state) {
    // This loop needs no object, so the null makes the runner look for the version with the count
    // alone.
    runCountedLoop(state, "HashTexts", nullptr, kHashesPerIteration);
}
BENCHMARK(BM_MillionHashToTextConversionsThroughTheHashThunk)->Unit(benchmark::kMillisecond);

void BM_MillionHashToTextConversionsThroughABareCallOfBytesToHex(benchmark::State& state) {
    runCountedLoop(state, "BareHashTexts", nullptr, kHashesPerIteration);
}
BENCHMARK(BM_MillionHashToTextConversionsThroughABareCallOfBytesToHex)->Unit(benchmark::kMillisecond);

}  // namespace
