#pragma once
// The twelve primitive types of the type registry (kPrimitive<Name>), each with
// its own static descriptor. They are roots of their own in the numbering.

#include "objects/model/ClassDescriptor.h"

namespace engine {

#define ENGINE_PRIMITIVE_TYPE(suffix, id, text) constexpr ClassId kPrimitive##suffix = id;
#include "objects/model/PrimitiveTypes.inc"
#undef ENGINE_PRIMITIVE_TYPE

// Null for an id outside the primitive range.
ClassDescriptor* primitiveTypeDescriptor(ClassId id);

// Registers the twelve in their fixed order with the process's type registry.
void registerPrimitiveTypes();

}  // namespace engine
