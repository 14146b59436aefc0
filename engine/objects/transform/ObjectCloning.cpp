/*
 * Clones a single object or a whole entity tree in phases: the structure of new objects first,
 * then streamed state, remapped references and finally integration. The CloneIdTable carries the
 * set through them: cloneObjects fills and sorts it, cloneObjectState walks it to copy state, and
 * integrateClones queues its clones for setup. The structure is built under the registry's lock,
 * and a failure there destroys the new clones and cuts the table back to a mark. Entry points that
 * integrate do so after the clone has its name and placement.
 */
#include "objects/transform/ObjectCloning.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/BlockListPageSink.h"
#include "objects/serialize/MemoryPageSource.h"
#include "objects/transform/RectPlacementServices.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// Marks the read of a clone's state for the transfers that tell it from other copies.
constexpr uint32_t kArchiveCloneRead = 0x10000000u;

void reportCloneError(const StdString& text, InstanceId object) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object);
}

bool isExactly(const ReflectedObject& object, const ClassDescriptor& type) {
    return object.classDescriptor() == &type;
}

bool isRectLayout(const TransformComponent& transform) {
    return transform.classDescriptor()->classId == kClassIdRectLayoutTransform;
}

// The script component's class range, looked up once per cloning.
struct ScriptComponentRange {
    // The count of 0 makes holds answer false for every object. It stays so without script
    // services or a type registry, which keeps newObjectLike from using a null services.
    ClassRange range{kUnnumberedClassIndex, 0};
    ScriptRuntimeServices* services = getScriptRuntimeServices();

    ScriptComponentRange() {
        if (services != nullptr) {
            if (const TypeRegistry* registry = getTypeRegistry()) range = registry->rangeForClassId(kClassIdScriptComponent);
        }
    }
    // One unsigned comparison checks both ends, as an index below the first wraps round. With
    // first index 40 and count 5, index 42 gives 2 and is held; 39 gives 4294967295 and is not.
    bool holds(const ReflectedObject& object) const {
        return object.getClassIndex() - static_cast<uint32_t>(range.firstClassIndex) <
               static_cast<uint32_t>(range.descendantCount);
    }
};

// A new registered object of the source's class (the caller holds the
// registry's lock); a script component is bound to its source's script class.
ReflectedObject* newObjectLike(ReflectedObject& source, const ScriptComponentRange& scripts) {
    ReflectedObject* clone =
        createObjectOfClass(source.classDescriptor(), 0, kMemObjectCreation, kCreateRegisterUnlocked);
    if (clone != nullptr && scripts.holds(source)) scripts.services->bindCloneToSourceClass(clone, &source);
    return clone;
}

ReflectedObject* cloneSingleObject(ReflectedObject& source, CloneIdTable& table, const ScriptComponentRange& scripts) {
    ReflectedObject* clone = newObjectLike(source, scripts);
    if (clone != nullptr) table.append(source.getInstanceId(), clone->getInstanceId());
    return clone;
}

// Destroys the clones the table lists from mark on and forgets their pairs.
// Entities let go of their components first, so no entity lists a destroyed one.
void destroyClonesFrom(CloneIdTable& table, int32_t mark) {
    // All entities are emptied before anything is destroyed, so entry.component is still alive
    // when setEntity is called on it.
    for (int32_t i = mark; i < table.size(); ++i) {
        ReflectedObject* clone = resolveInstanceId(table[i].clone);
        if (clone == nullptr || !clone->isDerivedFrom(*GameEntity::staticDescriptor())) continue;
        DynamicArray<ComponentEntry>& entries = static_cast<GameEntity*>(clone)->componentEntries();
        for (const ComponentEntry& entry : entries) entry.component->setEntity(nullptr);
        entries.clear();
    }
    // Backwards, so that components, appended after their entity, go before it. The caller must
    // hold the registry's lock.
    for (int32_t i = table.size() - 1; i >= mark; --i) {
        if (ReflectedObject* clone = resolveInstanceId(table[i].clone)) destroyObjectUnlocked(clone);
    }
    table.truncate(mark);
}

