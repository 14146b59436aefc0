#pragma once
// Creating components for entities. For now the two entry points that create
// a component of a class without applying any rule; the rule tables and the
// checked additions join them here.
//
// Main thread only. Refusals write their explanation into the optional text
// and return null; reporting is the caller's.

#include <cstdint>

#include "core/text/Format.h"
#include "objects/model/ClassIds.h"

namespace engine {

class EntityComponent;
class GameEntity;

// A new component of the class (label 50, creation mode 0) after its
// reset-to-defaults; null, with a message naming the class, when the class is
// unknown, abstract or no component.
EntityComponent* createComponentOfClass(ClassId classId, StdString* errorText);
// Creates as above, attaches to the entity, then reset-to-defaults,
// reset-after-defaults and finishSetup mode 4. No rule is applied.
EntityComponent* createAndAttachComponent(GameEntity& entity, ClassId classId);

}  // namespace engine
