/*
 * Routes global shader values by the tag in the property id: vector and matrix ids with a built-in
 * tag go to float slots inside the current device, other ids to the property table of the global
 * pass context. Array calls get their table from the caller and run through setArray, getArray or
 * getIntoList, told apart by a KindElement constant. Elements travel as raw bytes, so the element
 * size in that constant has to agree with both the managed array and the table. Nothing is cached
 * here: services, device and context are looked up when needed, and a missing one ends the call
 * quietly.
 */
#include "gfx/meshes/script/ShaderValueScriptAccess.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/textures/TextureBase.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine {
namespace {

// Pairs the table's value kind with the bytes of one element. The byte count also sizes new
// managed arrays and the copies out of the table, so the two fields must be changed together.
struct KindElement {
    int32_t kind;
    int32_t bytes;
};
constexpr KindElement kFloats{kPropertyFloat, 4};
constexpr KindElement kVectors{kPropertyVector, 16};
constexpr KindElement kMatrices{kPropertyMatrix, 64};

// The no-id value is ruled out before masking, so its bits can't be mistaken for a tag.
bool hasTag(PropertyNameId id, uint32_t tag) {
    return id != kNoPropertyId && (static_cast<uint32_t>(id) & kPropertyIdTagMask) == tag;
}

// The result points into the pass context, so callers use it at once and fetch it again on the
// next call instead of keeping it.
PropertyTable* globalTable() {
    ShaderPassContext* context = getShaderPassContext();
    return context != nullptr ? &context->properties : nullptr;
}

// The device's slot of a built-in vector (floats 4) or matrix (16) id; null,
// reported once per id, when the index lies past the block, and null without
// a device.
float* builtinSlot(PropertyNameId id, bool matrix) {
    // The cast to unsigned turns a negative index into a very large one, so the single comparison
    // below rejects both ends of the range.
    const uint32_t index = static_cast<uint32_t>(builtinPropertyIndex(id));
    const uint32_t count = matrix ? uint32_t(kBuiltinMatrixCount) : uint32_t(kBuiltinVectorCount);
    if (index >= count) {
        const StdString text = formatString("The built-in shader %s id 0x%08X names index %u; the device holds %u",
                                            matrix ? "matrix" : "vector", static_cast<uint32_t>(id), index, count);
        reportOnce(text.c_str(), kReportError, 0);
        return nullptr;
    }
    // The device is looked up after the range check, so an id past the block is reported even
    // while there is no device.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return nullptr;
    BuiltinValueBlock& block = device->builtinValues();
    return matrix ? block.matrices[index] : block.vectors[index];
}

// A table entry holds a GPU id, not an object, so the way back to the script goes from id to
// entry, from GPU id to engine texture, and from there to the script wrapper, which is made if
// there is none yet. Each step can fail and then gives null.
ScriptObject* scriptObjectOfTextureEntry(const PropertyTable& table, PropertyNameId id) {
    const int32_t position = table.findEntry(kPropertyTexture, id);
    if (position < 0) return nullptr;
    const TextureEntry* entry = table.textureEntryAtOffset(static_cast<int32_t>(table.valueOffsetAt(position)));
    if (entry == nullptr || entry->textureId == 0) return nullptr;
    TextureBase* texture = findTextureByGpuId(entry->textureId);
    ScriptRuntimeServices* runtime = getScriptRuntimeServices();
    if (texture == nullptr || runtime == nullptr) return nullptr;
    return runtime->getOrCreateScriptWrapper(texture);
}

void setArray(PropertyTable& table, PropertyNameId id, KindElement element, ScriptArray* values, int32_t count) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr || values == nullptr) return;
    // A list may claim more elements than its backing array has, and the smaller number wins: size
    // 10 over an array of 8 stores 8. Without this the table would read past the array.
    count = std::min(count, services->getScriptArrayLength(values));
    table.setValues(id, element.kind, services->getScriptArrayElementPtr(values, 0), element.bytes, count);
}

// A null array counts as length 0 here and is then turned away by the null test in setArray,
// leaving the entry as it was.
void setFromArray(PropertyTable& table, PropertyNameId id, KindElement element, ScriptArray* values) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return;
    setArray(table, id, element, values, services->getScriptArrayLength(values));
}

