#pragma once
// Where the job scheduler's records come from: the shared free lists of job
// nodes and group records, and each thread's cache in front of them. Private
// to the job scheduler; inline, since every submission and every finished job
// passes through it.
//
// The shared free lists hold batches: the batch's first record is the stack
// node; its second word of links (a job node's data, a group node's second
// payload word) points at the second record, and the rest follow through
// their next words. Group nodes carry their group in the first payload word.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/memory/Memory.h"
#include "core/memory/PrefetchForWrite.h"
#include "core/sync/LockFreeStack.h"
#include "core/threads/internal/JobRecords.h"
#include "platform/Tls.h"

namespace engine {

inline std::atomic<LockFreeStack*> gGroupFreeList{nullptr};
inline std::atomic<LockFreeStack*> gJobFreeList{nullptr};

inline LockFreeStack* groupFreeList() { return gGroupFreeList.load(std::memory_order_acquire); }
inline LockFreeStack* jobFreeList() { return gJobFreeList.load(std::memory_order_acquire); }

// The free-list heads are the scheduler's: allocated here, under label 10.
inline LockFreeStack* newFreeList() {
    return LockFreeStack::create(
        memAllocate(sizeof(LockFreeStack), alignof(LockFreeStack), kMemJobs, 0, ENGINE_MEM_SITE));
}

inline void deleteFreeList(LockFreeStack* head) {
    if (!head) return;
    head->~LockFreeStack();
    memFree(head, kMemJobs);
}

inline void ensureFreeList(std::atomic<LockFreeStack*>& slot) {
    if (slot.load(std::memory_order_acquire)) return;
    LockFreeStack* created = newFreeList();
    LockFreeStack* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) deleteFreeList(created);
}

inline void ensureFreeLists() {
    ensureFreeList(gGroupFreeList);
    ensureFreeList(gJobFreeList);
}

// --- Per-thread record caches ---

// A thread keeps at most kRecordLists * kRecordCacheLimit spare records of
// a kind. Most records are made by the threads that submit and given back by
// the workers that finish them: whatever a worker keeps beyond its own needs
// is memory the submitters allocate again, so the caches stay small and hand
// their surplus on in small batches.
constexpr uint32_t kRecordBatch = 8;
constexpr uint32_t kRecordCacheLimit = kRecordBatch;

// A chain of spare records of one kind.
template <typename Record>
struct RecordList {
    Record* head;
    uint32_t count;
};

// A thread's spare records of one kind, in a few chains taken from and given
// to in turn: each chain's next record is then asked for several takes ahead
// (a chain can only be followed one link per take).
constexpr uint32_t kRecordLists = 4;
static_assert((kRecordLists & (kRecordLists - 1)) == 0, "the turn is a mask");

template <typename Record>
struct RecordShelf {
    RecordList<Record> lists[kRecordLists];
    uint32_t nextTake;
    uint32_t nextGive;
};

struct RecordCache {
    RecordShelf<JobNode> jobs;
    RecordShelf<LockFreeQueueNode> groups;
    bool exitHookArmed;
};

inline void flushRecordCache();

// Trivial, so the hot paths read it without an initialisation check; the
// flush at the thread's end is a key's destructor, armed on first use (a
// thread_local object with a destructor registers itself on first use, which
// ends the process when memory is short). It does not run for the thread that
// ends the process.
inline thread_local RecordCache tRecords = {};

inline void flushRecordCacheOfEndingThread(void*) { flushRecordCache(); }

inline void armRecordCacheExit() {
    if (tRecords.exitHookArmed) return;
    tRecords.exitHookArmed = true;
    static const platform::ThreadEndKey key(&flushRecordCacheOfEndingThread);
    key.arm(&tRecords);
}

inline JobNode* nodeAfter(const JobNode* node) { return static_cast<JobNode*>(getNext(node)); }
inline LockFreeQueueNode* nodeAfter(const LockFreeQueueNode* node) { return static_cast<LockFreeQueueNode*>(getNext(node)); }

// Batch links of the records that are not stack nodes' own.
inline void setBatchLink(JobNode* head, JobNode* second, uint32_t count) {
    head->data = second;
    head->index = count;
}
inline JobNode* batchSecond(JobNode* head) { return static_cast<JobNode*>(head->data); }
// A stale queue consumer may still read a group node's payload: relaxed atomics.
inline void setBatchLink(LockFreeQueueNode* head, LockFreeQueueNode* second, uint32_t count) {
    __atomic_store_n(&head->payload[1], reinterpret_cast<uintptr_t>(second), __ATOMIC_RELAXED);
    __atomic_store_n(&head->payload[2], uintptr_t(count), __ATOMIC_RELAXED);
}
inline LockFreeQueueNode* batchSecond(LockFreeQueueNode* head) {
    return reinterpret_cast<LockFreeQueueNode*>(__atomic_load_n(&head->payload[1], __ATOMIC_RELAXED));
}
inline uint32_t batchCount(const JobNode* head) { return head->index; }
inline uint32_t batchCount(const LockFreeQueueNode* head) {
    return static_cast<uint32_t>(__atomic_load_n(&head->payload[2], __ATOMIC_RELAXED));
}

