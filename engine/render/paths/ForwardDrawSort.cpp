#include "render/paths/ForwardDrawSort.h"

#include <algorithm>
#include <cstring>

#include "core/memory/Memory.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/TriangleStrips.h"
#include "render/nodes/RenderNode.h"

namespace engine {
namespace {

// Below this many records the comparator sorts directly.
constexpr int32_t kPackedSortMinimum = 64;
constexpr int32_t kPackedWords = 6;
constexpr uint32_t kSignBit = 0x80000000u;
constexpr int32_t kPrefetchDistance = 24;
constexpr int32_t kCacheLine = 64;

uint32_t floatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Ascending unsigned order of the result is ascending float order; -0 and +0
// compare equal, as the comparator sees them.
uint32_t orderedFloat(float value) {
    const uint32_t bits = value == 0.0f ? 0u : floatBits(value);
    return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

uint32_t signedOrder(int32_t value) { return static_cast<uint32_t>(value) ^ kSignBit; }

// The comparator asks a shader for its id only against another shader: with
// one shader in the whole range the key is a tie and no id is read.
uint32_t shaderOrder(const ShaderAsset* shader, bool oneShader) {
    if (oneShader) return 0;
    return signedOrder(shader != nullptr ? shader->getInstanceId() : 0);
}

// Statically batched records are decided by material, geometry and first
// submesh alone; every later key of theirs stays zero, so equal ones keep
// their order.
void packStaticBatch(const RenderQueueEntry& entry, const RenderNode& node, uint64_t* words) {
    words[0] = uint64_t{entry.materialId} << 32 | signedOrder(static_cast<int32_t>(node.meshHandle));
    words[1] = uint64_t{node.renderData.combinedFirstSubmesh} << 48;
}

// The keys both orders share after the static batch: the distance bucket,
// the lightmaps, the shader and the material id.
void packBucketToMaterial(const ForwardRecordOrder& order, const RenderQueueEntry& entry, const RenderNode& node,
                          bool oneShader, uint64_t* words) {
    const uint32_t bucket = order.distanceBucketFlag != 0 ? distanceBucket(entry.distanceKey) : 0u;
    words[0] = uint64_t{bucket} << 32 | node.renderData.lightmapIndexWord;
    words[1] = uint64_t{shaderOrder(entry.shader, oneShader)} << 32 | signedOrder(static_cast<int32_t>(entry.materialId));
}

void packOpaque(const ForwardRecordOrder& order, const ForwardDrawRecord& record, bool oneShader, uint64_t* words) {
    const RenderQueueEntry& entry = order.entries[record.entryIndex];
    const RenderNode& node = order.nodes[entry.nodeIndex];
    const bool batched = node.renderData.combinedSubmeshCount != 0;
    const uint64_t notFirst = (record.drawKey & kDrawKeyFirstPass) != 0 ? 0u : 1u;
    words[0] = uint64_t{node.renderData.sortKey} << 32 | uint64_t{entry.renderQueue ^ 0x8000u} << 16 | notFirst << 15 |
               uint64_t{batched ? 0u : 1u} << 14;
    if (batched) {
        packStaticBatch(entry, node, words + 1);
        return;
    }
    packBucketToMaterial(order, entry, node, oneShader, words + 1);
    words[3] = uint64_t{record.drawKey & kDrawKeyPassIndexMask} << 32 | ~entry.batchKey;
    words[4] = uint64_t{~orderedFloat(entry.distanceKey)} << 32 |
               uint64_t{static_cast<uint16_t>(~static_cast<uint16_t>(node.subOrder))};
    words[5] = signedOrder(record.entryIndex);
}

// The transparent order with one material slot among all records: its slot
// key is then always a tie.
void packTransparent(const ForwardRecordOrder& order, const ForwardDrawRecord& record, bool oneShader,
                     uint64_t* words) {
    const RenderQueueEntry& entry = order.entries[record.entryIndex];
    const RenderNode& node = order.nodes[entry.nodeIndex];
    const bool batched = node.renderData.combinedSubmeshCount != 0;
    const uint64_t notFirst = (record.drawKey & kDrawKeyFirstPass) != 0 ? 0u : 1u;
    words[0] = uint64_t{node.renderData.sortKey} << 32 | uint64_t{entry.renderQueue ^ 0x8000u} << 16;
    words[1] = uint64_t{orderedFloat(entry.distanceKey)} << 32 | uint64_t{static_cast<uint16_t>(node.subOrder)} << 16 |
               notFirst << 15 | uint64_t{batched ? 0u : 1u} << 14;
    if (batched) {
        packStaticBatch(entry, node, words + 2);
        return;
    }
    packBucketToMaterial(order, entry, node, oneShader, words + 2);
    words[4] = uint64_t{record.drawKey & kDrawKeyPassIndexMask} << 32 | signedOrder(record.entryIndex);
}

bool packable(const ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque,
              bool* oneShader) {
    const RenderQueueEntry& first = order.entries[records[0].entryIndex];
    *oneShader = true;
    for (int32_t i = 0; i < count; ++i) {
        const RenderQueueEntry& entry = order.entries[records[i].entryIndex];
        if (entry.distanceKey != entry.distanceKey) return false;
        if (!opaque && entry.materialSlot != first.materialSlot) return false;
        if (entry.shader != first.shader) *oneShader = false;
    }
    return true;
}

void sortWithComparator(ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque) {
    if (opaque)
        std::stable_sort(records, records + count, [&order](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
            return compareForwardOpaqueRecords(order, a, b);
        });
    else
        std::stable_sort(records, records + count, [&order](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
            return compareForwardTransparentRecords(order, a, b);
        });
}

// Uninitialised storage of the calling thread's scratch memory, freed in
// reverse order of allocation as scopes end.
template <typename T>
class ScratchBlock {
public:
    explicit ScratchBlock(size_t count)
        : data_(static_cast<T*>(memAllocate(count * sizeof(T), alignof(T), kMemScratch, 0, ENGINE_MEM_SITE))) {}
    ~ScratchBlock() {
        if (data_ != nullptr) memFree(data_, kMemScratch);
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    T* data() const { return data_; }
    T& operator[](size_t index) const { return data_[index]; }

private:
    T* data_;
};

// One run of differing bits of a packed word, bits [low, low + width), and
// the 64-bit lane it is laid into.
struct KeyField {
    int32_t word = 0;
    int32_t low = 0;
    int32_t width = 0;
    int32_t lane = 0;
};

}  // namespace

void sortForwardDrawRecords(ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque) {
    if (count < 2) return;
    bool oneShader = true;
    if (count < kPackedSortMinimum || !packable(records, count, order, opaque, &oneShader)) {
        sortWithComparator(records, count, order, opaque);
        return;
    }

    const size_t n = static_cast<size_t>(count);
    ScratchBlock<uint64_t> words(n * kPackedWords);
    if (words.data() == nullptr) {
        sortWithComparator(records, count, order, opaque);
        return;
    }
    uint64_t differing[kPackedWords] = {};
    for (int32_t i = 0; i < count; ++i) {
        // The node of a record a few ahead is fetched while this one packs;
        // nodes are large and only a few of their fields are keys.
        if (i + kPrefetchDistance < count) {
            const RenderQueueEntry& ahead = order.entries[records[i + kPrefetchDistance].entryIndex];
            const char* node = reinterpret_cast<const char*>(&order.nodes[ahead.nodeIndex]);
            for (int32_t offset = 0; offset < static_cast<int32_t>(sizeof(RenderNode)); offset += kCacheLine)
                __builtin_prefetch(node + offset, 0, 3);
        }
        uint64_t* packed = words.data() + static_cast<size_t>(i) * kPackedWords;
        std::fill(packed, packed + kPackedWords, uint64_t{0});
        if (opaque)
            packOpaque(order, records[i], oneShader, packed);
        else
            packTransparent(order, records[i], oneShader, packed);
        for (int32_t w = 0; w < kPackedWords; ++w) differing[w] |= packed[w] ^ words[w];
    }

    // The bits outside a word's differing run are the same in every record:
    // the runs, most significant first, are the whole order. They are laid
    // end to end in 64-bit lanes (a run never split), each lane sorted as a
    // high and a low 32-bit column, the high one left out when it is empty.
    KeyField fields[kPackedWords];
    int32_t laneWidths[kPackedWords] = {};
    int32_t fieldCount = 0;
    int32_t laneCount = 0;
    for (int32_t w = 0; w < kPackedWords; ++w) {
        if (differing[w] == 0) continue;
        const int32_t low = __builtin_ctzll(differing[w]);
        const int32_t width = 64 - __builtin_clzll(differing[w]) - low;
        if (laneCount == 0 || laneWidths[laneCount - 1] + width > 64) ++laneCount;
        laneWidths[laneCount - 1] += width;
        fields[fieldCount++] = {w, low, width, laneCount - 1};
    }
    if (fieldCount == 0) return;
    int32_t columnCount = 0;
    int32_t laneColumn[kPackedWords] = {};
    for (int32_t lane = 0; lane < laneCount; ++lane) {
        laneColumn[lane] = columnCount;
        columnCount += laneWidths[lane] > 32 ? 2 : 1;
    }

    ScratchBlock<uint32_t> columns(n * static_cast<size_t>(columnCount));
    if (columns.data() == nullptr) {
        sortWithComparator(records, count, order, opaque);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t* packed = words.data() + static_cast<size_t>(i) * kPackedWords;
        uint64_t lanes[kPackedWords] = {};
        for (int32_t f = 0; f < fieldCount; ++f) {
            const KeyField& field = fields[f];
            const uint64_t value = packed[field.word] >> field.low;
            uint64_t& lane = lanes[field.lane];
            lane = field.width == 64 ? value : (lane << field.width) | (value & ((uint64_t{1} << field.width) - 1u));
        }
        for (int32_t lane = 0; lane < laneCount; ++lane) {
            const size_t column = static_cast<size_t>(laneColumn[lane]);
            if (laneWidths[lane] > 32) {
                columns[column * n + static_cast<size_t>(i)] = static_cast<uint32_t>(lanes[lane] >> 32);
                columns[(column + 1) * n + static_cast<size_t>(i)] = static_cast<uint32_t>(lanes[lane]);
            } else {
                columns[column * n + static_cast<size_t>(i)] = static_cast<uint32_t>(lanes[lane]);
            }
        }
    }

    // Stable passes from the least significant column up.
    RadixSorter sorter;
    for (int32_t column = columnCount - 1; column >= 0; --column)
        sorter.sort(columns.data() + static_cast<size_t>(column) * n, static_cast<uint32_t>(count), false);

    // The ranks' records gathered into the words' storage, which is no longer needed.
    static_assert(sizeof(ForwardDrawRecord) <= sizeof(uint64_t) * kPackedWords, "records fit the packed words");
    ForwardDrawRecord* sorted = reinterpret_cast<ForwardDrawRecord*>(words.data());
    const uint32_t* ranks = sorter.ranks();
    for (int32_t i = 0; i < count; ++i) sorted[i] = records[ranks[i]];
    std::copy(sorted, sorted + count, records);
}

}  // namespace engine
