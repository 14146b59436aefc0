#pragma once
// Cloning (instantiating) objects. An entity or a component is cloned with
// its entity's whole transform subtree: every entity and component in it gets
// a clone of the same class, the transform nodes are copied in the hierarchy
// storage and the tree links rewired; then the state of every other object is
// copied through an in-memory stream, and references into the cloned set are
// redirected to the clones (references out of it stay). The clones finish
// their set-up through the load-integration queue, as loaded objects do.
// Any other object is cloned alone; an entity without a transform is cloned
// with its components and no tree.
//
// Main thread. The structure phase holds the object registry's lock while it
// creates objects; the state phase and integration run without it. A failed
// cloning (no source, or no memory for a clone) answers null, with any
// half-made clones destroyed; the allocator has reported the shortage.

#include <cstdint>

#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "objects/transform/CloneIdTable.h"

namespace engine {

class EntityComponent;
class GameEntity;
class ReflectedObject;
class TransformComponent;

// What the clone's name gets after its source's name.
constexpr const char* kCloneNameSuffix = " copy";
// Temporary node arrays of up to this many nodes live on the stack; larger
// ones take the scratch label.
constexpr uint32_t kCloneStackNodeCapacity = 499;

// No parent; name suffix; integration.
ReflectedObject* cloneObject(ReflectedObject* source);
// The clone becomes parent's last child (keeping its local values unless
// keepWorldPlacement); name suffix; integration; the parent's entity gets one
// ChildrenChangedMessage. A null parent makes the clone a root.
ReflectedObject* cloneObjectWithHierarchy(ReflectedObject* source, TransformComponent* parent,
                                          bool keepWorldPlacement);
// Name suffix, then the clone's transform is placed at the world position and
// rotation (a rect layout transform first runs its set-up with mode 0). No
// integration: the caller integrates the table.
ReflectedObject* cloneObjectAt(ReflectedObject* source, TransformComponent* parent, const Vector3& worldPosition,
                               const Quaternion& worldRotation, CloneIdTable& table);
// cloneObjectAt without a parent, then integration.
ReflectedObject* instantiateObject(ReflectedObject* source, const Vector3& position, const Quaternion& rotation);
// cloneObjectAt under parent, integration, then ChildrenChangedMessage to the parent's entity.
ReflectedObject* instantiateObjectUnder(ReflectedObject* source, TransformComponent* parent, const Vector3& position,
                                        const Quaternion& rotation);

// Both phases, without naming or integration; null when no clone of source came about.
ReflectedObject* cloneObjectState(ReflectedObject* source, TransformComponent* parent, CloneIdTable& table);
// The structure phase alone: the clones and their ids, sorted by source id.
// False (nothing cloned, nothing in the table) when a clone could not be created.
bool cloneObjects(ReflectedObject* source, TransformComponent* parent, CloneIdTable& table);
// An entity and its components (their classes only), with the entity's
// layer, tag, active flag and name. outCloneOf, when given, receives the
// clone of the component wanted. Null when the entity could not be created.
GameEntity* cloneEntityShallow(GameEntity& entity, CloneIdTable& table, const EntityComponent* wanted = nullptr,
                               EntityComponent** outCloneOf = nullptr);
// Clears each clone's aux flags and finishes the set-up of all of them
// (mode kSetupEntityByCode), bucket by bucket; cloned roots join a scene.
void integrateClones(const CloneIdTable& table);
// Puts to's transform at from's world position, rotation and scale (nothing
// when either has none); a rect layout transform keeps its rect placement.
void copyWorldPlacement(ReflectedObject* from, ReflectedObject* to);

}  // namespace engine