// Colour and Vector4 elements are both 16 bytes, so asColour changes just the class the script
// sees, not the bytes copied. It has no effect for floats and matrices, which are decided first.
ScriptElementClass elementClassOf(KindElement element, bool asColour) {
    if (element.kind == kPropertyFloat) return kScriptElementFloat;
    if (element.kind == kPropertyMatrix) return kScriptElementMatrix4x4;
    return asColour ? kScriptElementColor : kScriptElementVector4;
}

// The stored elements of the id's entry, {null, 0} when it holds none.
PropertyArrayRef storedArray(const PropertyTable& table, PropertyNameId id, KindElement element) {
    const int32_t position = table.findEntry(element.kind, id);
    if (position < 0) return {nullptr, 0};
    return table.getArrayAt(position);
}

// An absent entry and an empty one both give null, so a script can't tell them apart and never
// receives an array of length 0 from here.
ScriptArray* getArray(const PropertyTable& table, PropertyNameId id, KindElement element, bool asColour) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return nullptr;
    const PropertyArrayRef stored = storedArray(table, id, element);
    if (stored.data == nullptr || stored.count == 0) return nullptr;
    ScriptArray* array =
        services->newScriptArray(services->scriptElementClass(elementClassOf(element, asColour)), element.bytes,
                                 stored.count);
    if (array != nullptr) {
        std::memcpy(services->getScriptArrayElementPtr(array, 0), stored.data,
                    static_cast<size_t>(stored.count) * static_cast<size_t>(element.bytes));
    }
    return array;
}

// A backing array that is long enough is reused: with 8 slots and 3 stored elements, nothing is
// allocated, the first 3 are overwritten and the size becomes 3. Slots past the size keep their
// old contents.
void getIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id, KindElement element,
                 bool asColour) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return;
    const PropertyArrayRef stored = storedArray(table, id, element);
    const int32_t count = stored.data != nullptr ? stored.count : 0;
    if (services->getScriptArrayLength(list.items) < count) {
        ScriptArray* grown = services->newScriptArray(services->scriptElementClass(elementClassOf(element, asColour)),
                                                      element.bytes, count);
        // The list has not been touched yet, so a failed allocation leaves its array, size and
        // version consistent with one another.
        if (grown == nullptr) return;
        list.items = grown;
    }
    // With a count of 0 the stored data and the list's array may both be null, so the copy has to
    // be skipped.
    if (count > 0) {
        std::memcpy(services->getScriptArrayElementPtr(list.items, 0), stored.data,
                    static_cast<size_t>(count) * static_cast<size_t>(element.bytes));
    }
    list.size = count;
    // The version rises even when the count is 0 or the values are the same, so that an enumerator
    // already running over the list notices the write.
    ++list.version;
}

}  // namespace

Matrix4x4 absentShaderMatrix() { return Matrix4x4::identity(); }

// Floats have no built-in branch: whatever its tag, the id goes to the table.
void setGlobalShaderFloat(PropertyNameId id, float value) {
    if (PropertyTable* table = globalTable()) table->setFloat(id, value, 0);
}

void setGlobalShaderVector(PropertyNameId id, const Vector4& value) {
    // The return stands outside the slot test on purpose: a built-in id without a usable slot is
    // dropped and does not fall through to the table.
    if (hasTag(id, kPropertyIdVectorTag)) {
        if (float* slot = builtinSlot(id, false)) std::memcpy(slot, &value, sizeof(float) * 4);
        return;
    }
    if (PropertyTable* table = globalTable()) table->setVector(id, value, 0);
}

void setGlobalShaderMatrix(PropertyNameId id, const Matrix4x4& value) {
    if (hasTag(id, kPropertyIdMatrixTag)) {
        if (float* slot = builtinSlot(id, true)) std::memcpy(slot, value.m, sizeof(value.m));
        return;
    }
    if (PropertyTable* table = globalTable()) table->setMatrix(id, value.m, 0);
}

void setGlobalShaderTexture(PropertyNameId id, const BindableTexture* texture) {
    if (PropertyTable* table = globalTable()) table->setTexture(id, texture);
}

float getGlobalShaderFloat(PropertyNameId id) {
    const PropertyTable* table = globalTable();
    // A missing table is folded into position -1, so the table is dereferenced below only when it
    // exists.
    const int32_t position = table != nullptr ? table->findEntry(kPropertyFloat, id) : -1;
    return position < 0 ? 0.0f : table->getFloatAt(position);
}