// Makes the entity and one new object per component, adding each pair to the table at once so that
// a failure can be undone. Component state is not copied here. When wanted is one of the
// components, outCloneOf receives its clone.
GameEntity* cloneEntityShallowWith(GameEntity& entity, CloneIdTable& table, const ScriptComponentRange& scripts,
                                   const EntityComponent* wanted, EntityComponent** outCloneOf) {
    const int32_t mark = table.size();
    auto* clone = static_cast<GameEntity*>(
        createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterUnlocked));
    if (clone == nullptr) return nullptr;
    table.append(entity.getInstanceId(), clone->getInstanceId());
    entity.copySettingsTo(*clone);
    clone->componentEntries().reserve(static_cast<uint32_t>(entity.componentCount()));
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (component == nullptr) continue;
        auto* made = static_cast<EntityComponent*>(newObjectLike(*component, scripts));
        if (made == nullptr) {
            // The mark precedes the entity's own pair, so the entity goes too. *outCloneOf may
            // already point at a component destroyed here, so callers must go by the null result.
            destroyClonesFrom(table, mark);
            return nullptr;
        }
        clone->addComponentRaw(made);
        table.append(component->getInstanceId(), made->getInstanceId());
        if (component == wanted && outCloneOf != nullptr) *outCloneOf = made;
    }
    return clone;
}

// The temporary node arrays of one tree copy: on the stack up to
// kCloneStackNodeCapacity nodes, else under the scratch label.
template <typename T>
class NodeArray {
public:
    // A failed allocation leaves data_ null, so valid must be checked before indexing. The
    // elements start uninitialised and may be read only once written.
    explicit NodeArray(uint32_t capacity) : data_(stack_) {
        if (capacity > kCloneStackNodeCapacity) {
            data_ = static_cast<T*>(memAllocateSimple(sizeof(T) * capacity, kMemScratch, 16, ENGINE_MEM_SITE));
        }
    }
    ~NodeArray() {
        if (data_ != stack_) memFree(data_, kMemScratch);
    }
    NodeArray(const NodeArray&) = delete;
    NodeArray& operator=(const NodeArray&) = delete;

    bool valid() const { return data_ != nullptr; }
    T& operator[](int32_t index) { return data_[index]; }

private:
    T stack_[kCloneStackNodeCapacity];
    T* data_;
};

// Gives back the nodes of a copy that could not be completed.
void abandonCopiedNodes(TransformHierarchy* destination, bool fresh, int32_t first, int32_t last) {
    // A fresh hierarchy holds nothing but the copy and goes whole; in a parent's hierarchy only
    // the copied run is released.
    if (fresh) {
        TransformHierarchy::destroy(destination);
    } else {
        destination->releaseRun(first, last);
    }
}

