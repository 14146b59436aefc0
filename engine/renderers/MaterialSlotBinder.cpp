/*
 * Lets object-reference curves read and replace one material of a renderer. bind parses the slot
 * number from the property name into the binding, and getValue and setValue check the target and
 * the slot again at each access.
 */
#include "renderers/MaterialSlotBinder.h"

#include "objects/model/ClassIds.h"
#include "objects/model/ReflectedObject.h"
#include "renderers/RendererBase.h"

namespace engine {

namespace {

// Checks the type at run time, so a null target or an object that is no renderer yields null
// instead of a bad cast.
RendererBase* boundRenderer(const PropertyBinding& binding) {
    auto* object = static_cast<ReflectedObject*>(binding.target);
    if (object == nullptr || !object->isDerivedFrom(*RendererBase::staticDescriptor())) return nullptr;
    return static_cast<RendererBase*>(object);
}

}  // namespace

bool MaterialSlotBinder::bind(const char* path, bool flag, PropertyBinding* binding) {
    if (!flag || binding == nullptr) return false;
    const int32_t slot = parseBracketIndex(path, kMaterialSlotPrefix);
    if (slot < 0) return false;
    binding->index = slot;
    return true;
}

int32_t MaterialSlotBinder::getValueKind(const PropertyBinding& binding, int32_t* slot) const {
    if (slot != nullptr) *slot = binding.index;
    return kClassIdMaterialAsset;
}

InstanceId MaterialSlotBinder::getValue(const PropertyBinding& binding) const {
    const RendererBase* renderer = boundRenderer(binding);
    // The count is checked here because bind never sees the renderer: with 3 materials, slots 0 to
    // 2 read and slot 3 gives 0.
    if (renderer == nullptr || binding.index < 0 || binding.index >= renderer->getMaterialCount()) return 0;
    return renderer->getMaterialReference(binding.index)->instanceId;
}

void MaterialSlotBinder::setValue(const PropertyBinding& binding, InstanceId material) const {
    RendererBase* renderer = boundRenderer(binding);
    if (renderer == nullptr || binding.index < 0 || binding.index >= renderer->getMaterialCount()) return;
    renderer->setMaterialAt(ObjectReference{material}, binding.index);
}

}  // namespace engine
