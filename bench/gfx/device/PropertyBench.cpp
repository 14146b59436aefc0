// Shader values: table hashing, name and keyword lookups and float lookups,
// each beside the plain form it competes with.
//   - computeHash of a 32-entry table beside MurmurHash2A chained over the same three arrays;
//   - propertyNameToId and keywordIndexForName hits beside a std::unordered_map
//     under a std::shared_mutex (read side), over the same names;
//   - float lookups in a 16-entry table beside a linear scan of a std::vector of {id, value}.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/hash/MurmurHash.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/device/shaders/TagRegistry.h"

namespace {

using namespace engine;

// Names as shaders and materials spell them: short, a shared prefix, a few long ones.
std::vector<std::string> makeNames(const char* prefix, int32_t count) {
    static const char* const kStems[] = {"Color", "MainTexture", "Glossiness", "Metallic", "BumpScale", "Parallax",
                                         "OcclusionStrength", "EmissionColor", "DetailAlbedoMap", "Cutoff"};
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        std::string name(prefix);
        // Stem and number together identify i, so no name repeats under one prefix. With the
        // prefix "_", i = 137 gives "_EmissionColor13".
        name += kStems[i % 10];
        name += std::to_string(i / 10);
        names.push_back(std::move(name));
    }
    return names;
}

// Creates the registries before any name is looked up, then passes all 400 names through them
// once. The benchmarks that follow therefore measure names already seen, not first insertions.
struct Registries {
    Registries() {
        createPropertyNameRegistry();
        initShaderRegistries();
        propertyNames = makeNames("_", 200);
        keywordNames = makeNames("FEATURE_", 200);
        for (const std::string& name : propertyNames) propertyIdOf(name.c_str());
        for (const std::string& name : keywordNames) keywordIndexForName(name.c_str());
    }
    std::vector<std::string> propertyNames;
    std::vector<std::string> keywordNames;
};

// Built on first use and shared by the benchmarks here, so the registries are set up only once.
Registries& registries() {
    static Registries instance;
    return instance;
}

// The plain counterpart of both registries: it maps a name to its position in the given list. If a
// name occurred twice, emplace would keep the first position.
struct PeerMap {
    explicit PeerMap(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i));
    }
    // Takes the shared side of the lock for the whole search and copies the integer out before
    // letting go. A name that is absent gives -1.
    int find(const std::string& name) {
        std::shared_lock<std::shared_mutex> hold(mutex);
        auto found = map.find(name);
        return found != map.end() ? found->second : -1;
    }
    std::unordered_map<std::string, int> map;
    std::shared_mutex mutex;
};

void BM_PropertyNameToIdHits(benchmark::State& state) {
    Registries& r = registries();
    int64_t sum = 0;
    for (auto _ : state) {
        // One iteration walks all the names, which is why the item count below multiplies
        // iterations by the number of names.
        for (const std::string& name : r.propertyNames) {
            PropertyNameId id = -1;
            propertyNameToId(&id, name.c_str());
            // The ids are summed and the sum handed to DoNotOptimize after the loop, so the
            // lookups have a result that is used.
            sum += id;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.propertyNames.size()));
}
BENCHMARK(BM_PropertyNameToIdHits);

void BM_StdUnorderedMapPropertyNameHits(benchmark::State& state) {
    Registries& r = registries();
    // Filled before timing starts, from the same strings. The peer receives a std::string, whose
    // length is known, while the registry call gets only a character pointer.
    PeerMap peer(r.propertyNames);
    int64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& name : r.propertyNames) sum += peer.find(name);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.propertyNames.size()));
}
BENCHMARK(BM_StdUnorderedMapPropertyNameHits);

void BM_KeywordIndexForNameHits(benchmark::State& state) {
    Registries& r = registries();
    int64_t sum = 0;
    for (auto _ : state) {
        // The index is the return value here, whereas propertyNameToId writes the id through a
        // pointer.
        for (const std::string& name : r.keywordNames) sum += keywordIndexForName(name.c_str());
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.keywordNames.size()));
}
BENCHMARK(BM_KeywordIndexForNameHits);

void BM_StdUnorderedMapKeywordHits(benchmark::State& state) {
    Registries& r = registries();
    // Built from the keyword list, so it holds the same 200 names the registry benchmark looks up.
    PeerMap peer(r.keywordNames);
    int64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& name : r.keywordNames) sum += peer.find(name);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.keywordNames.size()));
}
BENCHMARK(BM_StdUnorderedMapKeywordHits);

