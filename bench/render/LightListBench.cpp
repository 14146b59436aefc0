// Per-node light lists for 10,000 nodes and 8 or 64 point lights beside a
// plain serial loop doing the same work with glm and std::sort: per node and
// light the layer-mask test, the sphere-against-box test, the importance
// (brightness x the distance attenuation) and, per node, the sort of its
// entries by importance, highest first, into one entry array with per-node
// offsets. Ours runs on 1 to 8 threads at work (see core/ThreadsAtWork.h: the
// calling thread alone without a scheduler, or N - 1 workers beside it).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "core/ThreadsAtWork.h"
#include "core/threads/JobScheduler.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "render/culling/ObjectLightLists.h"

namespace {

using namespace engine;

// Also the divisor of the per_node figures. The offset arrays hold one more element, for the end
// of the last node's entries.
constexpr int32_t kNodeCount = 10000;

// Lights and nodes at random places in a cube of side 100. The seed is fixed, so two scenes with
// the same light count are alike and their results can be compared. Lights draw from the generator
// first, so the node positions for 8 lights differ from those for 64.
struct Scene {
    ActiveLightSet set{kMemDefault};
    RenderItemQueue queue{kMemDefault};

    explicit Scene(int32_t lightCount) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> where(-50.0f, 50.0f);
        for (int32_t i = 0; i < lightCount; ++i) {
            LightSharedData* d = LightSharedData::create(kMemDefault);
            d->resetToDefaults();
            d->lightType = kLightPoint;
            d->range = 12.0f;
            d->localToWorld.setIdentity();
            const Vector3 at(where(random), where(random), where(random));
            d->localToWorld.m[12] = at.x;
            d->localToWorld.m[13] = at.y;
            d->localToWorld.m[14] = at.z;
            d->updateDerived();
            ActiveLight& r = set.appendRecord();
            // Puts every field back to its default first, so only the ones assigned below differ
            // from it.
            r = ActiveLight{};
            r.light = d;
            r.lightType = kLightPoint;
            // Lets all layers through: the mask test is paid for but rejects nothing.
            r.cullingMask = ~0u;
            // A small step per light (1.00, 1.01, ... 1.63 for the 64th) so that two lights
            // equally far from a node still differ in importance.
            r.brightness = 1.0f + 0.01f * static_cast<float>(i);
            r.positionAndRange = Vector4(at, d->range);
            // The box around the light's sphere: its half-size is the range on each axis.
            r.boundsCenter = at;
            r.boundsExtents = Vector3(d->range, d->range, d->range);
        }
        // Has to agree with the number of records appended above, all of them point lights.
        set.onScreenPointCount = lightCount;
        queue.resize(kNodeCount);
        for (int32_t n = 0; n < kNodeCount; ++n) {
            RenderNode& node = queue.node(n);
            const Vector3 at(where(random), where(random), where(random));
            node.layer = n % 4;
            node.renderData.localToWorld.setIdentity();
            node.renderData.localToWorld.m[12] = at.x;
            node.renderData.localToWorld.m[13] = at.y;
            node.renderData.localToWorld.m[14] = at.z;
            // The matrix only translates, so the world box is the local one moved to the node's
            // position, with the same half-size of 1.
            node.renderData.localBounds = AABB{{0, 0, 0}, {1, 1, 1}};
            node.renderData.worldBounds = AABB{at, {1, 1, 1}};
        }
    }
    ~Scene() { queue.clear(); }
};

// The light is an index into the peer's light array, which keeps the order of the scene's set.
struct PeerEntry {
    uint32_t light;
    float importance;
};

struct PeerLight {
    glm::vec3 position;
    float range, brightness;
    uint32_t mask;
};

// Flattens the lights into a compact array. The benchmarks call it before their timed loops, so
// the copy is not part of the figures.
std::vector<PeerLight> peerLights(const Scene& scene) {
    std::vector<PeerLight> lights;
    for (const ActiveLight& l : scene.set.lights) {
        lights.push_back({glm::vec3(l.positionAndRange.x, l.positionAndRange.y, l.positionAndRange.z),
                          l.positionAndRange.w, l.brightness, l.cullingMask});
    }
    return lights;
}

