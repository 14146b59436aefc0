// The property-block and drawing calls of scripts: named shader values held
// outside a material in a property block (a script object whose first field
// holds one reference to a PropertyTable), meshes queued for one frame's
// cameras, meshes drawn at once with the current pass, texture copies and
// blits, render targets from script buffers, random-write targets, the
// orthographic projection, the device's integer setting and command lists
// run at once.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/compute/GpuBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/script/RenderTargetScriptSelection.h"
#include "gfx/meshes/script/ShaderValueScriptAccess.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptListFields.h"
#include "script/runtime/ScriptManager.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureCopies.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightRenderData.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "render/CameraManager.h"
#include "render/InstancedMeshRenderer.h"
#include "render/ScreenTextureDrawing.h"
#include "render/StandaloneMeshDraw.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/RenderCommandList.h"
#include "renderers/RenderNodeDrawing.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/MaterialSetPass.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptArgumentObjects.h"
#include "script/bindings/ScriptRenderBuffers.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

// Binds the names scripts call to native functions through kCalls, which
// registerPropertyBlockBindings hands to the binding registry. Value calls on a property block go
// through onTable, which finds the block's PropertyTable or raises, so a block has to be created
// before it is written or read. Drawing calls run inside callStatic, turn script objects into
// native ones and then pass the work to the renderer, the blit code or the current device. Queued
// draws carry their own material, while meshes drawn at once depend on the pass state left by an
// earlier SetPass.
constexpr const char* kNoTable = "The property block has no values: it was never created or is destroyed";
// Instanced draws go to every rendering layer.
constexpr uint32_t kAllRenderingLayers = 0xFFFFFFFFu;
// The device's integer setting takes -1..10.
constexpr int32_t kIntegerSettingMin = -1;
// setIntegerSetting clamps to this range instead of raising, so both ends are values that the
// device can receive.
constexpr int32_t kIntegerSettingMax = 10;
// Reflection-probe usage of a queued draw anchored at a probe object.
constexpr uint32_t kAnchoredProbeUsage = 3;

// A queued mesh draw as scripts pass it.
struct QueuedMeshDrawRequest {
    // The field order and sizes are the layout that scripts write, so neither can change on this
    // side alone. Flags take a whole 32-bit word each, which keeps the struct free of padding.
    int32_t layer;
    int32_t subMesh;
    Matrix4x4 matrix;
    int32_t shadowCastingMode;
    int32_t receiveShadows;
    // Instance id of the probe object; 0 means that the draw has no anchor.
    int32_t probeAnchor;
    int32_t useLightProbes;
};
// Two leading words (8 bytes), the matrix (64) and four trailing words (16) give 88. A field added
// or resized here without the matching script change stops the build instead of shifting every
// later field.
static_assert(sizeof(QueuedMeshDrawRequest) == 88);

// A screen texture draw as scripts pass it; the wrappers take a word each.
struct ScreenTextureDrawRequest {
    float screenRect[4];
    // A raw script reference, turned into a native texture only when drawScreenTextureRequest
    // runs.
    ScriptObject* texture;
    float sourceRect[4];
    int32_t borders[4];  // left, right, top, bottom
    uint32_t colour;     // packed RGBA bytes
    ScriptObject* material;
    int32_t pass;
};
// On 64-bit targets the first rectangle fills bytes 0 to 15, so the texture pointer sits at 16 and
// the source rectangle at 24. The borders start at 40 and the colour at 56; it ends at 60, and
// four bytes of padding bring the material pointer to its 8-byte boundary at 64. Other pointer
// sizes are not checked.
static_assert(sizeof(void*) != 8 || (offsetof(ScreenTextureDrawRequest, texture) == 16 &&
                                     offsetof(ScreenTextureDrawRequest, sourceRect) == 24 &&
                                     offsetof(ScreenTextureDrawRequest, material) == 64 &&
                                     offsetof(ScreenTextureDrawRequest, pass) == 72));
// The screen texture's fixed pixel scale.
constexpr float kScreenTexturePixelScale = 1.0f;

// The block's table slot (the script object's first field) and its table.
PropertyTable** tableSlot(ScriptObject* block) {
    // Gives the address of the slot, not its content, so that createBlock and destroyBlock can
    // store into it. The block must not be null: createBlock tests it first, and destroyBlock gets
    // here only once tableOf has found a table.
    return reinterpret_cast<PropertyTable**>(reinterpret_cast<char*>(block) + kScriptWrapperNativeOffset);
}
PropertyTable* tableOf(ScriptObject* block) { return scriptReceiver<PropertyTable>(block); }

// A call on a block's table; a missing block or table raises with kNoTable.
template <typename Body>
auto onTable(ScriptObject* block, Body&& body) -> decltype(body(std::declval<PropertyTable&>())) {
    // The scope is opened before the lookup, so it covers both the raise for a missing table and
    // the body. The return type is taken from the body, which lets getters hand back their value
    // and setters return nothing through the same path.
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<PropertyTable>(block, kNoTable, std::forward<Body>(body));
}

// ---- Property block ----