// Copies the nodes of the subtree, then makes three passes over them: create the clones, translate
// the parent indices, connect clones with nodes, parents and children. The run joins the parent's
// hierarchy last, so a failure has only new clones and an unlinked run to undo. The registry's
// lock must be held and both hierarchies must exist.
bool cloneTransformTree(TransformComponent& source, TransformComponent* parent, CloneIdTable& table,
                        const ScriptComponentRange& scripts) {
    const int32_t n = source.hierarchy()->subtreeSize[source.getNodeRef().index];
    TransformHierarchy* destination = nullptr;
    int32_t parentNode = -1;
    int32_t insertionPoint = -1;
    if (parent != nullptr) {
        // Room is made before the hierarchy and its indices are read, so they describe the grown
        // state. With 10 nodes used and 4 to add, a capacity still below 14 ends the copy before
        // any clone exists.
        parent->reserveNodes(n);
        destination = parent->hierarchy();
        const int32_t used = destination->subtreeSize[0];
        if (destination->capacity < static_cast<uint32_t>(used + n)) return false;
        insertionPoint = parent->lastDescendantIndex();
        parentNode = parent->getNodeRef().index;
    } else {
        destination = TransformHierarchy::create(static_cast<uint32_t>(n));
        if (destination == nullptr) return false;
    }
    // Read after the parent's growth: the source may share the parent's hierarchy.
    TransformHierarchy& from = *source.hierarchy();
    const int32_t sourceNode = source.getNodeRef().index;
    const uint32_t mask = TransformComponent::hasChangedMask();
    int32_t first = 0;
    int32_t last = n - 1;
    if (parent != nullptr) {
        TransformHierarchy::copySubtreeInto(from, sourceNode, *destination, &first, &last, mask, true);
    } else {
        TransformHierarchy::copyIntoFresh(from, sourceNode, *destination, mask, true);
    }

    // The first table is indexed by destination node, the second by source node. Each takes its
    // own hierarchy's capacity, since a node index need not be below n.
    NodeArray<TransformComponent*> sourceByNewNode(destination->capacity);
    NodeArray<int32_t> newNodeBySource(from.capacity);
    if (!sourceByNewNode.valid() || !newNodeBySource.valid()) {
        abandonCopiedNodes(destination, parent == nullptr, first, last);
        return false;
    }

    const int32_t mark = table.size();
    int32_t node = first;
    for (int32_t k = 0; k < n; ++k, node = destination->next[node]) {
        // The copied node still names the source's component. It is saved because this pass
        // overwrites it with the clone, and the later passes need both.
        TransformComponent* original = destination->components[node];
        sourceByNewNode[node] = original;
        newNodeBySource[original->getNodeRef().index] = node;
        EntityComponent* made = nullptr;
        if (GameEntity* entity = original->getEntity()) {
            // The transform is cloned along with its entity's other components, and made picks it
            // out. It is reset on failure because it may have been set before a later component
            // failed.
            if (cloneEntityShallowWith(*entity, table, scripts, original, &made) == nullptr) made = nullptr;
        } else {
            made = static_cast<EntityComponent*>(cloneSingleObject(*original, table, scripts));
        }
        // An entity whose components do not include original ends here as well. Everything since
        // mark is undone, including the clones of nodes already finished.
        if (made == nullptr) {
            destroyClonesFrom(table, mark);
            abandonCopiedNodes(destination, parent == nullptr, first, last);
            return false;
        }
        destination->components[node] = static_cast<TransformComponent*>(made);
    }

    node = first;
    // Translates parents into the new numbering: if the source's parent is node 7 and node 7 was
    // copied to node 12, the new parent is 12. The root takes parentNode instead, as its source's
    // parent lies outside the copy and has no entry in newNodeBySource.
    for (int32_t k = 0; k < n; ++k, node = destination->next[node]) {
        const int32_t sourceIndex = sourceByNewNode[node]->getNodeRef().index;
        destination->parentIndex[node] = k == 0 ? parentNode : newNodeBySource[from.parentIndex[sourceIndex]];
    }

    node = first;
    // Needs the first pass complete, because the root already looks up the clones of its children,
    // which come later in the run. For the root itself, up is the existing parent's node, or -1
    // for a tree of its own.
    for (int32_t k = 0; k < n; ++k, node = destination->next[node]) {
        TransformComponent* clone = destination->components[node];
        const TransformComponent* original = sourceByNewNode[node];
        clone->setNodeRef(TransformNodeRef{destination, node});
        const int32_t up = destination->parentIndex[node];
        clone->setParentForTransfer(up == -1 ? nullptr : destination->components[up]);
        DynamicArray<TransformComponent*>& children = clone->childrenForTransfer();
        children.reserve(static_cast<uint32_t>(original->childCount()));
        for (const TransformComponent* child : original->children()) {
            if (child != nullptr) children.push_back(destination->components[newNodeBySource[child->getNodeRef().index]]);
        }
    }

    // Nothing can fail from here on. The parent may itself belong to the copied tree; its child
    // list grows only after the loop above has walked it, so the new clone is not taken for one of
    // the source's children.
    if (parent != nullptr) {
        parent->childrenForTransfer().push_back(destination->components[first]);
        destination->insertRunAfter(insertionPoint, first, last);
        destination->adjustSubtreeSizes(parentNode, n);
    }
    return true;
}

// A component stands for its entity, so cloning one clones the whole entity, with its tree if it
// has a transform. Null means that cloneObjects copies the object alone.
GameEntity* entityOfSource(ReflectedObject& source) {
    if (source.isDerivedFrom(*GameEntity::staticDescriptor())) return static_cast<GameEntity*>(&source);
    if (source.isDerivedFrom(*EntityComponent::staticDescriptor())) return static_cast<EntityComponent&>(source).getEntity();
    return nullptr;
}

// The source's streamed write into the sink, read back into the clone.
void copyStateIntoClone(ReflectedObject& source, ReflectedObject& clone, BlockListPageSink& sink) {
    ArchiveWriter writer(kArchiveMemoryCopy);
    writer.stream.attach(&sink);
    source.transferWrite(writer);
    const uint32_t written = writer.stream.position();
    if (!writer.stream.finish()) {
        StdString text = formatString("The state of '%s' (%s) could not be buffered for its clone", source.getName(),
                                      source.getClassName());
        reportCloneError(text, source.getInstanceId());
    }
    // The sink is shared by the whole cloning, so written limits the read to the bytes of this
    // source.
    MemoryPageSource pages(sink.blocks(), written, BlockListPageSink::kPageSize);
    ArchiveReader reader(kArchiveMemoryCopy | kArchiveCloneRead, clone.getMemoryLabel());
    reader.stream.attach(&pages, 0, written);
    clone.transferRead(reader);
    const uint32_t end = reader.stream.detach();
    // Catches a read that wants more than the write produced: 124 bytes read of 120 written is
    // reported, 116 is not. The clone is kept either way.
    if (end > written) {
        StdString text = formatString("Reading the state of the clone of '%s' (%s) went to %u of %u bytes",
                                      source.getName(), source.getClassName(), end, written);
        reportCloneError(text, clone.getInstanceId());
    }
}

