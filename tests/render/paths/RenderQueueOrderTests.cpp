/*
 * Checks the orders in which render queue entries and forward draw records are drawn, and the
 * sorts that put them in those orders. Seeded generators fill nodes, entries and records; a record
 * names its entry by index and an entry names its node, and the order structs point into those
 * arrays rather than own them. Results are compared either with a tuple key that spells out the
 * order or with std::stable_sort running the comparator under test. Small tables of pairs pin down
 * signedness and the precedence of single fields. The packed sorts need their entry keys made
 * after the nodes and entries have their final values, and a shader id is added to keys that are
 * already packed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "render/paths/ForwardDrawSort.h"
#include "render/paths/RenderQueueOrder.h"

namespace engine::test {
namespace {

// A small deterministic generator, so that every run sorts the same lists.
struct Lcg {
    // The whole generator is this one word, so a sequence is fixed by the seed and by the number
    // of draws before it. Adding or removing a draw shifts the values that follow it.
    uint32_t state = 12345;
    // Advances the state modulo 2^32 and drops its low 8 bits. With an odd multiplier and an odd
    // increment the lowest state bit merely alternates, so a bare state % 2 would give 0, 1, 0, 1.
    // The result has 24 bits, at most 0xFFFFFF, which matters where a test wants a full 32-bit
    // value.
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Takes the array by reference so that N comes from its type. It costs exactly one draw,
    // whatever the length.
    template <typename T, size_t N>
    T pick(const T (&values)[N]) {
        return values[next() % N];
    }
};

// Every key of the orders takes a few values, of both signs where the order
// reads it signed, so that each key gets to decide.
struct Fixture {
    // Entry i refers to node i, so both vectors have the same length. The order structs keep raw
    // pointers to this storage: resizing either vector while such an order is in use would leave
    // it dangling.
    std::vector<RenderNode> nodes;
    std::vector<RenderQueueEntry> entries;

    // The same count and seed rebuild the same lists, which lets a test make a new fixture for
    // each variant and still compare like with like. The few values per field are deliberate: with
    // thousands of entries, long stretches tie on the early keys and the later ones get to decide.
    explicit Fixture(int32_t count, uint32_t seed = 12345) {
        Lcg random{seed};
        const uint32_t sortKeys[] = {0u, 1u};
        // Read as a signed 16-bit number, 0xFFFF is -1 and goes ahead of 2000 and 2450; read
        // unsigned it would go last.
        const uint16_t queues[] = {2000, 2450, 0xFFFF};
        // Zero is listed twice, so about two thirds of the nodes are ordinary and one third
        // statically batched. Both branches of the orders get plenty of neighbours to compare.
        const uint16_t staticCounts[] = {0, 0, 2};
        const uint16_t firstSubmeshes[] = {0, 3};
        // 0xFFFFFFF0 is -16 when signed, so among batched nodes it sorts before 1 and 7.
        const uint32_t geometryKeys[] = {1u, 7u, 0xFFFFFFF0u};
        const uint32_t lightmaps[] = {0u, 0x00010002u, 0xFFFFFFFFu};
        // 0x80000001 tells the two readings of a material id apart: it is the largest of the three
        // in the unsigned tie-break between batched nodes and the smallest in the signed material
        // step of ordinary ones.
        const uint32_t materials[] = {5u, 9u, 0x80000001u};
        // The forward orders read this field as unsigned 16 bits, where -1 becomes 65535, the
        // largest value here.
        const int16_t subOrders[] = {0, 3, -1};
        // The keys are negative and a nearer entry has the greater one: -1 is nearer than -400.
        // Close pairs such as -400 and -401 stand beside values that lie far apart.
        const float distances[] = {-1.0f, -1.5f, -4.0f, -400.0f, -401.0f};
        nodes.resize(static_cast<size_t>(count));
        entries.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            RenderNode& node = nodes[static_cast<size_t>(i)];
            node.renderData.sortKey = random.pick(sortKeys);
            node.renderData.combinedSubmeshCount = random.pick(staticCounts);
            node.renderData.combinedFirstSubmesh = random.pick(firstSubmeshes);
            node.renderData.lightmapIndexWord = random.pick(lightmaps);
            node.meshHandle = random.pick(geometryKeys);
            node.subOrder = random.pick(subOrders);
            RenderQueueEntry& entry = entries[static_cast<size_t>(i)];
            entry.nodeIndex = static_cast<uint32_t>(i);
            entry.renderQueue = random.pick(queues);
            entry.materialId = random.pick(materials);
            entry.materialSlot = static_cast<uint16_t>(random.next() % 2);
            entry.subMesh = static_cast<uint16_t>(random.next() % 3);
            // The shift pushes the upper half of the mesh handle out. Handle 7 with submesh 2
            // gives 0x00070002, while 0xFFFFFFF0 with submesh 0 gives 0xFFF00000, a value above
            // 2^31 that would turn negative if read as signed.
            entry.batchKey = (node.meshHandle << 16) | entry.subMesh;
            entry.distanceKey = random.pick(distances);
        }
    }
};

// The deferred order as one lexicographic key: a statically batched node
// stops at the tie-break, so its later keys are zero.
using DeferredKey = std::tuple<uint32_t, int16_t, int32_t, uint32_t, int32_t, uint16_t, uint32_t, uint32_t, int32_t,
                               int64_t, float>;

// Serves as the reference the comparator is measured against, so it is written independently of
// it. Tuples compare from left to right with the smaller value first; a field that must run from
// large to small is therefore negated.
DeferredKey deferredKey(const Fixture& fixture, const RenderQueueEntry& entry, bool bucketFlag) {
    const RenderNode& node = fixture.nodes[entry.nodeIndex];
    const bool batched = node.renderData.combinedSubmeshCount != 0;
    // The 0 in third place puts a batched node ahead of an ordinary one, which has 1 there, once
    // sortKey and queue tie. The material id stays unsigned and the mesh handle is signed. Two
    // batched nodes equal up to the first submesh have equal tuples, so neither goes first.
    if (batched)
        return {node.renderData.sortKey, static_cast<int16_t>(entry.renderQueue), 0, entry.materialId,
                static_cast<int32_t>(node.meshHandle), node.renderData.combinedFirstSubmesh, 0, 0, 0, 0, 0.0f};
    // The three zeros after the 1 fill the places of the batched tie-break, so ordinary nodes
    // cannot differ there. The batch key is widened to 64 bits before it is negated: in 32
    // unsigned bits 0 would stay 0 and 1 would become 0xFFFFFFFF, which no longer reverses the
    // order. A distance of -1 becomes 1 and precedes 4, made from -4, so nearer comes first.
    return {node.renderData.sortKey,
            static_cast<int16_t>(entry.renderQueue),
            1,
            0,
            0,
            0,
            bucketFlag ? distanceBucket(entry.distanceKey) : 0u,
            node.renderData.lightmapIndexWord,
            static_cast<int32_t>(entry.materialId),
            -static_cast<int64_t>(entry.batchKey),
            -entry.distanceKey};
}

TEST(DeferredOrder, MatchesComposedKeyUnderStableSortAndIntrosort) {
    // Both settings of the bucket flag run, since with it clear the bucket's place in the key is a
    // constant 0 and cannot decide.
    for (int bucket = 0; bucket < 2; ++bucket) {
        SCOPED_TRACE(bucket);
        Fixture fixture(3000);
        DeferredEntryOrder order{static_cast<uint8_t>(bucket), fixture.nodes.data()};
        std::vector<RenderQueueEntry> ours = fixture.entries;
        std::stable_sort(ours.begin(), ours.end(), [&](const RenderQueueEntry& a, const RenderQueueEntry& b) {
            return compareDeferredEntries(order, a, b);
        });
        std::vector<RenderQueueEntry> expected = fixture.entries;
        std::stable_sort(expected.begin(), expected.end(), [&](const RenderQueueEntry& a, const RenderQueueEntry& b) {
            return deferredKey(fixture, a, bucket != 0) < deferredKey(fixture, b, bucket != 0);
        });
        // Comparing node indices is stricter than comparing keys. Both sorts are stable and start
        // from the same list, so the sequences agree only if the comparator also leaves tied
        // exactly those entries that the tuple leaves tied.
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i].nodeIndex, expected[i].nodeIndex) << i;

        // The unstable sort gives the same sequence of keys.
        std::vector<RenderQueueEntry> sorted = fixture.entries;
        // Tied entries may come out in another order here, so a check by node index could fail on
        // a correct result. Equal keys at each position are what an unstable sort can promise.
        sortDeferredEntries(sorted.data(), sorted.data() + sorted.size(), order);
        for (size_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(deferredKey(fixture, sorted[i], bucket != 0), deferredKey(fixture, expected[i], bucket != 0))
                << i;
    }
}

TEST(DeferredOrder, SortJobSortsItsRangeAndFreesItsBlock) {
    Fixture fixture(500, 99);
    // The test never releases this block: it belongs to the job once it is passed on. It must come
    // from memAllocate, and nothing may read args after the job has run.
    void* block = memAllocate(sizeof(DeferredSortJobArgs), alignof(DeferredSortJobArgs), kMemFrame, 0, ENGINE_MEM_SITE);
    DeferredSortJobArgs* args = new (block) DeferredSortJobArgs;
    // The range is half open, [100, 400), so count has to agree with it: 400 - 100 = 300. Leaving
    // 100 entries on either side gives a write outside the range something to disturb.
    args->first = fixture.entries.data() + 100;
    args->end = fixture.entries.data() + 400;
    args->count = 300;
    args->nodes = fixture.nodes.data();
    const std::vector<RenderQueueEntry> before = fixture.entries;
    sortDeferredEntriesJob(block);
    const DeferredEntryOrder order{0, fixture.nodes.data()};
    // Starts at 101 because index 100 has its predecessor outside the sorted range. Asking that no
    // entry goes strictly before its predecessor lets ties pass, which are frequent with these few
    // values.
    for (size_t i = 101; i < 400; ++i)
        EXPECT_FALSE(compareDeferredEntries(order, fixture.entries[i], fixture.entries[i - 1])) << i;
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(fixture.entries[i].nodeIndex, before[i].nodeIndex);
    for (size_t i = 400; i < 500; ++i) EXPECT_EQ(fixture.entries[i].nodeIndex, before[i].nodeIndex);
}

// Two nodes with one entry each, for pairwise cases.
struct Pair {
    RenderNode nodes[2];
    RenderQueueEntry entries[2];
    // Gives both entries the same queue, material and distance, so that a case changes just the
    // fields it is about and the outcome can be put down to them.
    Pair() {
        for (uint32_t i = 0; i < 2; ++i) {
            entries[i].nodeIndex = i;
            entries[i].renderQueue = 2000;
            entries[i].materialId = 5;
            entries[i].distanceKey = -1.0f;
        }
    }
    // Names the node behind entries[0], as b() does for entries[1]. Entry fields and node fields
    // of one side are set through different members but belong together by nodeIndex.
    RenderNode& a() { return nodes[0]; }
    RenderNode& b() { return nodes[1]; }
};

TEST(StaticBatchTieBreak, DecisionTable) {
    // With decided false, the answer is left to the caller's later keys and aFirst says nothing.
    // With decided true the comparison ends there, even when aFirst is false because the two are
    // equal.
    struct Case {
        const char* name;
        uint16_t countA, countB;
        uint32_t idA, idB;
        uint32_t geometryA, geometryB;
        uint16_t firstA, firstB;
        bool decided, aFirst;
    };
    // Each row ties on the fields ahead of the one it names. In "only a batched" a wins with id 9
    // against 1, so the ids do not matter there. Id 1 goes before 0x80000000, which a signed
    // reading would reverse; geometry 0xFFFFFFFF is -1 and goes before 1, which an unsigned
    // reading would reverse.
    const Case cases[] = {
        {"neither batched", 0, 0, 1, 2, 0, 0, 0, 0, false, false},
        {"only a batched", 2, 0, 9, 1, 0, 0, 0, 0, true, true},
        {"only b batched", 0, 2, 1, 9, 0, 0, 0, 0, true, false},
        {"ids unsigned", 2, 2, 1, 0x80000000u, 0, 0, 0, 0, true, true},
        {"ids unsigned reversed", 2, 2, 0x80000000u, 1, 0, 0, 0, 0, true, false},
        {"geometry signed", 2, 2, 4, 4, 0xFFFFFFFFu, 1, 0, 0, true, true},
        {"first submesh", 2, 2, 4, 4, 3, 3, 1, 2, true, true},
        {"all equal: decided, a not first", 2, 2, 4, 4, 3, 3, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNode a;
        RenderNode b;
        a.renderData.combinedSubmeshCount = c.countA;
        b.renderData.combinedSubmeshCount = c.countB;
        a.meshHandle = c.geometryA;
        b.meshHandle = c.geometryB;
        a.renderData.combinedFirstSubmesh = c.firstA;
        b.renderData.combinedFirstSubmesh = c.firstB;
        // The ids are passed separately because the material id lives in the queue entry, not in
        // the node.
        const StaticBatchDecision decision = compareStaticBatchedNodes(a, b, c.idA, c.idB);
        EXPECT_EQ(decision.decided, c.decided);
        EXPECT_EQ(decision.aFirst, c.aFirst);
    }
}

TEST(DeferredOrder, PairCases) {
    // Equal batched nodes: decided at the tie-break, so a later key (here the
    // distance) does not order them.
    {
        // False in both directions is how a comparator says that two entries are equivalent. Had
        // the comparison gone on to the distance, -1 would have been placed before -9 and the
        // first call would return true.
        Pair pair;
        pair.a().renderData.combinedSubmeshCount = 2;
        pair.b().renderData.combinedSubmeshCount = 2;
        pair.entries[0].distanceKey = -1.0f;
        pair.entries[1].distanceKey = -9.0f;
        const DeferredEntryOrder order{0, pair.nodes};
        EXPECT_FALSE(compareDeferredEntries(order, pair.entries[0], pair.entries[1]));
        EXPECT_FALSE(compareDeferredEntries(order, pair.entries[1], pair.entries[0]));
    }
    // A batched node goes before an ordinary one with a smaller lightmap word.
    {
        Pair pair;
        pair.a().renderData.combinedSubmeshCount = 1;
        pair.a().renderData.lightmapIndexWord = 9;
        pair.b().renderData.lightmapIndexWord = 0;
        const DeferredEntryOrder order{0, pair.nodes};
        EXPECT_TRUE(compareDeferredEntries(order, pair.entries[0], pair.entries[1]));
        EXPECT_FALSE(compareDeferredEntries(order, pair.entries[1], pair.entries[0]));
    }
    // Material ids of different sign: signed at the material step.
    {
        Pair pair;
        // As a signed number this is -2147483648 and precedes 1. Both nodes are ordinary here;
        // between two batched nodes the same ids would come out the other way round, because the
        // tie-break reads them unsigned.
        pair.entries[0].materialId = 0x80000000u;
        pair.entries[1].materialId = 1;
        const DeferredEntryOrder order{0, pair.nodes};
        EXPECT_TRUE(compareDeferredEntries(order, pair.entries[0], pair.entries[1]));
    }
    // Bucket flag clear: nearer first by the last key, whatever the bucket;
    // set: the bucket decides before the lightmap word.
    {
        // The nearer entry has the larger lightmap word, so the two rules pull in opposite
        // directions. With the flag clear, word 0 beats word 5 and the farther entry leads; with
        // it set, the bucket of -1 beats that of -1000 before the words are looked at.
        Pair pair;
        pair.entries[0].distanceKey = -1.0f;
        pair.entries[1].distanceKey = -1000.0f;
        pair.a().renderData.lightmapIndexWord = 5;
        pair.b().renderData.lightmapIndexWord = 0;
        const DeferredEntryOrder clear{0, pair.nodes};
        EXPECT_FALSE(compareDeferredEntries(clear, pair.entries[0], pair.entries[1]));
        const DeferredEntryOrder set{1, pair.nodes};
        EXPECT_TRUE(compareDeferredEntries(set, pair.entries[0], pair.entries[1]));
        // Once the words tie as well, the clear order falls through to the distance, and -1 goes
        // ahead of -1000.
        pair.a().renderData.lightmapIndexWord = 0;
        EXPECT_TRUE(compareDeferredEntries(clear, pair.entries[0], pair.entries[1]));
    }
    // The render queue is signed: 0xFFFF (-1) goes before 2000.
    {
        Pair pair;
        pair.entries[1].renderQueue = 0xFFFF;
        const DeferredEntryOrder order{0, pair.nodes};
        EXPECT_TRUE(compareDeferredEntries(order, pair.entries[1], pair.entries[0]));
    }
}

using ForwardKey = std::tuple<uint32_t, int16_t, int32_t, int32_t, uint32_t, int32_t, uint16_t, uint32_t, uint32_t,
                              int32_t, uint32_t, int64_t, float, int32_t, int32_t>;

// The forward opaque order as one key (all shaders null: the shader key ties).
ForwardKey forwardOpaqueKey(const Fixture& fixture, const ForwardDrawRecord& record, bool bucketFlag) {
    // Two steps of indirection: the record holds an index into the entries, and the entry holds
    // one into the nodes. The queue, material and distance come from the entry, the batching data
    // and sub-order from the node.
    const RenderQueueEntry& entry = fixture.entries[static_cast<size_t>(record.entryIndex)];
    const RenderNode& node = fixture.nodes[entry.nodeIndex];
    // Turned round so that a record with the first-pass bit gets 0 and sorts earlier. It stands
    // before the batching place, so an ordinary first pass precedes a batched later pass of the
    // same sortKey and queue.
    const int32_t notFirstPass = (record.drawKey & kDrawKeyFirstPass) != 0 ? 0 : 1;
    if (node.renderData.combinedSubmeshCount != 0)
        return {node.renderData.sortKey,
                static_cast<int16_t>(entry.renderQueue),
                notFirstPass,
                0,
                entry.materialId,
                static_cast<int32_t>(node.meshHandle),
                node.renderData.combinedFirstSubmesh,
                0,
                0,
                0,
                0,
                0,
                0.0f,
                0,
                0};
    // The sub-order is read as unsigned 16 bits and then negated, so larger values come first: -1
    // gives -65535, 3 gives -3 and 0 gives 0, in that order. The entry index closes the key. Two
    // records of one entry already differ in the first-pass bit, so ordinary records never tie.
    return {node.renderData.sortKey,
            static_cast<int16_t>(entry.renderQueue),
            notFirstPass,
            1,
            0,
            0,
            0,
            bucketFlag ? distanceBucket(entry.distanceKey) : 0u,
            node.renderData.lightmapIndexWord,
            static_cast<int32_t>(entry.materialId),
            record.drawKey & kDrawKeyPassIndexMask,
            -static_cast<int64_t>(entry.batchKey),
            -entry.distanceKey,
            -static_cast<int32_t>(static_cast<uint16_t>(node.subOrder)),
            record.entryIndex};
}

// Gives each entry one or two adjacent records, in entry order, so the list holds between count
// and twice count records, about 1.5 per entry. Callers that need an exact number have to cut it
// themselves.
std::vector<ForwardDrawRecord> forwardRecords(int32_t count, uint32_t seed) {
    Lcg random{seed};
    std::vector<ForwardDrawRecord> records;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t passes = 1 + random.next() % 2;
        // The pass index in the low bits is drawn apart from pass, from 0 to 2. A second record
        // can thus carry a lower index than the first, and then it is the first-pass bit alone
        // that keeps the first one ahead.
        for (uint32_t pass = 0; pass < passes; ++pass)
            records.push_back({nullptr, i, (pass == 0 ? kDrawKeyFirstPass : 0u) | (random.next() % 3)});
    }
    return records;
}

TEST(ForwardOpaqueOrder, MatchesComposedKey) {
    for (int bucket = 0; bucket < 2; ++bucket) {
        SCOPED_TRACE(bucket);
        Fixture fixture(1500, 77);
        const ForwardRecordOrder order{fixture.entries.data(), fixture.nodes.data(), static_cast<uint8_t>(bucket)};
        // Both lists hold the same records, but ours is turned round before sorting. A comparator
        // that left ordinary records tied would keep them reversed and show up in the comparison.
        std::vector<ForwardDrawRecord> ours = forwardRecords(1500, 5);
        std::vector<ForwardDrawRecord> expected = ours;
        std::reverse(ours.begin(), ours.end());  // the order alone must decide
        std::stable_sort(ours.begin(), ours.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
            return compareForwardOpaqueRecords(order, a, b);
        });
        std::stable_sort(expected.begin(), expected.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
            return forwardOpaqueKey(fixture, a, bucket != 0) < forwardOpaqueKey(fixture, b, bucket != 0);
        });
        // The keys are compared, not the entry indices: batched records with equal keys keep their
        // input order, and the two inputs run in opposite directions.
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(forwardOpaqueKey(fixture, ours[i], bucket != 0), forwardOpaqueKey(fixture, expected[i], bucket != 0))
                << i;
    }
}

TEST(ForwardTransparentOrder, PairCases) {
    // The two flags hold the answers for both argument orders. Checking the swapped call as well
    // catches a comparator that claims each of two records goes first.
    struct Case {
        const char* name;
        float distanceA, distanceB;
        uint32_t materialA, materialB;
        uint16_t slotA, slotB;
        int16_t subOrderA, subOrderB;
        uint16_t staticA;
        bool aFirst, bFirst;
    };
    // Distance keys rise here, so -9 precedes -1. The sub-order also rises, 1 before 2, unlike in
    // the opaque order, and -1 counts as 65535 and goes after 2. Slots matter between materials 5
    // and 9, but not when both are 5: there slot 1 still goes ahead of slot 0.
    const Case cases[] = {
        {"farther first across materials", -9.0f, -1.0f, 5, 9, 1, 0, 0, 0, 0, true, false},
        {"sub-order before material slot", -1.0f, -1.0f, 5, 9, 1, 0, 1, 2, 0, true, false},
        {"sub-order unsigned", -1.0f, -1.0f, 5, 5, 0, 0, -1, 2, 0, false, true},
        {"slot when materials differ", -1.0f, -1.0f, 5, 9, 0, 1, 0, 0, 0, true, false},
        {"slot ignored for one material", -1.0f, -1.0f, 5, 5, 1, 0, 0, 0, 0, true, false},
        {"batched first after slot", -1.0f, -1.0f, 5, 5, 0, 0, 0, 0, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        pair.entries[0].distanceKey = c.distanceA;
        pair.entries[1].distanceKey = c.distanceB;
        pair.entries[0].materialId = c.materialA;
        pair.entries[1].materialId = c.materialB;
        pair.entries[0].materialSlot = c.slotA;
        pair.entries[1].materialSlot = c.slotB;
        pair.a().subOrder = c.subOrderA;
        pair.b().subOrder = c.subOrderB;
        pair.a().renderData.combinedSubmeshCount = c.staticA;
        const ForwardRecordOrder order{pair.entries, pair.nodes, 0};
        // The two records have equal draw keys and differ in their entry index, 0 and 1. That is
        // what puts a first in the row where the slot is ignored and the other fields tie.
        const ForwardDrawRecord a{nullptr, 0, kDrawKeyFirstPass};
        const ForwardDrawRecord b{nullptr, 1, kDrawKeyFirstPass};
        EXPECT_EQ(compareForwardTransparentRecords(order, a, b), c.aFirst);
        EXPECT_EQ(compareForwardTransparentRecords(order, b, a), c.bFirst);
    }
}

TEST(ForwardTransparentOrder, BackToFrontInsideAQueue) {
    Fixture fixture(800, 31);
    // A single sortKey for all nodes leaves the queue as the outermost group. With two values, the
    // queues and distances would start over in the middle of the list and the checks below would
    // fail at that point.
    for (RenderNode& node : fixture.nodes) node.renderData.sortKey = 0;
    // The bucket flag is set on purpose: the check below asks for the exact distance order, so the
    // flag must not loosen it.
    const ForwardRecordOrder order{fixture.entries.data(), fixture.nodes.data(), 1};
    std::vector<ForwardDrawRecord> records = forwardRecords(800, 8);
    std::stable_sort(records.begin(), records.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
        return compareForwardTransparentRecords(order, a, b);
    });
    for (size_t i = 1; i < records.size(); ++i) {
        const RenderQueueEntry& previous = fixture.entries[static_cast<size_t>(records[i - 1].entryIndex)];
        const RenderQueueEntry& current = fixture.entries[static_cast<size_t>(records[i].entryIndex)];
        // Where the queue changes, the distances begin again at the farthest, so just the queues
        // are compared there. They must rise as signed numbers, with 0xFFFF, that is -1, in front.
        if (previous.renderQueue != current.renderQueue) {
            EXPECT_LT(static_cast<int16_t>(previous.renderQueue), static_cast<int16_t>(current.renderQueue));
            continue;
        }
        // Farther entries have the smaller key, so back to front means keys that never fall: -401,
        // -400, -4 and so on. Equality is allowed, since many entries share one of the five
        // distances.
        EXPECT_LE(previous.distanceKey, current.distanceKey) << i;
    }
}

// Comparators that are no order at all: the sort keeps to its range and
// hands back the elements it was given.
TEST(Introsort, StaysInBoundsWhateverTheComparatorAnswers) {
    struct Comparator {
        const char* name;
        // A plain function pointer cannot carry captures, so the generator state comes in by
        // reference as the first argument. Three of the four comparators ignore it.
        bool (*less)(uint32_t&, int32_t, int32_t);
    };
    const Comparator comparators[] = {
        {"always", [](uint32_t&, int32_t, int32_t) { return true; }},
        {"never", [](uint32_t&, int32_t, int32_t) { return false; }},
        {"random", [](uint32_t& state, int32_t, int32_t) {
             // Answers without looking at the values, so the same pair can get different answers
             // when asked twice.
             state = state * 1664525u + 1013904223u;
             return (state >> 16 & 1) != 0;
         }},
        {"reversed on odd", [](uint32_t&, int32_t a, int32_t b) { return ((a ^ b) & 1) != 0 ? a > b : a < b; }},
    };
    for (const Comparator& comparator : comparators) {
        // Covers the empty range, where both pointers are equal, a single element, the sizes on
        // either side of 32, and one large enough for many rounds of partitioning.
        for (int32_t size : {0, 1, 2, 31, 32, 33, 100, 4096}) {
            SCOPED_TRACE(testing::Message() << comparator.name << " " << size);
            // Guard values on both sides catch a write outside the range.
            std::vector<int32_t> values(static_cast<size_t>(size) + 2);
            // Places size different values from 0 to size, since 7919 shares no factor with any of
            // the divisors used. For size 2 they are 0 and 2. None is negative, so a guard value
            // that strays into the range cannot pass for data.
            for (int32_t i = 0; i < size; ++i) values[static_cast<size_t>(i) + 1] = (i * 7919) % (size + 1);
            values.front() = -1000;
            values.back() = -2000;
            // Starts over for each size, so a failure at one size does not depend on the sizes
            // before it.
            uint32_t state = 1;
            introsortRange(values.data() + 1, values.data() + 1 + size,
                           [&](int32_t a, int32_t b) { return comparator.less(state, a, b); });
            EXPECT_EQ(values.front(), -1000);
            EXPECT_EQ(values.back(), -2000);
            // Both lists are sorted before they are compared, because the order has no meaning
            // under these comparators. What remains is the test for a permutation: an element lost
            // or written twice makes the lists differ.
            std::vector<int32_t> got(values.begin() + 1, values.end() - 1);
            std::sort(got.begin(), got.end());
            std::vector<int32_t> want;
            for (int32_t i = 0; i < size; ++i) want.push_back((i * 7919) % (size + 1));
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
        }
    }
}

TEST(Introsort, SortsEveryShape) {
    // Has to stay a constant with a constant initializer: the lambdas below use it without
    // capturing it, and with a capture they would no longer convert to function pointers.
    const int32_t size = 5000;
    struct Shape {
        const char* name;
        int32_t (*value)(int32_t);
    };
    // The organ pipe climbs from 0 to 2499, reaches 2500 at the middle and falls back to 1, so
    // nearly every value occurs twice, far apart. The few values repeat as 0, 3, 2, 1. Such shapes
    // are known to give poor pivots or many equal elements.
    const Shape shapes[] = {
        {"ascending", [](int32_t i) { return i; }},
        {"descending", [](int32_t i) { return size - i; }},
        {"all equal", [](int32_t) { return 3; }},
        {"organ pipe", [](int32_t i) { return i < size / 2 ? i : size - i; }},
        {"few values", [](int32_t i) { return (i * 31) % 4; }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<int32_t> values;
        for (int32_t i = 0; i < size; ++i) values.push_back(shape.value(i));
        // Equal integers cannot be told apart, so comparing the whole vectors is fair to an
        // unstable sort.
        std::vector<int32_t> want = values;
        std::sort(want.begin(), want.end());
        introsortRange(values.data(), values.data() + values.size(), [](int32_t a, int32_t b) { return a < b; });
        EXPECT_EQ(values, want);
    }
}


// The forward path's packed-key sort against std::stable_sort with the same
// comparator: shuffled records with many ties, statically batched nodes
// (equal ones keep their input order), one or several shaders (two of them
// sharing an id), signed zeros, and the inputs the comparator sorts itself
// (a NaN distance, transparent records of two material slots); each sorted
// once through its nodes and once by entry keys packed beforehand.
TEST(ForwardDrawSort, MatchesStableSortWithTheComparator) {
    // Ids 5, -3 and 5: the negative one shows whether ids are ordered as signed numbers, and the
    // shared one makes records of two different shader objects tie on the id, so that later fields
    // have to decide.
    ShaderAsset first(kMemDefault, 1), second(kMemDefault, 1), third(kMemDefault, 1);
    first.setInstanceId(5);
    second.setInstanceId(-3);
    third.setInstanceId(5);
    ShaderAsset* const shaders[3] = {&first, &second, &third};
    struct Case {
        const char* name;
        // Counts entries. As each gives one or two records, 20 entries make between 20 and 40 of
        // them.
        int32_t count;
        bool manyShaders;
        bool signedZeros;
        bool oneSlot;
        bool nan;
    };
    const Case cases[] = {
        {"below the packed minimum", 20, false, false, false, false},
        {"two material slots", 3000, false, false, false, false},
        {"one shader", 3000, false, false, true, false},
        {"several shaders", 3000, true, false, true, false},
        {"signed zeros", 3000, false, true, true, false},
        {"a NaN distance", 3000, false, false, true, true},
    };
    for (const Case& c : cases) {
        for (int32_t opaque = 0; opaque < 2; ++opaque) {
            // Packs two switches into one counter: the low bit chooses the input order and bucket
            // / 2 is the bucket flag, so 0 to 3 cover the four combinations.
            for (int32_t bucket = 0; bucket < 4; ++bucket) {
                // Odd: the records in entry order, as the path makes them.
                const bool inEntryOrder = (bucket & 1) != 0;
                SCOPED_TRACE(testing::Message() << c.name << " opaque=" << opaque << " bucket=" << bucket / 2
                                                << (inEntryOrder ? " in entry order" : " shuffled"));
                Fixture fixture(c.count, 91);
                Lcg random{17};
                for (RenderQueueEntry& entry : fixture.entries) {
                    if (c.manyShaders) entry.shader = shaders[random.next() % 3];
                    // Half of the entries get a zero of either sign. The two compare equal as
                    // floats but differ in the sign bit, so a key made from the raw bits has to
                    // bring them together or it would part entries that the comparator leaves
                    // tied.
                    if (c.signedZeros && random.next() % 2 == 0) entry.distanceKey = random.next() % 2 ? 0.0f : -0.0f;
                    // Without this the fixture's slots 0 and 1 stay mixed. Whether a slot counts
                    // in the transparent order depends on the materials of the pair, which a field
                    // at a fixed place in a key cannot express.
                    if (c.oneSlot) entry.materialSlot = 1;
                    // Replaces the key derived from the mesh with one of three values, so that
                    // more records get as far as the fields behind it.
                    entry.batchKey = random.next() % 3;
                }
                // One NaN among thousands is enough for the case: each less-than test against it
                // is false, in both directions, so it has no place in a key that is compared as an
                // integer.
                if (c.nan) fixture.entries[7].distanceKey = std::numeric_limits<float>::quiet_NaN();
                const ForwardRecordOrder order{fixture.entries.data(), fixture.nodes.data(),
                                               static_cast<uint8_t>(bucket / 2)};
                std::vector<ForwardDrawRecord> ours = forwardRecords(c.count, 23);
                // The shuffled variant walks from the back and swaps place i - 1 with one drawn
                // below i. It separates the two records of an entry and gives tied records an
                // input order unlike their entry order.
                if (inEntryOrder)
                    std::stable_sort(ours.begin(), ours.end(), [](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
                        return a.entryIndex < b.entryIndex;
                    });
                else
                    for (size_t i = ours.size(); i > 1; --i) std::swap(ours[i - 1], ours[random.next() % i]);
                // Copied after the reordering, so that the reference starts from the same input.
                // Batched records that tie must keep that input order, which makes the starting
                // order part of the expected result.
                std::vector<ForwardDrawRecord> expected = ours;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
                                     return opaque != 0 ? compareForwardOpaqueRecords(order, a, b)
                                                        : compareForwardTransparentRecords(order, a, b);
                                 });
                // The same records sorted by the entries' keys packed
                // beforehand, as the path's entry walk packs them.
                std::vector<uint64_t> entryKeys(fixture.entries.size() * kForwardEntrySortWords);
                for (size_t e = 0; e < fixture.entries.size(); ++e) {
                    const RenderQueueEntry& entry = fixture.entries[e];
                    uint64_t* keys = entryKeys.data() + e * kForwardEntrySortWords;
                    packForwardEntrySortKeys(entry, fixture.nodes[entry.nodeIndex], order.distanceBucketFlag,
                                             opaque != 0, keys);
                    // Must come after the packing, because it adds to keys that already exist.
                    // With a single shader the step is left out: a value that is the same
                    // everywhere decides nothing.
                    if (c.manyShaders) addForwardEntrySortShader(entry, opaque != 0, keys);
                }
                std::vector<ForwardDrawRecord> packed = ours;
                sortForwardDrawRecords(ours.data(), static_cast<int32_t>(ours.size()), order, opaque != 0);
                sortForwardDrawRecords(packed.data(), static_cast<int32_t>(packed.size()), order, opaque != 0,
                                       entryKeys.data());
                ASSERT_EQ(ours.size(), expected.size());
                // Entry index and draw key together identify a record, as the two records of an
                // entry differ in the first-pass bit. The comparison therefore covers the exact
                // sequence, including the order of tied batched records.
                for (size_t i = 0; i < ours.size(); ++i) {
                    ASSERT_EQ(ours[i].entryIndex, expected[i].entryIndex) << i;
                    ASSERT_EQ(ours[i].drawKey, expected[i].drawKey) << i;
                    ASSERT_EQ(packed[i].entryIndex, expected[i].entryIndex) << "packed beforehand " << i;
                    ASSERT_EQ(packed[i].drawKey, expected[i].drawKey) << "packed beforehand " << i;
                }
            }
        }
    }
}

// Records whose differing key bits fit one word with their positions, for
// key widths that take one to five radix passes of different digit widths,
// sorted through their nodes and by entry keys packed beforehand:
// distances of a few or of all mantissa bits and a spread of exponents, with
// and without the distance bucket, in entry order and shuffled (the entry
// index then joins the key). Bits that differ with gaps between them are
// laid without the gaps, and past the most fields a key takes some gaps
// stay in (alternating bits of the distance and of the batch key).
TEST(ForwardDrawSort, OneWordKeysOfEveryWidthMatchStableSort) {
    struct Case {
        const char* name;
        // Selects which mantissa bits may vary: 0x1F leaves 32 different mantissas, 0x7FFFFF all
        // of them.
        uint32_t mantissaMask;
        // Counts how many exponents are in use and is a divisor, so it must be at least 1; with 1
        // the exponent is fixed.
        uint32_t exponents;
        uint32_t batchKeyMask;
        // About 1.5 records an entry: 3,000 entries make more records than
        // the count from which the sort takes its wide digits.
        int32_t entryCount;
    };
    // 0x555555 sets every second bit, 12 in all, so no two varying bits are neighbours and each
    // stands as a field of its own. The batch key mask adds 16 more of that kind.
    const Case cases[] = {
        {"a few distances", 0x1Fu, 1, 0, 2000},
        {"most mantissa bits", 0xFFFFFu, 1, 0, 2000},
        {"all mantissa bits, many exponents", 0x7FFFFFu, 200, 0, 2000},
        {"all mantissa bits, many exponents, wide digits", 0x7FFFFFu, 200, 0, 3000},
        {"alternating distance bits", 0x555555u, 1, 0, 2000},
        {"alternating distance and batch key bits", 0x555555u, 1, 0x55555555u, 2000},
    };
    for (const Case& c : cases) {
        const int32_t entryCount = c.entryCount;
        for (int32_t variant = 0; variant < 4; ++variant) {
            const bool bucket = (variant & 1) != 0;
            const bool shuffled = (variant & 2) != 0;
            SCOPED_TRACE(testing::Message() << c.name << (bucket ? " bucketed" : "") << (shuffled ? " shuffled" : ""));
            std::vector<RenderNode> nodes(entryCount);
            std::vector<RenderQueueEntry> entries(entryCount);
            Lcg random{29};
            for (int32_t i = 0; i < entryCount; ++i) {
                RenderQueueEntry& entry = entries[static_cast<size_t>(i)];
                entry.nodeIndex = static_cast<uint32_t>(i);
                entry.renderQueue = 2000;
                // Builds a positive normal float. The exponent field starts at 1 and with 200
                // exponents reaches 200, below the 255 that marks infinity and NaN, and the sign
                // bit stays clear. Zeros, denormals and NaNs cannot occur, so the cases differ in
                // key width alone.
                const uint32_t bits = (0x00800000u + (random.next() % c.exponents << 23)) | (random.next() & c.mantissaMask);
                // Copying the bytes turns the bit pattern into a float without a pointer cast,
                // which the aliasing rules would not allow.
                std::memcpy(&entry.distanceKey, &bits, sizeof(bits));
                // One draw gives just 24 bits, so a second one, shifted by 16, fills the top. The
                // first has its own statement because C++ does not fix which operand of ^ is
                // evaluated first; with both draws in one expression, compilers could build
                // different lists.
                const uint32_t lowBatchBits = random.next();
                entry.batchKey = (lowBatchBits ^ random.next() << 16) & c.batchKeyMask;
            }
            const ForwardRecordOrder order{entries.data(), nodes.data(), static_cast<uint8_t>(bucket ? 1 : 0)};
            std::vector<ForwardDrawRecord> ours = forwardRecords(entryCount, 31);
            if (shuffled)
                for (size_t i = ours.size(); i > 1; --i) std::swap(ours[i - 1], ours[random.next() % i]);
            std::vector<ForwardDrawRecord> expected = ours;
            std::stable_sort(expected.begin(), expected.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
                return compareForwardOpaqueRecords(order, a, b);
            });
            // Entry e and node e belong together here because nodeIndex was set to i above, so the
            // node can be taken by the same index.
            std::vector<uint64_t> entryKeys(entries.size() * kForwardEntrySortWords);
            for (size_t e = 0; e < entries.size(); ++e)
                packForwardEntrySortKeys(entries[e], nodes[e], order.distanceBucketFlag, true,
                                         entryKeys.data() + e * kForwardEntrySortWords);
            std::vector<ForwardDrawRecord> packed = ours;
            sortForwardDrawRecords(ours.data(), static_cast<int32_t>(ours.size()), order, true);
            sortForwardDrawRecords(packed.data(), static_cast<int32_t>(packed.size()), order, true, entryKeys.data());
            ASSERT_EQ(ours.size(), expected.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                ASSERT_EQ(ours[i].entryIndex, expected[i].entryIndex) << i;
                ASSERT_EQ(ours[i].drawKey, expected[i].drawKey) << i;
                ASSERT_EQ(packed[i].entryIndex, expected[i].entryIndex) << "packed beforehand " << i;
                ASSERT_EQ(packed[i].drawKey, expected[i].drawKey) << "packed beforehand " << i;
            }
        }
    }
}

// Runs of records in entry order, each sorted alone and then merged on the
// job workers, against the comparator's stable sort of all of them: ties
// (the fixture's few values, statically batched nodes that keep their
// order) meet across the runs' boundaries; runs empty, of one record and
// long; a record short of the merge's minimum and at it. Where packed keys
// cannot stand for the order the merge declines and writes nothing: a NaN
// distance, transparent runs of two material slots, a run whose bits differ
// in more runs than a key lays (alternating bits of the batch key), and no
// job scheduler.
TEST(ForwardDrawSort, SortedRunsMergeToTheStableSortsOrder) {
    // Must precede the shaders and the scheduler. The check avoids a second initialization when
    // memory has already been set up in this process.
    if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    enum class Data {
        kPlain,
        kNaN,
        kSlotPerRun,
        kAlternatingBits,
        kWide,
        kNoScheduler,
        // A shader per run, its id added to the keys after the runs were
        // sorted: none statically batched, or some.
        kShaderPerRun,
        kShaderPerRunSomeBatched,
    };
    ShaderAsset firstShader(kMemDefault, 1), secondShader(kMemDefault, 1);
    firstShader.setInstanceId(5);
    secondShader.setInstanceId(6);
    struct Case {
        const char* name;
        bool opaque;
        Data data;
        // Lengths are in records and their sum is the size of the whole list. The minimum is
        // pinned from both sides: 512 + 512 = 1024 merges, 512 + 511 = 1023 does not.
        std::vector<int32_t> runLengths;
        bool merges;
    };
    const Case cases[] = {
        {"opaque, runs of every length", true, Data::kPlain, {0, 1, 700, 1299, 1000}, true},
        {"transparent of one slot", false, Data::kPlain, {1000, 0, 1000, 1000}, true},
        {"at the merge's minimum", true, Data::kPlain, {512, 512}, true},
        {"short of the merge's minimum", true, Data::kPlain, {512, 511}, false},
        {"a NaN distance", true, Data::kNaN, {1000, 1000}, false},
        {"transparent runs of two slots", false, Data::kSlotPerRun, {1000, 1000}, false},
        {"alternating batch key bits", true, Data::kAlternatingBits, {1000, 1000}, false},
        {"keys too wide for one word", true, Data::kWide, {1000, 1000}, false},
        {"no job scheduler", true, Data::kNoScheduler, {1000, 1000}, false},
        {"a shader per run, its id added after", true, Data::kShaderPerRun, {1000, 1000}, true},
        {"a shader per run beside static batches", true, Data::kShaderPerRunSomeBatched, {1000, 1000}, false},
    };
    for (const Case& c : cases) {
        for (int32_t bucket = 0; bucket < 2; ++bucket) {
            SCOPED_TRACE(testing::Message() << c.name << " bucket=" << bucket);
            int32_t total = 0;
            for (int32_t length : c.runLengths) total += length;
            // Two records per entry at most: as many entries as records.
            Fixture fixture(total, 43);
            Lcg random{61};
            // The fixture's keys but for a few values of the fields that
            // take the most bits, so that they fit one word (the batch key
            // and the sub-order are packed inverted, beside statically
            // batched nodes' zeros).
            const float distances[] = {-1.0f, -1.5f, -4.0f};
            // The condition on kWide skips the loop altogether, so that case keeps the fixture's
            // full spread of values, which is what makes its keys too wide.
            for (size_t e = 0; e < fixture.entries.size() && c.data != Data::kWide; ++e) {
                RenderQueueEntry& entry = fixture.entries[e];
                RenderNode& node = fixture.nodes[entry.nodeIndex];
                node.renderData.lightmapIndexWord = random.next() % 2;
                node.meshHandle = random.next() % 3;
                // Inverted in 16 bits, -1 becomes 0, the same as the zero a batched node has in
                // that place, so the field takes up no differing bits.
                node.subOrder = -1;
                entry.renderQueue = random.next() % 2 == 0 ? 2000 : 2450;
                entry.materialId = random.next() % 3;
                // Inverted, 0xFFFFFFFF minus 0, 1 or 2 becomes 0, 1 or 2, so two bits are enough.
                // The alternating case clears the odd bits and lets even ones vary, which leaves a
                // gap between one varying bit and the next.
                entry.batchKey = c.data == Data::kAlternatingBits ? (random.next() ^ 0x55555555u) & 0x55555555u
                                                                   : 0xFFFFFFFFu - random.next() % 3;
                entry.distanceKey = random.pick(distances);
            }
            for (RenderQueueEntry& entry : fixture.entries) entry.materialSlot = 1;
            std::vector<ForwardDrawRecord> records = forwardRecords(total, 19);
            // The generator yields at least one record per entry, so this can only shorten the
            // list. It makes the run lengths add up exactly; the entries behind the cut simply
            // have no record.
            records.resize(static_cast<size_t>(total));
            // Record 1500 lies in the second run, which covers 1000 to 1999, so the first run
            // stays free of NaN and just one of the two is affected.
            if (c.data == Data::kNaN) fixture.entries[records[1500].entryIndex].distanceKey = std::numeric_limits<float>::quiet_NaN();
            std::vector<int32_t> runLengths = c.runLengths;
            const bool shaderPerRun = c.data == Data::kShaderPerRun || c.data == Data::kShaderPerRunSomeBatched;
            if (c.data == Data::kSlotPerRun || shaderPerRun) {
                // The second run starts with an entry's first record: each
                // run has one slot, or one shader.
                const size_t cut = static_cast<size_t>(runLengths[0]);
                // Moving the cut by one is enough because an entry has at most two records. If an
                // entry lay across it, the loop below would set its slot or shader twice, the
                // later value would win, and the first run would hold a record with the second
                // run's value.
                if (records[cut].entryIndex == records[cut - 1].entryIndex) ++runLengths[0], --runLengths[1];
                for (size_t i = 0; i < records.size(); ++i) {
                    RenderQueueEntry& entry = fixture.entries[records[i].entryIndex];
                    const bool second = i >= static_cast<size_t>(runLengths[0]);
                    if (c.data == Data::kSlotPerRun && second) entry.materialSlot = 2;
                    if (shaderPerRun) entry.shader = second ? &secondShader : &firstShader;
                }
            }
            // Removes the batched nodes for the case that is expected to merge. Its sibling keeps
            // the fixture's mixture of batched and ordinary nodes and is expected to be declined.
            if (c.data == Data::kShaderPerRun)
                for (RenderNode& node : fixture.nodes) node.renderData.combinedSubmeshCount = 0;
            const ForwardRecordOrder order{fixture.entries.data(), fixture.nodes.data(), static_cast<uint8_t>(bucket)};
            // Packed without any shader id, even in the cases with a shader per run, so that the
            // runs are sorted first and the ids come in later.
            std::vector<uint64_t> entryKeys(fixture.entries.size() * kForwardEntrySortWords);
            for (size_t e = 0; e < fixture.entries.size(); ++e)
                packForwardEntrySortKeys(fixture.entries[e], fixture.nodes[fixture.entries[e].nodeIndex],
                                         order.distanceBucketFlag, c.opaque, entryKeys.data() + e * kForwardEntrySortWords);
            std::vector<ForwardSortRun> runs(runLengths.size());
            // Two words per record. A run that starts at record first owns the words from 2 *
            // first on, so the second of two runs of 1000 begins at word 2000 and the runs never
            // share any.
            std::vector<uint64_t> keys(2 * records.size());
            int32_t first = 0;
            for (size_t r = 0; r < runs.size(); ++r) {
                runs[r].first = first;
                runs[r].count = runLengths[r];
                // Sorts this run's part of records in place and leaves the rest alone. The run's
                // first and count have to be set before the call; packable is read from the run
                // afterwards.
                sortForwardSortRun(records.data() + first, order, c.opaque, entryKeys.data(), keys.data() + 2 * first,
                                   runs[r]);
                // With a NaN, just the run that contains record 1500 must be unpackable: [0, 1000)
                // ends before it and passes, [1000, 2000) holds it. In the other cases that
                // decline, each run is packable by itself, so the refusal has to come from the
                // merge.
                ASSERT_EQ(runs[r].packable, c.data != Data::kNaN || first > 1500 || first + runLengths[r] <= 1500);
                first += runLengths[r];
            }
            // The ids join the keys and the runs' words afterwards, as the
            // entry walk's join gives them to ranges of one shader.
            for (size_t r = 0; r < runs.size() && shaderPerRun; ++r) {
                for (int32_t i = runs[r].first; i < runs[r].first + runs[r].count; ++i) {
                    const int32_t e = records[static_cast<size_t>(i)].entryIndex;
                    if (i == runs[r].first || e != records[static_cast<size_t>(i) - 1].entryIndex)
                        addForwardEntrySortShader(fixture.entries[e], c.opaque, entryKeys.data() + e * kForwardEntrySortWords);
                }
                // One entry can speak for the whole run because the cut made sure that a run has a
                // single shader.
                addForwardSortRunShader(fixture.entries[runs[r].firstEntry], c.opaque, runs[r]);
            }
            const bool scheduler = c.data != Data::kNoScheduler;
            if (scheduler) createJobScheduler(nullptr, "Forward Sort Merge Test", 3);
            // Index -1 belongs to no entry, so any record the merge writes can be told from one it
            // left alone.
            const ForwardDrawRecord untouched{nullptr, -1, 0};
            std::vector<ForwardDrawRecord> merged(records.size(), untouched);
            const bool didMerge =
                mergeForwardSortRunsOnWorkers(runs.data(), static_cast<int32_t>(runs.size()), c.opaque, merged.data());
            // Taken down before the assertions: a failing ASSERT returns from the test at once and
            // would leave the scheduler running for the tests that follow.
            if (scheduler) destroyJobScheduler();
            ASSERT_EQ(didMerge, c.merges);
            if (!c.merges) {
                // A declined merge must leave the output untouched, so that a caller can still
                // sort the records another way. There is no order to compare, hence the continue.
                for (const ForwardDrawRecord& record : merged) ASSERT_EQ(record.entryIndex, -1);
                continue;
            }
            // By now records holds the runs already sorted one by one. A stable sort of that list
            // keeps tied records by run and, within a run, by position, so the merge has to take
            // the earlier run first on a tie.
            std::vector<ForwardDrawRecord> expected = records;
            std::stable_sort(expected.begin(), expected.end(), [&](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
                return c.opaque ? compareForwardOpaqueRecords(order, a, b) : compareForwardTransparentRecords(order, a, b);
            });
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(merged[i].entryIndex, expected[i].entryIndex) << i;
                ASSERT_EQ(merged[i].drawKey, expected[i].drawKey) << i;
            }
        }
    }
}

}  // namespace
}  // namespace engine::test
