#pragma once
// Components of an entity found for scripts by script type: one or all, on
// the entity alone, down through its children or up through its parents.
// The requested type stands for a native component class (its script class
// carries the native descriptor), a script class (only script components
// bound to it or to a class derived from it), or a script interface (any
// component whose script class implements it: a script component's bound
// class, another component's mapped class).
//
// Main thread. A null type raises the invalid-argument exception (inside an
// internal call); everything else answers null or an empty result.

#include <cstdint>

#include "platform/ScriptRuntimeApi.h"

namespace engine {

class EntityComponent;
class ReflectedObject;
class GameEntity;

constexpr int32_t kComponentQueryDown = 0;  // the entity and its children
constexpr int32_t kComponentQueryUp = 1;    // the entity and its parents

struct ComponentQuery {
    GameEntity* entity = nullptr;
    ScriptTypeObject* requestedType = nullptr;
    // A script list to fill (its items from index 0), or null for a new array.
    ScriptObject* resultList = nullptr;
    uint8_t recursive = 0;
    uint8_t single = 0;
    uint8_t includeInactive = 0;
    int32_t direction = kComponentQueryDown;
    // The result array's element class is the requested class, not the generic component class.
    uint8_t typedResult = 0;
    uint8_t reserved[2] = {1, 1};
};

// Single: the found component's wrapper or null. All: null after filling the
// result list, else a new script array of the wrappers in match order.
ScriptObject* findComponentsForScript(const ComponentQuery& query);
// A native type's first component on the entity (its cached wrapper); other
// types through a single, non-recursive query that includes inactive ones.
ScriptObject* findComponentOfTypeForScript(GameEntity& entity, ScriptTypeObject* type);
// Element firstIndex + i = wrapper of components[i]; the elements after them
// become null. The count written.
int32_t fillScriptArrayWithComponents(ScriptArray* array, EntityComponent* const* components, int32_t count,
                                      int32_t firstIndex);
// Replaces the list's item array by one of exactly count elements of the
// element class when it is shorter, fills it from index 0, sets the list's
// size to count and adds one to its version.
void fillScriptListWithComponents(ScriptObject* list, ScriptClass* elementClass, EntityComponent* const* components,
                                  int32_t count);
// The same for any engine objects (null entries give null items).
void fillScriptListWithObjects(ScriptObject* list, ScriptClass* elementClass, ReflectedObject* const* objects,
                               int32_t count);

}  // namespace engine
