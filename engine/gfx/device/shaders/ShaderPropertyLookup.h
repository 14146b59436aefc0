#pragma once
// Where a shader value comes from when it is needed for the device: a built-in
// id reads the current device's built-in values; any other id is searched in
// the pass table (the material's), then in the context table (for most draws
// the global shader values), and finally a default answers. One lookup per kind;
// each gives a pointer to the value, its array count (0 for a single value)
// and the place it came from.
//
// The value pointer of a texture lookup points at a TextureEntry for the pass
// and context tables and for the defaults, at a BuiltinTextureSlot for
// built-in values (source kPropertySourceBuiltin).
//
// Threads: lookups only read; callers hold the tables stable while they draw.
// The default-texture table is written on the main thread (the built-in
// textures fill it at start-up) and read while drawing.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyTable.h"

namespace engine {

struct BuiltinTextureSlot;

enum PropertySource : int32_t {
    kPropertySourcePass = 0,
    kPropertySourceContext = 1,
    kPropertySourceBuiltin = 2,
    kPropertySourceNoId = 3,
    kPropertySourceNotFound = 4,
};

struct PropertyLookupResult {
    int32_t index;
    int32_t source;  // PropertySource
};

struct PropertyValueRef {
    const void* value;
    uint16_t count;
};

namespace property_lookup_detail {
extern const float kDefaultFloat;
extern const float kDefaultVector[4];
extern const float kDefaultMatrix[16];
// The built-in answers, -1 included (it has both top bits).
PropertyValueRef builtinFloat(PropertyNameId id, PropertyLookupResult* result);
PropertyValueRef builtinVector(PropertyNameId id, PropertyLookupResult* result);
PropertyValueRef builtinMatrix(PropertyNameId id, PropertyLookupResult* result);

inline PropertyValueRef answer(const void* value, uint16_t count, PropertyLookupResult* result, int32_t index,
                               int32_t source) {
    result->index = index;
    result->source = source;
    return {value, count};
}

inline PropertyValueRef foundAt(const PropertyTable& table, int32_t kind, int32_t position, int32_t source,
                               PropertyLookupResult* result) {
    const uint32_t word = table.offsetWords[position];
    return answer(table.valueData.data() + (word & kOffsetWordOffsetMask),
                  static_cast<uint16_t>((word >> kOffsetWordCountShift) & kOffsetWordCountMask), result,
                  position - table.kindBegin(kind), source);
}

inline PropertyValueRef inTables(const PropertyTable* pass, const PropertyTable* context, int32_t kind,
                                 PropertyNameId id, const void* fallback, PropertyLookupResult* result) {
    if (pass != nullptr) {
        const int32_t position = pass->findEntry(kind, id);
        if (position >= 0) return foundAt(*pass, kind, position, kPropertySourcePass, result);
    }
    if (context != nullptr) {
        const int32_t position = context->findEntry(kind, id);
        if (position >= 0) return foundAt(*context, kind, position, kPropertySourceContext, result);
    }
    return answer(fallback, 1, result, -1, kPropertySourceNotFound);
}
}  // namespace property_lookup_detail

// Inline: they run for every parameter of every draw.
inline PropertyValueRef lookupFloatProperty(const PropertyTable* pass, const PropertyTable* context, PropertyNameId id,
                                            PropertyLookupResult* result) {
    if (isBuiltinPropertyId(id)) return property_lookup_detail::builtinFloat(id, result);
    return property_lookup_detail::inTables(pass, context, kPropertyFloat, id, &property_lookup_detail::kDefaultFloat,
                                            result);
}
inline PropertyValueRef lookupVectorProperty(const PropertyTable* pass, const PropertyTable* context,
                                             PropertyNameId id, PropertyLookupResult* result) {
    if (isBuiltinPropertyId(id)) return property_lookup_detail::builtinVector(id, result);
    return property_lookup_detail::inTables(pass, context, kPropertyVector, id, property_lookup_detail::kDefaultVector,
                                            result);
}
inline PropertyValueRef lookupMatrixProperty(const PropertyTable* pass, const PropertyTable* context,
                                             PropertyNameId id, PropertyLookupResult* result) {
    if (isBuiltinPropertyId(id)) return property_lookup_detail::builtinMatrix(id, result);
    return property_lookup_detail::inTables(pass, context, kPropertyMatrix, id, property_lookup_detail::kDefaultMatrix,
                                            result);
}
// dimension: the dimension kind the slot wants, kTextureDimensionAny for any.
PropertyValueRef lookupTextureProperty(const PropertyTable* pass, const PropertyTable* context, PropertyNameId id,
                                       int32_t dimension, PropertyLookupResult* result);
PropertyValueRef lookupBufferProperty(const PropertyTable* pass, const PropertyTable* context, PropertyNameId id,
                                      PropertyLookupResult* result);

// The current device's built-in texture slot of the index when it holds a
// texture that fits the dimension; else null.
const BuiltinTextureSlot* builtinTextureFor(int32_t dimension, int32_t index);

// The texture of a dimension kind that unbound slots of that kind read (0 until set).
void setDefaultTextureForDimension(int32_t dimension, TextureId texture);
TextureId defaultTextureForDimension(int32_t dimension);
// The default texture entry of the dimension, as texture lookups give it.
const TextureEntry* defaultTextureEntry(int32_t dimension);
// The same entry for the built-in textures to fill (null outside kinds 0 to 6).
TextureEntry* writableDefaultTextureEntry(int32_t dimension);

// {unit, sampler, texture}: the entry's texture, or the default texture of the entry's dimension when it has none.
void writeTextureBinding(const TextureEntry& entry, int32_t unit, int32_t sampler, TextureBinding* out);

struct TextureDefaultRecord {
    TextureId textureId;
    int32_t dimension;
    PropertyNameId defaultTextureId;
};
// {0, the declared dimension, the id of the declared default texture name (registered)}.
TextureDefaultRecord makeTextureDefaultRecord(const TexturePropertyDeclaration& declaration);

// The defaults a lookup answers with when nothing holds the value.
constexpr float kDefaultPropertyFloat = 0.0f;

}  // namespace engine
