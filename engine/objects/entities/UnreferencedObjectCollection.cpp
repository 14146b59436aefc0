/*
 * Destroys engine objects that nothing refers to any more, by marking and sweeping.
 * collectUnusedObjects puts the registered objects in a table, marks the roots, and maps the ids
 * of the other objects to their table positions. References then arrive as ids at markInstanceId,
 * which marks the entry and pushes it on the context's stack; drainMarkingWork pops entries and
 * scanEntry turns each into further ids. What is still unmarked at the end is destroyed by id.
 * Entries hold raw pointers, so objects must not be created or destroyed between filling the table
 * and the sweep.
 */
#include "objects/entities/UnreferencedObjectCollection.h"

#include <atomic>

#include "core/containers/DynamicArray.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/CollectionPassHook.h"
#include "core/memory/Memory.h"
#include "core/services/HighResolutionClock.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/InstanceIdMap.h"
#include "objects/model/ObjectDestruction.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/PathRegistryServices.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "platform/HashMap.h"

namespace engine {

namespace {

// The archive flags of the marking visitor's remap transfers.
constexpr uint32_t kMarkingArchiveFlags = 0x2002000;
constexpr int32_t kMarkedGlobalManagerSlots = 24;

// {object, word}; the id is taken when the table is filled, so the sweep never
// reads an object that may have gone meanwhile (it sits in the padding on 64-bit).
struct UnusedObjectEntry {
    ReflectedObject* object;
    // The class id under kUnusedEntryClassIdMask, together with the persistent, keep and mark
    // bits, so most decisions need no access to the object.
    uint32_t word;
    InstanceId id;
};
static_assert(sizeof(void*) != 8 || sizeof(UnusedObjectEntry) == 16, "entries are two words on 64-bit");

// Both functions must name the same label, since a block is freed under the label it was allocated
// with.
struct ScratchBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemScratch, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemScratch); }
};

using CandidateMap =
    platform::DenseHashMap<InstanceId, int32_t, InstanceIdHash, std::equal_to<InstanceId>,
                           platform::HashMapAllocator<std::pair<const InstanceId, int32_t>, ScratchBackend>>;

// Objects of the listed classes are marked but not scanned. If such a class gains a reference, its
// id must leave the list, or what it refers to could be swept; a class missing from the list costs
// only a needless scan.
bool classHasReferences(uint32_t word) {
    switch (static_cast<ClassId>(word & kUnusedEntryClassIdMask)) {
        case 27: case 28: case 43: case 78: case 84: case 89: case 115: case 117:
        case 142: case 147: case 149: case 150: case 158: case 171: case 187: case 188:
            return false;
        default:
            return true;
    }
}

}  // namespace

// The data of one pass. roots and candidates hold indexes into entries, so entries must not be
// reordered or removed once those indexes have been taken.
struct UnusedObjectTable {
    DynamicArray<UnusedObjectEntry> entries{kMemScratch};
    DynamicArray<int32_t> roots = DynamicArray<int32_t>(kMemSmallArray);
    // Roots not handed out yet; it counts down and ends below zero.
    std::atomic<int32_t> rootsLeft{0};
    CandidateMap candidates;
    int32_t liveCountAtStart = 0;
    bool walkScriptHeap = false;
};

// Receives each reference that the remap transfer visits. It returns the id unchanged, so the
// transfer serves only to list references and leaves the object as it was.
class MarkingFunctor : public ReferenceFunctor {
public:
    explicit MarkingFunctor(MarkingContext* context) : context_(context) {}
    InstanceId operator()(InstanceId id, uint32_t) override {
        markInstanceId(id, context_);
        return id;
    }

private:
    MarkingContext* context_;
};

struct MarkingContext {
    UnusedObjectTable* table = nullptr;
    DynamicArray<int32_t> stack = DynamicArray<int32_t>(kMemSmallArray);
    int32_t scannedCount = 0;
    int64_t markingTicks = 0;
    // Holds the address of this very context, so a context must not be copied or moved.
    MarkingFunctor functor{this};
    ReferenceRemapper visitor{kMarkingArchiveFlags, false};
    ScriptHeapWalkHandle walk = nullptr;
};

