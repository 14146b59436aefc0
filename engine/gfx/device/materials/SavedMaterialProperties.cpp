/*
 * Moves material values between the saved maps and a property table. Shader defaults flow from a
 * table into the maps, and saved values flow from the maps into a table, which takes only ids it
 * already holds under that kind. Filling and merging leave existing map entries alone, so the
 * source applied first wins.
 */
#include "gfx/device/materials/SavedMaterialProperties.h"

#include <cstring>

#include "gfx/device/properties/BindableTexture.h"
#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

// The (scale x, scale y, offset x, offset y) companion of the texture entry at
// `position`, or (1, 1, 0, 0) when it has none.
Vector4 scaleOffsetOfTextureAt(const PropertyTable& table, int32_t position) {
    const TextureEntry* entry = table.textureEntryAtOffset(static_cast<int32_t>(table.valueOffsetAt(position)));
    if (entry == nullptr || entry->scaleOffsetIndex < 0) return Vector4(1.0f, 1.0f, 0.0f, 0.0f);
    // The stored index counts from the first vector entry, not from the start of the table: with
    // vectors beginning at position 5 and an index of 2, position 7 is read.
    return table.getVectorAt(table.kindBegin(kPropertyVector) + entry->scaleOffsetIndex);
}

}  // namespace

Vector4 textureScaleOffsetAt(const PropertyTable& table, int32_t position) { return scaleOffsetOfTextureAt(table, position); }

const BindableTexture* resolveBindableTexture(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    return object != nullptr ? dynamic_cast<const BindableTexture*>(object) : nullptr;
}

bool addMissingShaderDefaults(SavedMaterialProperties& saved, const PropertyTable& defaults) {
    bool added = false;
    for (int32_t i = defaults.kindBegin(kPropertyFloat); i < defaults.kindEnd(kPropertyFloat); ++i) {
        // emplace keeps an existing value and reports in `second` whether it inserted, so `added`
        // becomes true only for an id that was really missing.
        added |= saved.floats.emplace(defaults.nameIds[i], defaults.getFloatAt(i)).second;
    }
    for (int32_t i = defaults.kindBegin(kPropertyVector); i < defaults.kindEnd(kPropertyVector); ++i) {
        if ((defaults.offsetWords[i] & kOffsetWordGenerated) != 0) continue;
        added |= saved.colors.emplace(defaults.nameIds[i], defaults.getVectorAt(i)).second;
    }
    for (int32_t i = defaults.kindBegin(kPropertyTexture); i < defaults.kindEnd(kPropertyTexture); ++i) {
        // Checked first so that the companion vector is read only for missing textures. The new
        // entry takes just scale and offset from the defaults; its texture reference stays
        // default-constructed.
        if (saved.textures.count(defaults.nameIds[i]) != 0) continue;
        const Vector4 so = scaleOffsetOfTextureAt(defaults, i);
        SavedTextureProperty texture;
        texture.scale = Vector2(so.x, so.y);
        texture.offset = Vector2(so.z, so.w);
        saved.textures.emplace(defaults.nameIds[i], texture);
        added = true;
    }
    return added;
}

void applySavedPropertiesToTable(const SavedMaterialProperties& saved, PropertyTable& table) {
    for (const auto& [id, value] : saved.floats) {
        if (table.findEntry(kPropertyFloat, id) >= 0) table.setFloat(id, value, 0);
    }
    for (const auto& [id, value] : saved.colors) {
        if (table.findEntry(kPropertyVector, id) >= 0) table.setVector(id, value, 0);
    }
    for (const auto& [id, value] : saved.textures) {
        if (table.findEntry(kPropertyTexture, id) < 0) continue;
        // A reference that resolves to no texture still writes its scale and offset, together with
        // a null texture.
        table.setTextureWithScaleOffset(id, resolveBindableTexture(value.texture.instanceId), value.scale.x,
                                        value.scale.y, value.offset.x, value.offset.y);
    }
}

void mergeMissingSavedProperties(SavedMaterialProperties& saved, const SavedMaterialProperties& other) {
    for (const auto& entry : other.textures) saved.textures.insert(entry);
    for (const auto& entry : other.floats) saved.floats.insert(entry);
    for (const auto& entry : other.colors) saved.colors.insert(entry);
}

bool propertyNameLess(PropertyNameId a, PropertyNameId b) {
    const char* left = propertyIdToName(a);
    const char* right = propertyIdToName(b);
    // strcmp must not be given a null pointer, hence the substitution. Two ids without a name
    // compare equal, so neither is less, as std::sort requires.
    return std::strcmp(left != nullptr ? left : "", right != nullptr ? right : "") < 0;
}

}  // namespace engine
