// normalize + diffSortedKeySets of 10,000 wanted records against a live set of
// 10,000 (half of them shared, so 5,000 additions and 5,000 removals), beside
// the standard library doing the same work the same way: the wanted records
// copied in their arrival order, std::sort, std::unique, the spookyHash128
// chain over the sorted keys (the content hash the diff compares first), and
// std::set_difference both ways. Both sides keep the live set sorted with its
// content hash known, as the GI manager's live sets are between frames.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/hash/SpookyHash.h"
#include "gi/data/SortedKeySet.h"

namespace engine::gi {
namespace {

constexpr int32_t kRecords = 10000;

// The key order as a function object, so the standard algorithms inline it as the set's sort does.
constexpr auto kKeyLess = [](const Hash128& a, const Hash128& b) { return hash128Less(a, b); };

struct Records {
    std::vector<Hash128> live;    // sorted
    std::vector<Hash128> wanted;  // arrival order
};

Hash128 randomKey(std::mt19937_64& random) {
    Hash128 key;
    key.words64[0] = random();
    key.words64[1] = random();
    return key;
}

const Records& records() {
    static const Records made = [] {
        std::mt19937_64 random(120);
        Records r;
        for (int32_t i = 0; i < kRecords; ++i) r.live.push_back(randomKey(random));
        for (int32_t i = 0; i < kRecords / 2; ++i) r.wanted.push_back(r.live[static_cast<size_t>(i) * 2]);
        for (int32_t i = 0; i < kRecords / 2; ++i) r.wanted.push_back(randomKey(random));
        std::shuffle(r.wanted.begin(), r.wanted.end(), random);
        std::sort(r.live.begin(), r.live.end(), kKeyLess);
        return r;
    }();
    return made;
}

void BM_SortedKeySetNormalizeAndDiff(benchmark::State& state) {
    const Records& r = records();
    SortedKeySet<Hash128> live(kMemBookkeeping);
    for (const Hash128& key : r.live) live.append(key);
    live.contentHash();
    for (auto _ : state) {
        SortedKeySet<Hash128> wanted(kMemScratch);
        for (const Hash128& key : r.wanted) wanted.append(key);
        DynamicArray<Hash128> added(kMemScratch);
        DynamicArray<Hash128> removed(kMemScratch);
        int32_t changes = diffSortedKeySets(live, wanted, &added, &removed);
        benchmark::DoNotOptimize(changes);
        if (changes != kRecords) state.SkipWithError("wrong change count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_StdSortUniqueHashAndSetDifference(benchmark::State& state) {
    const Records& r = records();
    uint64_t liveWords[2] = {0, 0};
    for (const Hash128& key : r.live) spookyHash128(key.bytes, 16, &liveWords[0], &liveWords[1]);
    for (auto _ : state) {
        std::vector<Hash128> wanted(r.wanted.begin(), r.wanted.end());
        std::sort(wanted.begin(), wanted.end(), kKeyLess);
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        uint64_t words[2] = {0, 0};
        for (const Hash128& key : wanted) spookyHash128(key.bytes, 16, &words[0], &words[1]);
        int32_t changes = 0;
        if (words[0] != liveWords[0] || words[1] != liveWords[1]) {
            std::vector<Hash128> added;
            std::vector<Hash128> removed;
            std::set_difference(wanted.begin(), wanted.end(), r.live.begin(), r.live.end(), std::back_inserter(added),
                                kKeyLess);
            std::set_difference(r.live.begin(), r.live.end(), wanted.begin(), wanted.end(),
                                std::back_inserter(removed), kKeyLess);
            changes = static_cast<int32_t>(added.size() + removed.size());
        }
        benchmark::DoNotOptimize(changes);
        if (changes != kRecords) state.SkipWithError("wrong change count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_SortedKeySetNormalizeAndDiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortUniqueHashAndSetDifference)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace engine::gi