void createBlock(ScriptObject* self) {
    // A null block or a failed allocation returns before the slot is written. The slot therefore
    // receives only a fully constructed table.
    callStatic([self] {
        if (self == nullptr) return;
        // The memory label used here is the one destroyBlock passes to release, so the two must be
        // changed together. kMemRenderRecords is a separate label, given to the table's
        // constructor.
        void* memory = memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
        if (memory == nullptr) return;
        *tableSlot(self) = new (memory) PropertyTable(kMemRenderRecords);
    });
}
void destroyBlock(ScriptObject* self) {
    callStatic([self] {
        PropertyTable* table = tableOf(self);
        // A block that was never created or is already destroyed ends here without raising, so
        // destroying twice does nothing the second time.
        if (table == nullptr) return;
        *tableSlot(self) = nullptr;
        // The slot is emptied before the reference is given up. Later calls on the block then find
        // no table and raise with kNoTable instead of reaching one that may be gone.
        table->release(kMemShaderRuntime);
    });
}
uint8_t isEmpty(ScriptObject* self) {
    return onTable(self, [](PropertyTable& t) { return scriptBoolResult(t.entryCount() == 0); });
}
void setFloat(ScriptObject* self, int32_t id, float value) {
    onTable(self, [=](PropertyTable& t) { t.setFloat(id, value, 0); });
}
void setVector(ScriptObject* self, int32_t id, const Vector4* v) {
    // The script's vector is copied to a local before the table is looked up, and the body
    // captures that copy by reference. This is sound because onTable runs the body before it
    // returns.
    const Vector4 value = readScriptValue<Vector4>(v);
    onTable(self, [&](PropertyTable& t) { t.setVector(id, value, 0); });
}
void setColor(ScriptObject* self, int32_t id, const Vector4* c) {
    const Vector4 value = readScriptValue<Vector4>(c);
    // A colour is stored through the same setVector as a plain vector; kPropertyFlagColor is the
    // only difference between the two calls.
    onTable(self, [&](PropertyTable& t) { t.setVector(id, value, kPropertyFlagColor); });
}
void setMatrix(ScriptObject* self, int32_t id, const Matrix4x4* m) {
    const Matrix4x4 value = readScriptValue<Matrix4x4>(m);
    onTable(self, [&](PropertyTable& t) { t.setMatrix(id, value.m, 0); });
}
void setTexture(ScriptObject* self, int32_t id, ScriptObject* texture) {
    onTable(self, [=](PropertyTable& t) {
        TextureBase* value = scriptArgumentOfClass<TextureBase>(texture);
        // A null texture raises and leaves the table as it was, so this call cannot be used to
        // remove an entry. setBuffer differs: it stores buffer id 0 for a null buffer.
        if (value == nullptr) {
            raiseScriptInvalidArgumentError("The texture of property %d is null or destroyed", id);
            return;
        }
        t.setTexture(id, value);
    });
}
// The device buffer id of a compute-buffer wrapper; 0 for null or a released buffer.
uint32_t bufferIdOf(ScriptObject* buffer) {
    const GpuBuffer* native = scriptReceiver<GpuBuffer>(buffer);
    return native != nullptr ? native->bufferId : 0;
}
void setBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer) {
    onTable(self, [=](PropertyTable& t) { t.setBuffer(id, bufferIdOf(buffer), 0); });
}
// The stored value of a name id of the kind, read as stored; null when absent.
const void* storedValue(const PropertyTable& t, int32_t kind, int32_t id) {
    // Entries are looked up by kind and id together, so a float stored under an id is not found
    // when a vector is asked for under the same id. A negative position means that there is no
    // such entry.
    const int32_t position = t.findEntry(kind, id);
    return position >= 0 ? t.valueAt(position) : nullptr;
}
float getFloat(ScriptObject* self, int32_t id) {
    return onTable(self, [id](PropertyTable& t) {
        const void* value = storedValue(t, kPropertyFloat, id);
        return value != nullptr ? readScriptValue<float>(value) : 0.0f;
    });
}
void getVector(ScriptObject* self, int32_t id, Vector4* out) {
    // The result starts as the absent value and is replaced only when an entry is found, so a
    // script gets a defined vector for an id that the block does not hold. Writing to the script's
    // memory is left until after the lookup.
    Vector4 result = kAbsentShaderVector;
    onTable(self, [&](PropertyTable& t) {
        if (const void* value = storedValue(t, kPropertyVector, id)) result = readScriptValue<Vector4>(value);
    });
    writeScriptValue(out, result);
}
void getMatrix(ScriptObject* self, int32_t id, Matrix4x4* out) {
    // Works as getVector does, with absentShaderMatrix as the value for an id that has no matrix.
    Matrix4x4 result = absentShaderMatrix();
    onTable(self, [&](PropertyTable& t) {
        if (const void* value = storedValue(t, kPropertyMatrix, id)) result = readScriptValue<Matrix4x4>(value);
    });
    writeScriptValue(out, result);
}
ScriptObject* getTexture(ScriptObject* self, int32_t id) {
    return onTable(self, [id](PropertyTable& t) { return getShaderTexture(t, id); });
}

// The list's item array, count and version; false (raised) for a null list or another class.
bool readList(ScriptObject* list, ScriptListFields& fields, ScriptList& out) {
    // Both failures raise and return false before `out` is filled, so callers just return. The
    // field offsets come from the list's own class, and `fields` is handed back because fillList
    // needs the same offsets to write the list again.
    if (list == nullptr) {
        raiseScriptArgumentNullError("values");
        return false;
    }
    fields = scriptListFieldsOf(list);
    if (!fields.found) {
        raiseScriptInvalidArgumentError("The values are not a list");
        return false;
    }
    const char* base = reinterpret_cast<const char*>(list);
    // The fields are copied by byte offset, since the list is a script object without a native
    // struct here. The size read is then limited to 0 up to the array's length: a list claiming 8
    // items over an array of 5 is treated as holding 5, and a negative size as 0.
    std::memcpy(&out.items, base + fields.items, sizeof out.items);
    std::memcpy(&out.size, base + fields.size, sizeof out.size);
    std::memcpy(&out.version, base + fields.version, sizeof out.version);
    // A size the item array cannot hold is cut to what it holds.
    out.size = std::clamp(out.size, 0, getScriptArrayLengthApi(out.items));
    return true;
}
void writeList(ScriptObject* list, const ScriptListFields& fields, const ScriptList& before, const ScriptList& after) {
    char* base = reinterpret_cast<char*>(list);
    // The item array is a script reference, so it is stored through scriptStoreRef, and only when
    // it was replaced. Size and version are plain integers and are copied as bytes.
    if (after.items != before.items) scriptStoreRef(base + fields.items, reinterpret_cast<ScriptObject*>(after.items));
    std::memcpy(base + fields.size, &after.size, sizeof after.size);
    std::memcpy(base + fields.version, &after.version, sizeof after.version);
}

