#pragma once
// Lets the optional animation module swap a renderer's materials: curves of
// object references bind "materials[n]" to material slot n. The value kind is
// the material class id and the slot index; a slot at or past the renderer's
// material count is left alone and reads as no material. Made and handed to
// the module with the renderer base's other binders (RendererBase.h).
//
// Threads: main thread only. Memory: kMemPropertyBinding.

#include <cstdint>

#include "objects/model/InstanceId.h"
#include "objects/model/PropertyBinder.h"

namespace engine {

constexpr int32_t kMaterialSlotBindingKind = 21;
constexpr const char* kMaterialSlotPrefix = "materials";

class MaterialSlotBinder final : public PropertyBinder {
public:
    // Only for object-reference curves (flag set) and a name "materials[n]";
    // stores n in the binding's index.
    bool bind(const char* path, bool flag, PropertyBinding* binding) override;
    // The material class id; the slot stays in the binding's index.
    int32_t getValueKind(const PropertyBinding& binding, int32_t* slot) const;
    int32_t valueType(PropertyBinding* binding) override { return getValueKind(*binding, nullptr); }
    // The material in the slot, 0 past the materials or without a renderer.
    InstanceId getValue(const PropertyBinding& binding) const;
    void setValue(const PropertyBinding& binding, InstanceId material) const;

    // Not a float property.
    float getFloat(const PropertyBinding*) override { return 0.0f; }
    void setFloat(const PropertyBinding*, float) override {}
};

}  // namespace engine
