/*
 * Holds the primitive types' static descriptors in one array and registers them by expanding the
 * shared type list, one registration per entry.
 */
#include "objects/model/PrimitiveTypes.h"

#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gPrimitiveDescriptors[kPrimitiveClassCount];

}  // namespace

ClassDescriptor* primitiveTypeDescriptor(ClassId id) {
    // Both ends of the range are inclusive; the first id maps to element 0.
    if (id < kFirstPrimitiveClassId || id > kLastPrimitiveClassId) return nullptr;
    return &gPrimitiveDescriptors[id - kFirstPrimitiveClassId];
}

void registerPrimitiveTypes() {
    TypeRegistry* registry = getTypeRegistry();
    if (registry == nullptr) return;
#define ENGINE_PRIMITIVE_TYPE(suffix, id, text) registry->registerPrimitive(id, primitiveTypeDescriptor(id), text, "");
#include "objects/model/PrimitiveTypes.inc"
#undef ENGINE_PRIMITIVE_TYPE
}

}  // namespace engine
