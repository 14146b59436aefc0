#pragma once
// Adding components to entities under the component rules: a requested class
// arrives with everything it requires (requirements are created first), is
// refused when it conflicts with what the entity holds or when it may not be
// held twice, and script components add the rules their script classes
// declare. And the check whether a component may be removed.
//
// Main thread. Refusals fill the caller's optional text and return false or
// null; only addComponentsByNames reports.

#include <cstdarg>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/text/Format.h"
#include "objects/model/ClassDescriptor.h"

namespace engine {

class EntityComponent;
class GameEntity;
class ReflectedObject;
class ScriptClass;

// One class accepted into an addition plan.
struct PlannedComponent {
    ClassId classId;
    ScriptClass* scriptClass;
};
using PlannedComponentList = DynamicArray<PlannedComponent>;

// The prefix dropped from names given to addComponentByName, and the
// namespace of the engine's own script types.
constexpr const char* kEngineClassNamePrefix = "EngineCore::";
constexpr const char* kEngineScriptNamespace = "EngineCore";

// The first component of the entity that conflicts with the class; null when none.
EntityComponent* findConflictingComponent(const GameEntity& entity, ClassId classId);
bool canAddByCountAndConflicts(const GameEntity& entity, ClassId classId);
bool canInstantiateComponentClass(const GameEntity& entity, ClassId classId, StdString* errorText);
bool describeScriptCheckFailure(ReflectedObject* scriptAsset, StdString* errorText);

// Plans the class and what it requires: addList receives them in creation order.
bool planComponentAddition(GameEntity& entity, ClassId classId, ScriptClass* scriptClass,
                           PlannedComponentList& addList, PlannedComponentList& pendingClasses,
                           StdString* errorText);
// The component of the requested class, created after its requirements; null on refusal.
EntityComponent* addComponentByClassId(GameEntity& entity, ClassId classId, ScriptClass* scriptClass,
                                       StdString* errorText);
// A class name (the engine prefix dropped) or the name of a script asset.
EntityComponent* addComponentByName(GameEntity& entity, const char* name, StdString* errorText);
// Names up to a null; each failure is reported and the following names still go.
void addComponentsByNames(GameEntity& entity, const char* firstName, ...);
void addComponentsByNamesV(GameEntity& entity, const char* firstName, va_list names);

// No replacement class is -1.
bool canRemoveComponent(EntityComponent& component, ClassId replacementClassId, StdString* errorText);

}  // namespace engine
