#include "objects/entities/AuxiliaryEntity.h"

#include "objects/entities/EntityComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

InstanceId gAuxiliaryEntityId = 0;

GameEntity* liveAuxiliaryEntity() {
    if (gAuxiliaryEntityId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(gAuxiliaryEntityId);
    if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) {
        gAuxiliaryEntityId = 0;
        return nullptr;
    }
    return static_cast<GameEntity*>(object);
}

}  // namespace

EntityComponent* getAuxiliaryComponent(bool enabled) {
    GameEntity* entity = liveAuxiliaryEntity();
    if (!enabled) {
        if (entity != nullptr) destroyObjectChecked(entity, true);
        // A refused destruction leaves the entity alive: it stays the one
        // entity, instead of a second one being made on the next request.
        if (findLiveObject(gAuxiliaryEntityId) == nullptr) gAuxiliaryEntityId = 0;
        return nullptr;
    }
    if (entity == nullptr) {
        entity = createEntityWithComponents("", kClassNameTransformComponent, nullptr);
        if (entity == nullptr) return nullptr;
        gAuxiliaryEntityId = entity->getInstanceId();
        // Hidden: in no scene's roots, so no scene lists it or takes it along when it unloads.
        if (TransformComponent* transform = entity->getTransform()) removeTransformFromScene(*transform);
    }
    const ClassDescriptor* type = findClassById(kClassIdTransformComponent);
    return type != nullptr ? entity->queryComponent(*type) : nullptr;
}

}  // namespace engine
