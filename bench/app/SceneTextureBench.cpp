// The per-scene texture settings' two per-load walks, each beside the least
// work a program doing the same job can do:
// - resolving 10,000 texture pairs to GPU ids (two look-ups of an instance id
//   each, the object's GPU id through the texture library's entry) beside a
//   loop of std::unordered_map id -> texture look-ups writing the same pairs;
// - shifting the texture-set indices of 100,000 running renderers (found in
//   the renderers' own list, their words through the mesh library's entry) beside
//   a plain loop over an array of the same index words with the same rules.
// Goals: resolving <= 1.0x the map loop; shifting <= 1.5x the plain loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/AppClasses.h"
#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SceneTextureSettings.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/NamedAsset.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace {

using namespace engine;

// The address of each descriptor serves as the identity of its class: classDescriptor() returns
// it, the hooks compare against it and makeObject creates by it. Both must therefore outlive every
// object made from them, which file scope ensures.
ClassDescriptor gBenchTextureDescriptor;
// The renderers' own list, as the mesh library keeps one.
std::vector<ReflectedObject*> gBenchRenderers;
ClassDescriptor gBenchRendererDescriptor;

// Stands in for an engine texture: the only payload is gpuId, which the textureGpuId hook reads
// back.
class BenchTexture final : public NamedAsset {
public:
    using NamedAsset::NamedAsset;
    const ClassDescriptor* classDescriptor() const override { return &gBenchTextureDescriptor; }
    uint32_t gpuId = 0;
};

class BenchRenderer final : public NamedAsset {
public:
    using NamedAsset::NamedAsset;
    const ClassDescriptor* classDescriptor() const override { return &gBenchRendererDescriptor; }
    uint32_t indexWord = 0;
};

void registerBenchClasses() {
    registerClassRecord(makeClassRegistration(&gBenchTextureDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<BenchTexture>, "BenchTexture", 392,
                                              sizeof(BenchTexture), false));
    registerClassRecord(makeClassRegistration(&gBenchRendererDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<BenchRenderer>, "BenchRenderer", 393,
                                              sizeof(BenchRenderer), false));
}

// Both engine benchmarks call this first, and the library may enter a benchmark function several
// times while it settles the iteration count, so the static flag limits the set-up to one run per
// process. The registration functions are added before registerAllClasses, so the bench classes
// are in place with the application's own by then.
void ensureRegistry() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    addAppClassRegistrations();
    addClassRegistrationFunction(&registerBenchClasses);
    initObjectRegistry();
    registerAllClasses();
    getTypeRegistry()->finalize();
    SceneTextureHooks& hooks = sceneTextureHooks();
    // The exact descriptor match is what makes the static_cast below valid. For an object of
    // another class the hook returns false and leaves *out untouched.
    hooks.textureGpuId = [](ReflectedObject* object, uint32_t* out) {
        if (object->classDescriptor() != &gBenchTextureDescriptor) return false;
        *out = static_cast<BenchTexture*>(object)->gpuId;
        return true;
    };
    // The same fallback id, 1, as in the map loop. Bench textures are numbered from 10, so a
    // fallback cannot be mistaken for a resolved texture.
    hooks.builtinBlackTextureId = [] { return 1u; };
    hooks.rendererClass = [] { return static_cast<const ClassDescriptor*>(&gBenchRendererDescriptor); };
    hooks.forEachRenderer = [](void (*visit)(ReflectedObject*, void*), void* context) {
        for (ReflectedObject* renderer : gBenchRenderers) visit(renderer, context);
    };
    // No class check here, unlike textureGpuId: the cast relies on gBenchRenderers holding nothing
    // but BenchRenderer objects. The pointer leads into the object itself, so a shift writes in
    // place.
    hooks.rendererTextureIndexWord = [](ReflectedObject* object) {
        return &static_cast<BenchRenderer*>(object)->indexWord;
    };
}

// The cast is unchecked, so the descriptor passed must be the one belonging to T.
template <typename T>
T* makeObject(const ClassDescriptor& type) {
    return static_cast<T*>(createObjectOfClass(&type, 0, kMemDefault, kCreateRegisterLocked));
}

constexpr int32_t kPairs = 10000;
constexpr int32_t kRenderers = 100000;