// Nodes [begin, end) into entries, offsets relative to the entries' start.
void peerLightListLoop(const Scene& scene, const std::vector<PeerLight>& lights, int32_t begin, int32_t end,
                       std::vector<PeerEntry>& entries, uint32_t* offsets) {
    // Keeps the capacity, so once the array has grown in the first iteration later ones don't
    // allocate.
    entries.clear();
    for (int32_t n = begin; n < end; ++n) {
        const RenderNode& node = scene.queue.nodes()[n];
        const glm::vec3 c(node.renderData.worldBounds.center.x, node.renderData.worldBounds.center.y,
                          node.renderData.worldBounds.center.z);
        const glm::vec3 e(node.renderData.worldBounds.extent.x, node.renderData.worldBounds.extent.y,
                          node.renderData.worldBounds.extent.z);
        const uint32_t layerBit = 1u << node.layer;
        // Indexed by the absolute node number, though the value counts from the start of this
        // call's entries. Only starts are written; the caller adds the closing offset.
        offsets[n] = static_cast<uint32_t>(entries.size());
        const size_t first = entries.size();
        for (uint32_t i = 0; i < lights.size(); ++i) {
            const PeerLight& l = lights[i];
            if ((l.mask & layerBit) == 0) continue;
            // The vector from the box to the light, zero on each axis where the light lies within
            // the box. With range 12 and half-size 1, a light 12.5 away along x gives 11.5 and is
            // kept (132.25 <= 144); one 15 away gives 14 and is dropped (196 > 144).
            const glm::vec3 d = glm::max(glm::abs(l.position - c) - e, glm::vec3(0.0f));
            if (glm::dot(d, d) > l.range * l.range) continue;
            const glm::vec3 o = l.position - c;
            // Measured from the box's centre, unlike the range test: 1 at the centre, falling to 1
            // / (kLightAttenuationFactor + 1) at a distance equal to the range.
            const float a = 1.0f / (kLightAttenuationFactor / (l.range * l.range) * glm::dot(o, o) + 1.0f);
            entries.push_back({i, l.brightness * a});
        }
        // Sorts this node's entries alone; those before `first` belong to earlier nodes and must
        // stay where their offsets point. The order of equal importances is unspecified.
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                  [](const PeerEntry& a, const PeerEntry& b) { return a.importance > b.importance; });
    }
}