namespace {

void markEntryAt(UnusedObjectTable& table, DynamicArray<int32_t>& stack, int32_t index) {
    UnusedObjectEntry& entry = table.entries[index];
    // The bit is set when the entry is queued, not when it is scanned, so an object referred to
    // from many places is queued once.
    entry.word |= kUnusedEntryMarkBit;
    if (classHasReferences(entry.word)) stack.push_back(index);
}

// A root found after the candidate map exists (managers, path registry).
void markIdOntoRoots(UnusedObjectTable& table, InstanceId id) {
    if (id == 0) return;
    auto found = table.candidates.find(id);
    if (found == table.candidates.end()) return;
    if ((table.entries[found->second].word & kUnusedEntryMarkBit) != 0) return;
    // Goes to the root list because no marking context, and so no stack, exists yet at this stage.
    markEntryAt(table, table.roots, found->second);
}

void markObject(const ReflectedObject* object, MarkingContext* context) {
    if (object != nullptr) markInstanceId(object->getInstanceId(), context);
}

// The callback of the script heap walk: userValue is the context given to startScriptHeapWalk.
// Wrappers without an engine object are passed over by markObject.
void markScriptWrapperBatch(ScriptObject* const* objects, int32_t count, void* userValue) {
    auto* context = static_cast<MarkingContext*>(userValue);
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    if (script == nullptr) return;
    for (int32_t i = 0; i < count; ++i) markObject(script->engineObjectOfWrapper(objects[i]), context);
}

void scanWithRemapTransfer(ReflectedObject* object, MarkingContext* context) {
    // The transfer passes the object's references to the context's functor, which marks them.
    object->transferRemap(context->visitor);
}

void scanEntry(MarkingContext* context, int32_t index) {
    const UnusedObjectEntry entry = context->table->entries[index];
    ReflectedObject* object = entry.object;
    const bool persistent = (entry.word & kUnusedEntryPersistentBit) != 0;
    ++context->scannedCount;
    switch (static_cast<ClassId>(entry.word & kUnusedEntryClassIdMask)) {
        case kClassIdGameEntity: {
            auto* entity = static_cast<GameEntity*>(object);
            // Components are marked directly, without a transfer; the transform is among the
            // objects that lead back to the entity.
            for (int32_t i = 0; i < entity->componentCount(); ++i) markObject(entity->componentAt(i), context);
            return;
        }
        case kClassIdTransformComponent: {
            auto* transform = asTransformComponent(static_cast<EntityComponent*>(object));
            // Marking entity, children and parent means that reaching one node of a persistent
            // hierarchy keeps the tree above and below it, and each entity then keeps its
            // components.
            if (persistent) markObject(entityOfTransform(*transform), context);
            for (int32_t i = 0; i < childTransformCount(*transform); ++i) {
                markObject(transformAsComponent(childTransformAt(*transform, i)), context);
            }
            markObject(transformAsComponent(parentTransformOf(*transform)), context);
            return;
        }
        case kClassIdScriptComponent: {
            auto* component = static_cast<EntityComponent*>(object);
            if (persistent) markObject(component->getEntity(), context);
            ScriptRuntimeServices* script = getScriptRuntimeServices();
            // With the heap walk, the component's script asset is marked here and its script-side
            // references are left to the walk, so the transfer is skipped. Otherwise the transfer
            // finds the references.
            if (context->table->walkScriptHeap && script != nullptr) {
                markInstanceId(script->scriptAssetIdOfComponent(component), context);
                script->addComponentHeapWalkRoots(component, context->walk);
                return;
            }
            scanWithRemapTransfer(object, context);
            return;
        }
        default:
            scanWithRemapTransfer(object, context);
            return;
    }
}

void drainMarkingWork(MarkingContext* context) {
    const int64_t start = getHighResolutionTicks();
    UnusedObjectTable& table = *context->table;
    for (;;) {
        // fetch_sub returns the value before the subtraction, hence the second - 1: with 3 roots
        // the indexes are 2, 1, 0, and then -1 ends the loop.
        const int32_t rootIndex = table.rootsLeft.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (rootIndex < 0) break;
        scanEntry(context, table.roots[rootIndex]);
        // Everything a root leads to is finished before the next root is taken. An explicit stack
        // keeps long reference chains from deepening the call stack.
        while (!context->stack.empty()) {
            const int32_t index = context->stack.back();
            context->stack.pop_back();
            scanEntry(context, index);
        }
    }
    context->markingTicks += getHighResolutionTicks() - start;
}

void fillObjectTable(UnusedObjectTable& table) {
    table.entries.reserve(static_cast<uint32_t>(gInstanceIdMap->size()));
    for (const auto& slot : *gInstanceIdMap) {
        // Ids without a loaded object are left out, so entry.object is not null in the later
        // steps.
        if (slot.second != nullptr) table.entries.push_back(UnusedObjectEntry{slot.second, 0, slot.first});
    }
    // The words need each object's flags: fetch a few objects ahead, since
    // the map's order is not their order in memory.
    constexpr int32_t kFetchAhead = 16;
    const TypeRegistry* types = getTypeRegistry();
    const int32_t count = table.entries.size();
    for (int32_t i = 0; i < count; ++i) {
        // The bound keeps the look-ahead inside the table; the last 16 entries are handled without
        // fetching further.
        if (i + kFetchAhead < count) __builtin_prefetch(table.entries[i + kFetchAhead].object);
        UnusedObjectEntry& entry = table.entries[i];
        const uint32_t flags = entry.object->getFlags();
        // The class from the flags word's index: no call into the object.
        const ClassDescriptor* type = types != nullptr ? types->descriptorForClassIndex(entry.object->getClassIndex()) : nullptr;
        // Falls back to the virtual call when there is no registry or it knows no descriptor for
        // the index.
        if (type == nullptr) type = entry.object->classDescriptor();
        uint32_t word = static_cast<uint32_t>(type->classId) & kUnusedEntryClassIdMask;
        if ((flags & kObjectPersistentBit) != 0) word |= kUnusedEntryPersistentBit;
        if ((flags & kObjectKeepFlagBit) != 0) word |= kUnusedEntryKeepBit;
        entry.word = word;
    }
}

// kRemove takes an entry out of the table, so the object is neither scanned nor destroyed. kRoot
// keeps it and follows its references. kCandidate leaves it to be destroyed unless something marks
// it.
enum class EntryRole { kRemove, kRoot, kCandidate };

EntryRole roleOf(const UnusedObjectEntry& entry) {
    const ClassId classId = static_cast<ClassId>(entry.word & kUnusedEntryClassIdMask);
    const bool keep = (entry.word & kUnusedEntryKeepBit) != 0;
    if (classId == kClassIdAssetCollection) return EntryRole::kRemove;
    if ((entry.word & kUnusedEntryPersistentBit) == 0) {
        // Entities and transforms that are not persistent stay alive without being scanned; their
        // components have entries of their own and are judged below.
        if (classId == kClassIdGameEntity || classId == kClassIdTransformComponent) return EntryRole::kRemove;
        if (classId == kClassIdScriptComponent) {
            const auto* component = static_cast<const EntityComponent*>(entry.object);
            // The condition covers both tests: an owner or the keep bit makes a root, and only a
            // script component with neither is a candidate.
            return component->getEntity() != nullptr || keep ? EntryRole::kRoot : EntryRole::kCandidate;
        }
        // Any other component that is not persistent is a root, whether or not it has an entity.
        if (entry.object->isDerivedFrom(*EntityComponent::staticDescriptor())) return EntryRole::kRoot;
    }
    return keep ? EntryRole::kRoot : EntryRole::kCandidate;
}

void selectRootsAndCandidates(UnusedObjectTable& table) {
    int32_t i = 0;
    while (i < table.entries.size()) {
        const EntryRole role = roleOf(table.entries[i]);
        if (role == EntryRole::kRemove) {
            // The last entry takes the freed place and i stays put, so the moved entry is judged
            // next. Indexes already in roots are below i and remain correct.
            table.entries[i] = table.entries.back();
            table.entries.pop_back();
            continue;
        }
        if (role == EntryRole::kRoot) markEntryAt(table, table.roots, i);
        ++i;
    }
}

void buildCandidateMap(UnusedObjectTable& table) {
    // The marker keys have to be set before the map is filled.
    table.candidates.set_empty_key(-1);
    table.candidates.set_deleted_key(-2);
    // Room for twice the entries, so 1000 entries ask for 2000, spares the map repeated growth
    // while it is filled.
    table.candidates.resize(static_cast<size_t>(table.entries.size()) * 2);
    for (int32_t i = 0; i < table.entries.size(); ++i) {
        // Runs after the removals, which move entries. Roots are marked already and left out, so a
        // reference to one ends at the failed lookup.
        if ((table.entries[i].word & kUnusedEntryMarkBit) == 0) table.candidates[table.entries[i].id] = i;
    }
}

void markGlobalManagersAndPaths(UnusedObjectTable& table) {
    for (int32_t slot = 0; slot < kMarkedGlobalManagerSlots; ++slot) {
        // Managers enter the table like other objects and may be mere candidates; this keeps those
        // in the first 24 slots and what they refer to.
        if (ReflectedObject* manager = getGlobalManager(slot)) markIdOntoRoots(table, manager->getInstanceId());
    }
    if (PathRegistryServices* paths = getPathRegistryServices()) {
        DynamicArray<InstanceId> ids(kMemSmallArray);
        paths->collectObjectIds(ids);
        for (InstanceId id : ids) markIdOntoRoots(table, id);
    }
}

void sweepUnmarkedObjects(UnusedObjectTable& table) {
    DynamicArray<InstanceId> ids(kMemSmallArray);
    DynamicArray<InstanceId> scriptComponents(kMemSmallArray);
    for (const UnusedObjectEntry& entry : table.entries) {
        if ((entry.word & kUnusedEntryMarkBit) != 0) continue;
        ids.push_back(entry.id);
        // Script components are also gathered separately, because they are notified before
        // anything is destroyed.
        if (static_cast<ClassId>(entry.word & kUnusedEntryClassIdMask) == kClassIdScriptComponent) {
            scriptComponents.push_back(entry.id);
        }
    }
    if (ScriptRuntimeServices* script = getScriptRuntimeServices()) {
        for (InstanceId id : scriptComponents) {
            // Looked up again by id, so a component that an earlier notification destroyed is
            // passed over.
            ReflectedObject* object = resolveInstanceId(id);
            if (object != nullptr && object->isDerivedFrom(*EntityComponent::staticDescriptor())) {
                script->notifyBeforeUnload(static_cast<EntityComponent*>(object));
            }
        }
    }
    // One call after all the notifications, so while these run this sweep has not yet destroyed
    // any of the objects.
    destroyObjectsByInstanceId(ids.data(), ids.size());
}

int32_t liveObjectCount() { return gInstanceIdMap != nullptr ? static_cast<int32_t>(gInstanceIdMap->size()) : 0; }

}  // namespace

