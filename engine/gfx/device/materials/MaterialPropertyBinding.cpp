/*
 * Packs an attribute text into a binding word, and later reads the value such a word currently
 * stands for on a renderer. The parser stores a name hash, while the reader compares the same low
 * 28 bits with property ids, so the hash must have been replaced by an id between the two calls.
 * Reading tries the property block first, then the materials in slot order, and gives 0 when none
 * of them has the property.
 */
#include "gfx/device/materials/MaterialPropertyBinding.h"

#include <cstring>

#include "gfx/device/RendererMaterialSlots.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

const char* const kMaterialBindingPrefix = "material.";

namespace {

// The id is dropped because only the registration matters here: the name has to be known when the
// hash is later exchanged for an id. The mask leaves the top four bits free for component and
// kind.
uint32_t hashAndRegister(const StdString& name) {
    const uint32_t hash = propertyNameHash(name.c_str());
    PropertyNameId dropped = kNoPropertyId;
    propertyNameToId(&dropped, name.c_str());
    return hash & kBindingNameMask;
}

int32_t componentOf(char letter) {
    switch (letter) {
        case 'x': case 'r': return 0;
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        case 'w': case 'a': return 3;
        default: return -1;
    }
}

}  // namespace

bool parseMaterialPropertyBinding(const StdString& attribute, bool isObjectReference,
                                  MaterialBindingDescription* description) {
    if (isObjectReference) return false;
    const size_t prefixLength = std::strlen(kMaterialBindingPrefix);
    if (attribute.compare(0, prefixLength, kMaterialBindingPrefix) != 0 || attribute.size() < prefixLength) return false;
    const StdString property = attribute.substr(prefixLength);
    const size_t dot = property.find('.');
    if (dot == StdString::npos) {
        description->word = hashAndRegister(property) | kBindingFloat;
        return true;
    }
    // Runs before the suffix is checked, so "a.xy" still registers "a" although it is then
    // refused: its size 4 is not dot + 2 = 3.
    const uint32_t hash = hashAndRegister(property.substr(0, dot));
    if (property.size() != dot + 2) return false;
    const char letter = property[dot + 1];
    const int32_t component = componentOf(letter);
    if (component < 0) return false;
    uint32_t word = hash | (static_cast<uint32_t>(component) << kBindingComponentShift);
    // For "_Color.g" the component is 1 and the word is hash | 0x10000000 | 0x40000000; "_Color.y"
    // differs only in lacking the colour bit.
    if (letter == 'r' || letter == 'g' || letter == 'b' || letter == 'a') word |= kBindingColorComponent;
    description->word = word;
    return true;
}

float readMaterialPropertyBindingValue(const BoundMaterialValue& bound) {
    const RendererMaterialSlots* renderer = bound.renderer;
    if (renderer == nullptr) return 0.0f;
    const PropertyNameId id = static_cast<PropertyNameId>(bound.word & kBindingNameMask);
    // Gives 2 for a float binding, 1 for a colour letter, 0 for x y z w. The parser never sets
    // both bits; a word with both reads as 0.
    const uint32_t kind = bound.word >> 30;
    const int32_t component = static_cast<int32_t>((bound.word >> kBindingComponentShift) & 3);
    if (const PropertyTable* block = renderer->getPropertyBlock(); block != nullptr && kind != 3) {
        // Only entries of the matching kind are searched, so a name the block holds as another
        // kind falls through to the materials.
        const int32_t entryKind = kind == 2 ? kPropertyFloat : kPropertyVector;
        for (int32_t i = block->kindBegin(entryKind); i < block->kindEnd(entryKind); ++i) {
            if (block->nameIds[i] != id) continue;
            if (kind == 2) return block->getFloatAt(i);
            const Vector4 v = block->getVectorAt(i);
            return (&v.x)[component];
        }
    }
    const int32_t count = renderer->getMaterialCount();
    for (int32_t slot = 0; slot < count; ++slot) {
        const ObjectReference* reference = renderer->getMaterialReference(slot);
        if (reference == nullptr || reference->instanceId == 0) continue;
        ReflectedObject* object = resolveInstanceId(reference->instanceId);
        if (object == nullptr || !object->isDerivedFrom(*MaterialAsset::staticDescriptor())) continue;
        auto* material = static_cast<MaterialAsset*>(object);
        if (!material->hasProperty(id)) continue;
        if (kind == 2) return material->getFloat(id);
        if (kind == 3) continue;
        const Vector4 v = material->getVector(id);
        return (&v.x)[component];
    }
    return 0.0f;
}

}  // namespace engine