Vector4 getGlobalShaderVector(PropertyNameId id) {
    if (hasTag(id, kPropertyIdVectorTag)) {
        const float* slot = builtinSlot(id, false);
        if (slot == nullptr) return kAbsentShaderVector;
        return Vector4(slot[0], slot[1], slot[2], slot[3]);
    }
    const PropertyTable* table = globalTable();
    const int32_t position = table != nullptr ? table->findEntry(kPropertyVector, id) : -1;
    return position < 0 ? kAbsentShaderVector : table->getVectorAt(position);
}

Matrix4x4 getGlobalShaderMatrix(PropertyNameId id) {
    // The result starts as the identity, so a missing slot, table or entry needs no branch of its
    // own.
    Matrix4x4 result = absentShaderMatrix();
    if (hasTag(id, kPropertyIdMatrixTag)) {
        if (const float* slot = builtinSlot(id, true)) std::memcpy(result.m, slot, sizeof(result.m));
        return result;
    }
    const PropertyTable* table = globalTable();
    const int32_t position = table != nullptr ? table->findEntry(kPropertyMatrix, id) : -1;
    if (position >= 0) std::memcpy(result.m, table->valueAt(position), sizeof(result.m));
    return result;
}

ScriptObject* getGlobalShaderTexture(PropertyNameId id) {
    const PropertyTable* table = globalTable();
    return table != nullptr ? scriptObjectOfTextureEntry(*table, id) : nullptr;
}

void setShaderFloatArray(PropertyTable& table, PropertyNameId id, ScriptArray* values) {
    setFromArray(table, id, kFloats, values);
}
// For a list, its size in use decides the count, not the length of its backing array, which may
// hold spare slots.
void setShaderFloatArray(PropertyTable& table, PropertyNameId id, const ScriptList& values) {
    setArray(table, id, kFloats, values.items, values.size);
}
void setShaderVectorArray(PropertyTable& table, PropertyNameId id, ScriptArray* values) {
    setFromArray(table, id, kVectors, values);
}
void setShaderVectorArray(PropertyTable& table, PropertyNameId id, const ScriptList& values) {
    setArray(table, id, kVectors, values.items, values.size);
}
void setShaderMatrixArray(PropertyTable& table, PropertyNameId id, ScriptArray* values) {
    setFromArray(table, id, kMatrices, values);
}
void setShaderMatrixArray(PropertyTable& table, PropertyNameId id, const ScriptList& values) {
    setArray(table, id, kMatrices, values.items, values.size);
}

// The material calls take raw pointers and go through the material's own setters, so unlike the
// table calls above they need no script services. Writing to the material's table directly would
// skip the steps that make its data private and tell it of the change.
void setMaterialFloatArray(MaterialAsset& material, PropertyNameId id, const float* values, int32_t count) {
    material.setFloatArray(id, values, count);
}
void setMaterialVectorArray(MaterialAsset& material, PropertyNameId id, const Vector4* values, int32_t count) {
    material.setVectorArray(id, values, count);
}
void setMaterialMatrixArray(MaterialAsset& material, PropertyNameId id, const float* values, int32_t count) {
    material.setMatrixArray(id, values, count);
}

ScriptArray* getShaderFloatArray(const PropertyTable& table, PropertyNameId id) {
    return getArray(table, id, kFloats, false);
}
ScriptArray* getShaderVectorArray(const PropertyTable& table, PropertyNameId id, bool asColour) {
    return getArray(table, id, kVectors, asColour);
}
ScriptArray* getShaderMatrixArray(const PropertyTable& table, PropertyNameId id) {
    return getArray(table, id, kMatrices, false);
}

void getShaderFloatArrayIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id) {
    getIntoList(list, table, id, kFloats, false);
}
void getShaderVectorArrayIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id, bool asColour) {
    getIntoList(list, table, id, kVectors, asColour);
}
void getShaderMatrixArrayIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id) {
    getIntoList(list, table, id, kMatrices, false);
}

ScriptObject* getShaderTexture(const PropertyTable& table, PropertyNameId id) {
    return scriptObjectOfTextureEntry(table, id);
}

}  // namespace engine