// One kind of value array: the table's kind, the element's bytes and the
// class-cache entry of the script arrays made for it (-1: the runtime's float).
struct ValueKind {
    int32_t kind;
    // Size of one element in both the table and the script array; the copies in getArray and
    // fillList rely on the two being equal.
    int32_t bytes;
    int32_t classEntry;
};
// These constants are passed as reference template arguments, which needs objects with static
// storage. Each one yields its own setArray, setList, getArray and fillList, so each kind has a
// separate function address for kCalls.
constexpr ValueKind kFloats{kPropertyFloat, 4, -1};
constexpr ValueKind kVectors{kPropertyVector, 16, kScriptCacheVector4Class};
constexpr ValueKind kMatrices{kPropertyMatrix, 64, kScriptCacheMatrixClass};

// Finds the script class for new arrays of this kind. The float class comes from the script
// manager, so the answer is null when there is no manager; callers then create no array.
ScriptClass* elementClassOf(const ValueKind& kind) {
    if (kind.classEntry >= 0) return cachedScriptClass(kind.classEntry);
    ScriptManager* scripts = getScriptManager();
    return scripts != nullptr ? scripts->commonClasses().singleClass : nullptr;
}
// The stored values of the id's entry of the kind; {null, 0} when absent.
PropertyArrayRef storedValues(const PropertyTable& t, const ValueKind& kind, int32_t id) {
    const int32_t position = t.findEntry(kind.kind, id);
    if (position < 0) return {nullptr, 0};
    const PropertyArrayRef stored = t.getArrayAt(position);
    // An entry without array data holds a single value, which is presented as an array of one. A
    // float written with setFloat is therefore read by getArray as a one-element array. The
    // pointer refers to the table's own storage and has to be used before the table changes.
    if (stored.data != nullptr) return stored;
    return {t.valueAt(position), 1};
}
void setValues(PropertyTable& t, const ValueKind& kind, int32_t id, ScriptArray* items, int32_t count) {
    // An empty or null array leaves the table untouched, so values stored earlier under the id
    // stay. Past this point there is at least one element, which makes taking the address of
    // element 0 valid.
    if (items == nullptr || count <= 0) return;
    t.setValues(id, kind.kind, getScriptArrayElementAddress(items, 0, kind.bytes), kind.bytes, count);
}
template <const ValueKind& Kind>
void setArray(ScriptObject* self, int32_t id, ScriptArray* values) {
    // The whole array is stored; its length is the count.
    onTable(self, [=](PropertyTable& t) { setValues(t, Kind, id, values, getScriptArrayLengthApi(values)); });
}
template <const ValueKind& Kind>
void setList(ScriptObject* self, int32_t id, ScriptObject* values) {
    onTable(self, [=](PropertyTable& t) {
        ScriptListFields fields;
        ScriptList list{};
        // readList has already raised when it returns false, so nothing more is reported.
        // list.size is the number of items in use, not the array's capacity: a list of 3 items in
        // an array of 8 stores 3 values.
        if (readList(values, fields, list)) setValues(t, Kind, id, list.items, list.size);
    });
}
template <const ValueKind& Kind>
ScriptArray* getArray(ScriptObject* self, int32_t id) {
    return onTable(self, [id](PropertyTable& t) -> ScriptArray* {
        const PropertyArrayRef stored = storedValues(t, Kind, id);
        // An id without values of this kind gives scripts null, not an empty array.
        if (stored.data == nullptr || stored.count <= 0) return nullptr;
        ScriptClass* elementClass = elementClassOf(Kind);
        if (elementClass == nullptr) return nullptr;
        ScriptArray* array = newScriptArray(elementClass, Kind.bytes, stored.count);
        if (array != nullptr) {
            // The new array was made with exactly stored.count elements, so the copy fills it
            // completely. For three vectors that is 3 x 16 = 48 bytes.
            std::memcpy(getScriptArrayElementAddress(array, 0, Kind.bytes), stored.data,
                        size_t(stored.count) * size_t(Kind.bytes));
        }
        return array;
    });
}
// Filling a list: a new item array only when the list's is too short,
// the values copied, the count set and the version raised.
template <const ValueKind& Kind>
void fillList(ScriptObject* self, int32_t id, ScriptObject* values) {
    onTable(self, [=](PropertyTable& t) {
        ScriptListFields fields;
        ScriptList before{};
        if (!readList(values, fields, before)) return;
        const PropertyArrayRef stored = storedValues(t, Kind, id);
        // An absent id gives a count of 0. The list is then emptied rather than left alone: its
        // item array stays, its size becomes 0 and its version still goes up.
        const int32_t count = stored.data != nullptr ? stored.count : 0;
        ScriptList after = before;
        // The capacity is compared, not the list's size. With an array of 4 and 3 stored values
        // the array is reused even if the list held only 2 items; with 6 stored values a new array
        // of exactly 6 is made. Old items need no copying, because the stored values replace them.
        if (getScriptArrayLengthApi(after.items) < count) {
            ScriptClass* elementClass = elementClassOf(Kind);
            ScriptArray* grown = elementClass != nullptr ? newScriptArray(elementClass, Kind.bytes, count) : nullptr;
            // Nothing has been written to the list yet, so a failed allocation leaves it with its
            // old items, size and version.
            if (grown == nullptr) return;
            after.items = grown;
        }
        if (count > 0) {
            std::memcpy(getScriptArrayElementAddress(after.items, 0, Kind.bytes), stored.data,
                        size_t(count) * size_t(Kind.bytes));
        }
        after.size = count;
        after.version = before.version + 1;
        // All changes were gathered in `after`, and the list is written once, after the copy has
        // succeeded. `before` is passed along so that writeList can tell whether the item array
        // was replaced.
        writeList(values, fields, before, after);
    });
}
void clearBlock(ScriptObject* self) {
    onTable(self, [](PropertyTable& t) { t.clear(true); });
}

