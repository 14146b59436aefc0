#pragma once
// Entity-level operations: creating an entity with a name and components,
// destroying an object with the checks that keep entities consistent,
// destroying a whole entity hierarchy through the destruction thread, finding
// components and entities by class, tag or hierarchy, broadcasting a message
// to the active entities, and the texts that name objects in messages.
//
// Main thread. Refusals are reported as errors (with the object concerned)
// and leave everything as it was; queries answer null or nothing.

#include <cstdarg>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/Format.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/ClassDescriptor.h"

namespace engine {

class EntityComponent;
class GameEntity;
class ReflectedObject;
class TransformComponent;

// The flags-word bit of objects these operations must not destroy.
constexpr uint32_t kObjectNotDestroyableBit = 0x80000;
// The tag of main cameras.
constexpr uint16_t kMainCameraTag = 5;

// Creation. The names end with a null; each failing name is reported.
GameEntity* createEntityWithComponents(const char* name, const char* firstComponentName, ...);
GameEntity* createEntityWithFlags(const char* name, bool activate, uint32_t flagsValue, const char* firstComponentName,
                                  ...);
// Reset to defaults, reset after defaults, finish set-up with mode 0.
void finishNewObject(ReflectedObject* object);

// Destruction. Null is ignored.
void destroyObjectChecked(ReflectedObject* object, bool allowRequired);
void destroyEntityHierarchy(GameEntity* entity);
bool checkDestroyAllowed(const ReflectedObject* object);
// After `delay` seconds through the scheduled calls (flags 0x43); the object may be gone by then.
void destroyObjectDelayed(ReflectedObject* object, float delay);
int32_t runDelayedDestroy(ReflectedObject* object, uintptr_t userValue);

// Queries.
EntityComponent* findComponentByClassId(const GameEntity& entity, ClassId classId, ReflectedObject* scriptAsset);
void collectComponentsOfClass(const GameEntity& entity, ClassId classId, DynamicArray<EntityComponent*>& out);
void collectComponentsInChildren(const GameEntity& entity, ClassId classId, DynamicArray<EntityComponent*>& out);
// The entity's components of the class's range when it is active (or includeInactive); every child in any case.
void collectComponentsInHierarchy(GameEntity& entity, bool includeInactive, const ClassDescriptor& type,
                                  DynamicArray<EntityComponent*>& out);
EntityComponent* getComponentInParents(const GameEntity& entity, ClassId classId);
EntityComponent* getComponentInParentsExact(const GameEntity& entity, ClassId classId);
TransformComponent* getTransformOfObject(ReflectedObject* object);
GameEntity* findEntityWithTag(uint16_t tag);
void collectEntitiesWithTag(uint16_t tag, DynamicArray<GameEntity*>& out);
GameEntity* findMainCamera();

// Every entity alive and active when the broadcast starts, unless an earlier handler destroyed it.
void broadcastMessageToActiveEntities(const MessageDescriptor& message, MessageArgument& argument);

// Texts for messages.
StdString describeComponent(const EntityComponent& component);
StdString describeObjectForMessages(const ReflectedObject* object);
StdString getHierarchyPath(const ReflectedObject* object);
StdString describeHierarchyPath(const ReflectedObject* object);

}  // namespace engine
