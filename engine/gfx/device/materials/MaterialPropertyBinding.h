#pragma once
// Binding animated attributes to shader properties of a renderer. An attribute
// text is the prefix followed by a property name, optionally with a dot and
// one component letter (x y z w, or r g b a for colours); it becomes a 32-bit
// binding word keyed by the 28-bit hash of the name, which the resolve step
// later replaces by the name's id.
//
// Word: bits 0-27 hash or id, 28-29 component, 30 colour letter, 31 float binding.
// Threads: the parser registers names (the registry's own lock); the reader
// takes no lock. Use only while the property-name registry exists.

#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine {

class RendererMaterialSlots;

constexpr uint32_t kBindingFloat = 0x80000000u;
constexpr uint32_t kBindingColorComponent = 0x40000000u;
constexpr uint32_t kBindingComponentShift = 28;
constexpr uint32_t kBindingNameMask = 0x0FFFFFFFu;

extern const char* const kMaterialBindingPrefix;

struct MaterialBindingDescription {
    uint32_t first = 0;
    uint32_t word = 0;
};

struct BoundMaterialValue {
    uint32_t word = 0;
    uint32_t serviceWords[2] = {};
    const RendererMaterialSlots* renderer = nullptr;
};

// False (the description unchanged) for texts this binder does not take.
bool parseMaterialPropertyBinding(const StdString& attribute, bool isObjectReference,
                                  MaterialBindingDescription* description);
// The block's entry, else the first material slot that has the property, else 0.
float readMaterialPropertyBindingValue(const BoundMaterialValue& bound);

}  // namespace engine
