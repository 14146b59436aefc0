#pragma once
// The stable sort of the forward path's draw records. Each record's keys are
// read once through its entry and node and packed into words whose unsigned
// order is the comparator's order; only the bits that differ between records
// are kept, and a stable radix sort over them gives the order a stable sort
// with compareForwardOpaqueRecords / compareForwardTransparentRecords gives.
// The entry's and node's share of the words can be packed beforehand, while
// the entries are walked and their nodes are at hand: the sort then reads no
// node at all.
// Where packed words cannot stand for the comparator (a NaN distance, which
// compares equal to everything, or transparent records of several material
// slots, whose slot key is not transitive) the comparator sorts directly.
// Runs of the records can also be sorted apart, each by the thread that made
// it, and merged on the job workers into the same order.
//
// Threads: reads the entries and nodes; the records belong to the caller.
// Memory: its temporaries with kMemScratch of the calling thread.

#include <cstdint>

#include "render/paths/RenderQueueOrder.h"

namespace engine {

struct RenderNode;

// Words per entry of packForwardEntrySortKeys.
constexpr int32_t kForwardEntrySortWords = 5;

// The keys of an entry's records that come from the entry and its node, for
// the order of the given distance-bucket flag (ForwardRecordOrder's), its
// shader's id left out (zero): the order reads shader ids only where the
// records have more than one shader.
void packForwardEntrySortKeys(const RenderQueueEntry& entry, const RenderNode& node, uint8_t distanceBucketFlag,
                              bool opaque, uint64_t words[kForwardEntrySortWords]);
// Adds the shader's id to words packed without it.
void addForwardEntrySortShader(const RenderQueueEntry& entry, bool opaque, uint64_t words[kForwardEntrySortWords]);

// Stable sort of [records, records + count) by the forward opaque order, or
// by the transparent order when opaque is false. entryKeys, when given, holds
// kForwardEntrySortWords words of packForwardEntrySortKeys per entry (by entry
// index), packed with the order's distance-bucket flag.
void sortForwardDrawRecords(ForwardDrawRecord* records, int32_t count, const ForwardRecordOrder& order, bool opaque,
                            const uint64_t* entryKeys = nullptr);

// Words of a record's packed keys: its entry's and one of its own.
constexpr int32_t kForwardRecordSortWords = kForwardEntrySortWords + 1;

// A run of draw records in entry order, as a chunk of the entry walk leaves
// them, sorted by the thread that made them: whether packed keys stand for
// the order in it, its first record's words and the bits in which its other
// records' words differ from them, and its sorted keys.
struct ForwardSortRun {
    // The run's first record among all runs' records, and its length.
    int32_t first = 0;
    int32_t count = 0;
    uint64_t firstWords[kForwardRecordSortWords] = {};
    uint64_t differing[kForwardRecordSortWords] = {};
    // The entries of its first and last records.
    int32_t firstEntry = 0;
    int32_t lastEntry = 0;
    // The first record's entry's material slot (the transparent order's
    // packed keys stand for records of one slot only).
    uint16_t materialSlot = 0;
    // In entry order, no distance NaN, and in the transparent order one slot
    // throughout.
    bool packable = true;
    // Some of its records are of statically batched nodes, some of others.
    bool someBatched = false;
    bool someUnbatched = false;
    // The run's records, and its keys in the order sortForwardDrawRecords
    // gives them: the run's own differing bits laid as that sort lays all
    // records' bits, above each record's place in the run. Null where the
    // run could not be sorted so.
    const ForwardDrawRecord* records = nullptr;
    const uint64_t* sortedKeys = nullptr;
};

// Summarises and sorts the run's `count` records at `records` (held there
// until the run is merged), whose entries' keys entryKeys holds; `keys` has
// room for 2 x `count` words. `first` and `count` are the caller's. The run
// stays unsorted where it is not packable, or its bits differ in more runs
// than a key lays, or its keys do not fit one word beside their places.
void sortForwardSortRun(const ForwardDrawRecord* records, const ForwardRecordOrder& order, bool opaque,
                        const uint64_t* entryKeys, uint64_t* keys, ForwardSortRun& run);

// Adds the shader's id to the words of a sorted run whose entries all have
// that shader and whose keys were packed without it: the run's order stays,
// as records of one shader differ in the id only where one is statically
// batched and the other not, which their first words already order. A run
// of both kinds is left unsorted: its records would differ in the id's bits.
void addForwardSortRunShader(const RenderQueueEntry& firstEntry, bool opaque, ForwardSortRun& run);

// Fewer records than this are left to the serial sort.
constexpr int32_t kForwardSplitSortMinimum = 1024;

// Merges sorted runs into `merged` (as many records as the runs hold, apart
// from the runs' records) on the job workers: the calling thread finds each
// run's way from its own keys to keys laid out for all runs and splits the
// result into ranges by a few keys of each run, then jobs over the ranges
// merge them, each key laid out as it is read, ties by run and place in the
// run. For runs that follow each other from record 0
// in entry order the result is the order sortForwardDrawRecords gives their
// records together. Returns false and writes nothing where the serial sort
// has to sort: no job scheduler, fewer than kForwardSplitSortMinimum
// records, a run unsorted, transparent runs of several material slots, keys
// too wide for one word beside their positions.
// Threads: the calling thread waits for the jobs, helping.
// Memory: the merge's state with kMemFrame meanwhile.
bool mergeForwardSortRunsOnWorkers(const ForwardSortRun* runs, int32_t runCount, bool opaque,
                                   ForwardDrawRecord* merged);

// The same merge started and left running: its ranges are written side by
// side and each is published once written, so that a reader may follow the
// merged records in order while later ranges are still merged. Null, with
// nothing started or written, where mergeForwardSortRunsOnWorkers returns
// false. The runs and `merged` stay the merge's until finishForwardRunMerge.
// Threads: any thread reads the progress; the written records may be read
// on a thread that saw them written (forwardRunMergeWritten or
// waitForwardRunMerge there).
struct ForwardRunMerge;
ForwardRunMerge* startForwardRunMerge(const ForwardSortRun* runs, int32_t runCount, bool opaque,
                                      ForwardDrawRecord* merged);
// How many merged records from the first on are written, without waiting.
int32_t forwardRunMergeWritten(const ForwardRunMerge& merge);
// Waits until at least `count` merged records from the first on are written
// and returns how many are. The range that holds the next record is merged
// on this thread where no job has taken it yet; one a job merges is waited
// for without running other jobs.
int32_t waitForwardRunMerge(ForwardRunMerge& merge, int32_t count);
// Waits for the whole merge (helping) and frees it; nothing for null.
void finishForwardRunMerge(ForwardRunMerge* merge);
// For tests: called with a range's index before it is merged, on the thread
// that merges it; null for none.
void setForwardRunMergeRangeHook(void (*hook)(int32_t range));

}  // namespace engine
