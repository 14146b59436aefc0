#pragma once
// What the material layer reads of a renderer: its property block (values
// that override its materials') and its material slots. Declarations only;
// the renderers above the device implement it.
//
// Threads: read on the thread that animates the renderer.

#include <cstdint>

#include "objects/serialize/ObjectReference.h"

namespace engine {

class PropertyTable;

class RendererMaterialSlots {
public:
    // Null when the renderer has no block.
    virtual const PropertyTable* getPropertyBlock() const = 0;
    virtual int32_t getMaterialCount() const = 0;
    // Instance id 0 for an empty slot.
    virtual const ObjectReference* getMaterialReference(int32_t index) const = 0;

protected:
    ~RendererMaterialSlots() = default;
};

}  // namespace engine
