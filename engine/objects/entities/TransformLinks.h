#pragma once
// What the entity code needs of transforms: the class and the tree links.
// Declarations only, so this folder, below transform/, may include it; the
// definitions are in transform/TransformComponent.cpp.

#include <cstdint>

namespace engine {

class EntityComponent;
class GameEntity;
class TransformComponent;
struct ClassDescriptor;

// TransformComponent's descriptor (numbered once the classes are).
ClassDescriptor* transformComponentClass();
// Null for a root.
TransformComponent* parentTransformOf(const TransformComponent& transform);
int32_t childTransformCount(const TransformComponent& transform);
// The child at a position below childTransformCount, in sibling order.
TransformComponent* childTransformAt(const TransformComponent& transform, int32_t index);
// The component as a transform; the caller has checked its class.
TransformComponent* asTransformComponent(EntityComponent* component);
// The transform as a component; null stays null.
EntityComponent* transformAsComponent(TransformComponent* transform);
// The transform's entity; null while it belongs to none.
GameEntity* entityOfTransform(const TransformComponent& transform);

// Just before the transform's subtree is destroyed: it leaves its parent's
// list and, with releaseNodes, frees its nodes.
void detachTransformFromParent(TransformComponent& transform, bool releaseNodes);

// A root transform leaves the root list of the scene that holds it (if any).
void removeTransformFromScene(TransformComponent& transform);

// One transform replaces another on an entity: from's links, scene and
// children move to `to` (takeLocalTrs: its local values too).
void mergeTransforms(TransformComponent& from, TransformComponent& to, bool takeLocalTrs);
// The merged transform leaves its entity and is destroyed; during a batch's
// preparation only once the batch's repairs are over (what they still hang
// under it then goes to `into`).
void retireMergedTransform(TransformComponent& merged, TransformComponent& into);
// A transform retired by a merge and waiting for its destruction: to the
// entities' repairs it is gone, as if destroyed at once.
bool isRetiredTransform(const EntityComponent& component);

void registerTransformComponentClass();
void registerRectLayoutTransformClass();

}  // namespace engine