// ---- Queued draws ----

void queueMeshDraw(const QueuedMeshDrawRequest* request, ScriptObject* block, ScriptObject* material,
                   ScriptObject* mesh, ScriptObject* camera) {
    callStatic([=] {
        const QueuedMeshDrawRequest r = readScriptValue<QueuedMeshDrawRequest>(request);
        CameraComponent* cameraObject = scriptArgumentOfClass<CameraComponent>(camera);
        MaterialAsset* materialObject = scriptArgumentOfClass<MaterialAsset>(material);
        MeshAsset* meshObject = scriptArgumentOfClass<MeshAsset>(mesh);
        // A null material is passed on as instance id 0, and mesh and camera are passed on even
        // when null. drawMeshStandalone decides what can be queued and answers null when there is
        // no draw to adjust.
        StandaloneMeshDraw* draw = drawMeshStandalone(r.matrix, meshObject,
                                                      materialObject != nullptr ? materialObject->getInstanceId() : 0,
                                                      r.layer, r.shadowCastingMode, r.receiveShadows != 0, r.subMesh,
                                                      cameraObject);
        if (draw == nullptr) return;
        const bool anchored = r.probeAnchor != 0;
        // Only the low byte of the word counts as the flag, so 1 turns light probes on and 0x100
        // does not.
        const bool lightProbes = (r.useLightProbes & 0xff) != 0;
        if (anchored || lightProbes) {
            if (StandaloneMeshDrawInfo* info = draw->drawInfo()) {
                uint32_t& flags = info->renderData.renderFlags;
                if (anchored) {
                    // The usage is a field of several bits, so the old bits are cleared before the
                    // new ones go in. An OR alone would merge the values: an old 1 and a new 2
                    // would give 3.
                    flags = (flags & ~kRenderFlagReflectionProbeMask) | (kAnchoredProbeUsage << kRenderFlagReflectionProbeShift);
                    info->probeAnchor.instanceId = r.probeAnchor;
                }
                if (lightProbes) flags = (flags & ~kRenderFlagLightProbeMask) | (1u << kRenderFlagLightProbeShift);
            }
        }
        // The block is optional here. A null block, or one without a table, queues the draw
        // without extra values and does not raise, unlike the calls that go through onTable.
        if (PropertyTable* table = tableOf(block)) {
            // The hash is computed before the table is handed over, so the draw receives a table
            // whose hash covers the values set up to now.
            table->computeHash();
            draw->setPropertyBlock(*table);
        }
    });
}

// Shared by the array and list calls. It opens no callStatic of its own and relies on being run
// inside theirs.
void queueInstancedDraw(ScriptObject* mesh, int32_t subMesh, ScriptObject* material, const Matrix4x4* matrices,
                        int32_t count, ScriptObject* block, int32_t shadowCastingMode, int32_t receiveShadows,
                        int32_t layer, ScriptObject* camera) {
    MeshAsset* meshObject = scriptArgumentOfClass<MeshAsset>(mesh);
    if (meshObject == nullptr) {
        raiseNullReferenceErrorFormatted("The mesh of the instanced draw is null or destroyed");
        return;
    }
    MaterialAsset* materialObject = scriptArgumentOfClass<MaterialAsset>(material);
    if (materialObject == nullptr) {
        raiseNullReferenceErrorFormatted("The material of the instanced draw is null or destroyed");
        return;
    }
    // This test follows the mesh and material checks, so a null mesh raises even for zero
    // instances. A count of 0 then queues nothing, which is also how an empty list ends, as it
    // arrives with a null matrix pointer.
    if (count <= 0 || matrices == nullptr) return;
    InstancedMeshRenderer* renderer = createInstancedMeshRenderer(
        meshObject, layer, materialObject->getInstanceId(), shadowCastingMode, scriptBoolArg(receiveShadows),
        kAllRenderingLayers, meshObject->bounds(), matrices, count, tableOf(block),
        scriptArgumentOfClass<CameraComponent>(camera));
    if (renderer == nullptr) return;
    // The one material draws the requested sub-mesh (0 when outside the mesh's).
    const bool inside = subMesh >= 0 && subMesh < meshObject->getSubMeshCount();
    renderer->renderData.combinedFirstSubmesh = static_cast<uint16_t>(inside ? subMesh : 0);
    renderer->renderData.combinedSubmeshCount = 1;
}
void queueInstancedArray(ScriptObject* mesh, int32_t subMesh, ScriptObject* material, ScriptArray* matrices,
                         int32_t count, ScriptObject* block, int32_t shadowCastingMode, int32_t receiveShadows,
                         int32_t layer, ScriptObject* camera) {
    callStatic([=] {
        if (matrices == nullptr) {
            raiseScriptArgumentNullError("matrices");
            return;
        }
        const int32_t length = getScriptArrayLengthApi(matrices);
        // The caller gives the count separately from the array, so it is checked against the real
        // length before a raw pointer is passed on. A count of 0 is accepted and queues nothing;
        // -1, or 11 for an array of 10, raises.
        if (count < 0 || count > length) {
            raiseScriptInvalidArgumentError("The instance count %d is outside the %d matrices of the array", count,
                                            length);
            return;
        }
        const auto* first = static_cast<const Matrix4x4*>(
            getScriptArrayElementAddress(matrices, 0, int32_t(sizeof(Matrix4x4))));
        queueInstancedDraw(mesh, subMesh, material, first, count, block, shadowCastingMode, receiveShadows, layer,
                           camera);
    });
}
void queueInstancedList(ScriptObject* mesh, int32_t subMesh, ScriptObject* material, ScriptObject* matrices,
                        ScriptObject* block, int32_t shadowCastingMode, int32_t receiveShadows, int32_t layer,
                        ScriptObject* camera) {
    callStatic([=] {
        ScriptListFields fields;
        ScriptList list{};
        if (!readList(matrices, fields, list)) return;
        // The element address is taken only when the list has items. The count is the list's size
        // as limited by readList, so it stays within the item array.
        const auto* first =
            list.size > 0
                ? static_cast<const Matrix4x4*>(getScriptArrayElementAddress(list.items, 0, int32_t(sizeof(Matrix4x4))))
                : nullptr;
        queueInstancedDraw(mesh, subMesh, material, first, list.size, block, shadowCastingMode, receiveShadows, layer,
                           camera);
    });
}

