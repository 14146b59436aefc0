/*
 * Connects animation curves to the width scale of polylines and trails. bind stores the name hash,
 * valueType copies it to the index and reports a float, and getFloat and setFloat reach the
 * renderer's LineParameters through the slot function given at construction.
 */
#include "renderers/LineWidthScaleBinding.h"

#include <new>

#include "core/hash/Hash.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "gfx/meshes/LineParameters.h"
#include "objects/model/PrimitiveTypes.h"

namespace engine {

bool LineWidthScaleBinding::bind(const char* path, bool, PropertyBinding* binding) {
    binding->nameId = static_cast<int32_t>(computeNameHash(path != nullptr ? path : ""));
    return true;
}

int32_t LineWidthScaleBinding::valueType(PropertyBinding* binding) {
    if (binding->unusable != 0) return -1;
    binding->index = binding->nameId;
    return kPrimitiveFloat;
}

float LineWidthScaleBinding::getFloat(const PropertyBinding* binding) {
    return (*slot_(binding->target))->widthScale;
}

void LineWidthScaleBinding::setFloat(const PropertyBinding* binding, float value) {
    // The unshared block may be a new one, so it goes back into the renderer's slot before the
    // write; a job keeps reading the old block.
    LineParameters** slot = slot_(binding->target);
    *slot = LineParameters::unshare(*slot);
    (*slot)->widthScale = value;
}

LineWidthScaleBinding* createLineWidthScaleBinding(LineWidthScaleBinding*& global, int32_t classId, int32_t kind,
                                                   LineParametersSlot slot) {
    MeshModuleInterface* module = getMeshModuleInterface();
    // An existing binding is returned even when the module is gone, so a second call registers
    // nothing.
    if (module == nullptr || global != nullptr) return global;
    void* block = memAllocateSimple(sizeof(LineWidthScaleBinding), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    global = new (block) LineWidthScaleBinding(classId, slot);
    module->registerPropertyBinder(classId, kind, global);
    return global;
}

void destroyLineWidthScaleBinding(LineWidthScaleBinding*& global) {
    if (global == nullptr) return;
    // Placement new made the object, so the destructor runs by hand before the block goes back
    // under its label.
    global->~LineWidthScaleBinding();
    memFree(global, kMemPropertyBinding);
    global = nullptr;
}

}  // namespace engine