void BM_LightLists_GlmSortLoop(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    const std::vector<PeerLight> lights = peerLights(scene);
    std::vector<PeerEntry> entries;
    std::vector<uint32_t> offsets(kNodeCount + 1);
    for (auto _ : state) {
        peerLightListLoop(scene, lights, 0, kNodeCount, entries, offsets.data());
        offsets[kNodeCount] = static_cast<uint32_t>(entries.size());
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    // Rate and invert together give seconds per node: 1,000 iterations in 2 s are 10,000,000
    // nodes, so 200 ns each.
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNodeCount,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LightLists_GlmSortLoop)->Arg(8)->Arg(64)->UseRealTime();

// What the machine gives when threads share this work with no scheduler at
// all: the plain loop above split into equal node ranges over the calling
// thread and `threads - 1` spinning std::threads started beforehand, then joined into
// one array as ours is. The engine's speed-up over its serial run reads
// against this one's over the single loop. Arguments: lights, threads.
void BM_LightLists_GlmSortLoopOnPlainThreads(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    const std::vector<PeerLight> lights = peerLights(scene);
    const int32_t threadCount = static_cast<int32_t>(state.range(1));
    std::vector<std::vector<PeerEntry>> parts(static_cast<size_t>(threadCount));
    // Shared by all threads without a lock: each writes only the elements of its own node range.
    std::vector<uint32_t> localOffsets(kNodeCount + 1);
    std::vector<PeerEntry> entries;
    std::vector<uint32_t> offsets(kNodeCount + 1);
    // Neighbouring ranges share their boundary, so no node is skipped or done twice even when the
    // division leaves a remainder: 3 threads get 0-3333, 3333-6666 and 6666-10000.
    auto range = [&](int32_t t) {
        return std::pair<int32_t, int32_t>(kNodeCount * t / threadCount, kNodeCount * (t + 1) / threadCount);
    };
    // Raising `round` starts an iteration on the threads; `finished` counts those that are done
    // with it.
    std::atomic<uint32_t> round{0};
    std::atomic<int32_t> finished{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int32_t t = 1; t < threadCount; ++t) {
        // Everything but `t` is captured by reference, so the threads must be joined before these
        // locals go out of scope.
        threads.emplace_back([&, t] {
            // Matches the initial value of `round`, so a thread that gets going only after the
            // first increment still does that round.
            uint32_t seen = 0;
            for (;;) {
                uint32_t now;
                // The acquire pairs with the release in the caller's increment. `stop` is looked
                // at only while no new round is waiting.
                while ((now = round.load(std::memory_order_acquire)) == seen) {
                    if (stop.load(std::memory_order_relaxed)) return;
                    std::this_thread::yield();
                }
                seen = now;
                const auto [begin, end] = range(t);
                peerLightListLoop(scene, lights, begin, end, parts[static_cast<size_t>(t)], localOffsets.data());
                // Comes after the work: its release makes this thread's entries and offsets
                // visible to the caller, which reads the count with acquire.
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    for (auto _ : state) {
        // Must precede the increment of `round`. The other way round, a quick thread's count could
        // be wiped and the wait below would never end.
        finished.store(0, std::memory_order_relaxed);
        round.fetch_add(1, std::memory_order_acq_rel);
        const auto [begin, end] = range(0);
        peerLightListLoop(scene, lights, begin, end, parts[0], localOffsets.data());
        while (finished.load(std::memory_order_acquire) != threadCount - 1) std::this_thread::yield();
        entries.clear();
        for (int32_t t = 0; t < threadCount; ++t) {
            const auto [first, last] = range(t);
            // The entries already joined, taken before this part is appended. If part 0 left 500
            // entries, the first node of part 1 moves from offset 0 to 500.
            const uint32_t base = static_cast<uint32_t>(entries.size());
            for (int32_t n = first; n < last; ++n) offsets[n] = localOffsets[n] + base;
            entries.insert(entries.end(), parts[static_cast<size_t>(t)].begin(), parts[static_cast<size_t>(t)].end());
        }
        offsets[kNodeCount] = static_cast<uint32_t>(entries.size());
        benchmark::DoNotOptimize(entries.data());
    }
    // Every thread has finished its last round by now and is spinning, so each sees the flag and
    // returns.
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    // Should equal the single loop's count for the same number of lights; a difference means nodes
    // were lost or repeated.
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_LightLists_GlmSortLoopOnPlainThreads)
    ->ArgNames({"lights", "threads"})
    ->Args({8, 8})
    ->Args({64, 8})
    ->UseRealTime();

// Arguments: lights, threads at work.
void BM_LightLists_Engine(benchmark::State& state) {
    // Declared outside the inner block so that the scene and the lists are destroyed while the
    // threads still exist.
    ThreadsAtWork threads(state.range(1), "Light List Bench");
    {
        Scene scene(static_cast<int32_t>(state.range(0)));
        ObjectLightLists lists;
        for (auto _ : state) {
            startObjectLightListJob(0, scene.queue, scene.set, lists);
            // The entries may be read, and the lists reused by the next iteration, only after this
            // wait. It also puts the whole job inside the timed region.
            waitForJobAndClear(lists.fence);
            benchmark::DoNotOptimize(lists.entries.data());
        }
        state.counters["entries"] = static_cast<double>(lists.entries.size());
        state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNodeCount,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}
// 2 and 4 threads show how the speed-up scales on a shared machine.
BENCHMARK(BM_LightLists_Engine)
    ->ArgNames({"lights", "threads"})
    ->ArgsProduct({{8, 64}, {1, 2, 4, 8}})
    ->UseRealTime();

}  // namespace
