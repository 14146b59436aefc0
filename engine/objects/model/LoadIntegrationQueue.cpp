/*
 * Sorts loaded objects into numbered buckets by class and then runs their set-up bucket by bucket,
 * so that the bucket number decides which kinds of object are ready before others. Objects enter
 * through add or addAll, with each class's bucket remembered in a small cache. Then process or
 * processSorted makes the calls through callBucket, which finds each object again by its id.
 * Neither empties the buckets: the entries stay until initBuckets or freeBuckets drops them.
 */
#include "objects/model/LoadIntegrationQueue.h"

#include <algorithm>

#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// An id of -1 marks a class not set yet; rangeOf turns it into an empty range, so its tests match
// nothing.
ClassId gQueueClasses[kQueueClassCount] = {-1, -1, -1, -1, -1, -1};

ClassRange rangeOf(const TypeRegistry& registry, ClassId classId) {
    return classId >= 0 ? registry.rangeForClassId(classId) : ClassRange{kUnnumberedClassIndex, 0};
}

bool isExactly(const TypeRegistry& registry, int32_t classIndex, ClassId classId) {
    const ClassRange range = rangeOf(registry, classId);
    // The count test matters for unnumbered classes: their index equals the start of the empty
    // range, and without it they would match every unset class.
    return range.descendantCount > 0 && range.firstClassIndex == classIndex;
}

bool isDerived(const TypeRegistry& registry, int32_t classIndex, ClassId classId) {
    const ClassRange range = rangeOf(registry, classId);
    // One unsigned comparison checks both ends: for the range {40, 5}, index 44 gives 4 and
    // passes, 45 gives 5 and fails, and 39 wraps to a huge value and fails.
    return static_cast<uint32_t>(classIndex) - static_cast<uint32_t>(range.firstClassIndex) <
           static_cast<uint32_t>(range.descendantCount);
}

}  // namespace

void setLoadIntegrationQueueClass(LoadIntegrationQueueClass slot, ClassId classId) {
    if (slot >= 0 && slot < kQueueClassCount) gQueueClasses[slot] = classId;
}

// The first matching test wins, so their order is part of the result. The script services are
// asked first, and an answer outside the bucket range means that the tests below decide.
int32_t LoadIntegrationQueue::bucketForClass(const ClassDescriptor& type) {
    const int32_t index = type.classIndex;
    if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) {
        const int32_t bucket = scripts->integrationBucketForClass(index);
        if (bucket >= 0 && bucket < kIntegrationBucketCount) return bucket;
    }
    const TypeRegistry* registry = getTypeRegistry();
    if (registry == nullptr) return 7;
    if (isDerived(*registry, index, kClassIdTransformComponent)) return 2;
    if (isExactly(*registry, index, kClassIdScriptComponent)) return 13;
    if (isExactly(*registry, index, kClassIdGameEntity)) return 1;
    if (isExactly(*registry, index, gQueueClasses[kQueueClassA])) return 6;
    if (isExactly(*registry, index, gQueueClasses[kQueueClassB])) return 12;
    if (isExactly(*registry, index, gQueueClasses[kQueueClassC]) ||
        isExactly(*registry, index, gQueueClasses[kQueueClassD])) {
        return 9;
    }
    if (isDerived(*registry, index, gQueueClasses[kQueueClassE])) return 10;
    if (isExactly(*registry, index, gQueueClasses[kQueueClassF])) return 8;
    // Stands after the narrower tests, so a component class with a bucket of its own is not caught
    // here.
    if (isDerived(*registry, index, kClassIdEntityComponent)) return 11;
    if (isDerived(*registry, index, kClassIdManagerBase)) return 0;
    if (isExactly(*registry, index, kClassIdMaterialAsset)) return 5;
    if (isExactly(*registry, index, kClassIdShaderAsset)) return 4;
    if (isDerived(*registry, index, kClassIdTextureBase)) return 3;
    return 7;
}

void LoadIntegrationQueue::initBuckets(MemoryLabel label) {
    for (DynamicArray<Entry>& bucket : buckets_) {
        bucket.clear();
        bucket.setLabel(label);
    }
}

void LoadIntegrationQueue::reserve(uint32_t n) {
    // Bucket 0 is left out and grows as needed; n is the room for each other bucket, not a total.
    for (int32_t i = 1; i < kIntegrationBucketCount; ++i) buckets_[i].reserve(n);
}

int32_t LoadIntegrationQueue::cachedBucketFor(const ClassDescriptor* type) {
    // A batch holds few classes, interleaved (entity, transform, components):
    // each class's bucket is looked up once.
    for (int32_t i = 0; i < kBucketCacheSize; ++i) {
        if (cachedTypes_[i] == type) return cachedBuckets_[i];
    }
    const int32_t bucket = bucketForClass(*type);
    // Replaces the entries in turn; a class pushed out is merely looked up again.
    const int32_t slot = nextCacheSlot_++ % kBucketCacheSize;
    cachedTypes_[slot] = type;
    cachedBuckets_[slot] = static_cast<int8_t>(bucket);
    return bucket;
}

void LoadIntegrationQueue::add(ReflectedObject* object) {
    if (object == nullptr) return;
    const ClassDescriptor* type = object->classDescriptor();
    // The id is stored beside the pointer so that the calls can find the object again later, and
    // the type so that sorting need not read the object. Duplicates are not filtered: an object
    // added twice gets its calls twice.
    buckets_[cachedBucketFor(type)].push_back(Entry{object, object->getInstanceId(), type});
}

void LoadIntegrationQueue::fetchAhead(int32_t index, int32_t position) const {
    const DynamicArray<Entry>& entries = buckets_[index];
    if (position + kFetchAhead >= entries.size()) return;
    const Entry& ahead = entries[position + kFetchAhead];
    // The pointer is only a hint here and is not read, so it does no harm if the object has been
    // destroyed since it was queued.
    __builtin_prefetch(ahead.object);
    gInstanceIdIndex.prefetch(ahead.instanceId);
}

// Works in two passes: the first counts the objects for each bucket, the second adds them. Each
// bucket thus gets its room in one step; one that holds 5 entries and is due 3 more reserves 8.
void LoadIntegrationQueue::addAll(ReflectedObject* const* objects, int32_t count) {
    uint32_t counts[kIntegrationBucketCount] = {};
    for (int32_t i = 0; i < count; ++i) {
        // The objects lie scattered: those a few ahead are fetched meanwhile.
        if (i + kFetchAhead < count) __builtin_prefetch(objects[i + kFetchAhead]);
        if (objects[i] != nullptr) ++counts[cachedBucketFor(objects[i]->classDescriptor())];
    }
    for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
        if (counts[b] != 0) buckets_[b].reserve(static_cast<uint32_t>(buckets_[b].size()) + counts[b]);
    }
    for (int32_t i = 0; i < count; ++i) add(objects[i]);
}

template <typename Call>
void LoadIntegrationQueue::callBucket(int32_t index, Call&& call) {
    // The thread's load context is cleared while the objects' own code runs, and put back
    // afterwards for the caller.
    const uintptr_t marker = getThreadLoadContext();
    setThreadLoadContext(0);
    // Reads the size anew: a call may queue nothing here, but must not be trusted not to.
    for (int32_t i = 0; i < buckets_[index].size(); ++i) {
        fetchAhead(index, i);
        // Copies the id out, because a call that queues into this bucket may move its storage.
        const InstanceId id = buckets_[index][i].instanceId;
        if (id == 0) continue;
        // Resolving the id instead of using the stored pointer skips objects that an earlier call
        // destroyed.
        ReflectedObject* object = resolveInstanceId(id);
        if (object != nullptr) call(object);
    }
    setThreadLoadContext(marker);
}

// Orders scripts by ascending key, then by descending id. Run-time ids count downwards, so among
// equal keys the older object comes first: keys and ids (0, -6), (0, -4), (-1, -8) become -8, -4,
// -6. Without script services every key is 0 and the id alone decides.
void LoadIntegrationQueue::sortScriptBucket() {
    DynamicArray<Entry>& bucket = buckets_[13];
    if (bucket.size() < 2) return;
    struct Keyed {
        int32_t key;
        Entry entry;
    };
    DynamicArray<Keyed> keyed(kMemScratch);
    keyed.reserve(static_cast<uint32_t>(bucket.size()));
    ScriptRuntimeServices* scripts = getScriptRuntimeServices();
    for (const Entry& entry : bucket) {
        // Each key is fetched once before sorting, so the comparisons work on fixed values and
        // need no service calls.
        const int32_t key = scripts != nullptr ? scripts->integrationOrderKey(entry.instanceId, entry.type) : 0;
        keyed.push_back(Keyed{key, entry});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.entry.instanceId > b.entry.instanceId;
    });
    for (int32_t i = 0; i < bucket.size(); ++i) bucket[i] = keyed[i].entry;
}

namespace {

// Only the pointer is kept, so the hooks must outlive their use; the table and either of its hooks
// may be null.
const LoadPreparationHooks* gPreparationHooks = nullptr;

void beginPreparation() {
    if (gPreparationHooks != nullptr && gPreparationHooks->begin != nullptr) gPreparationHooks->begin();
}

void endPreparation() {
    if (gPreparationHooks != nullptr && gPreparationHooks->end != nullptr) gPreparationHooks->end();
}

}  // namespace

void setLoadPreparationHooks(const LoadPreparationHooks* hooks) { gPreparationHooks = hooks; }

// With preparation, buckets 1 and 2 are prepared before any object is finished, while each other
// bucket is prepared just before its own finish: prepare 1, prepare 2, prepare 0, finish 0, finish
// 1, finish 2, prepare 3, finish 3 and so on.
void LoadIntegrationQueue::process(int32_t mode, bool runPreparation) {
    const auto prepare = [](ReflectedObject* object) { object->preparePass(); };
    const auto finish = [mode](ReflectedObject* object) { object->finishSetup(mode); };
    if (runPreparation) {
        beginPreparation();
        callBucket(1, prepare);
        callBucket(2, prepare);
        endPreparation();
    }
    for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
        // Sorting waits until this bucket's turn, so scripts queued by calls of the earlier
        // buckets are sorted too.
        if (b == 13) sortScriptBucket();
        if (runPreparation && b != 1 && b != 2) callBucket(b, prepare);
        callBucket(b, finish);
    }
}

// Unlike process, this orders every bucket by ascending id, script keys included in what it
// ignores, and prepares only buckets 1 and 2.
void LoadIntegrationQueue::processSorted() {
    const auto finish = [](ReflectedObject* object) { object->finishSetup(kSetupAfterLoad); };
    const auto prepare = [](ReflectedObject* object) { object->preparePass(); };
    const auto byId = [](const Entry& x, const Entry& y) { return x.instanceId < y.instanceId; };
    for (DynamicArray<Entry>& bucket : buckets_) {
        // A batch read in file order is queued in id order already.
        if (!std::is_sorted(bucket.begin(), bucket.end(), byId)) std::sort(bucket.begin(), bucket.end(), byId);
    }
    // Stored entities and transforms are repaired before anything is set up:
    // set-up walks their trees, which stored data may have looped or broken.
    beginPreparation();
    callBucket(1, prepare);
    callBucket(2, prepare);
    endPreparation();
    for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
        if (b == 1) {
            // Bit 2 joins the word: a refusal of immediate destruction (bit 0) stays in force.
            const uint32_t previous = getObjectRestrictionFlags();
            setObjectRestrictionFlags(previous | kRestrictIntegratingBucket);
            callBucket(b, finish);
            // Writes the saved word back instead of clearing the bit, so a bit that was set before
            // stays set.
            setObjectRestrictionFlags(previous);
        } else {
            callBucket(b, finish);
        }
    }
}

void LoadIntegrationQueue::freeBuckets() {
    for (DynamicArray<Entry>& bucket : buckets_) {
        const MemoryLabel label = bucket.label();
        // Swapping with an empty array under the same label keeps the bucket's label, and the old
        // storage goes with the local at the end of each pass.
        DynamicArray<Entry> empty(label);
        bucket.swap(empty);
    }
}

}  // namespace engine
