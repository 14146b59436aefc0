// The plug-in services beside the standard containers doing the same work:
// - findPluginInterface over 1,000 registered ids (looked up in a shuffled
//   order) beside a std::map keyed by the ids' two 64-bit halves;
// - sendPluginRenderEvent to 16 plug-ins on the null device beside a loop over
//   the same 16 entries, each bracketed by the device's plug-in event calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "files/vfs/FileSystem.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "shell/plugins/NativePlugins.h"
#include "shell/plugins/PluginInterfaceRegistry.h"

namespace {

using namespace engine;

constexpr int kInterfaces = 1000;
constexpr int kPlugins = 16;

// The address of a marker is the value registered for an id, and the registry and the map get the
// same one. The markers vector has its full size from the start and must not be resized, or those
// pointers would dangle.
struct Interfaces {
    std::vector<PluginInterfaceId> ids;     // registered
    std::vector<PluginInterfaceId> lookups;  // the same ids, shuffled
    std::vector<int> markers = std::vector<int>(kInterfaces);
    std::map<std::pair<uint64_t, uint64_t>, void*> peer;

    Interfaces() {
        createPluginInterfaceRegistry();
        std::mt19937 random(7);
        auto word = [&random] { return static_cast<uint32_t>(random()); };
        for (int i = 0; i < kInterfaces; ++i) {
            // Braced initialisation evaluates left to right, so the four draws land in the words
            // in a fixed order.
            const PluginInterfaceId id = {{word(), word(), word(), word()}};
            ids.push_back(id);
            registerPluginInterface(id, &markers[i]);
            const PluginInterfaceKey key = pluginInterfaceKey(id);
            peer.emplace(std::make_pair(key.first, key.second), &markers[i]);
        }
        lookups = ids;
        // Looking ids up in registration order would walk memory much as it was allocated; the
        // shuffle takes that advantage away from both sides.
        std::shuffle(lookups.begin(), lookups.end(), random);
    }
};

// Built on the first call, which both benchmarks make before their timed loop.
Interfaces& interfaces() {
    static Interfaces state;
    return state;
}

void BM_FindPluginInterface(benchmark::State& state) {
    Interfaces& s = interfaces();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findPluginInterface(s.lookups[next]));
        // Wraps from 999 back to 0 with a compare, which keeps a division out of the timed loop.
        next = next + 1 == s.lookups.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_FindPluginInterface);

void BM_StdMapOnTheTwoHalves(benchmark::State& state) {
    Interfaces& s = interfaces();
    size_t next = 0;
    for (auto _ : state) {
        const PluginInterfaceId& id = s.lookups[next];
        // Must build the same pair as pluginInterfaceKey did for the map, or the lookups would
        // miss. Words {1, 2, 3, 4} give 0x0000000200000001 and 0x0000000400000003. The widening
        // comes before the shift because shifting a 32-bit value by 32 is undefined.
        const std::pair<uint64_t, uint64_t> key(uint64_t(id.words[0]) | uint64_t(id.words[1]) << 32,
                                                uint64_t(id.words[2]) | uint64_t(id.words[3]) << 32);
        const auto found = s.peer.find(key);
        benchmark::DoNotOptimize(found != s.peer.end() ? found->second : nullptr);
        next = next + 1 == s.lookups.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_StdMapOnTheTwoHalves);

// The device slot keeps a pointer to the device member, so this object has to outlive the
// benchmarks; the static in renderPlugins sees to that.
struct RenderPlugins {
    NullDevice device{0};
    std::vector<PluginRenderEventEntry> entries;

    RenderPlugins() {
        if (vfs::getFileSystem() == nullptr) vfs::createFileSystem();
        createPluginInterfaceRegistry();
        setMainGraphicsDevice(&device);
        for (int copy = 1; copy <= kPlugins; ++copy) {
            // The files are Bench1.so to Bench16.so. One that does not load is passed over here
            // and shows up in the count below.
            const std::string path = std::string(ENGINE_BENCH_PLUGIN_FOLDER) + "/Bench" + std::to_string(copy) + ".so";
            if (void* module = loadNativePlugin(path.c_str())) resolvePluginEntryPoints(module);
        }
        // Collects the entries from the table of loaded plug-ins, leaving out those without a
        // render-event entry.
        for (int32_t i = 0; i < getNativePluginCount(); ++i) {
            if (PluginRenderEventEntry entry = getNativePlugin(i).entries.pluginRenderEventEntry) entries.push_back(entry);
        }
        // Both benchmarks count kPlugins items per pass, so their per-item figures hold only when
        // this test passes. A mismatch prints a message and the run goes on.
        if (entries.size() != kPlugins) std::fprintf(stderr, "only %zu of the bench plug-ins loaded\n", entries.size());
    }
};

RenderPlugins& renderPlugins() {
    static RenderPlugins state;
    return state;
}

void BM_SendPluginRenderEvent(benchmark::State& state) {
    // Called only for its set-up, so that the plug-ins are loaded before timing starts.
    renderPlugins();
    for (auto _ : state) sendPluginRenderEvent(1);
    state.SetItemsProcessed(state.iterations() * kPlugins);
}
BENCHMARK(BM_SendPluginRenderEvent);

void BM_BracketedLoopOverTheEntries(benchmark::State& state) {
    RenderPlugins& s = renderPlugins();
    for (auto _ : state) {
        // The device test and lookup sit inside the timed loop, so they are paid once per event
        // and not once per plug-in.
        if (!hasGraphicsDevice()) continue;
        GraphicsDevice* device = getRealGraphicsDevice();
        for (PluginRenderEventEntry entry : s.entries) {
            device->beginPluginEvent();
            entry(1);
            device->endPluginEvent();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPlugins);
}
BENCHMARK(BM_BracketedLoopOverTheEntries);

}  // namespace