void markInstanceId(InstanceId id, MarkingContext* context) {
    if (id == 0 || context == nullptr) return;
    UnusedObjectTable& table = *context->table;
    auto found = table.candidates.find(id);
    // An id that is not a candidate belongs to a root, to an object taken out of the table, or to
    // nothing in it; none of these needs work.
    if (found == table.candidates.end()) return;
    // This ends cycles: if A and B refer to each other, scanning A queues B, and scanning B finds
    // A marked.
    if ((table.entries[found->second].word & kUnusedEntryMarkBit) != 0) return;
    markEntryAt(table, context->stack, found->second);
}

// Nanoseconds times 1e-6 are milliseconds: 2,500,000 ns give 2.5.
float ticksToDuration(int64_t ticks) { return static_cast<float>(ticksToNanoseconds(ticks)) * 1e-6f; }

UnusedObjectCollectionStats collectUnusedObjects(bool walkScriptHeap) {
    UnusedObjectCollectionStats stats;
    if (gInstanceIdMap == nullptr) return stats;
    const int64_t passStart = getHighResolutionTicks();
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    {
        // Table and context live in this inner block, so the total taken after it includes the
        // time to free them.
        UnusedObjectTable table;
        table.liveCountAtStart = liveObjectCount();
        table.walkScriptHeap = walkScriptHeap;
        fillObjectTable(table);
        selectRootsAndCandidates(table);
        const int64_t rootsDone = getHighResolutionTicks();
        buildCandidateMap(table);
        markGlobalManagersAndPaths(table);
        const int64_t mapDone = getHighResolutionTicks();

        MarkingContext context;
        context.table = &table;
        // Must be set before anything is scanned, since the visitor reports references through
        // this pointer.
        context.visitor.functor = &context.functor;
        // An entry is pushed at most once, when its mark bit is set, so the stack cannot outgrow
        // this reservation.
        context.stack.reserve(static_cast<uint32_t>(table.entries.size()));
        if (walkScriptHeap && script != nullptr) {
            context.walk = script->startScriptHeapWalk(script->engineObjectWrapperClass(), table.entries.size(),
                                                       &markScriptWrapperBatch, &context, nullptr, nullptr);
        }
        // Stored only now that the manager and path roots have been added; drainMarkingWork counts
        // down from this number.
        table.rootsLeft.store(table.roots.size(), std::memory_order_release);
        if (walkScriptHeap) runCollectionPassHook(0);
        // Listeners get the context and can mark objects that they hold, which has to happen
        // before the sweep.
        getCallbackHub().unreferencedObjectsCollected().invokeAll<MarkingContext*>(&context);
        // Runs before the draining, so objects found through script wrappers are on the stack when
        // it starts.
        if (walkScriptHeap && script != nullptr) script->runScriptHeapWalk(context.walk);
        drainMarkingWork(&context);
        if (walkScriptHeap) {
            runCollectionPassHook(1);
            if (script != nullptr) script->endScriptHeapWalk(context.walk);
        }
        const int64_t markDone = getHighResolutionTicks();

        // A changed count means the table may no longer match the live objects. This is reported
        // and the sweep goes on.
        if (liveObjectCount() != table.liveCountAtStart) {
            reportError("Objects were created or destroyed while unused objects were collected", 0, __FILE__,
                        __LINE__, kReportError, 0);
        }
        sweepUnmarkedObjects(table);
        const int64_t sweepDone = getHighResolutionTicks();
        stats.durations[1] = ticksToDuration(rootsDone - passStart);
        stats.durations[2] = ticksToDuration(mapDone - rootsDone);
        stats.durations[3] = ticksToDuration(markDone - mapDone);
        stats.durations[4] = ticksToDuration(sweepDone - markDone);
        // Taken from the live counts, not from the list of ids: 1000 objects before and 940 after
        // give 60.
        stats.unloadedCount = table.liveCountAtStart - liveObjectCount();
    }
    stats.remainingCount = liveObjectCount();
    stats.durations[0] = ticksToDuration(getHighResolutionTicks() - passStart);
    logMessagef("Unloading %d unused objects; %d objects remain.\n", stats.unloadedCount, stats.remainingCount);
    logMessagef("Collection of unused objects: %.3f ms in all (table and roots %.3f ms, candidate map %.3f ms, "
                "marking %.3f ms, sweep %.3f ms)\n",
                stats.durations[0], stats.durations[1], stats.durations[2], stats.durations[3], stats.durations[4]);
    return stats;
}

}  // namespace engine
