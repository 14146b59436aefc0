/*
 * Measures matrix products, the filling of a render queue and the adding and removing of registry
 * entries, each beside a simpler counterpart doing comparable work. The matrix pair gets the same
 * input values, the queue fill is set against a memcpy of as many bytes, and the registry against
 * a plain vector with swap-and-pop. For the queue, a handler is registered for one renderer kind,
 * a set of visible drawables is built, and each iteration creates and finishes one render job that
 * fills the queue. Handlers and scheduler are shared state, so each queue benchmark sets them up
 * and takes them down itself.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <glm/glm.hpp>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "drawing/nodes/RendererRegistry.h"
#include "math/Matrix4x4.h"

namespace engine {
namespace {

constexpr int32_t kMatrices = 1024;

// Both products read and write matrices that start on a cache line, so
// neither side's figure depends on where the allocator put its arrays.
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    // Containers may rebind an allocator to another type, which needs this conversion. There is no
    // state to carry over.
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    // Memory from the aligned operator new must be released through the aligned delete with the
    // same alignment.
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    // Any instance can free what another allocated, so vectors can hand over their storage when
    // moved or swapped.
    bool operator==(const CacheLineAllocator&) const { return true; }
};
template <typename T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

void BM_MultiplyMatrix4x4(benchmark::State& state) {
    CacheLineVector<Matrix4x4> a(kMatrices), b(kMatrices), out(kMatrices);
    for (int32_t i = 0; i < kMatrices; ++i) {
        for (int32_t k = 0; k < 16; ++k) {
            // Small multiples of 0.25 from 0 to 3, exact in a float: i = 5 and k = 10 give 15 % 13
            // = 2, so 0.5. The other operand is built from multiples of 0.5 in the same range.
            a[i].m[k] = static_cast<float>((i + k) % 13) * 0.25f;
            b[i].m[k] = static_cast<float>((i * 3 + k) % 7) * 0.5f;
        }
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kMatrices; ++i) multiplyMatrix4x4(a[i], b[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the results as read, so the products cannot be dropped or moved
        // out of the loop.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}
BENCHMARK(BM_MultiplyMatrix4x4);

void BM_GlmMat4Product(benchmark::State& state) {
    CacheLineVector<glm::mat4> a(kMatrices), b(kMatrices), out(kMatrices);
    for (int32_t i = 0; i < kMatrices; ++i) {
        for (int32_t k = 0; k < 16; ++k) {
            // The first index is the column and the second the row, so k = 6 lands in column 1,
            // row 2, the seventh float in memory, just as m[6] does above.
            a[i][k / 4][k % 4] = static_cast<float>((i + k) % 13) * 0.25f;
            b[i][k / 4][k % 4] = static_cast<float>((i * 3 + k) % 7) * 0.5f;
        }
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < kMatrices; ++i) out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}
BENCHMARK(BM_GlmMat4Product);

constexpr int32_t kVisible = 100000;
constexpr int32_t kBenchKind = 4;

// The node fill of a kind handler: the render data copied as one block.
void fillPlainRun(RenderJobChunk& chunk) {
    // Handles a run of items of one kind: it stops at the first drawable of another kind and
    // leaves position on it, so the caller can carry on from there. Both position and outputIndex
    // live in the chunk, which is how progress is reported back.
    for (; chunk.position < chunk.end; ++chunk.position) {
        RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
        if (drawInfo->renderData.rendererKind() != kBenchKind) break;
        copyRenderDataToNode(*drawInfo, drawInfo->renderData, 0.0f, chunk.outputNode());
        ++chunk.outputIndex;
    }
}

// Owns the drawables and the arrays that refer to them. The entries hold raw pointers, which stay
// valid while the vectors grow because each drawable has its own heap allocation. Every index is
// visible, in order.
struct VisibleSet {
    VisibleSet() {
        for (int32_t i = 0; i < kVisible; ++i) {
            drawables.push_back(std::make_unique<RendererDrawInfo>(kBenchKind));
            drawables.back()->transformDirty = 0;
            drawables.back()->boundsDirty = 0;
            RegistryEntry entry;
            entry.drawInfo = drawables.back().get();
            entries.push_back(entry);
            visible.push_back(i);
        }
    }
    std::vector<std::unique_ptr<RendererDrawInfo>> drawables;
    std::vector<RegistryEntry> entries;
    std::vector<int32_t> visible;
};

// With 0 workers no scheduler is created or destroyed here; with more, it exists for exactly this
// run.
void fillQueue(benchmark::State& state, int32_t workers) {
    if (workers > 0) createJobScheduler(nullptr, "Render Node Bench", workers);
    registerRenderKindHandlers(kBenchKind, &fillPlainRun, &fillPlainRun, nullptr, nullptr);
    VisibleSet set;
    RenderInputList inputs[kRenderListCount];
    RenderVisibleList lists[kRenderListCount];
    // Only the first list has content; the others keep their default values.
    inputs[0] = RenderInputList{nullptr, set.entries.data(), kVisible};
    lists[0] = RenderVisibleList{set.visible.data(), kVisible, kVisible};
    RenderItemQueue queue(kMemDefault);
    queue.reserve(kVisible);
    for (auto _ : state) {
        finishRenderJob(createRenderJob(queue, inputs, lists, nullptr, 0));
        benchmark::DoNotOptimize(queue.nodes());
        // The nodes hold no references: dropped without the clear, the
        // storage stays mapped, as the peer's destination is.
        state.PauseTiming();
        queue.resize(0);
        queue.producedCount = 0;
        queue.blockPool().releaseAll();
        state.ResumeTiming();
    }
    // Counted as nodes times node size, the same number of bytes as the memcpy benchmark below, so
    // the two rates can be compared directly.
    state.SetBytesProcessed(state.iterations() * kVisible * static_cast<int64_t>(sizeof(RenderNode)));
    clearRenderKindHandlers();
    if (workers > 0) destroyJobScheduler();
}

void BM_FillRenderQueueSerial(benchmark::State& state) { fillQueue(state, 0); }
BENCHMARK(BM_FillRenderQueueSerial)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_FillRenderQueueOn8Workers(benchmark::State& state) { fillQueue(state, 8); }
BENCHMARK(BM_FillRenderQueueOn8Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyNodeBytes(benchmark::State& state) {
    const size_t bytes = kVisible * sizeof(RenderNode);
    // Constructing the vectors writes both of them, so their pages are mapped before timing
    // starts.
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyNodeBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int32_t kChurn = 100000;

// A drawable that keeps its registry index, as renderer components do.
class IndexedDrawInfo : public RendererDrawInfo {
public:
    IndexedDrawInfo() : RendererDrawInfo(kBenchKind) {
        transformDirty = 0;
        boundsDirty = 0;
    }
    // Called when a removal moves this drawable to another slot. Without it, the stored index
    // would go stale and a later removal would hit the wrong entry.
    void setRegistryIndex(int32_t value) override { index = value; }
    int32_t index = -1;
};

// Every drawable added, then removed in a scattered order (each removal moves the last in).
void BM_RegistryAddRemoveChurn(benchmark::State& state) {
    std::vector<IndexedDrawInfo> drawables(kChurn);
    RendererRegistry registry;
    for (auto _ : state) {
        for (IndexedDrawInfo& drawable : drawables) drawable.index = registry.add(&drawable);
        for (int32_t i = 0; i < kChurn; ++i) {
            // 7919 shares no factor with 100,000, so the products modulo kChurn visit every
            // drawable exactly once: 0, 7919, 15838 and so on. The largest product, 791,892,081,
            // fits in 32 bits.
            IndexedDrawInfo& drawable = drawables[(static_cast<uint32_t>(i) * 7919u) % kChurn];
            registry.remove(drawable.index);
            drawable.index = -1;
        }
        benchmark::DoNotOptimize(registry.entries());
    }
    state.SetItemsProcessed(state.iterations() * kChurn);
}
BENCHMARK(BM_RegistryAddRemoveChurn)->Unit(benchmark::kMicrosecond);

struct PlainEntry {
    RendererDrawInfo* drawInfo;
    int32_t layer;
    AABB bounds;
    uint8_t state;
};

// The same arrays' work in one std::vector: append with the bounds, swap-and-pop
// telling the moved one. Like the registry it holds base pointers and calls
// the drawables' notices through them (on the derived type the compiler would
// inline them away, which no registry can).
void BM_VectorSwapAndPopChurn(benchmark::State& state) {
    std::vector<IndexedDrawInfo> drawables(kChurn);
    // Emptied by the end of each iteration but keeps its capacity, so only the first one pays for
    // growth.
    std::vector<PlainEntry> entries;
    for (auto _ : state) {
        for (IndexedDrawInfo& drawable : drawables) {
            RendererDrawInfo* drawInfo = &drawable;
            benchmark::DoNotOptimize(drawInfo);
            const AABB bounds = drawInfo->getWorldBounds();
            drawInfo->prepareForCulling();
            entries.push_back(PlainEntry{drawInfo, drawInfo->getLayer(), bounds, 0});
            drawable.index = static_cast<int32_t>(entries.size()) - 1;
        }
        for (int32_t i = 0; i < kChurn; ++i) {
            IndexedDrawInfo& drawable = drawables[(static_cast<uint32_t>(i) * 7919u) % kChurn];
            const size_t at = static_cast<size_t>(drawable.index);
            // The last entry fills the hole and its drawable learns the new place. With 5 entries,
            // removing slot 1 copies slot 4 there and tells that drawable 1; removing slot 4
            // itself only pops.
            if (at + 1 != entries.size()) {
                entries[at] = entries.back();
                entries[at].drawInfo->setRegistryIndex(static_cast<int32_t>(at));
            }
            entries.pop_back();
            drawable.index = -1;
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * kChurn);
}
BENCHMARK(BM_VectorSwapAndPopChurn)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine
