/*
 * Creates entities with named components, destroys objects at once or delayed, and finds, messages
 * and describes entities. destroyObjectChecked sorts an object by class into the component, entity
 * or plain path, and a delayed request comes back to it through runDelayedDestroy.
 * destroyEntityHierarchy takes down a whole subtree in fixed steps: deactivate, mark and count,
 * detach, collect, submit. Parents and children are reached through transforms, so an entity
 * without a transform appears to have neither. Refusals are reported through one helper.
 */
#include "objects/entities/EntityOperations.h"

#include "core/log/Report.h"
#include "objects/entities/ComponentAddition.h"
#include "objects/entities/ComponentRuleTables.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/ToggleableComponent.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectDestruction.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

constexpr const char* kNullObjectText = "null";
constexpr const char* kScriptSuffix = " (Script)";
constexpr const char* kHierarchyPathPrefix = " in entity hierarchy '";
constexpr const char* kHierarchyPathSuffix = "'";
constexpr const char* kHierarchyPathSeparator = "/";
constexpr uint32_t kDelayedDestroyFlags = 0x43;
// Tested on the parent of an entity to be destroyed; the entity itself is tested against
// kActivationPropagatingMask.
constexpr uint32_t kPropagatingActivity = kActivationCheckingActive | kActivationCheckingInactive;

void refuse(const StdString& text, InstanceId id) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
}

bool isComponent(const ReflectedObject& object) { return object.isDerivedFrom(*EntityComponent::staticDescriptor()); }
bool isEntity(const ReflectedObject& object) { return object.isDerivedFrom(*GameEntity::staticDescriptor()); }

// An id with no registered class gives false, so callers need not know whether the class exists.
bool derivesFromClassId(const ReflectedObject& object, ClassId classId) {
    const ClassDescriptor* type = findClassById(classId);
    return type != nullptr && object.isDerivedFrom(*type);
}

// The object may be gone already, so its pointer is compared but never read through, and the id
// has to be fetched beforehand. Id 0 counts as gone.
bool stillExists(InstanceId id, const ReflectedObject* object) { return id != 0 && resolveInstanceId(id) == object; }

GameEntity* parentEntityOf(const GameEntity& entity) {
    TransformComponent* transform = entity.getTransform();
    TransformComponent* parent = transform != nullptr ? parentTransformOf(*transform) : nullptr;
    return parent != nullptr ? entityOfTransform(*parent) : nullptr;
}

template <typename Visit>
void forEachChildEntity(const GameEntity& entity, Visit&& visit) {
    TransformComponent* transform = entity.getTransform();
    if (transform == nullptr) return;
    // The walk goes by index and reads the count on each turn; a visit should leave the list of
    // children as it is.
    for (int32_t i = 0; i < childTransformCount(*transform); ++i) {
        TransformComponent* child = childTransformAt(*transform, i);
        if (GameEntity* childEntity = child != nullptr ? entityOfTransform(*child) : nullptr) visit(*childEntity);
    }
}

GameEntity* newEntity(const char* name, bool setFlags, uint32_t flagsValue) {
    auto* entity = static_cast<GameEntity*>(
        createObjectOfClass(GameEntity::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    if (entity == nullptr) return nullptr;
    // Set before the defaults and finishSetup run, so both find the flags in place. When setFlags
    // is false, flagsValue is ignored.
    if (setFlags) entity->setAuxFlags(flagsValue);
    entity->resetToDefaults();
    entity->setName(name);
    entity->finishSetup(kSetupEntityByCode);
    return entity;
}

GameEntity* createEntityV(const char* name, bool activate, bool setFlags, uint32_t flagsValue,
                          const char* firstComponentName, va_list names) {
    GameEntity* entity = newEntity(name, setFlags, flagsValue);
    if (entity == nullptr) return nullptr;
    // Activation comes before the components are added, so the named components join an entity
    // that has already been activated.
    if (activate) entity->activate();
    if (firstComponentName != nullptr) addComponentsByNamesV(*entity, firstComponentName, names);
    return entity;
}

void reportPropagating(const GameEntity& entity) {
    refuse(formatString("Entity '%s' cannot be destroyed while it changes its activity", entity.getName()),
           entity.getInstanceId());
}

// The refusing checks come before deactivate, the first step that changes an attached component.
// allowRequired skips only the test whether the component may be removed; a transform is refused
// either way.
void destroyComponentChecked(EntityComponent* component, bool allowRequired) {
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    if (script != nullptr && derivesFromClassId(*component, kClassIdScriptComponent) &&
        script->isNotDestroyable(component)) {
        refuse(formatString("The script component '%s' cannot be destroyed now", describeComponent(*component).c_str()),
               0);
        return;
    }
    GameEntity* entity = component->getEntity();
    // With no entity there is no list to leave and no activity to end, so the restriction and
    // state checks below concern attached components only.
    if (entity == nullptr) {
        component->aboutToBeDestroyed();
        destroyObject(component);
        return;
    }
    if ((getObjectRestrictionFlags() & kRestrictImmediateDestruction) != 0) {
        refuse(formatString("Component '%s' of entity '%s' cannot be destroyed immediately now; destroy it delayed",
                            component->getClassName(), entity->getName()),
               component->getInstanceId());
        return;
    }
    const uint32_t state = entity->getActivationState();
    if ((state & kActivationDestructionBegun) != 0) {
        refuse(formatString("Component '%s' cannot be destroyed: its entity '%s' is being destroyed",
                            component->getClassName(), entity->getName()),
               0);
        return;
    }
    if ((state & kActivationPropagatingMask) != 0) {
        refuse(formatString("Component '%s' cannot be destroyed while its entity '%s' changes its activity",
                            component->getClassName(), entity->getName()),
               entity->getInstanceId());
        return;
    }
    if (!allowRequired) {
        StdString text;
        // On refusal canRemoveComponent supplies the explanation, which is reported as it stands.
        if (!canRemoveComponent(*component, -1, &text)) {
            refuse(text, component->getInstanceId());
            return;
        }
    }
    const ClassId classId = component->classDescriptor()->classId;
    // Transforms end with their entity, because parent and child links run through them.
    if (isTransformClassId(classId)) {
        refuse(formatString("A %s cannot be destroyed on its own: entity '%s' needs its %s; destroy the entity instead",
                            component->getClassName(), entity->getName(), component->getClassName()),
               component->getInstanceId());
        return;
    }
    // The id is taken now because the callbacks below may destroy the component, after which it
    // could no longer be asked for it.
    const InstanceId id = component->getInstanceId();
    if (entity->isActiveWithParents()) component->deactivate(1);
    // Checked after each callback: if deactivate or aboutToBeDestroyed has destroyed the
    // component, going on would use freed memory.
    if (!stillExists(id, component)) return;
    component->aboutToBeDestroyed();
    if (!stillExists(id, component)) return;
    // Looked up only after the callbacks, since an index taken earlier could be out of date if
    // they changed the component list.
    const int32_t index = entity->indexOfComponent(component);
    if (index < 0) {
        refuse(formatString("Component '%s' is not listed by its entity '%s'", component->getClassName(),
                            entity->getName()),
               id);
    } else {
        entity->removeComponentAt(index);
    }
    // The last check keeps the component from being destroyed twice, should it have gone during
    // the removal.
    if (stillExists(id, component)) destroyObject(component);
}

void destroyEntityChecked(GameEntity* entity) {
    if ((getObjectRestrictionFlags() & kRestrictImmediateDestruction) != 0) {
        refuse(formatString("Entity '%s' cannot be destroyed immediately now; destroy it delayed", entity->getName()),
               entity->getInstanceId());
        return;
    }
    const uint32_t state = entity->getActivationState();
    if ((state & kActivationDestructionBegun) != 0) {
        refuse(formatString("Entity '%s' is being destroyed already", entity->getName()), 0);
        return;
    }
    if ((state & kActivationPropagatingMask) != 0) {
        reportPropagating(*entity);
        return;
    }
    GameEntity* parent = parentEntityOf(*entity);
    // Destruction detaches the entity from its parent, which must not happen while the parent is
    // in the middle of an activity change.
    if (parent != nullptr && (parent->getActivationState() & kPropagatingActivity) != 0) {
        refuse(formatString("Entity '%s' cannot be destroyed while its parent '%s' changes its activity",
                            entity->getName(), parent->getName()),
               entity->getInstanceId());
        return;
    }
    destroyEntityHierarchy(entity);
}

// Walks from the top down, marks each entity and adds up the objects to destroy. An entity with 3
// components adds 4; two children with 1 component each add 2 and 2, which makes 8. An entity in
// the middle of an activity change is reported and left out of the count together with everything
// below it.
void prepareHierarchyForDestruction(GameEntity& entity, uint32_t& count) {
    if ((entity.getActivationState() & kActivationPropagatingMask) != 0) {
        reportPropagating(entity);
        return;
    }
    // The hook is called before beginDestruction, so it sees the entity not yet marked by this
    // walk. Components are counted after both.
    if (EntityHook hook = getEntityWillBeDestroyedHook()) hook(&entity);
    entity.beginDestruction();
    count += static_cast<uint32_t>(entity.componentCount()) + 1;
    forEachChildEntity(entity, [&count](GameEntity& child) { prepareHierarchyForDestruction(child, count); });
}

void appendForDestruction(DestructionBatch& batch, ReflectedObject* object) {
    if (object == nullptr) return;
    // A persistent object is forgotten by the file manager while its instance id can still be read
    // from it.
    if (object->isPersistent()) {
        if (ObjectFileManager* manager = getObjectFileManager()) manager->forgetInstance(object->getInstanceId(), 1);
    }
    // The first batch is sized by the earlier count. Should more objects turn up than it holds,
    // the full batch is submitted and a new one takes the rest.
    if (batch.used >= batch.capacity) {
        submitDestructionBatch(batch);
        batch = reserveDestructionBatch(kDestructionBatchCapacity);
    }
    batch.append(object);
}

void collectHierarchyForDestruction(GameEntity& entity, DestructionBatch& batch) {
    // Children go first, so the batch runs from the leaves to the root. For a parent P with
    // component c and a child K with component k the order is k, K, c, P.
    forEachChildEntity(entity, [&batch](GameEntity& child) { collectHierarchyForDestruction(child, batch); });
    if ((entity.getActivationState() & kActivationPropagatingMask) != 0) {
        reportPropagating(entity);
        return;
    }
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (component != nullptr) checkDestroyAllowed(component);
        appendForDestruction(batch, component);
    }
    checkDestroyAllowed(&entity);
    appendForDestruction(batch, &entity);
}

void collectComponentsOfRange(GameEntity& entity, bool includeInactive, const ClassDescriptor& type,
                              DynamicArray<EntityComponent*>& out) {
    // An inactive entity skips only its own components; its children are still visited and tested
    // for themselves.
    if (includeInactive || entity.isActiveWithParents()) {
        for (int32_t i = 0; i < entity.componentCount(); ++i) {
            EntityComponent* component = entity.componentAt(i);
            if (component != nullptr && component->isDerivedFrom(type)) out.push_back(component);
        }
    }
    forEachChildEntity(entity, [&](GameEntity& child) { collectComponentsOfRange(child, includeInactive, type, out); });
}

template <typename Visit>
void forEachActiveTaggedEntity(Visit&& visit) {
    ActiveEntityLists* lists = getActiveEntityLists();
    if (lists == nullptr) return;
    // The list is a circle whose head is lists->tagged, so reaching the head ends the walk. A
    // visit returns false to stop early. The next link is read after the visit, so a visit must
    // not unlink the entity it is given.
    for (ActiveEntityLink* link = lists->tagged.next; link != nullptr && link != &lists->tagged; link = link->next) {
        if (link->owner != nullptr && !visit(*link->owner)) return;
    }
}

}  // namespace

GameEntity* createEntityWithComponents(const char* name, const char* firstComponentName, ...) {
    va_list names;
    va_start(names, firstComponentName);
    // Always activates and leaves the flags alone; createEntityWithFlags lets its caller decide on
    // activation and sets the flags.
    GameEntity* entity = createEntityV(name, true, false, 0, firstComponentName, names);
    va_end(names);
    return entity;
}

GameEntity* createEntityWithFlags(const char* name, bool activate, uint32_t flagsValue, const char* firstComponentName,
                                  ...) {
    va_list names;
    va_start(names, firstComponentName);
    GameEntity* entity = createEntityV(name, activate, true, flagsValue, firstComponentName, names);
    va_end(names);
    return entity;
}

void finishNewObject(ReflectedObject* object) {
    // Null is accepted, so the result of a failed creation can be passed on without a test.
    if (object == nullptr) return;
    object->resetToDefaults();
    object->resetAfterDefaults();
    object->finishSetup(kSetupAfterCreation);
}

bool checkDestroyAllowed(const ReflectedObject* object) {
    // Null counts as allowed, so a caller that goes on to use the object has to test for null
    // itself.
    if (object == nullptr || (object->getFlags() & kObjectNotDestroyableBit) == 0) return true;
    refuse(formatString("Destroying '%s' is not allowed; it would lose data", object->getName()),
           object->getInstanceId());
    return false;
}

// allowRequired matters for components only. Objects that are neither component, entity nor asset
// collection are destroyed with no check beyond the first line.
void destroyObjectChecked(ReflectedObject* object, bool allowRequired) {
    if (object == nullptr || !checkDestroyAllowed(object)) return;
    if (isComponent(*object)) {
        destroyComponentChecked(static_cast<EntityComponent*>(object), allowRequired);
    } else if (isEntity(*object)) {
        destroyEntityChecked(static_cast<GameEntity*>(object));
    } else if (derivesFromClassId(*object, kClassIdAssetCollection)) {
        refuse(formatString("The asset collection '%s' cannot be destroyed", object->getName()),
               object->getInstanceId());
    } else {
        destroyObject(object);
    }
}

void destroyEntityHierarchy(GameEntity* entity) {
    if (entity == nullptr) return;
    // Deactivation comes while the hierarchy is still whole and before any entity is marked for
    // destruction.
    entity->deactivate(2);
    uint32_t count = 0;
    prepareHierarchyForDestruction(*entity, count);
    // Only the root is detached. The links below it stay, because collectHierarchyForDestruction
    // still walks them to find the children.
    if (TransformComponent* transform = entity->getTransform()) detachTransformFromParent(*transform, true);
    // An accepted root adds at least 1, so zero means that the root itself was refused and nothing
    // was marked.
    if (count == 0) return;
    DestructionBatch batch = reserveDestructionBatch(count);
    collectHierarchyForDestruction(*entity, batch);
    submitDestructionBatch(batch);
}

void destroyObjectDelayed(ReflectedObject* object, float delay) {
    ScheduledCallManager* calls = getScheduledCallManager();
    if (calls == nullptr) {
        refuse(StdString("An object cannot be destroyed delayed without the scheduled-call manager"),
               ReflectedObject::readInstanceId(object));
        return;
    }
    // The call is scheduled with the instance id and not with the pointer, so the request itself
    // keeps no address of an object that may be destroyed before the delay is over.
    calls->schedule(&runDelayedDestroy, ReflectedObject::readInstanceId(object), delay, 0, 0.0f, nullptr,
                    kDelayedDestroyFlags);
}

int32_t runDelayedDestroy(ReflectedObject* object, uintptr_t) {
    // The full checks run when the call comes due, not when it was scheduled, so a delayed request
    // can still be refused then. A null object is ignored.
    destroyObjectChecked(object, false);
    return 0;
}