// Pushes the first `count` records of a cache chain onto a shared list as one
// batch; returns the rest of the chain.
template <typename Record>
inline Record* pushBatch(LockFreeStack* list, Record* first, uint32_t count) {
    Record* last = first;
    for (uint32_t i = 1; i < count; ++i) last = nodeAfter(last);
    Record* rest = nodeAfter(last);
    setNext(last, nullptr);
    setBatchLink(first, count > 1 ? nodeAfter(first) : nullptr, count);
    list->push(first);
    return rest;
}

// A batch popped from a shared list as a plain chain; its length in `count`.
template <typename Record>
inline Record* unpackBatch(Record* head, uint32_t& count) {
    count = batchCount(head);
    setNext(head, batchSecond(head));
    return head;
}

// Cached records were mostly last written by other threads (whoever finished
// their jobs): the next takes' lines are asked for ahead, for writing, so that
// the miss overlaps the work in between instead of stalling the taker.
// Every line of a group record (two where pointers are 8 bytes).
inline void prefetchGroup(const JobGroup* group) {
    for (size_t offset = 0; offset < sizeof(JobGroup); offset += 64) {
        prefetchForWrite(reinterpret_cast<const char*>(group) + offset);
    }
}
inline void prefetchRecord(const JobNode* node) { prefetchForWrite(node); }
inline void prefetchRecord(const LockFreeQueueNode* node) {
    prefetchForWrite(node);
    prefetchGroup(reinterpret_cast<const JobGroup*>(__atomic_load_n(&node->payload[0], __ATOMIC_RELAXED)));
}

// A job parked on a group: its line, and the first line of the record it
// lives in when it is that record's own job (the case of one-job groups).
// For a job from the free list the second address is unrelated memory, which
// a prefetch may name harmlessly: it neither faults nor changes anything.
inline void prefetchParkedJob(const JobNode* job) {
    prefetchForWrite(job);
    const uintptr_t record = reinterpret_cast<uintptr_t>(job) - offsetof(JobGroup, ownJob);
    prefetchForWrite(reinterpret_cast<const void*>(record));
}

template <typename Record>
inline bool hasCachedRecords(const RecordShelf<Record>& shelf) {
    for (const RecordList<Record>& list : shelf.lists) {
        if (list.head) return true;
    }
    return false;
}

// A spare record from the chain whose turn it is, refilling that chain with a
// batch from the shared list (or, when that is empty, taking from another
// chain); null when the shelf and the shared list are empty.
template <typename Record>
inline Record* takeRecord(RecordShelf<Record>& shelf, LockFreeStack* shared) {
    RecordList<Record>* list = &shelf.lists[shelf.nextTake++ & (kRecordLists - 1)];
    if (!list->head) {
        if (auto* batch = static_cast<Record*>(shared->pop())) {
            armRecordCacheExit();
            list->head = unpackBatch(batch, list->count);
        } else {
            for (RecordList<Record>& other : shelf.lists) {
                if (other.head) list = &other;
            }
            if (!list->head) return nullptr;
        }
    }
    Record* record = list->head;
    Record* next = nodeAfter(record);
    list->head = next;
    --list->count;
    // This chain's next record was asked for at its turn before; the one after it is asked for now.
    if (next) {
        if (Record* after = nodeAfter(next)) prefetchForWrite(after);
        prefetchRecord(next);
    }
    return record;
}

// Keeps a record for this thread; past a chain's limit a batch goes to the shared list.
template <typename Record>
inline void giveRecord(RecordShelf<Record>& shelf, LockFreeStack* shared, Record* record) {
    // Whatever the cache holds when the thread ends goes back to the shared
    // list, so the hook is armed with the first record kept, not only at a flush.
    armRecordCacheExit();
    RecordList<Record>& list = shelf.lists[shelf.nextGive++ & (kRecordLists - 1)];
    setNext(record, list.head);
    list.head = record;
    if (++list.count > kRecordCacheLimit) {
        // The older records go; the one just given stays, the next one this
        // thread takes from the chain (its lines are still in this core's cache).
        setNext(record, pushBatch(shared, nodeAfter(record), kRecordBatch));
        list.count -= kRecordBatch;
    }
}

inline JobNode* takeJobNode() {
    if (JobNode* node = takeRecord(tRecords.jobs, jobFreeList())) return node;
    void* block = memAllocate(sizeof(JobNode), 16, kMemJobs, 0, ENGINE_MEM_SITE);
    return new (block) JobNode();
}

inline void giveJobNode(JobNode* node) { giveRecord(tRecords.jobs, jobFreeList(), node); }

