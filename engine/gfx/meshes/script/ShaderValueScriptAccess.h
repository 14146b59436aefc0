#pragma once
// The engine side of the shader-value calls scripts make: global shader
// values (the global pass context's table, or the device's built-in block for
// built-in vector and matrix ids), value arrays on a property table or a
// material, and textures read back as their script objects. Values cross
// between managed arrays and the table's storage as they are: colour entries
// are not converted.
//
// A built-in vector or matrix id whose index lies past the device's block
// (kBuiltinVectorCount vectors, kBuiltinMatrixCount matrices) writes nothing,
// reads the defaults and is reported once per id.
//
// Threads: the main thread. The array and list calls need the script services
// installed; without them nothing happens and readers give null.

#include <cstdint>

#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/meshes/script/ScriptBindingServices.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

namespace engine {

class BindableTexture;
class MaterialAsset;
class PropertyTable;
class ScriptObject;

// What the getters give for an id nobody set.
constexpr Vector4 kAbsentShaderVector{0.0f, 0.0f, 0.0f, 0.0f};
Matrix4x4 absentShaderMatrix();  // the identity

// Global values. Without a global pass context (or, for built-in ids, a
// current device) setters do nothing and getters give the defaults.
void setGlobalShaderFloat(PropertyNameId id, float value);
void setGlobalShaderVector(PropertyNameId id, const Vector4& value);
void setGlobalShaderMatrix(PropertyNameId id, const Matrix4x4& value);
void setGlobalShaderTexture(PropertyNameId id, const BindableTexture* texture);
float getGlobalShaderFloat(PropertyNameId id);
Vector4 getGlobalShaderVector(PropertyNameId id);
Matrix4x4 getGlobalShaderMatrix(PropertyNameId id);
// The script object of the texture whose GPU id the entry holds; null when
// the entry is absent or no texture has that id.
ScriptObject* getGlobalShaderTexture(PropertyNameId id);

// Value arrays on a table, from a managed array (all of it) or list (its size).
// An empty array changes nothing.
void setShaderFloatArray(PropertyTable& table, PropertyNameId id, ScriptArray* values);
void setShaderFloatArray(PropertyTable& table, PropertyNameId id, const ScriptList& values);
void setShaderVectorArray(PropertyTable& table, PropertyNameId id, ScriptArray* values);
void setShaderVectorArray(PropertyTable& table, PropertyNameId id, const ScriptList& values);
void setShaderMatrixArray(PropertyTable& table, PropertyNameId id, ScriptArray* values);
void setShaderMatrixArray(PropertyTable& table, PropertyNameId id, const ScriptList& values);

// Value arrays on a material: its data made private, the values set, the
// material told.
void setMaterialFloatArray(MaterialAsset& material, PropertyNameId id, const float* values, int32_t count);
void setMaterialVectorArray(MaterialAsset& material, PropertyNameId id, const Vector4* values, int32_t count);
void setMaterialMatrixArray(MaterialAsset& material, PropertyNameId id, const float* values, int32_t count);

// New managed arrays of the entry's stored elements; null when the id is not
// in its kind's entries or the entry holds no array.
ScriptArray* getShaderFloatArray(const PropertyTable& table, PropertyNameId id);
ScriptArray* getShaderVectorArray(const PropertyTable& table, PropertyNameId id, bool asColour);
ScriptArray* getShaderMatrixArray(const PropertyTable& table, PropertyNameId id);
// The same into a list: a backing array shorter than the entry's count is
// replaced; the size becomes the count (0 when absent) and the version rises.
void getShaderFloatArrayIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id);
void getShaderVectorArrayIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id, bool asColour);
void getShaderMatrixArrayIntoList(ScriptList& list, const PropertyTable& table, PropertyNameId id);
// The script object of the texture with the entry's GPU id, or null.
ScriptObject* getShaderTexture(const PropertyTable& table, PropertyNameId id);

}  // namespace engine
