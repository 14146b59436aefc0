/*
 * Finds the value behind a property id and answers with its address, a count and a note of where
 * it was found. Texture and buffer lookups search the pass table, then the context table, and end
 * at a static default, so a miss still yields something to bind. Built-in ids are read from the
 * value block of the current or main device. The default textures per dimension are shared by all
 * lookups and are changed here without a lock. Since answers refer to storage in a table, the
 * device block or a static, they hold only as long as that storage does.
 */
#include "gfx/device/shaders/ShaderPropertyLookup.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace property_lookup_detail {
const float kDefaultFloat = kDefaultPropertyFloat;
const float kDefaultVector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// The identity, so a matrix that is not found leaves what it transforms unchanged.
const float kDefaultMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace property_lookup_detail

using property_lookup_detail::answer;
using property_lookup_detail::kDefaultFloat;
using property_lookup_detail::kDefaultMatrix;
using property_lookup_detail::kDefaultVector;

namespace {

const uint32_t kDefaultBufferHandle = 0;

// One slot for each dimension value from 0 up to the cube array, so the dimension itself is the
// index.
constexpr int32_t kDimensionSlots = kTextureDimensionCubeArray + 1;
// The entries start without a texture; setDefaultTextureForDimension fills in the ids later.
TextureEntry gDefaultTextures[kDimensionSlots] = {
    {0, 0, 0, 0, kNoPropertyId, -1, -1, -1}, {0, 1, 1, 0, kNoPropertyId, -1, -1, -1},
    {0, 2, 2, 0, kNoPropertyId, -1, -1, -1}, {0, 3, 3, 0, kNoPropertyId, -1, -1, -1},
    {0, 4, 4, 0, kNoPropertyId, -1, -1, -1}, {0, 5, 5, 0, kNoPropertyId, -1, -1, -1},
    {0, 6, 6, 0, kNoPropertyId, -1, -1, -1},
};
// Stands in for dimensions outside the slots, so defaultTextureEntry never returns null.
const TextureEntry kNoDefaultTexture = kBareTextureEntry;

// A built-in id whose index lies past the block the lookup reads: scripts may pass any id.
void reportBuiltinPastBlock(PropertyNameId id, int32_t index, int32_t blockSize, const char* what) {
    const StdString text =
        formatString("The built-in shader property id 0x%08X names %s %d, but the device holds %d; the default is used",
                     static_cast<uint32_t>(id), what, index, blockSize);
    reportOnce(text.c_str(), kReportError, 0);
}

// Null when there is no device at all; the lookups then give their static defaults.
const BuiltinValueBlock* currentBuiltins() {
    const GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    return device != nullptr ? &device->builtinValues() : nullptr;
}

// Positions [begin, end) of the kind in the table; false when the id is not there.
bool findInRange(const PropertyTable* table, int32_t kind, PropertyNameId id, int32_t* position) {
    // A missing table counts as an empty one, so callers may pass null for the pass or the
    // context.
    if (table == nullptr) return false;
    *position = table->findEntry(kind, id);
    return *position >= 0;
}

bool fitsDimension(int32_t have, int32_t wanted) { return wanted == kTextureDimensionAny || have == wanted; }

// Null for an index outside the block, an empty slot or a texture of another dimension. Callers
// take each of these as a miss and search on.
const BuiltinTextureSlot* slotFor(const BuiltinValueBlock* builtins, int32_t dimension, int32_t index) {
    if (builtins == nullptr || index < 0 || index >= kBuiltinTextureCount) return nullptr;
    const BuiltinTextureSlot& slot = builtins->textures[index];
    return slot.textureId != 0 && fitsDimension(slot.dimensionKind, dimension) ? &slot : nullptr;
}

// A table's texture entry for the id, or the built-in default it names; false to search on.
bool textureInTable(const PropertyTable* table, const BuiltinValueBlock* builtins, PropertyNameId id,
                    int32_t dimension, int32_t source, PropertyValueRef* out, PropertyLookupResult* result) {
    int32_t position = -1;
    if (!findInRange(table, kPropertyTexture, id, &position)) return false;
    const int32_t offset = static_cast<int32_t>(table->valueOffsetAt(position));
    const TextureEntry* entry = table->textureEntryAtOffset(offset);
    if (entry == nullptr) return false;
    // A texture of the wrong dimension does not count as found, but the default named by the same
    // entry may still fit.
    if (entry->textureId != 0 && fitsDimension(entry->dimension, dimension)) {
        *out = answer(entry, 0, result, offset, source);
        return true;
    }
    if (entry->defaultTextureId != kNoPropertyId && isBuiltinPropertyId(entry->defaultTextureId)) {
        // The answer is then a slot of the device block, so the result carries the slot index and
        // the built-in source, not the table offset.
        const int32_t index = builtinPropertyIndex(entry->defaultTextureId);
        if (const BuiltinTextureSlot* slot = slotFor(builtins, dimension, index)) {
            *out = answer(slot, 0, result, index, kPropertySourceBuiltin);
            return true;
        }
    }
    // Neither the texture nor its default fits. False lets lookupTextureProperty move on from the
    // pass table to the context table.
    return false;
}

}  // namespace

