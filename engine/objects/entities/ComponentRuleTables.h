#pragma once
// Which components an entity may hold together: the classes a component class
// requires on its entity, the classes it conflicts with, and the classes of
// which an entity may hold more than one. Rules are keyed by persistent class
// id and passed on to every derived class when they are added; the built-in
// rules are filled on the first query, once the classes are numbered.
//
// Main thread. Matching against an entity's components is by derivation for
// required and conflicting classes and by exact id for the multiple-allowed set.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/model/ClassDescriptor.h"

namespace engine {

// Fills the built-in rules once (until the tables are released).
void buildClassDependencyTables();
// Ascending, without duplicates; empty for ids without rules.
const DynamicArray<ClassId>& getRequiredComponents(ClassId classId);
// Ascending, without duplicates.
const DynamicArray<ClassId>& getConflictingComponents(ClassId classId);
bool isMultipleAllowed(ClassId classId);
bool isTransformClassId(ClassId classId);

// B joins the required list of A and of every class derived from A.
void addRequiredComponentRule(ClassId a, ClassId b);
// B joins the conflict set of A and of every class derived from A; nothing when either is -1.
void addConflictRule(ClassId a, ClassId b);

// Module start and end. Releasing empties the tables; the next query fills
// them again from the type registry then in place.
void createComponentRuleTables();
void releaseComponentRuleTables();

}  // namespace engine