// ---- Blits and copies ----

ShaderPassContext* passContext() { return getShaderPassContext(); }

void blit(ScriptObject* source, ScriptObject* destination) {
    callStatic([=] {
        // Without a pass context the blit is dropped silently. Source and destination are not
        // checked here; null ones are left to blitToRenderTarget.
        ShaderPassContext* context = passContext();
        if (context == nullptr) return;
        blitToRenderTarget(*context, scriptArgumentOfClass<TextureBase>(source),
                           scriptArgumentOfClass<RenderTargetTexture>(destination));
    });
}
void blitMaterial(ScriptObject* source, ScriptObject* destination, ScriptObject* material, int32_t pass,
                  int32_t flag) {
    callStatic([=] {
        MaterialAsset* materialObject = scriptArgumentOfClass<MaterialAsset>(material);
        // The material is checked before the context is fetched, so a bad material raises whether
        // or not drawing is possible at the moment.
        if (materialObject == nullptr) {
            raiseScriptInvalidArgumentError("The blit material is null or destroyed");
            return;
        }
        ShaderPassContext* context = passContext();
        if (context == nullptr) return;
        blitWithMaterial(*context, scriptArgumentOfClass<TextureBase>(source),
                         scriptArgumentOfClass<RenderTargetTexture>(destination), materialObject, pass,
                         scriptBoolArg(flag) ? 1 : 0, -1, Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f));
    });
}
void blitTaps(ScriptObject* source, ScriptObject* destination, ScriptObject* material, ScriptArray* offsets) {
    callStatic([=] {
        MaterialAsset* materialObject = scriptArgumentOfClass<MaterialAsset>(material);
        if (materialObject == nullptr) {
            raiseScriptInvalidArgumentError("The blit material is null or destroyed");
            return;
        }
        if (offsets == nullptr) {
            raiseScriptInvalidArgumentError("The blit's tap offsets are null");
            return;
        }
        ShaderPassContext* context = passContext();
        if (context == nullptr) return;
        // The number of taps is the length of the offset array. The pointer leads straight into
        // the script array, with the two floats of each element read as one Vector2.
        const int32_t count = getScriptArrayLengthApi(offsets);
        const auto* taps =
            static_cast<const Vector2*>(getScriptArrayElementAddress(offsets, 0, int32_t(sizeof(Vector2))));
        blitMultiTap(*context, scriptArgumentOfClass<TextureBase>(source),
                     scriptArgumentOfClass<RenderTargetTexture>(destination), materialObject, count, taps, -1);
    });
}
void copyWhole(ScriptObject* source, ScriptObject* destination) {
    // Neither texture is checked here, and null ones are passed to copyTexture. The element and
    // region copies below do the same and leave their indexes and rectangles unchecked too.
    callStatic([=] { copyTexture(scriptArgumentOfClass<TextureBase>(source), scriptArgumentOfClass<TextureBase>(destination)); });
}
void copyElement(ScriptObject* source, int32_t sourceElement, int32_t sourceMip, ScriptObject* destination,
                 int32_t destinationElement, int32_t destinationMip) {
    callStatic([=] {
        copyTextureElement(scriptArgumentOfClass<TextureBase>(source), sourceElement, sourceMip,
                           scriptArgumentOfClass<TextureBase>(destination), destinationElement, destinationMip);
    });
}
void copyRegion(ScriptObject* source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y, int32_t width,
                int32_t height, ScriptObject* destination, int32_t destinationElement, int32_t destinationMip,
                int32_t destinationX, int32_t destinationY) {
    callStatic([=] {
        copyTextureRegion(scriptArgumentOfClass<TextureBase>(source), sourceElement, sourceMip, x, y, width, height,
                          scriptArgumentOfClass<TextureBase>(destination), destinationElement, destinationMip,
                          destinationX, destinationY);
    });
}

// ---- Render targets ----