// 16 floats, 8 vectors, 4 matrices, 2 textures without companions, 2 buffers.
void fillTable(PropertyTable& table) {
    Registries& r = registries();
    // Only the first element is 1; the remaining fifteen are zero.
    float matrix[16] = {1};
    // The loops use consecutive, non-overlapping ranges of the name list, so the 32 names are
    // distinct and no later value replaces an earlier one.
    for (int32_t i = 0; i < 16; ++i) table.setFloat(propertyIdOf(r.propertyNames[i].c_str()), float(i), 0);
    for (int32_t i = 16; i < 24; ++i) table.setVector(propertyIdOf(r.propertyNames[i].c_str()), Vector4(1, 2, 3, 4), 0);
    for (int32_t i = 24; i < 28; ++i) table.setMatrix(propertyIdOf(r.propertyNames[i].c_str()), matrix, 0);
    for (int32_t i = 28; i < 30; ++i) table.setTextureById(propertyIdOf(r.propertyNames[i].c_str()), i, 2, 0);
    for (int32_t i = 30; i < 32; ++i) table.setBuffer(propertyIdOf(r.propertyNames[i].c_str()), uint32_t(i), 0);
}

void BM_PropertyTableComputeHash(benchmark::State& state) {
    PropertyTable table(kMemShaderRuntime);
    fillTable(table);
    uint32_t sum = 0;
    for (auto _ : state) {
        // Leaves its result in table.valueHash, which is read back on the next lines to keep the
        // work observable.
        table.computeHash();
        sum += table.valueHash;
        benchmark::DoNotOptimize(table.valueHash);
    }
    benchmark::DoNotOptimize(sum);
    // Each of the 32 entries adds eight bytes, four for its name id and four for its offset word.
    // The value bytes come on top.
    state.SetBytesProcessed(state.iterations() * (8 * 32 + table.valueData.size()));
}
BENCHMARK(BM_PropertyTableComputeHash);

void BM_MurmurHash2AOfTableBytes(benchmark::State& state) {
    PropertyTable table(kMemShaderRuntime);
    fillTable(table);
    // The three arrays are copied out once, before timing, so the loop hashes plain contiguous
    // memory with the same contents as the table.
    const std::vector<int32_t> ids(table.nameIds.begin(), table.nameIds.end());
    const std::vector<uint32_t> words(table.offsetWords.begin(), table.offsetWords.end());
    const std::vector<uint8_t> values(table.valueData.begin(), table.valueData.end());
    uint32_t sum = 0;
    for (auto _ : state) {
        // Each hash becomes the seed of the next: ids first, then offset words, then values. The
        // final value thus depends on all three arrays and on their order.
        const uint32_t h = murmurHash2A(ids.data(), ids.size() * 4, kMurmurSeedPropertyName);
        const uint32_t layout = murmurHash2A(words.data(), words.size() * 4, h);
        const uint32_t value = murmurHash2A(values.data(), values.size(), layout);
        sum += value;
        benchmark::DoNotOptimize(value);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ids.size() * 4 + words.size() * 4 + values.size()));
}
BENCHMARK(BM_MurmurHash2AOfTableBytes);

void BM_FloatLookupIn16Entries(benchmark::State& state) {
    Registries& r = registries();
    PropertyTable table(kMemShaderRuntime);
    std::vector<PropertyNameId> ids;
    // The ids are kept in insertion order and looked up in that order, so one iteration finds each
    // of the 16 entries once.
    for (int32_t i = 0; i < 16; ++i) {
        ids.push_back(propertyIdOf(r.propertyNames[i].c_str()));
        table.setFloat(ids.back(), float(i), 0);
    }
    float sum = 0;
    for (auto _ : state) {
        for (PropertyNameId id : ids) {
            PropertyLookupResult result;
            const PropertyValueRef ref = lookupFloatProperty(&table, nullptr, id, &result);
            // The value is reached through an untyped pointer and read as a float, which fits
            // because setFloat stored each of these ids.
            sum += *static_cast<const float*>(ref.value);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_FloatLookupIn16Entries);

void BM_VectorScanFloatLookupIn16Entries(benchmark::State& state) {
    Registries& r = registries();
    std::vector<std::pair<PropertyNameId, float>> entries;
    std::vector<PropertyNameId> ids;
    for (int32_t i = 0; i < 16; ++i) {
        ids.push_back(propertyIdOf(r.propertyNames[i].c_str()));
        entries.emplace_back(ids.back(), float(i));
    }
    static const float fallback = 0.0f;
    float sum = 0;
    for (auto _ : state) {
        for (PropertyNameId id : ids) {
            // Stops at the first match, so the entry at position k costs k + 1 comparisons. With
            // 16 different ids an iteration makes 1 + 2 + ... + 16 = 136 of them.
            auto found = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.first == id; });
            // Every id is present, so the fallback is not taken; the test stands for the miss
            // check a real lookup has to make.
            sum += found != entries.end() ? found->second : fallback;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_VectorScanFloatLookupIn16Entries);

}  // namespace