// The class id alone cannot tell script components apart, so for that id the script class of the
// asset decides, and the first component whose script class is or derives from it is returned. For
// other ids scriptAsset is ignored.
EntityComponent* findComponentByClassId(const GameEntity& entity, ClassId classId, ReflectedObject* scriptAsset) {
    if (classId == kClassIdScriptComponent) {
        ScriptRuntimeServices* script = getScriptRuntimeServices();
        ScriptClass* wanted = script != nullptr && scriptAsset != nullptr ? script->scriptAssetClass(scriptAsset) : nullptr;
        // Reached without a script runtime, without an asset, or with an asset that yields no
        // class; there is then nothing to match against.
        if (wanted == nullptr) return nullptr;
        for (int32_t i = 0; i < entity.componentCount(); ++i) {
            EntityComponent* component = entity.componentAt(i);
            if (component == nullptr || !derivesFromClassId(*component, kClassIdScriptComponent)) continue;
            ScriptClass* own = script->scriptClassOfComponent(component);
            if (own != nullptr && script->isScriptSubclassOf(own, wanted)) return component;
        }
        return nullptr;
    }
    const ClassDescriptor* type = findClassById(classId);
    return type != nullptr ? entity.queryComponent(*type) : nullptr;
}

// Takes components of derived classes too. Results are appended, so whatever the caller already
// has in the array stays; an unknown id adds nothing.
void collectComponentsOfClass(const GameEntity& entity, ClassId classId, DynamicArray<EntityComponent*>& out) {
    const ClassDescriptor* type = findClassById(classId);
    if (type == nullptr) return;
    for (int32_t i = 0; i < entity.componentCount(); ++i) {
        EntityComponent* component = entity.componentAt(i);
        if (component != nullptr && component->isDerivedFrom(*type)) out.push_back(component);
    }
}

void collectComponentsInChildren(const GameEntity& entity, ClassId classId, DynamicArray<EntityComponent*>& out) {
    // The entity's own components come before those of its children, and activity plays no part;
    // collectComponentsInHierarchy is the variant that can leave out inactive entities.
    collectComponentsOfClass(entity, classId, out);
    forEachChildEntity(entity, [&](GameEntity& child) { collectComponentsInChildren(child, classId, out); });
}

void collectComponentsInHierarchy(GameEntity& entity, bool includeInactive, const ClassDescriptor& type,
                                  DynamicArray<EntityComponent*>& out) {
    collectComponentsOfRange(entity, includeInactive, type, out);
}

EntityComponent* getComponentInParents(const GameEntity& entity, ClassId classId) {
    const ClassDescriptor* type = findClassById(classId);
    if (type == nullptr) return nullptr;
    // The search begins at the entity itself, so its own component wins over one further up.
    for (const GameEntity* at = &entity; at != nullptr; at = parentEntityOf(*at)) {
        if (EntityComponent* found = at->queryComponent(*type)) return found;
    }
    return nullptr;
}

EntityComponent* getComponentInParentsExact(const GameEntity& entity, ClassId classId) {
    const ClassDescriptor* type = findClassById(classId);
    if (type == nullptr) return nullptr;
    for (const GameEntity* at = &entity; at != nullptr; at = parentEntityOf(*at)) {
        // Only this lookup differs from getComponentInParents: it asks for the exact class.
        if (EntityComponent* found = at->findComponentExactClass(*type)) return found;
    }
    return nullptr;
}

TransformComponent* getTransformOfObject(ReflectedObject* object) {
    if (object == nullptr) return nullptr;
    if (isComponent(*object)) {
        GameEntity* entity = static_cast<EntityComponent*>(object)->getEntity();
        // A component has no transform of its own to offer; without an entity the answer is null.
        return entity != nullptr ? entity->getTransform() : nullptr;
    }
    if (isEntity(*object)) return static_cast<GameEntity*>(object)->getTransform();
    return nullptr;
}

GameEntity* findEntityWithTag(uint16_t tag) {
    GameEntity* found = nullptr;
    // Tag 0 is never searched for, so it gives null even if listed entities carry it.
    if (tag == 0) return nullptr;
    forEachActiveTaggedEntity([&](GameEntity& entity) {
        // True continues the walk and false ends it, so the first match in list order is returned.
        if (entity.getTag() != tag) return true;
        found = &entity;
        return false;
    });
    return found;
}

void collectEntitiesWithTag(uint16_t tag, DynamicArray<GameEntity*>& out) {
    if (tag == 0) return;
    forEachActiveTaggedEntity([&](GameEntity& entity) {
        if (entity.getTag() == tag) out.push_back(&entity);
        // Never stops early, since every match is wanted.
        return true;
    });
}