// The colour records of the array (at most kMaxColorTargets); false after a raise.
bool colorRecordsOf(ScriptArray* colors, ScriptRenderBufferRecord* out, int32_t& count) {
    if (colors == nullptr) {
        raiseScriptInvalidArgumentError("Render targets need at least one colour buffer");
        return false;
    }
    // Buffers beyond kMaxColorTargets are dropped without a raise, which keeps the copy inside the
    // caller's fixed array. An empty array passes with a count of 0 and writes no records.
    count = std::min(getScriptArrayLengthApi(colors), kMaxColorTargets);
    if (count > 0) {
        std::memcpy(out, getScriptArrayElementAddress(colors, 0, int32_t(sizeof(ScriptRenderBufferRecord))),
                    sizeof(ScriptRenderBufferRecord) * size_t(count));
    }
    return true;
}
void toRefs(const ScriptRenderBufferRecord* records, int32_t count, RenderBufferRef* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = RenderBufferRef{records[i].instanceId, records[i].surface};
}
// `count` action bytes of an action array (missing ones 0).
void actionsOf(ScriptArray* actions, int32_t count, uint8_t* out) {
    // A null action array is treated like an empty one. For three targets and the actions {1, 2}
    // the result is 1, 2, 0. Entries past `count` are ignored, and only the low byte of each
    // action is kept.
    const int32_t length = actions != nullptr ? getScriptArrayLengthApi(actions) : 0;
    const auto* values =
        length > 0 ? static_cast<const int32_t*>(getScriptArrayElementAddress(actions, 0, int32_t(sizeof(int32_t))))
                   : nullptr;
    for (int32_t i = 0; i < count; ++i) out[i] = i < length ? uint8_t(values[i] & 0xff) : 0;
}
// The checked colour and depth buffers of a render-target call.
struct TargetBuffers {
    RenderBufferRef colors[kMaxColorTargets];
    RenderBufferRef depth;
    // Number of entries in `colors` that are filled; the rest are not to be read.
    int32_t count = 0;
};
// False after a raise.
bool checkedTargets(ScriptArray* colors, const ScriptRenderBufferRecord* depth, TargetBuffers& out) {
    ScriptRenderBufferRecord records[kMaxColorTargets];
    if (!colorRecordsOf(colors, records, out.count)) return false;
    const ScriptRenderBufferRecord depthRecord = readScriptValue<ScriptRenderBufferRecord>(depth);
    // Validation works on the raw script records, before they are reduced to references. The
    // colour and depth references are filled only once it has passed, so `out` may be used only
    // after a true result.
    if (!validateScriptRenderBuffers(out.count, records, &depthRecord)) return false;
    toRefs(records, out.count, out.colors);
    out.depth = RenderBufferRef{depthRecord.instanceId, depthRecord.surface};
    return true;
}
void setTargetsWithActions(ScriptArray* colors, const ScriptRenderBufferRecord* depth, int32_t mip, int32_t face,
                           int32_t slice, ScriptArray* loadActions, ScriptArray* storeActions, int32_t depthLoad,
                           int32_t depthStore) {
    callStatic([=] {
        TargetBuffers targets;
        // A raise has already happened when this fails, and the render targets stay as they were.
        if (!checkedTargets(colors, depth, targets)) return;
        uint8_t loads[kMaxColorTargets];
        uint8_t stores[kMaxColorTargets];
        // The action arrays are read against the number of accepted colour targets, so just the
        // first targets.count bytes of each buffer are set.
        actionsOf(loadActions, targets.count, loads);
        actionsOf(storeActions, targets.count, stores);
        setRenderTargetsFromScript(targets.count, targets.colors, &targets.depth, mip, face, slice, loads, stores,
                                   uint8_t(depthLoad & 0xff), uint8_t(depthStore & 0xff));
    });
}
void setTargets(ScriptArray* colors, const ScriptRenderBufferRecord* depth, int32_t mip, int32_t face,
                int32_t slice) {
    callStatic([=] {
        TargetBuffers targets;
        // This form takes no actions from the script; setRenderTargetsTakingActions settles them
        // itself.
        if (checkedTargets(colors, depth, targets))
            setRenderTargetsTakingActions(targets.count, targets.colors, &targets.depth, mip, face, slice);
    });
}

// ---- Device state ----

