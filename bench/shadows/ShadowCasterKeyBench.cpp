// Sort keys of 100,000 shadow-caster items: ours built and ordered by
// buildShadowCasterSortKeys, beside a plain loop that builds the same two
// 64-bit words per item (view depth, sub-mesh byte, mesh, material, two-sided
// flag; item and record index) and orders them with std::sort on the pair.
// Both read the same records, items and nodes; figures are per item.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "shadows/ShadowMapRendering.h"

namespace {

using namespace engine;

// Both key arrays are allocated with this many entries, so the scene must not yield more items
// than this.
constexpr int32_t kItemCount = 100000;

// Items hold raw pointers to the materials. Each material is a heap object of its own, so its
// address stays valid while the vector grows.
struct Scene {
    std::vector<RenderNode> nodes;
    std::vector<std::unique_ptr<MaterialSharedData>> materials;
    DynamicArray<ShadowCasterRecord> records{kMemDefault};
    DynamicArray<ShadowCasterItem> items{kMemDefault};
    Matrix4x4 viewProjection;

    Scene() {
        // A fixed seed makes the scene the same in each run. All fields draw from this one
        // generator, so adding or moving a draw changes the values that follow it.
        std::mt19937 random(11);
        for (uint32_t m = 0; m < 16; ++m) {
            materials.push_back(std::make_unique<MaterialSharedData>());
            materials.back()->shadowCasterHash = random();
        }
        viewProjection.setOrtho(-100, 100, -100, 100, 0.1f, 200.0f);
        nodes.resize(kItemCount);
        records.reserve(kItemCount);
        items.reserve(kItemCount);
        for (int32_t i = 0; i < kItemCount; ++i) {
            RenderNode& node = nodes[static_cast<size_t>(i)];
            node.renderData.worldBounds = {{0, 0, -static_cast<float>(random() % 20000) / 100.0f}, {1, 1, 1}};
            // About one node in four gets 0x80, the value the plain loop looks for under mask 0xC0
            // when it sets the two-sided bit.
            node.renderData.renderFlags = kRendererKindRigidMesh | (random() % 4 == 0 ? 0x80u : 0u);
            node.meshHandle = random() % 64;
            ShadowCasterRecord record;
            record.nodeIndex = i;
            // The range is half-open and holds one item, so records and items match one to one.
            record.firstItem = i;
            record.endItem = i + 1;
            records.push_back(record);
            items.push_back({static_cast<int32_t>(random() % 3), 0, nullptr,
                             materials[random() % materials.size()].get()});
        }
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void BM_ShadowCasterKeys_Ours(benchmark::State& state) {
    Scene& s = scene();
    std::vector<ShadowCasterSortKey> keys(kItemCount);
    for (auto _ : state) {
        const int32_t count =
            buildShadowCasterSortKeys(s.viewProjection, 0, s.records, s.items, s.nodes.data(), keys.data());
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_ShadowCasterKeys_Ours)->Unit(benchmark::kMicrosecond);

// From the low end, first holds depth in bits 0-15, sub-mesh in 16-23, mesh in 24-39 and 23 bits
// of the material hash from 40. An ascending sort therefore groups by material before mesh, and
// depth decides last.
struct PlainKey {
    uint64_t first;
    uint64_t second;
};

void BM_ShadowCasterKeys_StdSort(benchmark::State& state) {
    Scene& s = scene();
    std::vector<PlainKey> keys(kItemCount);
    for (auto _ : state) {
        // Restarting at zero rewrites the keys in scene order, so each iteration sorts unsorted
        // input and not the previous result.
        int32_t count = 0;
        const float* m = s.viewProjection.m;
        for (int32_t r = 0; r < s.records.size(); ++r) {
            const ShadowCasterRecord& record = s.records[r];
            if ((record.cascadeMask & 1u) == 0) continue;
            const RenderNode& node = s.nodes[static_cast<size_t>(record.nodeIndex)];
            const Vector3& c = node.renderData.worldBounds.center;
            // Only the z and w rows of the column-major matrix are needed, since x and y play no
            // part in the key.
            const float z = m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14];
            const float w = m[3] * c.x + m[7] * c.y + m[11] * c.z + m[15];
            // The clamp also keeps the value non-negative, as converting a negative float to an
            // unsigned integer is undefined.
            const float depth = std::clamp(w != 0.0f ? z / w : 0.0f, 0.0f, 1.0f);
            // These bits are the same for all items of a record. Mesh 5 with depth 0x1234 gives
            // 0x05001234, and sub-mesh 2 then makes it 0x05021234.
            const uint64_t common = (static_cast<uint64_t>(depth * kShadowDepthKeyScale) & 0xFFFFu) |
                                    static_cast<uint64_t>(node.meshHandle & 0xFFFFu) << 24 |
                                    ((node.renderData.renderFlags & 0xC0u) == 0x80u ? kCasterKeyTwoSidedBit : 0);
            for (int32_t i = record.firstItem; i < record.endItem; ++i) {
                const ShadowCasterItem& item = s.items[i];
                const auto* material = static_cast<const MaterialSharedData*>(item.material);
                // The index goes through uint32_t before it is widened, so no sign bits can spill
                // over. Item 7 of record 7 gives 0x0000000700000007 as the second word.
                keys[static_cast<size_t>(count++)] = {
                    common | static_cast<uint64_t>(item.subMeshIndex & 0xFF) << 16 |
                        static_cast<uint64_t>(material->shadowCasterHash & 0x7FFFFFu) << 40,
                    static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32 | static_cast<uint32_t>(r)};
            }
        }
        // The item index in second differs for each key, so no two keys compare equal and the
        // unstable std::sort still has just one possible result.
        std::sort(keys.begin(), keys.begin() + count, [](const PlainKey& a, const PlainKey& b) {
            return a.first != b.first ? a.first < b.first : a.second < b.second;
        });
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_ShadowCasterKeys_StdSort)->Unit(benchmark::kMicrosecond);

}  // namespace