// Callers pass only the clone of the source itself, so the other clones of the set get no suffix.
void appendCloneSuffix(ReflectedObject& clone) {
    StdString name = clone.getName();
    name += kCloneNameSuffix;
    clone.setName(name.c_str());
}

// ChildrenChangedMessage to the parent's entity when the clone became its child.
void tellParent(TransformComponent* parent, ReflectedObject* clone) {
    if (parent == nullptr) return;
    TransformComponent* transform = getTransformOfObject(clone);
    if (transform == nullptr || transform->getParent() != parent) return;
    if (GameEntity* entity = parent->getEntity()) {
        MessageArgument argument = MessageArgument::none();
        sendMessageToComponents(*entity, messages::ChildrenChangedMessage, argument);
    }
}

}  // namespace

// Takes the lock around the shared worker. The table is left unsorted, so the caller must run
// sortBySource before findClone, and state and integration are still to be done.
GameEntity* cloneEntityShallow(GameEntity& entity, CloneIdTable& table, const EntityComponent* wanted,
                               EntityComponent** outCloneOf) {
    const ScriptComponentRange scripts;
    lockObjectRegistry();
    GameEntity* clone = cloneEntityShallowWith(entity, table, scripts, wanted, outCloneOf);
    unlockObjectRegistry();
    return clone;
}

// Builds the structure only, as a tree, a lone entity or a lone object, depending on what the
// source has. Pairs already in the table survive a failure.
bool cloneObjects(ReflectedObject* source, TransformComponent* parent, CloneIdTable& table) {
    if (source == nullptr) return false;
    table.reserve(CloneIdTable::kReservedPairs);
    GameEntity* entity = entityOfSource(*source);
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    if (transform != nullptr) {
        transform->ensureHierarchy();
        if (parent != nullptr) parent->ensureHierarchy();
        if (transform->hierarchy() == nullptr || (parent != nullptr && parent->hierarchy() == nullptr)) return false;
    }
    const ScriptComponentRange scripts;
    const int32_t mark = table.size();
    bool cloned = false;
    lockObjectRegistry();
    if (transform != nullptr) {
        cloned = cloneTransformTree(*transform, parent, table, scripts);
    } else if (entity != nullptr) {
        // No transform, so no tree: the entity and its components alone.
        cloned = cloneEntityShallowWith(*entity, table, scripts, nullptr, nullptr) != nullptr;
    } else {
        cloned = cloneSingleObject(*source, table, scripts) != nullptr;
    }
    // Must come before the unlock, since the objects are destroyed without taking the lock. Where
    // a helper has already undone its work, the table ends at mark and this does nothing.
    if (!cloned) destroyClonesFrom(table, mark);
    unlockObjectRegistry();
    if (!cloned) {
        StdString text = formatString("'%s' (%s) could not be cloned", source->getName(), source->getClassName());
        reportCloneError(text, source->getInstanceId());
        return false;
    }
    // Sorting destroys the append order that the marks depend on, so it waits until nothing is
    // left to undo.
    table.sortBySource();
    return true;
}

// Clones the structure, then streams each source's state into its clone and remaps the references
// just read. The clones are not integrated: the caller must pass the table to integrateClones once
// name and placement are set.
ReflectedObject* cloneObjectState(ReflectedObject* source, TransformComponent* parent, CloneIdTable& table) {
    if (!cloneObjects(source, parent, table)) return nullptr;
    CloneIdRemapFunctor functor(table);
    ReferenceRemapper remapper(kArchiveMemoryCopy, true);
    remapper.functor = &functor;
    BlockListPageSink sink(kMemScratch);
    for (const CloneIdPair& pair : table) {
        ReflectedObject* original = resolveInstanceId(pair.source);
        // Entities and plain transforms got their state with the structure.
        if (original == nullptr || isExactly(*original, *TransformComponent::staticDescriptor()) ||
            isExactly(*original, *GameEntity::staticDescriptor())) {
            continue;
        }
        ReflectedObject* clone = resolveInstanceId(pair.clone);
        if (clone == nullptr) continue;
        copyStateIntoClone(*original, *clone, sink);
        // With the pair {120, 340}, a reference to 120 becomes 340, while 500, absent from the
        // table, stays 500. This needs every clone's id, which is why the structure is finished
        // before any state is read.
        clone->transferRemap(remapper);
    }
    // For a component source this gives the clone of that component, not of its entity. The sorted
    // table no longer has the source's pair in a known place, hence the look-up.
    const InstanceId cloneId = table.findClone(source->getInstanceId());
    return cloneId != 0 ? resolveInstanceId(cloneId) : nullptr;
}