// Random-write indexes run from 0 to below the device's target count.
bool checkRandomWriteIndex(int32_t index) {
    if (index < 0) {
        raiseScriptIndexOutOfRangeError("Random-write target index %d is negative", index);
        return false;
    }
    // The limit is read from the device's capabilities on each call. With a limit of 8, index 7
    // passes and index 8 raises.
    const int32_t limit = getGpuCaps()->maxRandomWriteTargets;
    if (index >= limit) {
        raiseScriptIndexOutOfRangeError("Random-write target index %d is not below the device's %d targets", index,
                                        limit);
        return false;
    }
    return true;
}
void setRandomWriteTexture(int32_t index, ScriptObject* texture) {
    callStatic([=] {
        if (!checkRandomWriteIndex(index)) return;
        GraphicsDevice* device = getCurrentGraphicsDevice();
        if (device == nullptr) return;
        RenderTargetTexture* target = scriptArgumentOfClass<RenderTargetTexture>(texture);
        // A null or destroyed texture is not an error here: the device receives texture id 0 for
        // that index. setRandomWriteBuffer raises for a missing buffer instead.
        device->setRandomWriteTexture(index, target != nullptr ? target->gpuTextureId() : 0);
    });
}
void drawScreenTextureRequest(const ScreenTextureDrawRequest* request) {
    callStatic([request] {
        ScreenTextureDrawRequest r;
        // The request is copied as a whole into a local struct, so its layout has to match the one
        // checked by the static_assert above. Texture and material are resolved afterwards and may
        // be null when passed on.
        std::memcpy(&r, request, sizeof r);
        const ScreenBorders borders{r.borders[0], r.borders[1], r.borders[2], r.borders[3]};
        drawScreenTexture(r.screenRect, scriptArgumentOfClass<TextureBase>(r.texture), r.sourceRect, borders,
                          kScreenTexturePixelScale, r.colour, scriptArgumentOfClass<MaterialAsset>(r.material), r.pass);
    });
}
void setRandomWriteBuffer(int32_t index, ScriptObject* buffer, int32_t keepCounter) {
    callStatic([=] {
        if (!checkRandomWriteIndex(index)) return;
        GpuBuffer* native = scriptReceiver<GpuBuffer>(buffer);
        if (native == nullptr) {
            raiseNullReferenceErrorFormatted("The random-write buffer is null or released");
            return;
        }
        // Unless the script asks to keep it, the buffer's counter is set to 0 before the buffer is
        // bound, so work that follows the call starts counting from zero. The reset does not
        // depend on there being a current device.
        if (!scriptBoolArg(keepCounter)) native->setCounterValue(0);
        if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->setRandomWriteBuffer(index, native->bufferId);
    });
}
void drawIndirect(int32_t topology, ScriptObject* buffer, int32_t argumentOffset) {
    callStatic([=] {
        const GpuBuffer* native = scriptReceiver<GpuBuffer>(buffer);
        if (native == nullptr) {
            // A missing argument buffer is reported as an error rather than raised, so the script
            // continues after the call.
            reportError("Draw procedural indirect: the argument buffer is null or released; nothing is drawn", 0,
                        __FILE__, __LINE__, kReportError, 0);
            return;
        }
        drawProceduralIndirect(topology, native->bufferId, argumentOffset);
    });
}
void loadOrtho(float left, float right, float bottom, float top) {
    callStatic([=] {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        if (device == nullptr) return;
        Matrix4x4 projection;
        projection.setOrtho(left, right, bottom, top, -1.0f, kOrthoFarPlane);
        device->setProjectionMatrix(&projection);
        const Matrix4x4 identity = Matrix4x4::identity();
        device->setViewMatrix(&identity);
        // Outside stereo rendering the projection and view set above are all that is needed. The
        // loop below applies only when the device keeps separate matrices for two eyes.
        if (device->stereoMode() == 0) return;
        const Matrix4x4 view = *device->getViewMatrix();
        for (int32_t eye = 0; eye < 2; ++eye) {
            device->setStereoEyeMatrix(eye, kStereoView, &view);
            device->setStereoEyeMatrix(eye, kStereoProjection, &identity);
            device->setStereoEyeMatrix(eye, kStereoExtraA, &identity);
        }
    });
}
void setIntegerSetting(int32_t value) {
    callStatic([value] {
        if (GraphicsDevice* device = getCurrentGraphicsDevice())
            device->setClampedLevelForScript(std::clamp(value, kIntegerSettingMin, kIntegerSettingMax));
    });
}
void executeCommandList(ScriptObject* list) {
    callStatic([list] {
        RenderCommandList* commands = scriptReceiver<RenderCommandList>(list);
        if (commands == nullptr) {
            raiseNullReferenceErrorFormatted("The command list to execute is null or released");
            return;
        }
        ShaderPassContext* context = passContext();
        if (context == nullptr) return;
        // The queue lives only for this call. prepare has to run first because execute works with
        // the same queue, and temporaries are released last, when the commands that may use them
        // have been executed.
        RenderItemQueue queue(kMemRenderRecords);
        commands->prepare(*context, queue);
        commands->execute(*context, queue);
        commands->releaseTemporaries();
    });
}

// ---- Drawing at once ----

// Checks first (a null mesh raises, no current pass reports), then draws
// under the current camera's view matrix and puts the view matrix back.
template <typename Draw>
void drawMeshNow(ScriptObject* mesh, Draw&& draw) {
    callStatic([&] {
        MeshAsset* meshObject = scriptArgumentOfClass<MeshAsset>(mesh);
        if (meshObject == nullptr) {
            raiseNullReferenceErrorFormatted("The mesh to draw is null or destroyed");
            return;
        }
        // The pass state is what the last SetPass from scripts left behind. It is checked before
        // the device is touched, so a missing pass changes no matrix.
        const uint32_t* pass = lastScriptSetPassResult().passState;
        if (pass == nullptr) {
            reportError("Draw mesh now: no material pass is set up; call SetPass first", 0, __FILE__, __LINE__,
                        kReportError, 0);
            return;
        }
        GraphicsDevice* device = getCurrentGraphicsDevice();
        if (device == nullptr) return;
        // getViewMatrix returns a pointer, so the matrix is copied by value. A kept pointer could
        // show the camera's matrix after the change below, and the restore would then put back the
        // wrong one.
        const Matrix4x4 savedView = *device->getViewMatrix();
        CameraManager* manager = getCameraManager();
        // Without a camera manager or a current camera the view matrix stays as it is, and the
        // mesh is drawn under whatever view the device already has.
        if (CameraComponent* camera = manager != nullptr ? manager->getCurrentCamera() : nullptr) {
            const Matrix4x4 view = camera->getWorldToCameraMatrix();
            device->setViewMatrix(&view);
        }
        draw(pass, *meshObject);
        device->setViewMatrix(&savedView);
    });
}
void drawMeshAt(ScriptObject* mesh, const Vector3* position, const Quaternion* rotation, int32_t subMesh) {
    // Position and rotation are copied before drawMeshNow starts. Capturing them by reference is
    // sound, since the draw body runs before drawMeshNow returns.
    const Vector3 p = readScriptValue<Vector3>(position);
    const Quaternion q = readScriptValue<Quaternion>(rotation);
    drawMeshNow(mesh, [&](const uint32_t* pass, MeshAsset& m) { drawMeshImmediatelyAt(pass, m, p, q, subMesh); });
}
void drawMeshWithMatrix(ScriptObject* mesh, const Matrix4x4* matrix, int32_t subMesh) {
    const Matrix4x4 m = readScriptValue<Matrix4x4>(matrix);
    drawMeshNow(mesh,
                [&](const uint32_t* pass, MeshAsset& meshObject) { drawMeshImmediatelyWithMatrix(pass, meshObject, m, subMesh); });
}

