/*
 * Builds components from a class id without applying any component rule. createAndAttachComponent
 * takes its object from createComponentOfClass, links it to the entity and then completes its
 * set-up in place.
 */
#include "objects/entities/ComponentRules.h"

#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

EntityComponent* createComponentOfClass(ClassId classId, StdString* errorText) {
    const ClassDescriptor* type = findClassById(classId);
    ReflectedObject* object = nullptr;
    // The derivation test here is what makes the static_cast at the end valid; the null test must
    // come first, as the other two read the descriptor.
    if (type != nullptr && !type->isAbstract && type->isDerivedFrom(*EntityComponent::staticDescriptor())) {
        object = createObjectOfClass(type, 0, kMemObjectCreation, 0);
    }
    if (object == nullptr) {
        if (errorText != nullptr) {
            const char* name = type != nullptr ? type->name : "";
            *errorText = formatString("A component of class %d '%s' cannot be created", classId, name);
        }
        return nullptr;
    }
    object->resetToDefaults();
    return static_cast<EntityComponent*>(object);
}

EntityComponent* createAndAttachComponent(GameEntity& entity, ClassId classId) {
    EntityComponent* component = createComponentOfClass(classId, nullptr);
    if (component == nullptr) return nullptr;
    entity.addComponentRaw(component);
    component->setAuxFlags(entity.getAuxFlags());
    entity.refreshInterestBits();
    // The defaults run a second time because the first run, in createComponentOfClass, came before
    // the component had an entity.
    component->resetToDefaults();
    component->resetAfterDefaults();
    component->finishSetup(kSetupEntityByCode);
    return component;
}

}  // namespace engine
