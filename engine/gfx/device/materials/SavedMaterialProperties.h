#pragma once
// The values a material's author set, keyed by property name id: textures with
// their scale and offset, floats, and colours in gamma space. Building a
// material fills its table from them, and the shader's defaults fill the
// entries they lack; values for names the shader does not declare are kept
// but never applied. Stored forms key them by name text, sorted bytewise, so
// files do not depend on the order names were registered in.
//
// Threads: main thread. Memory: the maps allocate with kMemRefCountedData.

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/memory/LabelAllocator.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class BindableTexture;
class PropertyTable;

struct SavedTextureProperty {
    Vector2 scale{1.0f, 1.0f};
    Vector2 offset{0.0f, 0.0f};
    ObjectReference texture;
};

template <typename V>
using SavedPropertyMap =
    std::map<PropertyNameId, V, std::less<PropertyNameId>,
             LabelAllocator<std::pair<const PropertyNameId, V>, kMemRefCountedData>>;

struct SavedMaterialProperties {
    static constexpr int32_t kVersion = 2;

    SavedPropertyMap<SavedTextureProperty> textures;
    SavedPropertyMap<float> floats;
    SavedPropertyMap<Vector4> colors;

    void clear() {
        textures.clear();
        floats.clear();
        colors.clear();
    }
};

// Inserts the defaults' floats, non-generated vectors and textures (with their
// scale/offset companion, else (1, 1) and (0, 0)) that `saved` lacks; true
// when anything was inserted.
bool addMissingShaderDefaults(SavedMaterialProperties& saved, const PropertyTable& defaults);
// Writes each saved value whose id the table holds with that kind.
void applySavedPropertiesToTable(const SavedMaterialProperties& saved, PropertyTable& table);
// Copies the entries of `other` whose id `saved` lacks.
void mergeMissingSavedProperties(SavedMaterialProperties& saved, const SavedMaterialProperties& other);

// The texture's scale/offset companion at a table position, else (1, 1, 0, 0).
Vector4 textureScaleOffsetAt(const PropertyTable& table, int32_t position);
// The live (or loaded) texture of an id; null for 0 and for objects that are no texture.
const BindableTexture* resolveBindableTexture(InstanceId id);

// Bytewise (unsigned) order of the names' texts; equal texts are not less.
bool propertyNameLess(PropertyNameId a, PropertyNameId b);

template <typename V>
std::vector<std::pair<PropertyNameId, V>> sortSavedPropertiesByName(const SavedPropertyMap<V>& map) {
    std::vector<std::pair<PropertyNameId, V>> sorted(map.begin(), map.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return propertyNameLess(a.first, b.first); });
    return sorted;
}

}  // namespace engine
