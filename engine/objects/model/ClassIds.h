#pragma once
// kClassId<Name> and kClassName<Name> for every engine class, from ClassIds.inc.

#include "objects/model/ClassDescriptor.h"

namespace engine {

#define ENGINE_CLASS_ID(name, id) constexpr ClassId kClassId##name = id;
#include "objects/model/ClassIds.inc"
#undef ENGINE_CLASS_ID

#define ENGINE_CLASS_ID(name, id) constexpr const char* kClassName##name = #name;
#include "objects/model/ClassIds.inc"
#undef ENGINE_CLASS_ID

}  // namespace engine