GameEntity* findMainCamera() {
    const ClassDescriptor* cameraClass = findClassById(kClassIdCameraComponent);
    if (cameraClass == nullptr) return nullptr;
    GameEntity* found = nullptr;
    forEachActiveTaggedEntity([&](GameEntity& entity) {
        if (entity.getTag() != kMainCameraTag) return true;
        EntityComponent* camera = entity.queryComponent(*cameraClass);
        // The class test must precede the cast to ToggleableComponent. An entity with the right
        // tag but a missing or stopped camera does not end the search; a later one may still
        // qualify.
        if (camera == nullptr || !camera->isDerivedFrom(*ToggleableComponent::staticDescriptor()) ||
            !static_cast<ToggleableComponent*>(camera)->isRunning()) {
            return true;
        }
        found = &entity;
        return false;
    });
    return found;
}

void broadcastMessageToActiveEntities(const MessageDescriptor& message, MessageArgument& argument) {
    DynamicArray<InstanceId> ids(kMemSmallArray);
    // The ids are gathered before the first message goes out. A handler may destroy or create
    // entities: a destroyed one no longer resolves and is skipped, and one created meanwhile is
    // not in the array.
    collectInstanceIdsOfType(GameEntity::staticDescriptor(), ids, false);
    for (InstanceId id : ids) {
        ReflectedObject* object = resolveInstanceId(id);
        if (object == nullptr || !isEntity(*object)) continue;
        auto* entity = static_cast<GameEntity*>(object);
        // Activity is tested when the entity's turn comes, so one that an earlier handler switched
        // off gets no message.
        if (entity->isActiveWithParents()) sendMessageToComponents(*entity, message, argument);
    }
}

StdString describeComponent(const EntityComponent& component) {
    ScriptRuntimeServices* script = getScriptRuntimeServices();
    if (script != nullptr && derivesFromClassId(component, kClassIdScriptComponent)) {
        // A script component is named by its script class, as in 'Door (Script)'. Without a
        // runtime or a script class the engine class name is used instead.
        if (ScriptClass* scriptClass = script->scriptClassOfComponent(&component)) {
            return StdString(script->scriptClassName(scriptClass)) + kScriptSuffix;
        }
    }
    return StdString(component.getClassName());
}

StdString describeObjectForMessages(const ReflectedObject* object) {
    if (object == nullptr) return StdString(kNullObjectText);
    StdString type;
    if (isComponent(*object) && derivesFromClassId(*object, kClassIdScriptComponent)) {
        type = describeComponent(*static_cast<const EntityComponent*>(object));
    } else {
        type = formatString("a %s", object->getClassName());
    }
    // A script component of class Door on an entity named Lamp reads 'Lamp' (Door (Script)),
    // provided the component keeps the base getName, which gives the entity's name. Other objects
    // read like 'Lamp' (a ClassName).
    return formatString("'%s' (%s)", object->getName(), type.c_str());
}

StdString getHierarchyPath(const ReflectedObject* object) {
    if (object == nullptr) return StdString();
    const GameEntity* entity = nullptr;
    if (isEntity(*object)) {
        entity = static_cast<const GameEntity*>(object);
    } else if (isComponent(*object)) {
        entity = static_cast<const EntityComponent*>(object)->getEntity();
    }
    StdString path;
    for (const GameEntity* at = entity; at != nullptr; at = parentEntityOf(*at)) {
        // The path grows at the front while the walk climbs: Wheel, then Car/Wheel, then
        // Garage/Car/Wheel.
        path = path.empty() ? StdString(at->getName()) : StdString(at->getName()) + kHierarchyPathSeparator + path;
    }
    return path;
}

StdString describeHierarchyPath(const ReflectedObject* object) {
    const StdString path = getHierarchyPath(object);
    // An empty path stays empty, with no prefix or quotes, so the result can be appended to any
    // message. With a path it reads like: in entity hierarchy 'Car/Wheel', with a leading space.
    if (path.empty()) return path;
    return StdString(kHierarchyPathPrefix) + path + kHierarchyPathSuffix;
}

}  // namespace engine