void BM_ResolveTexturePairs_Engine(benchmark::State& state) {
    ensureRegistry();
    std::vector<BenchTexture*> textures;
    DynamicArray<TexturePair> pairs(kMemSmallArray);
    for (int32_t i = 0; i < kPairs; ++i) {
        BenchTexture* first = makeObject<BenchTexture>(gBenchTextureDescriptor);
        BenchTexture* second = makeObject<BenchTexture>(gBenchTextureDescriptor);
        // Every texture gets its own id: pair 0 holds 10 and 11, pair 9999 holds 20008 and 20009.
        first->gpuId = static_cast<uint32_t>(2 * i + 10);
        second->gpuId = static_cast<uint32_t>(2 * i + 11);
        textures.push_back(first);
        textures.push_back(second);
        TexturePair pair;
        // Pairs carry instance ids, not pointers, so the timed call has to find each object again.
        pair.first.instanceId = first->getInstanceId();
        pair.second.instanceId = second->getInstanceId();
        pairs.push_back(pair);
    }
    auto* settings = makeObject<SceneTextureSettings>(*SceneTextureSettings::staticDescriptor());
    settings->setTexturePairs(pairs);
    for (auto _ : state) {
        settings->resolveTexturePairs();
        benchmark::DoNotOptimize(settings->resolvedTexturesBlock()->pairTextureIds.data());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    destroyObjectIgnoringFiles(settings);
    for (BenchTexture* texture : textures) destroyObjectIgnoringFiles(texture);
}

struct PeerTexture {
    uint32_t gpuId;
};

void BM_ResolveTexturePairs_UnorderedMap(benchmark::State& state) {
    // Sized once and never grown, because the map keeps pointers to its elements.
    std::vector<PeerTexture> storage(2 * kPairs);
    std::unordered_map<int32_t, PeerTexture*> map;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    int32_t id = 1000;
    for (int32_t i = 0; i < kPairs; ++i) {
        storage[2 * i].gpuId = static_cast<uint32_t>(2 * i + 10);
        storage[2 * i + 1].gpuId = static_cast<uint32_t>(2 * i + 11);
        map[id] = &storage[2 * i];
        map[id + 2] = &storage[2 * i + 1];
        pairs.emplace_back(id, id + 2);
        // Keys run 1000 and 1002, then 1004 and 1006, up to 40996 and 40998. All 20,000 are
        // distinct and present, so each find hits and the fallback 1u is tested for but not taken.
        id += 4;
    }
    std::vector<PairTextureIds> out;
    for (auto _ : state) {
        // After the first iteration this reuses the vector's capacity, so later ones pay for
        // clearing the elements but not for an allocation.
        out.assign(pairs.size(), PairTextureIds{});
        for (size_t i = 0; i < pairs.size(); ++i) {
            auto first = map.find(pairs[i].first);
            auto second = map.find(pairs[i].second);
            out[i].first = first != map.end() ? first->second->gpuId : 1u;
            out[i].second = second != map.end() ? second->second->gpuId : 1u;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_ShiftRendererIndices_Engine(benchmark::State& state) {
    ensureRegistry();
    std::vector<BenchRenderer*> renderers;
    for (int32_t i = 0; i < kRenderers; ++i) {
        BenchRenderer* renderer = makeObject<BenchRenderer>(gBenchRendererDescriptor);
        // Two independent indices share the word: for i = 5000 the low half is 1000 and the high
        // half 2000. Neither comes near 0xFFFE, from where halves are left alone.
        renderer->indexWord = static_cast<uint32_t>(i % 4000) | (static_cast<uint32_t>(i % 3000) << 16);
        renderers.push_back(renderer);
        // The global list feeds the forEachRenderer hook; the local one remembers what to destroy
        // afterwards.
        gBenchRenderers.push_back(renderer);
    }
    int32_t delta = 1;
    for (auto _ : state) {
        shiftRendererTextureIndices(100, delta, 50, -delta);
        // Flipping the sign undoes the previous shift, so the indices stay in range however many
        // iterations run.
        delta = -delta;
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
    // Emptied before the objects go, so the hook's list never holds pointers to destroyed
    // renderers.
    gBenchRenderers.clear();
    for (BenchRenderer* renderer : renderers) destroyObjectIgnoringFiles(renderer);
}

// Halves of 0xFFFE and 0xFFFF, and those below start, pass through unchanged. With start 100 and
// delta 1, 99 stays 99 and 100 becomes 101.
uint16_t shiftPeerHalf(uint16_t half, uint32_t start, int32_t delta) {
    return half >= 0xFFFE || half < start ? half : static_cast<uint16_t>(half + delta);
}

void BM_ShiftRendererIndices_PlainLoop(benchmark::State& state) {
    std::vector<uint32_t> words(kRenderers);
    for (int32_t i = 0; i < kRenderers; ++i) {
        words[i] = static_cast<uint32_t>(i % 4000) | (static_cast<uint32_t>(i % 3000) << 16);
    }
    int32_t delta = 1;
    for (auto _ : state) {
        for (uint32_t& word : words) {
            // The halves are shifted apart so that no carry or borrow crosses between them:
            // 0x00640064 with delta 1 becomes 0x00630065.
            const uint16_t low = shiftPeerHalf(static_cast<uint16_t>(word & 0xFFFF), 100, delta);
            const uint16_t high = shiftPeerHalf(static_cast<uint16_t>(word >> 16), 50, -delta);
            word = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
        }
        benchmark::DoNotOptimize(words.data());
        // A high half of 50 drops to 49 in the first pass and then stays there, being below its
        // start; 51 goes to 50 and back.
        delta = -delta;
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
}

BENCHMARK(BM_ResolveTexturePairs_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveTexturePairs_UnorderedMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShiftRendererIndices_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShiftRendererIndices_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
