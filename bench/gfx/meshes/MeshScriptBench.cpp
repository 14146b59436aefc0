// The mesh calls of scripts beside the plain code doing the same work:
// - getVertexChannelAsArray of 65,535 positions (a positions-only mesh, so
//   the channel lies packed) into a new managed array, against memcpy of
//   the same 786,420 bytes into a buffer of that size (goal <= 1.2x).
//   The services hand out one reused block as the array, as a managed heap
//   hands out warm memory; neither side zeroes or allocates per run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/script/MeshScriptHelpers.h"
#include "gfx/meshes/script/ScriptBindingServices.h"

namespace engine {
namespace {

constexpr uint32_t kVertices = 65535;

// One managed array, reused: a header word for the length, then the elements.
class ReusedArrayServices final : public ScriptBindingServices {
public:
    ScriptArray* newScriptArray(ScriptClass*, int32_t elementSize, int32_t length) override {
        const size_t bytes = 16 + size_t(elementSize) * size_t(length);
        if (block_.size() < bytes) block_.resize(bytes);
        std::memcpy(block_.data(), &length, 4);
        std::memcpy(block_.data() + 4, &elementSize, 4);
        return reinterpret_cast<ScriptArray*>(block_.data());
    }
    int32_t getScriptArrayLength(const ScriptArray* array) override {
        int32_t length = 0;
        if (array != nullptr) std::memcpy(&length, array, 4);
        return length;
    }
    void* getScriptArrayElementPtr(ScriptArray* array, int32_t index) override {
        int32_t size = 0;
        std::memcpy(&size, reinterpret_cast<uint8_t*>(array) + 4, 4);
        return reinterpret_cast<uint8_t*>(array) + 16 + size_t(index) * size_t(size);
    }
    ScriptString* newScriptStringUtf8(const char*) override { return nullptr; }
    void raiseScriptIndexError(const char*) override {}
    ScriptClass* scriptElementClass(ScriptElementClass) override { return nullptr; }

private:
    std::vector<uint8_t> block_;
};

std::vector<Vector3> positions() {
    std::vector<Vector3> out(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i) out[i] = Vector3{float(i), float(i % 251), float(i % 13)};
    return out;
}

void BM_PositionsToScriptArray_Engine(benchmark::State& state) {
    ReusedArrayServices services;
    installScriptBindingServices(&services);
    const std::vector<Vector3> source = positions();
    auto mesh = std::make_unique<MeshAsset>(kMemDefault, kCreateWithoutRegistering);
    mesh->setVertices(source.data(), kVertices);
    for (auto _ : state) {
        ScriptArray* array = getVertexChannelAsArray(*mesh, kChannelPosition, false, 3);
        benchmark::DoNotOptimize(array);
        benchmark::ClobberMemory();
    }
    installScriptBindingServices(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
}

void BM_PositionsToScriptArray_Memcpy(benchmark::State& state) {
    const std::vector<Vector3> source = positions();
    std::vector<uint8_t> destination(16 + size_t(kVertices) * 12);
    for (auto _ : state) {
        std::memcpy(destination.data() + 16, source.data(), size_t(kVertices) * 12);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
}

BENCHMARK(BM_PositionsToScriptArray_Engine);
BENCHMARK(BM_PositionsToScriptArray_Memcpy);

}  // namespace
}  // namespace engine