// The scene's ambient colour and the lights (null elements skipped, the
// first eight used) into the device's vertex lights for immediate drawing.
void setImmediateLights(ScriptArray* lights) {
    callStatic([lights] {
        if (lights == nullptr) return raiseScriptArgumentNullError("lights");
        const int32_t count = getScriptArrayLengthApi(lights);
        DynamicArray<const LightComponent*> components(kMemScratch);
        components.reserve(uint32_t(count));
        for (int32_t i = 0; i < count; ++i) {
            // Null elements are added as well, which keeps the list exactly as long as the script
            // array. `count` can then be passed on as the number of entries to look at.
            components.push_back(scriptReceiver<LightComponent>(getScriptArrayRef(lights, i)));
        }
        GraphicsDevice* device = getCurrentGraphicsDevice();
        ShaderPassContext* context = getShaderPassContext();
        // The device and the pass context are both needed to set the lights, so without either one
        // the device's lights stay unchanged.
        if (device == nullptr || context == nullptr) return;
        setVertexLightsFromComponents(components.data(), count, *context, *device);
    });
}

// Adjacent string literals join, so "SetFloat" becomes
// "Engine.Rendering.ShaderPropertyBlock::SetFloat". The cast drops the function's type, so the
// compiler cannot check a signature against the script declaration; a change of parameters has to
// be made on both sides.
#define ENGINE_BLOCK_CALL(name, function) \
    { "Engine.Rendering.ShaderPropertyBlock::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_DRAWING_CALL(name, function) \
    { "Engine.Rendering.Drawing::" name, reinterpret_cast<const void*>(&function) }

// Each name has to match the script side exactly, and several differ from the native function's
// name, as "QueueMesh" does for queueMeshDraw. A new call needs an entry here to be registered.
const BindingCall kCalls[] = {
    ENGINE_BLOCK_CALL("CreateNative", createBlock),
    ENGINE_BLOCK_CALL("DestroyNative", destroyBlock),
    ENGINE_BLOCK_CALL("GetIsEmpty", isEmpty),
    ENGINE_BLOCK_CALL("SetFloat", setFloat),
    ENGINE_BLOCK_CALL("RecordSetVector", setVector),
    ENGINE_BLOCK_CALL("RecordSetColor", setColor),
    ENGINE_BLOCK_CALL("RecordSetMatrix", setMatrix),
    ENGINE_BLOCK_CALL("SetTexture", setTexture),
    ENGINE_BLOCK_CALL("SetBuffer", setBuffer),
    ENGINE_BLOCK_CALL("GetFloat", getFloat),
    ENGINE_BLOCK_CALL("RecordGetVector", getVector),
    ENGINE_BLOCK_CALL("RecordGetMatrix", getMatrix),
    ENGINE_BLOCK_CALL("GetTexture", getTexture),
    ENGINE_BLOCK_CALL("SetFloatArray", setArray<kFloats>),
    ENGINE_BLOCK_CALL("SetFloatList", setList<kFloats>),
    ENGINE_BLOCK_CALL("SetVectorArray", setArray<kVectors>),
    ENGINE_BLOCK_CALL("SetVectorList", setList<kVectors>),
    ENGINE_BLOCK_CALL("SetMatrixArray", setArray<kMatrices>),
    ENGINE_BLOCK_CALL("SetMatrixList", setList<kMatrices>),
    ENGINE_BLOCK_CALL("GetFloatArray", getArray<kFloats>),
    ENGINE_BLOCK_CALL("GetVectorArray", getArray<kVectors>),
    ENGINE_BLOCK_CALL("GetMatrixArray", getArray<kMatrices>),
    ENGINE_BLOCK_CALL("FillFloatList", fillList<kFloats>),
    ENGINE_BLOCK_CALL("FillVectorList", fillList<kVectors>),
    ENGINE_BLOCK_CALL("FillMatrixList", fillList<kMatrices>),
    ENGINE_BLOCK_CALL("Clear", clearBlock),
    ENGINE_DRAWING_CALL("QueueMesh", queueMeshDraw),
    ENGINE_DRAWING_CALL("SetImmediateLights", setImmediateLights),
    ENGINE_DRAWING_CALL("QueueMeshInstanced", queueInstancedArray),
    ENGINE_DRAWING_CALL("QueueMeshInstancedList", queueInstancedList),
    ENGINE_DRAWING_CALL("Blit", blit),
    ENGINE_DRAWING_CALL("BlitWithMaterial", blitMaterial),
    ENGINE_DRAWING_CALL("BlitMultiTap", blitTaps),
    ENGINE_DRAWING_CALL("RecordSetRenderTargetsWithActions", setTargetsWithActions),
    ENGINE_DRAWING_CALL("RecordSetRenderTargets", setTargets),
    ENGINE_DRAWING_CALL("CopyTexture", copyWhole),
    ENGINE_DRAWING_CALL("CopyTextureElement", copyElement),
    ENGINE_DRAWING_CALL("CopyTextureRegion", copyRegion),
    ENGINE_DRAWING_CALL("SetRandomWriteTexture", setRandomWriteTexture),
    ENGINE_DRAWING_CALL("DrawScreenTexture", drawScreenTextureRequest),
    ENGINE_DRAWING_CALL("SetRandomWriteBuffer", setRandomWriteBuffer),
    ENGINE_DRAWING_CALL("DrawProceduralIndirect", drawIndirect),
    ENGINE_DRAWING_CALL("LoadOrtho", loadOrtho),
    ENGINE_DRAWING_CALL("SetIntegerSetting", setIntegerSetting),
    ENGINE_DRAWING_CALL("ExecuteCommandList", executeCommandList),
    ENGINE_DRAWING_CALL("RecordDrawMeshAt", drawMeshAt),
    ENGINE_DRAWING_CALL("RecordDrawMeshWithMatrix", drawMeshWithMatrix),
};

#undef ENGINE_BLOCK_CALL
#undef ENGINE_DRAWING_CALL

}  // namespace

// The table has static storage, so its entries and names stay valid after registration has
// returned.
void registerPropertyBlockBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
