#pragma once
// Finishes the set-up of a batch of objects in dependency order: fourteen
// buckets by class (managers, entities, transforms, textures, shaders,
// materials, other content, components, script components last), called
// bucket by bucket. Loading, cloning and entity activation use it.
//
// It needs only the core and this folder's registries, so every folder of
// the object model above it builds queues.
//
// A queue lives on the stack of one batch: initBuckets, add, process or
// processSorted, freeBuckets. It does not own the objects. No lock of its own:
// the caller holds what the batch needs; the instance-id map is read unlocked.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

constexpr int32_t kIntegrationBucketCount = 14;
// What the script runtime's class-index table says of classes without a bucket of their own.
constexpr int32_t kNoIntegrationBucket = 14;

// Classes that engine modules outside the object model place in buckets of
// their own. Empty until a module names its class (setLoadIntegrationQueueClass).
enum LoadIntegrationQueueClass : int32_t {
    kQueueClassA = 0,  // exactly: bucket 6
    kQueueClassB,      // exactly: bucket 12
    kQueueClassC,      // exactly: bucket 9
    kQueueClassD,      // exactly: bucket 9
    kQueueClassE,      // or derived: bucket 10
    kQueueClassF,      // exactly: bucket 8
    kQueueClassCount,
};

// Called by a module's registration code on the main thread before any queue
// is used; -1 empties the slot.
void setLoadIntegrationQueueClass(LoadIntegrationQueueClass slot, ClassId classId);

// Called before and after the preparation passes of a batch (preparePass of
// its objects); the transforms install them at start-up, so that transforms
// the repairs merge away outlive every repair of the batch that may still
// reach them through stored links. Null until installed; main thread.
struct LoadPreparationHooks {
    void (*begin)();
    void (*end)();
};
void setLoadPreparationHooks(const LoadPreparationHooks* hooks);

class LoadIntegrationQueue {
public:
    struct Entry {
        ReflectedObject* object;
        InstanceId instanceId;  // the id at the time it was queued
        const ClassDescriptor* type;
    };

    LoadIntegrationQueue() = default;
    ~LoadIntegrationQueue() { freeBuckets(); }
    LoadIntegrationQueue(const LoadIntegrationQueue&) = delete;
    LoadIntegrationQueue& operator=(const LoadIntegrationQueue&) = delete;

    void initBuckets(MemoryLabel label);
    // Buckets 1 to 13 grow to at least n entries; bucket 0 is left as it is.
    void reserve(uint32_t n);
    void add(ReflectedObject* object);
    // As add for each in turn (null ones skipped); each bucket grows once, to what it takes.
    void addAll(ReflectedObject* const* objects, int32_t count);
    // preparePass (when asked: entities, then transforms, then the rest bucket by
    // bucket) and finishSetup(mode), bucket by bucket; script components last, in
    // their scripts' order.
    void process(int32_t mode, bool runPreparation);
    // Freshly loaded objects: each bucket by ascending instance id; preparePass
    // of the entities, then of the transforms (the repair of stored trees); then
    // finishSetup(3) bucket by bucket, the entity bucket under restriction word 4.
    void processSorted();
    void freeBuckets();

    static int32_t bucketForClass(const ClassDescriptor& type);

    const DynamicArray<Entry>& bucket(int32_t index) const { return buckets_[index]; }
    // For a walk of a bucket at `position`: starts fetching the object of the
    // entry kFetchAhead later and its id's place in the instance-id index, as
    // the objects of a batch and their ids' places lie scattered (a stale
    // pointer only costs a wasted fetch).
    static constexpr int32_t kFetchAhead = 4;
    void fetchAhead(int32_t index, int32_t position) const;

private:
    template <typename Call>
    void callBucket(int32_t index, Call&& call);
    void sortScriptBucket();

    // The bucket of the class, remembered for the last few classes queued.
    int32_t cachedBucketFor(const ClassDescriptor* type);

    static constexpr int32_t kBucketCacheSize = 8;

    DynamicArray<Entry> buckets_[kIntegrationBucketCount];
    const ClassDescriptor* cachedTypes_[kBucketCacheSize] = {};
    int8_t cachedBuckets_[kBucketCacheSize] = {};
    uint8_t nextCacheSlot_ = 0;
};

}  // namespace engine
