#include "render/paths/ForwardDrawSort.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/TriangleStrips.h"
#include "platform/Thread.h"

namespace engine {
namespace {

// Below this many records the comparator sorts directly.
constexpr int32_t kPackedSortMinimum = 64;
constexpr int32_t kPackedWords = 6;
constexpr uint32_t kSignBit = 0x80000000u;
constexpr int32_t kPrefetchDistance = 24;
// Digit widths of the radix passes: for long sorts, and for sorts (a split
// sort's runs, and a serial sort of a few thousand draws) short enough that
// a pass's walk of 2,048 buckets would cost more than the keys' own walks.
// The passes' counts live on the sorting thread's stack, all of them zeroed:
// 48 KiB for long digits, 8 KiB for short ones, on every thread that sorts.
constexpr int32_t kSerialDigitBits = 11;
constexpr int32_t kRunDigitBits = 8;
// Sorts from this long take the long digits.
constexpr int32_t kLongRun = 4096;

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
void packBucketToMaterial(uint8_t bucketFlag, const RenderQueueEntry& entry, const RenderNode& node, bool oneShader,
                          uint64_t* words) {
    const uint32_t bucket = bucketFlag != 0 ? distanceBucket(entry.distanceKey) : 0u;
    words[0] = uint64_t{bucket} << 32 | node.renderData.lightmapIndexWord;
    words[1] = uint64_t{shaderOrder(entry.shader, oneShader)} << 32 | signedOrder(static_cast<int32_t>(entry.materialId));
}

// The keys of a record that come from its entry and node: the records of one
// entry (its passes, next to each other) share them. The record's own bits
// (first pass, pass index, entry index) are added by addRecordBits.
void packOpaqueEntry(uint8_t bucketFlag, const RenderQueueEntry& entry, const RenderNode& node, bool oneShader,
                     uint64_t* words) {
    const bool batched = node.renderData.combinedSubmeshCount != 0;
    words[0] = uint64_t{node.renderData.sortKey} << 32 | uint64_t{entry.renderQueue ^ 0x8000u} << 16 |
               uint64_t{batched ? 0u : 1u} << 14;
    if (batched) {
        packStaticBatch(entry, node, words + 1);
        return;
    }
    packBucketToMaterial(bucketFlag, entry, node, oneShader, words + 1);
    words[3] = ~entry.batchKey;
    words[4] = uint64_t{~orderedFloat(entry.distanceKey)} << 32 |
               uint64_t{static_cast<uint16_t>(~static_cast<uint16_t>(node.subOrder))};
}

// The transparent order with one material slot among all records: its slot
// key is then always a tie.
void packTransparentEntry(uint8_t bucketFlag, const RenderQueueEntry& entry, const RenderNode& node, bool oneShader,
                          uint64_t* words) {
    const bool batched = node.renderData.combinedSubmeshCount != 0;
    words[0] = uint64_t{node.renderData.sortKey} << 32 | uint64_t{entry.renderQueue ^ 0x8000u} << 16;
    words[1] = uint64_t{orderedFloat(entry.distanceKey)} << 32 | uint64_t{static_cast<uint16_t>(node.subOrder)} << 16 |
               uint64_t{batched ? 0u : 1u} << 14;
    if (batched) {
        packStaticBatch(entry, node, words + 2);
        return;
    }
    packBucketToMaterial(bucketFlag, entry, node, oneShader, words + 2);
}

// Whether an entry's words are those of a statically batched node: its
// unbatched bit (opaque: word 0, transparent: word 1) is clear.
bool packedBatched(const uint64_t* words, bool opaque) { return ((words[opaque ? 0 : 1] >> 14) & 1u) == 0; }

// The entry index is the last key of unbatched records; records that come in
// entry order keep it by the sort's stability, and leave it out. The bits
// never meet an entry's: a record's words are its entry's ORed with these.
void addRecordBits(const ForwardDrawRecord& record, bool opaque, bool batched, bool entryKey, uint64_t* words) {
    const uint64_t notFirst = (record.drawKey & kDrawKeyFirstPass) != 0 ? 0u : 1u;
    const uint64_t passIndex = record.drawKey & kDrawKeyPassIndexMask;
    const uint64_t entryOrder = entryKey ? signedOrder(record.entryIndex) : 0u;
    if (opaque) {
        words[0] |= notFirst << 15;
        if (batched) return;
        words[3] |= passIndex << 32;
        words[5] = entryOrder;
        return;
    }
    words[1] |= notFirst << 15;
    if (!batched) words[4] = passIndex << 32 | entryOrder;
}

bool packable(const ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque,
              bool* oneShader, bool* inEntryOrder) {
    const RenderQueueEntry& first = order.entries[records[0].entryIndex];
    *oneShader = true;
    *inEntryOrder = true;
    for (int32_t i = 0; i < count; ++i) {
        // An entry's records mostly follow each other: its entry is read for
        // the first of them.
        if (i > 0) {
            if (records[i].entryIndex == records[i - 1].entryIndex) continue;
            if (records[i].entryIndex < records[i - 1].entryIndex) *inEntryOrder = false;
        }
        const RenderQueueEntry& entry = order.entries[records[i].entryIndex];
        if (entry.distanceKey != entry.distanceKey) return false;
        if (!opaque && entry.materialSlot != first.materialSlot) return false;
        if (entry.shader != first.shader) *oneShader = false;
    }
    return true;
}

// Stable ascending order of 64-bit keys whose low indexBits bits are the
// key's position, over the digits above them only: the keys come in
// position order already. Sorted into keys; scratch is as long. Digits of
// kDigitBits: each pass costs a walk of the keys and one of the buckets.
template <int32_t kDigitBits>
void radixSortAbovePositions(uint64_t* keys, uint64_t* scratch, size_t count, int32_t indexBits, int32_t keyBits) {
    constexpr int32_t kBuckets = 1 << kDigitBits;
    constexpr int32_t kMostPasses = (64 + kDigitBits - 1) / kDigitBits;
    const int32_t passes = (keyBits + kDigitBits - 1) / kDigitBits;
    uint32_t histograms[kMostPasses][kBuckets] = {};
    for (size_t i = 0; i < count; ++i) {
        const uint64_t key = keys[i] >> indexBits;
        for (int32_t p = 0; p < passes; ++p) ++histograms[p][(key >> (p * kDigitBits)) & (kBuckets - 1)];
    }
    uint64_t* from = keys;
    uint64_t* to = scratch;
    for (int32_t p = 0; p < passes; ++p) {
        uint32_t* histogram = histograms[p];
        const uint64_t firstKey = (from[0] >> indexBits >> (p * kDigitBits)) & (kBuckets - 1);
        if (histogram[firstKey] == count) continue;
        uint32_t running = 0;
        for (int32_t b = 0; b < kBuckets; ++b) {
            const uint32_t n = histogram[b];
            histogram[b] = running;
            running += n;
        }
        const int32_t shift = indexBits + p * kDigitBits;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t key = from[i];
            to[histogram[(key >> shift) & (kBuckets - 1)]++] = key;
        }
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + count, keys);
}

// radixSortAbovePositions with the digits for the count: short ones below
// kLongRun keys. Nothing to do without key bits.
void radixSortKeys(uint64_t* keys, uint64_t* scratch, size_t count, int32_t indexBits, int32_t keyBits) {
    if (keyBits == 0) return;
    if (count >= static_cast<size_t>(kLongRun))
        radixSortAbovePositions<kSerialDigitBits>(keys, scratch, count, indexBits, keyBits);
    else
        radixSortAbovePositions<kRunDigitBits>(keys, scratch, count, indexBits, keyBits);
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
// reverse order of allocation as scopes end, or of another label.
template <typename T>
class ScratchBlock {
public:
    // No count, no storage.
    explicit ScratchBlock(size_t count, MemoryLabel label = kMemScratch)
        : data_(count == 0 ? nullptr
                           : static_cast<T*>(memAllocate(count * sizeof(T), alignof(T), label, 0, ENGINE_MEM_SITE))),
          label_(label) {}
    ~ScratchBlock() {
        if (data_ != nullptr) memFree(data_, label_);
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    T* data() const { return data_; }
    T& operator[](size_t index) const { return data_[index]; }

private:
    T* data_;
    MemoryLabel label_;
};

// One run of differing bits of a packed word, bits [low, low + width), and
// the 64-bit lane it is laid into.
struct KeyField {
    int32_t word = 0;
    int32_t low = 0;
    int32_t width = 0;
    int32_t lane = 0;
};

// Fields a key is laid from at the most: a word's runs of differing bits
// beyond them are joined where their gaps are narrowest.
constexpr int32_t kMostKeyFields = 16;

// The runs of differing bits, most significant first (by word, then from a
// word's high bits down): the bits between them are the same in every record,
// so leaving them out keeps the order. Where there are more than
// kMostKeyFields runs, neighbouring runs of one word are taken as one, the
// narrowest gap first.
int32_t differingFields(const uint64_t differing[kPackedWords], KeyField fields[kMostKeyFields]) {
    KeyField runs[kPackedWords * 32];
    int32_t count = 0;
    for (int32_t w = 0; w < kPackedWords; ++w) {
        const int32_t first = count;
        uint64_t bits = differing[w];
        while (bits != 0) {
            const int32_t low = __builtin_ctzll(bits);
            const uint64_t shifted = bits >> low;
            const int32_t width = ~shifted == 0 ? 64 - low : __builtin_ctzll(~shifted);
            runs[count++] = {w, low, width, 0};
            bits = low + width >= 64 ? 0 : bits & ~((uint64_t{1} << (low + width)) - 1u);
        }
        std::reverse(runs + first, runs + count);
    }
    while (count > kMostKeyFields) {
        int32_t narrowest = -1;
        int32_t narrowestGap = 64;
        for (int32_t i = 0; i + 1 < count; ++i) {
            if (runs[i].word != runs[i + 1].word) continue;
            const int32_t gap = runs[i].low - (runs[i + 1].low + runs[i + 1].width);
            if (gap < narrowestGap) {
                narrowestGap = gap;
                narrowest = i;
            }
        }
        KeyField& high = runs[narrowest];
        const KeyField& low = runs[narrowest + 1];
        high.width = high.low + high.width - low.low;
        high.low = low.low;
        std::copy(runs + narrowest + 2, runs + count, runs + narrowest + 1);
        --count;
    }
    std::copy(runs, runs + count, fields);
    return count;
}

// One-word keys: each field's bits moved to its place.
struct OneWordKey {
    const KeyField* fields;
    const int32_t* place;
    const uint64_t* mask;
    int32_t fieldCount;
    uint64_t of(const uint64_t* words) const {
        uint64_t key = 0;
        for (int32_t f = 0; f < fieldCount; ++f) key |= ((words[fields[f].word] >> fields[f].low) & mask[f]) << place[f];
        return key;
    }
};

// Each field's place in a one-word key, found once: the fields below it and
// the position's indexBits. No field is 64 bits wide there (the position
// takes some bits).
void placeOneWordFields(const KeyField* fields, int32_t fieldCount, int32_t indexBits, int32_t* place,
                        uint64_t* mask) {
    int32_t below = indexBits;
    for (int32_t f = fieldCount - 1; f >= 0; --f) {
        place[f] = below;
        mask[f] = (uint64_t{1} << fields[f].width) - 1u;
        below += fields[f].width;
    }
}

// The words a record's own bits land in, by order: the others hold its
// entry's words alone.
template <bool kOpaque>
constexpr bool holdsRecordBits(int32_t word) {
    return kOpaque ? (word == 0 || word == 3 || word == kPackedWords - 1) : (word == 1 || word == 4);
}

// The differing bits of records whose words are the entry keys' and their own
// bits: an entry's words once for a run of its records, and each record's own
// bits apart. Where they shared a bit, a difference found so would only widen
// a field by bits every record has alike.
template <bool kOpaque>
void keyedDifferingBits(const ForwardDrawRecord* records, int32_t count, const uint64_t* entryKeys, bool entryKey,
                        uint64_t differing[kPackedWords]) {
    const uint64_t* firstEntry = entryKeys + static_cast<size_t>(records[0].entryIndex) * kForwardEntrySortWords;
    bool batched = packedBatched(firstEntry, kOpaque);
    uint64_t firstOwn[kPackedWords] = {};
    addRecordBits(records[0], kOpaque, batched, entryKey, firstOwn);
    uint64_t ownDiffering[kPackedWords] = {};
    int32_t lastEntry = records[0].entryIndex;
    for (int32_t i = 1; i < count; ++i) {
        const ForwardDrawRecord& record = records[i];
        if (record.entryIndex != lastEntry) {
            const uint64_t* packed = entryKeys + static_cast<size_t>(record.entryIndex) * kForwardEntrySortWords;
            for (int32_t w = 0; w < kForwardEntrySortWords; ++w) differing[w] |= packed[w] ^ firstEntry[w];
            batched = packedBatched(packed, kOpaque);
            lastEntry = record.entryIndex;
        }
        uint64_t own[kPackedWords] = {};
        addRecordBits(record, kOpaque, batched, entryKey, own);
        for (int32_t w = 0; w < kPackedWords; ++w)
            if (holdsRecordBits<kOpaque>(w)) ownDiffering[w] |= own[w] ^ firstOwn[w];
    }
    for (int32_t w = 0; w < kPackedWords; ++w) differing[w] |= ownDiffering[w];
}

// One-word keys of records with entry keys: an entry's share of the key once
// for a run of its records, each record's own bits apart.
template <bool kOpaque>
void keyedOneWordKeys(const ForwardDrawRecord* records, int32_t count, const uint64_t* entryKeys, bool entryKey,
                      const OneWordKey& layout, uint64_t firstPosition, uint64_t* keys) {
    // The fields of the entries' words, and those of the words a record's own
    // bits land in: an entry's and its record's bits never share a bit, so a
    // field of a word of both is the union of the two laid apart.
    int32_t entryFields[kMostKeyFields];
    int32_t ownFields[kMostKeyFields];
    int32_t entryFieldCount = 0;
    int32_t ownFieldCount = 0;
    for (int32_t f = 0; f < layout.fieldCount; ++f) {
        const int32_t word = layout.fields[f].word;
        if (word < kForwardEntrySortWords) entryFields[entryFieldCount++] = f;
        if (holdsRecordBits<kOpaque>(word)) ownFields[ownFieldCount++] = f;
    }
    const auto laid = [&](int32_t f, const uint64_t* words) {
        return ((words[layout.fields[f].word] >> layout.fields[f].low) & layout.mask[f]) << layout.place[f];
    };
    int32_t lastEntry = -1;
    uint64_t entryShare = 0;
    bool batched = false;
    for (int32_t i = 0; i < count; ++i) {
        const ForwardDrawRecord& record = records[i];
        if (record.entryIndex != lastEntry) {
            const uint64_t* packed = entryKeys + static_cast<size_t>(record.entryIndex) * kForwardEntrySortWords;
            entryShare = 0;
            for (int32_t f = 0; f < entryFieldCount; ++f) entryShare |= laid(entryFields[f], packed);
            batched = packedBatched(packed, kOpaque);
            lastEntry = record.entryIndex;
        }
        uint64_t own[kPackedWords] = {};
        addRecordBits(record, kOpaque, batched, entryKey, own);
        uint64_t key = entryShare | (firstPosition + static_cast<uint64_t>(i));
        for (int32_t f = 0; f < ownFieldCount; ++f) key |= laid(ownFields[f], own);
        keys[i] = key;
    }
}

}  // namespace

void packForwardEntrySortKeys(const RenderQueueEntry& entry, const RenderNode& node, uint8_t distanceBucketFlag,
                              bool opaque, uint64_t words[kForwardEntrySortWords]) {
    // Packed in place: the packers write no word past the entry's share.
    std::fill(words, words + kForwardEntrySortWords, uint64_t{0});
    if (opaque)
        packOpaqueEntry(distanceBucketFlag, entry, node, true, words);
    else
        packTransparentEntry(distanceBucketFlag, entry, node, true, words);
}

void addForwardEntrySortShader(const RenderQueueEntry& entry, bool opaque, uint64_t words[kForwardEntrySortWords]) {
    if (packedBatched(words, opaque)) return;
    // The word packBucketToMaterial's second word lands in.
    words[opaque ? 2 : 3] |= uint64_t{shaderOrder(entry.shader, false)} << 32;
}

void sortForwardDrawRecords(ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque,
                            const uint64_t* entryKeys) {
    static_assert(kForwardEntrySortWords < kPackedWords, "the last word is the record's own");
    if (count < 2) return;
    bool oneShader = true;
    bool inEntryOrder = true;
    if (count < kPackedSortMinimum || !packable(records, count, order, opaque, &oneShader, &inEntryOrder)) {
        sortWithComparator(records, count, order, opaque);
        return;
    }

    const size_t n = static_cast<size_t>(count);
    // Without the walk's entry keys every record's words are packed here,
    // through its entry and node; with them a record's words are its entry's
    // and its own bits, made again wherever they are read.
    ScratchBlock<uint64_t> words(entryKeys == nullptr ? n * kPackedWords : 0);
    if (entryKeys == nullptr && words.data() == nullptr) {
        sortWithComparator(records, count, order, opaque);
        return;
    }
    const auto recordWords = [&](int32_t i, uint64_t* out) {
        if (entryKeys == nullptr) {
            std::copy_n(words.data() + static_cast<size_t>(i) * kPackedWords, kPackedWords, out);
            return;
        }
        const ForwardDrawRecord& record = records[i];
        const uint64_t* packed = entryKeys + static_cast<size_t>(record.entryIndex) * kForwardEntrySortWords;
        std::copy_n(packed, kForwardEntrySortWords, out);
        out[kPackedWords - 1] = 0;
        addRecordBits(record, opaque, packedBatched(packed, opaque), !inEntryOrder, out);
    };
    if (entryKeys == nullptr) {
        uint64_t entryWords[kPackedWords] = {};
        int32_t cachedEntry = 0;
        bool haveEntry = false;
        bool batched = false;
        for (int32_t i = 0; i < count; ++i) {
            // The key fields of the node of a record a few ahead are fetched while
            // this one packs; nodes are large and only a few of their fields are keys.
            if (i + kPrefetchDistance < count) {
                const RenderQueueEntry& ahead = order.entries[records[i + kPrefetchDistance].entryIndex];
                const RenderNode& node = order.nodes[ahead.nodeIndex];
                __builtin_prefetch(&node.renderData.combinedFirstSubmesh, 0, 3);
                __builtin_prefetch(&node.renderData.lightmapIndexWord, 0, 3);
                __builtin_prefetch(&node.meshHandle, 0, 3);
                __builtin_prefetch(&node.subOrder, 0, 3);
            }
            const ForwardDrawRecord& record = records[i];
            if (!haveEntry || record.entryIndex != cachedEntry) {
                const RenderQueueEntry& entry = order.entries[record.entryIndex];
                const RenderNode& node = order.nodes[entry.nodeIndex];
                std::fill(entryWords, entryWords + kPackedWords, uint64_t{0});
                if (opaque)
                    packOpaqueEntry(order.distanceBucketFlag, entry, node, oneShader, entryWords);
                else
                    packTransparentEntry(order.distanceBucketFlag, entry, node, oneShader, entryWords);
                batched = node.renderData.combinedSubmeshCount != 0;
                cachedEntry = record.entryIndex;
                haveEntry = true;
            }
            uint64_t* packed = words.data() + static_cast<size_t>(i) * kPackedWords;
            std::copy(entryWords, entryWords + kPackedWords, packed);
            addRecordBits(record, opaque, batched, !inEntryOrder, packed);
        }
    }
    uint64_t differing[kPackedWords] = {};
    if (entryKeys == nullptr) {
        uint64_t firstWords[kPackedWords];
        recordWords(0, firstWords);
        for (int32_t i = 1; i < count; ++i) {
            uint64_t packed[kPackedWords];
            recordWords(i, packed);
            for (int32_t w = 0; w < kPackedWords; ++w) differing[w] |= packed[w] ^ firstWords[w];
        }
    } else if (opaque) {
        keyedDifferingBits<true>(records, count, entryKeys, !inEntryOrder, differing);
    } else {
        keyedDifferingBits<false>(records, count, entryKeys, !inEntryOrder, differing);
    }

    // The bits outside the differing runs are the same in every record: the
    // runs, most significant first, are the whole order. They are laid
    // end to end in 64-bit lanes (a run never split), each lane sorted as a
    // high and a low 32-bit column, the high one left out when it is empty.
    KeyField fields[kMostKeyFields];
    int32_t laneWidths[kMostKeyFields] = {};
    const int32_t fieldCount = differingFields(differing, fields);
    int32_t laneCount = 0;
    for (int32_t f = 0; f < fieldCount; ++f) {
        const int32_t width = fields[f].width;
        if (laneCount == 0 || laneWidths[laneCount - 1] + width > 64) ++laneCount;
        laneWidths[laneCount - 1] += width;
        fields[f].lane = laneCount - 1;
    }
    if (fieldCount == 0) return;

    // The sorted records are gathered into the words' storage, no longer
    // needed by then, or without it into room past the keys.
    static_assert(sizeof(ForwardDrawRecord) <= sizeof(uint64_t) * kPackedWords, "records fit the packed words");
    const size_t gatherWords =
        words.data() != nullptr ? 0 : (n * sizeof(ForwardDrawRecord) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

    // Keys and positions in one word when they fit: one direct sort of the
    // words over the key digits.
    int32_t keyBits = 0;
    for (int32_t f = 0; f < fieldCount; ++f) keyBits += fields[f].width;
    const int32_t indexBits = 32 - __builtin_clz(static_cast<uint32_t>(count - 1));
    if (keyBits + indexBits <= 64) {
        ScratchBlock<uint64_t> keys(2 * n + gatherWords);
        if (keys.data() != nullptr) {
            int32_t place[kMostKeyFields];
            uint64_t mask[kMostKeyFields];
            placeOneWordFields(fields, fieldCount, indexBits, place, mask);
            const OneWordKey layout{fields, place, mask, fieldCount};
            if (entryKeys == nullptr) {
                for (int32_t i = 0; i < count; ++i) {
                    uint64_t packed[kPackedWords];
                    recordWords(i, packed);
                    keys[static_cast<size_t>(i)] = layout.of(packed) | static_cast<uint64_t>(i);
                }
            } else if (opaque) {
                keyedOneWordKeys<true>(records, count, entryKeys, !inEntryOrder, layout, 0, keys.data());
            } else {
                keyedOneWordKeys<false>(records, count, entryKeys, !inEntryOrder, layout, 0, keys.data());
            }
            radixSortKeys(keys.data(), keys.data() + n, n, indexBits, keyBits);
            ForwardDrawRecord* sorted = reinterpret_cast<ForwardDrawRecord*>(
                words.data() != nullptr ? words.data() : keys.data() + 2 * n);
            const uint64_t positionMask = (uint64_t{1} << indexBits) - 1u;
            for (int32_t i = 0; i < count; ++i) sorted[i] = records[keys[static_cast<size_t>(i)] & positionMask];
            std::copy(sorted, sorted + count, records);
            return;
        }
    }
    int32_t columnCount = 0;
    int32_t laneColumn[kMostKeyFields] = {};
    for (int32_t lane = 0; lane < laneCount; ++lane) {
        laneColumn[lane] = columnCount;
        columnCount += laneWidths[lane] > 32 ? 2 : 1;
    }

    // Column words rounded up to whole 64-bit words, then the gather's room.
    const size_t columnWords = (n * static_cast<size_t>(columnCount) + 1) & ~size_t{1};
    ScratchBlock<uint32_t> columns(columnWords + 2 * gatherWords);
    if (columns.data() == nullptr) {
        sortWithComparator(records, count, order, opaque);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint64_t packed[kPackedWords];
        recordWords(i, packed);
        uint64_t lanes[kMostKeyFields] = {};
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

    ForwardDrawRecord* sorted = reinterpret_cast<ForwardDrawRecord*>(
        words.data() != nullptr ? static_cast<void*>(words.data()) : static_cast<void*>(columns.data() + columnWords));
    const uint32_t* ranks = sorter.ranks();
    for (int32_t i = 0; i < count; ++i) sorted[i] = records[ranks[i]];
    std::copy(sorted, sorted + count, records);
}

namespace {

// Runs a split sort takes at the most, and the samples of its keys each run
// gives the choice of the ranges its merge jobs take.
constexpr int32_t kMostSplitRuns = 16;
constexpr int32_t kSplitSamplesPerRun = 8;

// Runs of differing bits in all words, none joined.
int32_t differingRunCount(const uint64_t differing[kPackedWords]) {
    int32_t count = 0;
    for (int32_t w = 0; w < kPackedWords; ++w) count += __builtin_popcountll(differing[w] & ~(differing[w] << 1));
    return count;
}

// Bits a run's keys give the place of a record in the run.
int32_t runIndexBits(int32_t count) { return count > 1 ? 32 - __builtin_clz(static_cast<uint32_t>(count - 1)) : 0; }

// A run's keys laid out for all runs, from its own: each of the run's fields
// (exact runs of its differing bits) lies within one of all runs' fields,
// whose other bits are the run's first record's throughout the run. A key
// is those bits, its position among all runs' records and the run's fields
// moved; the run's order is its keys' order.
// Left unfilled until the run's is found: the merge's state is frame memory
// taken every frame, and clearing 4 KiB of layouts cost the calling thread
// about 2 us a frame.
struct RunKeyLayout {
    uint64_t base;
    uint64_t positionMask;
    int32_t fieldCount;
    int32_t place[kMostKeyFields];
    uint64_t mask[kMostKeyFields];
    int32_t movedTo[kMostKeyFields];
    uint64_t of(uint64_t own) const {
        // The base's position is the run's first record's: the place in the
        // run adds to it without a carry into the fields.
        uint64_t key = base + (own & positionMask);
        for (int32_t f = 0; f < fieldCount; ++f) key |= ((own >> place[f]) & mask[f]) << movedTo[f];
        return key;
    }
};

}  // namespace

// A merge under way: the one-word key layout of all runs, each run's way to
// it, the splitters of the merge's ranges and each range's progress.
struct ForwardRunMerge {
    const ForwardSortRun* runs = nullptr;
    int32_t runCount = 0;
    ForwardDrawRecord* merged = nullptr;
    KeyField fields[kMostKeyFields];
    int32_t place[kMostKeyFields] = {};
    uint64_t mask[kMostKeyFields] = {};
    int32_t fieldCount = 0;
    int32_t indexBits = 0;
    RunKeyLayout layouts[kMostSplitRuns];
    int32_t rangeCount = 0;
    // splitters[r - 1] is the least key of merge range r.
    uint64_t splitters[kMostSplitRuns] = {};
    // Ranges are taken in order, by the range jobs or by a reader that
    // needs the next one before any job took it: the next one to take.
    std::atomic<int32_t> nextRange{0};
    // Each range's end among the merged records once it has written them
    // all, -1 until then: the ranges lie in order, so the records from the
    // first on are written up to the end of the last range of an unbroken
    // row of written ones.
    std::atomic<int32_t> rangeEnds[kMostSplitRuns];
    JobFence done;
};

namespace {

std::atomic<void (*)(int32_t)> gRangeHook{nullptr};

// Run `index`'s way from its keys to keys laid out for all runs.
void findRunKeyLayout(ForwardRunMerge& merge, int32_t index) {
    const ForwardSortRun& run = merge.runs[index];
    RunKeyLayout& to = merge.layouts[index];
    to.base = 0;
    to.positionMask = 0;
    to.fieldCount = 0;
    if (run.count == 0) return;
    KeyField fields[kMostKeyFields];
    to.fieldCount = differingFields(run.differing, fields);
    const int32_t indexBits = runIndexBits(run.count);
    placeOneWordFields(fields, to.fieldCount, indexBits, to.place, to.mask);
    uint64_t constant[kPackedWords];
    std::copy(run.firstWords, run.firstWords + kPackedWords, constant);
    for (int32_t f = 0; f < to.fieldCount; ++f) {
        const KeyField& field = fields[f];
        constant[field.word] &= ~(to.mask[f] << field.low);
        for (int32_t g = 0; g < merge.fieldCount; ++g) {
            const KeyField& all = merge.fields[g];
            if (all.word == field.word && all.low <= field.low && field.low + field.width <= all.low + all.width)
                to.movedTo[f] = merge.place[g] + field.low - all.low;
        }
    }
    const OneWordKey layout{merge.fields, merge.place, merge.mask, merge.fieldCount};
    to.base = layout.of(constant) | static_cast<uint64_t>(run.first);
    to.positionMask = (uint64_t{1} << indexBits) - 1u;
}

// The merge ranges' splitters: keys at even steps through every run, sorted,
// taken at even steps again. A range holds about its share of the records;
// the keys are unique, so the ranges never share one.
void chooseSplitters(ForwardRunMerge& merge) {
    uint64_t samples[kMostSplitRuns * kSplitSamplesPerRun];
    int32_t sampleCount = 0;
    for (int32_t c = 0; c < merge.runCount; ++c) {
        const ForwardSortRun& run = merge.runs[c];
        if (run.count == 0) continue;
        for (int32_t s = 0; s < kSplitSamplesPerRun; ++s)
            samples[sampleCount++] = merge.layouts[c].of(run.sortedKeys[s * run.count / kSplitSamplesPerRun]);
    }
    std::sort(samples, samples + sampleCount);
    for (int32_t r = 1; r < merge.rangeCount; ++r)
        merge.splitters[r - 1] = samples[r * sampleCount / merge.rangeCount];
}

// Merge range `index`: the keys from its splitter to the next one's in
// every run, merged, their records written in their places (past the keys
// of all runs below the splitter). Each run's keys are laid out for all
// runs as the merge reads them.
void mergeRunRange(ForwardRunMerge& merge, int32_t range) {
    if (void (*hook)(int32_t) = gRangeHook.load(std::memory_order_acquire)) hook(range);
    // Each head's run: its sorted keys, the head's and end's places in them,
    // its layout, its records and the place of its first among all.
    const uint64_t* runKeys[kMostSplitRuns];
    int32_t heads[kMostSplitRuns];
    int32_t ends[kMostSplitRuns];
    uint64_t headKeys[kMostSplitRuns];
    const RunKeyLayout* layouts[kMostSplitRuns];
    const ForwardDrawRecord* records[kMostSplitRuns];
    uint64_t firsts[kMostSplitRuns];
    int32_t active = 0;
    int32_t out = 0;
    for (int32_t c = 0; c < merge.runCount; ++c) {
        const ForwardSortRun& run = merge.runs[c];
        const RunKeyLayout& layout = merge.layouts[c];
        const uint64_t* begin = run.sortedKeys;
        const uint64_t* end = begin + run.count;
        const auto below = [&layout](uint64_t own, uint64_t splitter) { return layout.of(own) < splitter; };
        const uint64_t* low = range == 0 ? begin : std::lower_bound(begin, end, merge.splitters[range - 1], below);
        const uint64_t* high =
            range == merge.rangeCount - 1 ? end : std::lower_bound(low, end, merge.splitters[range], below);
        out += static_cast<int32_t>(low - begin);
        if (low == high) continue;
        runKeys[active] = begin;
        heads[active] = static_cast<int32_t>(low - begin);
        ends[active] = static_cast<int32_t>(high - begin);
        headKeys[active] = layout.of(*low);
        layouts[active] = &layout;
        records[active] = run.records;
        firsts[active] = static_cast<uint64_t>(run.first);
        ++active;
    }
    const uint64_t positionMask = (uint64_t{1} << merge.indexBits) - 1u;
    ForwardDrawRecord* to = merge.merged + out;
    while (active > 1) {
        int32_t least = 0;
        for (int32_t a = 1; a < active; ++a)
            if (headKeys[a] < headKeys[least]) least = a;
        *to++ = records[least][(headKeys[least] & positionMask) - firsts[least]];
        if (++heads[least] < ends[least]) {
            headKeys[least] = layouts[least]->of(runKeys[least][heads[least]]);
            continue;
        }
        --active;
        runKeys[least] = runKeys[active];
        heads[least] = heads[active];
        ends[least] = ends[active];
        headKeys[least] = headKeys[active];
        layouts[least] = layouts[active];
        records[least] = records[active];
        firsts[least] = firsts[active];
    }
    // The last run's records follow in its own order.
    if (active == 1) {
        const uint64_t runMask = layouts[0]->positionMask;
        for (int32_t i = heads[0]; i < ends[0]; ++i) *to++ = records[0][runKeys[0][i] & runMask];
    }
    merge.rangeEnds[range].store(static_cast<int32_t>(to - merge.merged), std::memory_order_release);
}

// A range job merges the next range no one has taken, if any is left: a
// reader may have merged it already.
void mergeRunRangeJob(void* data, uint32_t) {
    ForwardRunMerge& merge = *static_cast<ForwardRunMerge*>(data);
    const int32_t range = merge.nextRange.fetch_add(1, std::memory_order_relaxed);
    if (range < merge.rangeCount) mergeRunRange(merge, range);
}

}  // namespace

void sortForwardSortRun(const ForwardDrawRecord* records, const ForwardRecordOrder& order, bool opaque,
                        const uint64_t* entryKeys, uint64_t* keys, ForwardSortRun& run) {
    static_assert(kForwardRecordSortWords == kPackedWords, "a run's words are the packed words");
    std::fill(run.firstWords, run.firstWords + kForwardRecordSortWords, uint64_t{0});
    std::fill(run.differing, run.differing + kForwardRecordSortWords, uint64_t{0});
    run.packable = true;
    run.someBatched = false;
    run.someUnbatched = false;
    run.records = records;
    run.sortedKeys = nullptr;
    if (run.count == 0) {
        run.sortedKeys = keys;
        return;
    }
    const int32_t firstEntry = records[0].entryIndex;
    run.materialSlot = order.entries[firstEntry].materialSlot;
    int32_t last = -1;
    for (int32_t i = 0; i < run.count; ++i) {
        const int32_t entryIndex = records[i].entryIndex;
        if (entryIndex == last) continue;
        const RenderQueueEntry& entry = order.entries[entryIndex];
        if (entryIndex < last || entry.distanceKey != entry.distanceKey ||
            (!opaque && entry.materialSlot != run.materialSlot)) {
            run.packable = false;
            return;
        }
        if (packedBatched(entryKeys + static_cast<size_t>(entryIndex) * kForwardEntrySortWords, opaque))
            run.someBatched = true;
        else
            run.someUnbatched = true;
        last = entryIndex;
    }
    run.firstEntry = firstEntry;
    run.lastEntry = last;
    const uint64_t* packed = entryKeys + static_cast<size_t>(firstEntry) * kForwardEntrySortWords;
    std::copy(packed, packed + kForwardEntrySortWords, run.firstWords);
    addRecordBits(records[0], opaque, packedBatched(packed, opaque), false, run.firstWords);
    if (opaque)
        keyedDifferingBits<true>(records, run.count, entryKeys, false, run.differing);
    else
        keyedDifferingBits<false>(records, run.count, entryKeys, false, run.differing);

    // The run's own differing bits order it as all runs' do: the bits only
    // other runs differ in are the same throughout this one. Its fields are
    // exact runs of them, so that each lies within a field of all runs'.
    if (differingRunCount(run.differing) > kMostKeyFields) return;
    KeyField fields[kMostKeyFields];
    const int32_t fieldCount = differingFields(run.differing, fields);
    int32_t keyBits = 0;
    for (int32_t f = 0; f < fieldCount; ++f) keyBits += fields[f].width;
    const int32_t indexBits = runIndexBits(run.count);
    if (keyBits + indexBits > 64) return;
    int32_t place[kMostKeyFields];
    uint64_t mask[kMostKeyFields];
    placeOneWordFields(fields, fieldCount, indexBits, place, mask);
    const OneWordKey layout{fields, place, mask, fieldCount};
    if (opaque)
        keyedOneWordKeys<true>(records, run.count, entryKeys, false, layout, 0, keys);
    else
        keyedOneWordKeys<false>(records, run.count, entryKeys, false, layout, 0, keys);
    const size_t n = static_cast<size_t>(run.count);
    radixSortKeys(keys, keys + n, n, indexBits, keyBits);
    run.sortedKeys = keys;
}

void addForwardSortRunShader(const RenderQueueEntry& firstEntry, bool opaque, ForwardSortRun& run) {
    if (run.sortedKeys == nullptr || run.count == 0) return;
    if (run.someBatched && run.someUnbatched) {
        run.sortedKeys = nullptr;
        return;
    }
    addForwardEntrySortShader(firstEntry, opaque, run.firstWords);
}

ForwardRunMerge* startForwardRunMerge(const ForwardSortRun* runs, int32_t runCount, bool opaque,
                                      ForwardDrawRecord* merged) {
    if (!jobSchedulerExists() || runCount < 2 || runCount > kMostSplitRuns) return nullptr;
    // The splitters' keys lie in the workers' caches, where the runs were
    // sorted: all their lines are asked for at once.
    for (int32_t c = 0; c < runCount; ++c) {
        const ForwardSortRun& run = runs[c];
        if (run.sortedKeys == nullptr) continue;
        for (int32_t s = 0; s < kSplitSamplesPerRun; ++s)
            __builtin_prefetch(run.sortedKeys + s * run.count / kSplitSamplesPerRun, 0, 3);
    }
    // A record's words differ from the first run's first record's where they
    // differ from their own run's first record's or that record's do.
    int32_t total = 0;
    const ForwardSortRun* first = nullptr;
    int32_t lastEntry = 0;
    uint64_t differing[kPackedWords] = {};
    for (int32_t c = 0; c < runCount; ++c) {
        const ForwardSortRun& run = runs[c];
        if (run.first != total || run.sortedKeys == nullptr) return nullptr;
        total += run.count;
        if (run.count == 0) continue;
        if (!run.packable) return nullptr;
        if (first != nullptr && (run.firstEntry < lastEntry || (!opaque && run.materialSlot != first->materialSlot)))
            return nullptr;
        if (first == nullptr) first = &run;
        lastEntry = run.lastEntry;
        for (int32_t w = 0; w < kPackedWords; ++w)
            differing[w] |= run.differing[w] | (run.firstWords[w] ^ first->firstWords[w]);
    }
    if (total < kForwardSplitSortMinimum) return nullptr;

    KeyField fields[kMostKeyFields];
    const int32_t fieldCount = differingFields(differing, fields);
    int32_t keyBits = 0;
    for (int32_t f = 0; f < fieldCount; ++f) keyBits += fields[f].width;
    const int32_t indexBits = runIndexBits(total);
    if (keyBits + indexBits > 64) return nullptr;
    void* memory = memAllocate(sizeof(ForwardRunMerge), alignof(ForwardRunMerge), kMemFrame, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    ForwardRunMerge& merge = *new (memory) ForwardRunMerge;
    merge.fieldCount = fieldCount;
    std::copy(fields, fields + fieldCount, merge.fields);
    merge.indexBits = indexBits;
    placeOneWordFields(merge.fields, merge.fieldCount, merge.indexBits, merge.place, merge.mask);
    merge.runs = runs;
    merge.runCount = runCount;
    merge.merged = merged;
    merge.rangeCount = runCount;
    for (std::atomic<int32_t>& end : merge.rangeEnds) end.store(-1, std::memory_order_relaxed);
    // The runs' layouts and the splitters take a few keys of each run: the
    // ranges then merge apart, in one round of jobs.
    for (int32_t c = 0; c < runCount; ++c) findRunKeyLayout(merge, c);
    chooseSplitters(merge);
    scheduleJobForEach(merge.done, &mergeRunRangeJob, &merge, static_cast<uint32_t>(merge.rangeCount));
    return &merge;
}

namespace {

// The merged records written from the first on: the end of the last range
// of the unbroken row of written ones from range 0, whose number goes to
// `writtenRanges`.
int32_t writtenFromFirst(const ForwardRunMerge& merge, int32_t& writtenRanges) {
    int32_t written = 0;
    writtenRanges = 0;
    for (; writtenRanges < merge.rangeCount; ++writtenRanges) {
        const int32_t end = merge.rangeEnds[writtenRanges].load(std::memory_order_acquire);
        if (end < 0) break;
        written = end;
    }
    return written;
}

}  // namespace

int32_t forwardRunMergeWritten(const ForwardRunMerge& merge) {
    int32_t writtenRanges = 0;
    return writtenFromFirst(merge, writtenRanges);
}

int32_t waitForwardRunMerge(ForwardRunMerge& merge, int32_t count) {
    for (;;) {
        int32_t range = 0;
        const int32_t written = writtenFromFirst(merge, range);
        if (written >= count || range == merge.rangeCount) return written;
        // The range no job has taken yet is merged here; one a job merges
        // is waited for without taking other work, which would hold this
        // thread past its end.
        int32_t next = range;
        if (merge.nextRange.load(std::memory_order_relaxed) == range &&
            merge.nextRange.compare_exchange_strong(next, range + 1, std::memory_order_relaxed)) {
            mergeRunRange(merge, range);
            continue;
        }
        platform::spinPause();
    }
}

void finishForwardRunMerge(ForwardRunMerge* merge) {
    if (merge == nullptr) return;
    waitForJobAndClear(merge->done);
    merge->~ForwardRunMerge();
    memFree(merge, kMemFrame);
}

bool mergeForwardSortRunsOnWorkers(const ForwardSortRun* runs, int32_t runCount, bool opaque,
                                   ForwardDrawRecord* merged) {
    ForwardRunMerge* merge = startForwardRunMerge(runs, runCount, opaque, merged);
    if (merge == nullptr) return false;
    finishForwardRunMerge(merge);
    return true;
}

void setForwardRunMergeRangeHook(void (*hook)(int32_t range)) { gRangeHook.store(hook, std::memory_order_release); }

}  // namespace engine