// A built-in float is the first component of the vector with the same index, which is why the
// vector count bounds it. The range is checked before the device, so a bad id is reported even
// without one.
PropertyValueRef property_lookup_detail::builtinFloat(PropertyNameId id, PropertyLookupResult* result) {
    if (id == kNoPropertyId) return answer(&kDefaultFloat, 1, result, -1, kPropertySourceNoId);
    const int32_t index = builtinPropertyIndex(id);
    const BuiltinValueBlock* builtins = currentBuiltins();
    if (index >= kBuiltinVectorCount) {
        reportBuiltinPastBlock(id, index, kBuiltinVectorCount, "vector");
    } else if (builtins != nullptr) {
        return answer(&builtins->vectors[index][0], 1, result, index, kPropertySourceBuiltin);
    }
    return answer(&kDefaultFloat, 1, result, -1, kPropertySourceNotFound);
}

PropertyValueRef property_lookup_detail::builtinVector(PropertyNameId id, PropertyLookupResult* result) {
    if (id == kNoPropertyId) return answer(kDefaultVector, 1, result, -1, kPropertySourceNoId);
    const int32_t index = builtinPropertyIndex(id);
    const BuiltinValueBlock* builtins = currentBuiltins();
    if (index >= kBuiltinVectorCount) {
        reportBuiltinPastBlock(id, index, kBuiltinVectorCount, "vector");
    } else if (builtins != nullptr) {
        uint16_t count = builtinVectorArrayCount(index);
        // An array may not run past the block: if the block held 100 vectors, index 98 with a
        // count of 4 would be cut to 2.
        if (index + count > kBuiltinVectorCount) count = static_cast<uint16_t>(kBuiltinVectorCount - index);
        return answer(builtins->vectors[index], count, result, index, kPropertySourceBuiltin);
    }
    return answer(kDefaultVector, 1, result, -1, kPropertySourceNotFound);
}

PropertyValueRef property_lookup_detail::builtinMatrix(PropertyNameId id, PropertyLookupResult* result) {
    if (id == kNoPropertyId) return answer(kDefaultMatrix, 1, result, -1, kPropertySourceNoId);
    const int32_t index = builtinPropertyIndex(id);
    const BuiltinValueBlock* builtins = currentBuiltins();
    if (index >= kBuiltinMatrixCount) {
        reportBuiltinPastBlock(id, index, kBuiltinMatrixCount, "matrix");
    } else if (builtins != nullptr) {
        uint16_t count = builtinMatrixArrayCount(index);
        // Cut in the same way as vector arrays, so a caller that reads count matrices stays inside
        // the block.
        if (index + count > kBuiltinMatrixCount) count = static_cast<uint16_t>(kBuiltinMatrixCount - index);
        return answer(builtins->matrices[index], count, result, index, kPropertySourceBuiltin);
    }
    return answer(kDefaultMatrix, 1, result, -1, kPropertySourceNotFound);
}