// A finished or dropped job of `group`: back to the cache unless it lives in the group's record.
inline void giveJobOf(JobNode* job, const JobGroup* group) {
    if (!isGroupsOwnJob(job, group)) giveJobNode(job);
}

// How many batches a long take walks side by side.
constexpr uint32_t kBatchesWalkedTogether = 8;

// `count` job nodes of `group`, linked from `first` to `last` (whose next is
// null), each handed to fill(job, its place in the chain) on the way. Beyond the thread's cache, whole batches come from the shared list
// and are walked side by side: a batch is a chain of records last written on
// other threads, and walking one chain waits for each miss in turn.
template <typename Fill>
inline void takeJobChain(uint32_t count, JobGroup* group, JobNode*& first, JobNode*& last, Fill&& fill) {
    first = last = nullptr;
    uint32_t position = 0;
    auto append = [&](JobNode* job) {
        job->group = group;
        fill(job, position++);
        setNext(job, nullptr);
        if (last) {
            setNext(last, job);
        } else {
            first = job;
        }
        last = job;
    };
    for (; count > 0 && hasCachedRecords(tRecords.jobs); --count) append(takeRecord(tRecords.jobs, jobFreeList()));
    LockFreeStack* shared = jobFreeList();
    while (count >= kRecordBatch) {
        JobNode* heads[kBatchesWalkedTogether];
        uint32_t batches = 0;
        uint32_t taken = 0;
        while (batches < kBatchesWalkedTogether && count - taken >= kRecordBatch) {
            auto* batch = static_cast<JobNode*>(shared->pop());
            if (!batch) break;
            if (batchCount(batch) > count - taken) {
                // A partial thread's flush can be larger than what is left to take.
                shared->push(batch);
                break;
            }
            uint32_t inBatch = 0;
            heads[batches++] = unpackBatch(batch, inBatch);
            taken += inBatch;
        }
        if (batches == 0) break;
        JobNode* walkers[kBatchesWalkedTogether];
        JobNode* tails[kBatchesWalkedTogether];
        uint32_t places[kBatchesWalkedTogether];
        for (uint32_t b = 0, place = position; b < batches; ++b) {
            walkers[b] = heads[b];
            places[b] = place;
            place += batchCount(heads[b]);
        }
        for (bool moved = true; moved;) {
            moved = false;
            for (uint32_t b = 0; b < batches; ++b) {
                if (JobNode* job = walkers[b]) {
                    // The link is read before fill may write the record.
                    walkers[b] = nodeAfter(job);
                    job->group = group;
                    fill(job, places[b]++);
                    tails[b] = job;
                    moved = true;
                }
            }
        }
        // Each batch already ends in a null link: join them behind what was taken before.
        for (uint32_t b = 0; b < batches; ++b) {
            if (last) {
                setNext(last, heads[b]);
            } else {
                first = heads[b];
            }
            last = tails[b];
        }
        count -= taken;
        position += taken;
    }
    for (; count > 0; --count) append(takeJobNode());
}

// A group node with its group; null when the cache and the shared list are empty.
inline LockFreeQueueNode* takeGroupNode() { return takeRecord(tRecords.groups, groupFreeList()); }

inline void giveGroupNode(LockFreeQueueNode* node) { giveRecord(tRecords.groups, groupFreeList(), node); }

inline void freeRecord(JobNode* node) { memFree(node, kMemJobs); }

inline void freeRecord(LockFreeQueueNode* node) {
    auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
    group->~JobGroup();
    memFree(group, kMemJobs);
    memFree(node, kMemJobs);
}

template <typename Record>
inline void freeChain(Record* node) {
    while (node) {
        Record* next = nodeAfter(node);
        freeRecord(node);
        node = next;
    }
}

// Hands one kind of cached records back: to the shared list while it exists,
// else to the allocator (the last scheduler is gone).
template <typename Record>
inline void flushRecords(RecordShelf<Record>& shelf, LockFreeStack* shared) {
    for (RecordList<Record>& list : shelf.lists) {
        if (list.head) {
            if (shared) {
                pushBatch(shared, list.head, list.count);
            } else {
                freeChain(list.head);
            }
        }
        list = {nullptr, 0};
    }
}

inline void flushRecordCache() {
    flushRecords(tRecords.jobs, jobFreeList());
    flushRecords(tRecords.groups, groupFreeList());
}

// Frees every record on a shared free list. Only while no scheduler can pop it.
template <typename Record>
inline void freeListed(LockFreeStack* list) {
    if (!list) return;
    for (auto* batch = static_cast<Record*>(list->popAll()); batch;) {
        Record* nextBatch = nodeAfter(batch);
        uint32_t count = 0;
        freeChain(unpackBatch(batch, count));
        batch = nextBatch;
    }
}

inline void freeListedRecords() {
    freeListed<LockFreeQueueNode>(groupFreeList());
    freeListed<JobNode>(jobFreeList());
}

}  // namespace engine