// Queues the clones that still resolve, with their auxiliary flags cleared, and processes them as
// one batch, so the whole set must be complete before the call.
void integrateClones(const CloneIdTable& table) {
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemScratch);
    queue.reserve(static_cast<uint32_t>(table.size()));
    for (const CloneIdPair& pair : table) {
        ReflectedObject* clone = resolveInstanceId(pair.clone);
        if (clone == nullptr) continue;
        clone->setAuxFlags(0);
        queue.add(clone);
    }
    queue.process(kSetupEntityByCode, false);
    queue.freeBuckets();
}

// Gives the target the source's world position, rotation and scale, whatever their parents are.
// Without a transform and hierarchy on both sides it changes nothing.
void copyWorldPlacement(ReflectedObject* from, ReflectedObject* to) {
    TransformComponent* source = getTransformOfObject(from);
    TransformComponent* target = getTransformOfObject(to);
    if (source == nullptr || target == nullptr || source->hierarchy() == nullptr || target->hierarchy() == nullptr) {
        return;
    }
    Vector3 position;
    Quaternion rotation;
    source->getWorldPositionRotation(position, rotation);
    const Matrix3x3 scale = source->hierarchy()->worldScaleMatrix(source->getNodeRef().index, rotation);
    RectPlacementServices* rectServices = getRectPlacementServices();
    const bool rect = rectServices != nullptr && isRectLayout(*source) && isRectLayout(*target);
    RectPlacement saved{};
    if (rect) saved = rectServices->savePlacement(*source);
    target->hierarchy()->setWorldPositionRotationScale(target->getNodeRef().index, position, rotation, scale);
    // The saved rect placement is applied after the world placement, so it has the last word. This
    // happens only when both transforms are rect layouts and the service exists.
    if (rect) rectServices->restorePlacement(*target, saved, false);
}

// Places the clone in world space but leaves integration to the caller, who owns the table. A
// clone without a transform is still returned, and the position and rotation are then ignored.
ReflectedObject* cloneObjectAt(ReflectedObject* source, TransformComponent* parent, const Vector3& worldPosition,
                               const Quaternion& worldRotation, CloneIdTable& table) {
    ReflectedObject* clone = cloneObjectState(source, parent, table);
    if (clone == nullptr) return nullptr;
    appendCloneSuffix(*clone);
    if (TransformComponent* transform = getTransformOfObject(clone)) {
        if (isRectLayout(*transform)) transform->finishSetup(kSetupAfterCreation);
        transform->setWorldPosition(worldPosition);
        transform->setWorldRotation(worldRotation);
    }
    return clone;
}

// Passes no parent, so the clone of an entity with a transform becomes the root of a new hierarchy
// even when the source is a child.
ReflectedObject* cloneObject(ReflectedObject* source) {
    CloneIdTable table;
    ReflectedObject* clone = cloneObjectState(source, nullptr, table);
    if (clone == nullptr) return nullptr;
    appendCloneSuffix(*clone);
    integrateClones(table);
    return clone;
}

ReflectedObject* cloneObjectWithHierarchy(ReflectedObject* source, TransformComponent* parent,
                                          bool keepWorldPlacement) {
    CloneIdTable table;
    ReflectedObject* clone = cloneObjectState(source, parent, table);
    if (clone == nullptr) return nullptr;
    appendCloneSuffix(*clone);
    // Placement comes before integration, so setup runs on the final position; the parent is told
    // only after setup.
    if (keepWorldPlacement) copyWorldPlacement(source, clone);
    integrateClones(table);
    tellParent(parent, clone);
    return clone;
}

ReflectedObject* instantiateObject(ReflectedObject* source, const Vector3& position, const Quaternion& rotation) {
    CloneIdTable table;
    ReflectedObject* clone = cloneObjectAt(source, nullptr, position, rotation, table);
    if (clone != nullptr) integrateClones(table);
    return clone;
}

// The position and rotation are in world space, not relative to the parent. The parent's entity
// gets its message only if the clone really hangs under that parent.
ReflectedObject* instantiateObjectUnder(ReflectedObject* source, TransformComponent* parent, const Vector3& position,
                                        const Quaternion& rotation) {
    CloneIdTable table;
    ReflectedObject* clone = cloneObjectAt(source, parent, position, rotation, table);
    if (clone == nullptr) return nullptr;
    integrateClones(table);
    tellParent(parent, clone);
    return clone;
}

}  // namespace engine