// A built-in id is tried in the device block first. An index past the block is reported and ends
// the search with the default, while an empty or unfitting slot falls through to the tables.
PropertyValueRef lookupTextureProperty(const PropertyTable* pass, const PropertyTable* context, PropertyNameId id,
                                       int32_t dimension, PropertyLookupResult* result) {
    if (id == kNoPropertyId) return answer(defaultTextureEntry(dimension), 0, result, -1, kPropertySourceNoId);
    const BuiltinValueBlock* builtins = currentBuiltins();
    if (isBuiltinPropertyId(id)) {
        const int32_t index = builtinPropertyIndex(id);
        if (index >= kBuiltinTextureCount) {
            reportBuiltinPastBlock(id, index, kBuiltinTextureCount, "texture");
            return answer(defaultTextureEntry(dimension), 0, result, -1, kPropertySourceNotFound);
        }
        if (const BuiltinTextureSlot* slot = slotFor(builtins, dimension, index)) {
            return answer(slot, 0, result, index, kPropertySourceBuiltin);
        }
    }
    PropertyValueRef found{};
    // The pass comes first, so its texture hides one of the same id in the context. If the pass
    // holds dimension 3, the caller wants 2 and no built-in default fits, the context is still
    // asked.
    if (textureInTable(pass, builtins, id, dimension, kPropertySourcePass, &found, result)) return found;
    if (textureInTable(context, builtins, id, dimension, kPropertySourceContext, &found, result)) return found;
    return answer(defaultTextureEntry(dimension), 0, result, -1, kPropertySourceNotFound);
}

PropertyValueRef lookupBufferProperty(const PropertyTable* pass, const PropertyTable* context, PropertyNameId id,
                                      PropertyLookupResult* result) {
    if (id == kNoPropertyId) return answer(&kDefaultBufferHandle, 0, result, -1, kPropertySourceNoId);
    int32_t position = -1;
    // A zero handle in the pass table ends its search: the context may hold the buffer.
    if (findInRange(pass, kPropertyBuffer, id, &position)) {
        uint32_t handle = 0;
        // Copied out by bytes, so the read needs no alignment of the stored value. The copy serves
        // only the zero test; the answer refers to the value in the table.
        std::memcpy(&handle, pass->valueAt(position), sizeof(handle));
        if (handle != 0) {
            return answer(pass->valueAt(position), 0, result, static_cast<int32_t>(pass->valueOffsetAt(position)),
                          kPropertySourcePass);
        }
    }
    // No third place follows for buffers: a zero handle here too ends in the default handle, which
    // is zero as well.
    if (findInRange(context, kPropertyBuffer, id, &position)) {
        uint32_t handle = 0;
        std::memcpy(&handle, context->valueAt(position), sizeof(handle));
        if (handle != 0) {
            return answer(context->valueAt(position), 0, result,
                          static_cast<int32_t>(context->valueOffsetAt(position)), kPropertySourceContext);
        }
    }
    return answer(&kDefaultBufferHandle, 0, result, -1, kPropertySourceNotFound);
}

const BuiltinTextureSlot* builtinTextureFor(int32_t dimension, int32_t index) {
    return slotFor(currentBuiltins(), dimension, index);
}

// A dimension outside the slots is ignored without a report.
void setDefaultTextureForDimension(int32_t dimension, TextureId texture) {
    if (dimension >= 0 && dimension < kDimensionSlots) gDefaultTextures[dimension].textureId = texture;
}

TextureId defaultTextureForDimension(int32_t dimension) {
    return dimension >= 0 && dimension < kDimensionSlots ? gDefaultTextures[dimension].textureId : 0;
}

const TextureEntry* defaultTextureEntry(int32_t dimension) {
    return dimension >= 0 && dimension < kDimensionSlots ? &gDefaultTextures[dimension] : &kNoDefaultTexture;
}

TextureEntry* writableDefaultTextureEntry(int32_t dimension) {
    return dimension >= 0 && dimension < kDimensionSlots ? &gDefaultTextures[dimension] : nullptr;
}

void writeTextureBinding(const TextureEntry& entry, int32_t unit, int32_t sampler, TextureBinding* out) {
    out->unit = unit;
    out->samplerIndex = sampler;
    // The default follows the entry's own dimension, not one the caller asked for. The id stays 0
    // when no default was set for that dimension.
    out->textureId = entry.textureId != 0 ? entry.textureId : defaultTextureForDimension(entry.dimension);
}

// A declaration without a default name gets kNoPropertyId, the same value textureInTable reads as
// having no default to try.
TextureDefaultRecord makeTextureDefaultRecord(const TexturePropertyDeclaration& declaration) {
    return {0, declaration.dimension,
            declaration.defaultTextureName != nullptr ? propertyIdOf(declaration.defaultTextureName) : kNoPropertyId};
}

}  // namespace engine
