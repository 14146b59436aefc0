// The mesh calls of scripts: creation, the vertex channels, indices and
// submeshes, bounds and normals, skin data and blend shapes, the upload to the
// device and combining several meshes into one. The array work is done by the
// mesh script helpers (gfx/meshes/script), which check every count against
// its array before anything is read.

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshCombining.h"
#include "gfx/meshes/script/MeshScriptHelpers.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptArrayServices.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

using Mesh = MeshAsset;

// The script's combine instance: the mesh's instance id, the submesh and the matrix.
struct ScriptCombineInstance {
    // The id goes through meshOfId, so 0, an unknown id or the id of another kind of object
    // becomes a null mesh in the instance rather than an error.
    int32_t meshId;
    int32_t subMesh;
    Matrix4x4 transform;
};
// The script array is walked by raw address with sizeof as the stride, so a different size here
// would misread each record after the first. The sum is 4 + 4 + 64 = 72 bytes.
static_assert(sizeof(ScriptCombineInstance) == 72);

// The script's combine record of a new combined mesh: the mesh, a word the
// call ignores, the mesh whose channels override the first's, the matrix and
// the texture-coordinate scale and offset of sets 1 and 2.
struct ScriptCombineRecord {
    int32_t meshId;
    // Must stay although nothing reads it: it holds streamOverrideMeshId at byte 8, where the
    // script puts it.
    int32_t unused;
    // An id that resolves to no mesh leaves the instance's streamOverrideMesh null.
    int32_t streamOverrideMeshId;
    Matrix4x4 transform;
    Vector4 uv1ScaleOffset;
    Vector4 uv2ScaleOffset;
};
// Three words, the matrix and two vectors: 12 + 64 + 16 + 16 = 108 bytes, the stride
// readCombineRecords uses.
static_assert(sizeof(ScriptCombineRecord) == 108);

// The script's indexed combine record: the mesh, its first vertex in the
// target, a word the call ignores, the submesh and the matrix.
struct ScriptIndexedCombineRecord {
    int32_t meshId;
    int32_t baseVertex;
    // Keeps subMesh at byte 12 and the matrix at byte 16.
    int32_t unused;
    int32_t subMesh;
    Matrix4x4 transform;
};
// Four words and the matrix: 16 + 64 = 80 bytes.
static_assert(sizeof(ScriptIndexedCombineRecord) == 80);

// Indexed by the script's channel number, so the order is part of the contract: 0 is positions, 3
// is the first texture-coordinate set and 7 is tangents. A new channel needs its name at the same
// position.
constexpr const char* kChannelNames[kVertexChannelCount] = {"positions", "normals", "colours", "texture coordinates 0",
                                                            "texture coordinates 1", "texture coordinates 2",
                                                            "texture coordinates 3", "tangents"};

// A float-colour channel is asked for with format 0, byte colours with any other.
bool byteColourFormat(int32_t format) { return format != 0; }

// Turns an id from a combine record into a mesh. The class is tested before the cast because a
// script can pass the id of any object; 0, an unresolved id and an object that is not a mesh come
// back as null.
MeshAsset* meshOfId(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    return object != nullptr && object->isDerivedFrom(*MeshAsset::staticDescriptor()) ? static_cast<MeshAsset*>(object)
                                                                                      : nullptr;
}

// Reports a mesh that scripts may not read or change; true when it is readable.
bool readableOrReported(Mesh& m, const char* what) {
    // The `what` text is a verb phrase that lands in the middle of the sentence: "recalculate the
    // bounds of" gives "Cannot recalculate the bounds of mesh 'Rock': it is not readable". The
    // problem is reported, not raised, so the script carries on after the call.
    if (m.isReadable()) return true;
    const StdString text = formatString("Cannot %s mesh '%s': it is not readable", what, m.getName());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, m.getInstanceId());
    return false;
}

// Copies native records byte for byte into a new script array. elementSize must therefore equal
// the size of one element of the class at cacheIndex. The result is null when the class cache or
// the class is not there, and an array of length 0 for a count of 0.
ScriptArray* newValueArray(int32_t cacheIndex, int32_t elementSize, const void* values, int32_t count) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* elementClass = cache != nullptr ? cache->classAt(cacheIndex) : nullptr;
    if (elementClass == nullptr) return nullptr;
    ScriptArray* array = newScriptArray(elementClass, elementSize, count);
    // With a count of 0 there is no element 0 to take the address of, and values may be null.
    if (array != nullptr && count > 0) {
        // Both factors are widened before the multiplication. 40,000,000 matrices of 64 bytes are
        // 2,560,000,000 bytes, which would overflow a 32-bit int.
        std::memcpy(getScriptArrayElementAddress(array, 0, elementSize), values, size_t(count) * size_t(elementSize));
    }
    return array;
}

// ---- Creation and the device ----

void createMesh(ScriptObject* self) {
    // Gives an existing script wrapper its engine object. The order is defaults, then binding,
    // then finishSetup, so the wrapper already leads to the mesh when setup finishes. If creation
    // fails the wrapper stays unbound.
    callStatic([self] {
        auto* mesh = static_cast<Mesh*>(
            createObjectOfClass(Mesh::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (mesh == nullptr) return;
        mesh->resetToDefaults();
        // A null wrapper is tolerated: the mesh is still created and set up, just not bound.
        if (self != nullptr) bindWrapperToNative(self, mesh);
        mesh->finishSetup(kSetupEntityByCode);
    });
}
// The engine object behind a mesh wrapper; null, with no exception, for null.
void* getNativeMeshPointer(ScriptObject* self) {
    return callStatic([self] { return scriptWrapperNativePointer(self); });
}
// Which selects the message and must be 0 (vertex data) or 1 (triangles), the two values kCalls
// instantiates. It reports without looking at the mesh, so the script side has to decide first
// that access is refused.
template <int32_t Which>
void reportAccessError(ScriptObject* self) {
    callStatic([self] {
        static const char* const kMessages[2] = {
            "Not allowed to access the vertex data of a mesh from a script: the mesh is not readable",
            "Not allowed to access the triangles of a mesh from a script: the mesh is not readable"};
        reportError(kMessages[Which], 0, __FILE__, __LINE__, kReportError, getInstanceIdFromScriptWrapper(self));
    });
}
// Reads the id from the wrapper itself and does not go through callOnReceiver, the route of the
// calls that need a live mesh.
int32_t instanceIdOf(ScriptObject* mesh) {
    return callStatic([mesh] { return int32_t(getInstanceIdFromScriptWrapper(mesh)); });
}
constexpr const char kNoDrawStreamsMesh[] = "The mesh whose device buffers are asked for does not exist";

// The back end's handle of a mesh buffer; 0 without a device or a buffer.
intptr_t nativeBufferOf(const DeviceBuffer* buffer) {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    return device != nullptr && buffer != nullptr ? device->getNativeDeviceBufferPointer(buffer) : 0;
}

// The streams the device draws the mesh from; false after raising for a null mesh.
bool meshDrawStreams(ScriptObject* self, DrawStreamBindings& out) {
    // The receiver is checked here by hand so that the exception carries kNoDrawStreamsMesh as its
    // text. Callers must stop on false, as the exception is already raised.
    Mesh* mesh = scriptReceiver<Mesh>(self);
    if (mesh == nullptr) {
        raiseScriptErrorFormatted(kScriptCoreExceptionNamespace, kScriptNullReferenceClass, "%s", kNoDrawStreamsMesh);
        return false;
    }
    // Starts from a fresh record, so nothing a caller left in it can be taken for a stream of this
    // mesh.
    out = DrawStreamBindings{};
    // No channels asked for: only the mesh's own streams, no default ones.
    mesh->getDrawStreams(out, 0, nullptr, false);
    return true;
}
// Gives the bound for getVertexBufferPointer: valid indices run from 0 to this count minus 1. A
// null mesh raises and answers 0.
int32_t getVertexBufferCount(ScriptObject* self) {
    return callStatic([self] {
        DrawStreamBindings streams;
        return meshDrawStreams(self, streams) ? streams.streamCount : 0;
    });
}
void getVertexBufferPointer(ScriptObject* self, int32_t index, intptr_t* out) {
    // The result is zeroed before anything can fail, so a null mesh or a bad index leaves the
    // script with 0 and not with an old handle.
    callStatic([=] {
        *out = 0;
        DrawStreamBindings streams;
        if (!meshDrawStreams(self, streams)) return;
        // With 2 streams, 0 and 1 pass, while 2 raises "Vertex buffer 2 is out of range: the mesh
        // has 2". The check must come before the index is used on the streams array.
        if (index < 0 || index >= streams.streamCount) {
            raiseEngineScriptError("Vertex buffer %d is out of range: the mesh has %d", index, streams.streamCount);
            return;
        }
        *out = nativeBufferOf(streams.streams[index].buffer);
    });
}
void getIndexBufferPointer(ScriptObject* self, intptr_t* out) {
    // As in getVertexBufferPointer, 0 is stored first and stays there for a null mesh, a missing
    // device or a mesh without an index buffer.
    callStatic([=] {
        *out = 0;
        DrawStreamBindings streams;
        if (!meshDrawStreams(self, streams)) return;
        *out = nativeBufferOf(streams.indexBuffer);
    });
}
void uploadMeshData(ScriptObject* self, int32_t noLongerReadable) {
    callOnReceiver<Mesh>(self, [noLongerReadable](Mesh& m) {
        // An unreadable mesh is passed over in silence, unlike in the recalculate calls, which
        // report it.
        if (!m.isReadable()) return;
        m.uploadMeshData(scriptBoolArg(noLongerReadable));
    });
}

// ---- Readability and vertex data ----

uint8_t getIsReadable(ScriptObject* self) {
    // Serves two script names in kCalls, GetCanAccess and GetIsReadable, so a change here alters
    // both.
    return callOnReceiver<Mesh>(self, [](Mesh& m) { return scriptBoolResult(m.isReadable()); });
}
// Only writes the report; it does not test whether the channel is really absent, which hasChannel
// answers.
void reportChannelNotAvailable(ScriptObject* self, int32_t channel) {
    callOnReceiver<Mesh>(self, [channel](Mesh& m) {
        // The range check guards the name table, since the number comes straight from the script:
        // -1 reads no entry and gives "Mesh 'Rock' has no an unknown channel".
        const char* name = channel >= 0 && channel < kVertexChannelCount ? kChannelNames[channel] : "an unknown channel";
        const StdString text = formatString("Mesh '%s' has no %s", m.getName(), name);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, m.getInstanceId());
    });
}
void reportNotReadable(ScriptObject* self) {
    // The answer is dropped on purpose of the call: a report appears if the mesh is unreadable,
    // and nothing happens if it is readable.
    callOnReceiver<Mesh>(self, [](Mesh& m) { readableOrReported(m, "access the data of"); });
}
void clearMesh(ScriptObject* self, int32_t keepVertexLayout) {
    callOnReceiver<Mesh>(self, [keepVertexLayout](Mesh& m) { m.clear(scriptBoolArg(keepVertexLayout)); });
}
int32_t getVertexCount(ScriptObject* self) {
    return callOnReceiver<Mesh>(self, [](Mesh& m) { return static_cast<int32_t>(m.vertexCount()); });
}
uint8_t hasChannel(ScriptObject* self, int32_t channel) {
    return callOnReceiver<Mesh>(self, [channel](Mesh& m) {
        const MeshSharedData* shared = m.sharedData();
        // A mesh without shared data and a channel number out of range both answer false, with no
        // report, so vertexData is asked only about channel numbers that exist.
        if (shared == nullptr || channel < 0 || channel >= kVertexChannelCount) return scriptBoolResult(false);
        return scriptBoolResult(shared->vertexData.hasChannel(channel));
    });
}
void setChannel(ScriptObject* self, int32_t channel, int32_t format, int32_t dimension, ScriptArray* values,
                int32_t count) {
    callOnReceiver<Mesh>(self, [=](Mesh& m) {
        // Channel, dimension and count go on unchecked from here; the helper does the checking
        // against the array. Only the format is reduced, to the question of byte or float colours.
        setVertexChannelFromArray(m, channel, byteColourFormat(format), dimension, values, count);
    });
}
ScriptArray* getChannel(ScriptObject* self, int32_t channel, int32_t format, int32_t dimension) {
    return callOnReceiver<Mesh>(self, [=](Mesh& m) -> ScriptArray* {
        // Dimensions 2, 3 and 4 are accepted. Others, such as 1 or 5, answer null without a report
        // or an exception.
        if (dimension < 2 || dimension > 4) return nullptr;
        return getVertexChannelAsArray(m, channel, byteColourFormat(format), dimension);
    });
}
void getChannelIntoArray(ScriptObject* self, int32_t channel, int32_t format, int32_t dimension, ScriptArray* array) {
    callOnReceiver<Mesh>(self, [=](Mesh& m) {
        // The same limits as in getChannel, but with no result to return: a refused dimension
        // simply leaves the script's array as it was.
        if (dimension < 2 || dimension > 4) return;
        copyVertexChannelToArray(m, channel, byteColourFormat(format), dimension, array);
    });
}
void getBounds(ScriptObject* self, AABB* out) {
    callOnReceiver<Mesh>(self, [out](Mesh& m) { writeScriptValue(out, m.bounds()); });
}
void setBounds(ScriptObject* self, const AABB* value) {
    callOnReceiver<Mesh>(self, [value](Mesh& m) {
        const AABB box = readScriptValue<AABB>(value);
        // The box travels as centre and extent, not as two corners, in this direction and in
        // getBounds.
        m.setBounds(box.center, box.extent);
    });
}
void recalculateBounds(ScriptObject* self) {
    callOnReceiver<Mesh>(self, [](Mesh& m) {
        // Readability is tested first because the bounds are worked out from the mesh's vertex
        // data; an unreadable mesh keeps the bounds it has.
        if (readableOrReported(m, "recalculate the bounds of")) m.recalculateBoundsAndNotify();
    });
}
void recalculateNormals(ScriptObject* self) {
    callOnReceiver<Mesh>(self, [](Mesh& m) {
        if (readableOrReported(m, "recalculate the normals of")) m.recalculateNormals();
    });
}

// ---- Indices and submeshes ----

ScriptArray* getTriangles(ScriptObject* self, int32_t subMesh) {
    return callOnReceiver<Mesh>(self, [subMesh](Mesh& m) { return getTrianglesAsArray(m, subMesh); });
}
ScriptArray* getIndices(ScriptObject* self, int32_t subMesh) {
    return callOnReceiver<Mesh>(self, [subMesh](Mesh& m) { return getIndicesAsArray(m, subMesh); });
}
// The same path as setIndices with the topology fixed to triangles. The byte returned is the
// helper's own verdict on whether the indices were taken.
uint8_t setTriangles(ScriptObject* self, int32_t subMesh, ScriptArray* indices, int32_t count,
                     int32_t computeBounds) {
    return callOnReceiver<Mesh>(self, [=](Mesh& m) {
        return scriptBoolResult(
            setIndicesFromArray(m, subMesh, kTopologyTriangles, indices, count, scriptBoolArg(computeBounds)));
    });
}
uint8_t setIndices(ScriptObject* self, int32_t subMesh, int32_t topology, ScriptArray* indices, int32_t count,
                   int32_t computeBounds) {
    return callOnReceiver<Mesh>(self, [=](Mesh& m) {
        return scriptBoolResult(
            setIndicesFromArray(m, subMesh, topology, indices, count, scriptBoolArg(computeBounds)));
    });
}
int32_t getSubMeshTopology(ScriptObject* self, int32_t subMesh) {
    return callOnReceiver<Mesh>(self, [subMesh](Mesh& m) -> int32_t {
        // Valid submeshes run from 0 to the count minus 1. The 0 returned for others is a plain
        // number, so the report is the only sign of the mistake.
        if (subMesh < 0 || subMesh >= m.getSubMeshCount()) {
            const StdString text = formatString("Submesh %d of mesh '%s' is out of range: it has %d", subMesh,
                                                m.getName(), m.getSubMeshCount());
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, m.getInstanceId());
            return 0;
        }
        return m.sharedData()->subMeshes[subMesh].topology;
    });
}
int32_t getSubMeshCount(ScriptObject* self) {
    return callOnReceiver<Mesh>(self, [](Mesh& m) { return m.getSubMeshCount(); });
}
void setSubMeshCount(ScriptObject* self, int32_t count) {
    callOnReceiver<Mesh>(self, [count](Mesh& m) {
        // Only negative counts are refused here; 0 goes through to the mesh.
        if (count < 0) {
            const StdString text = formatString("Mesh '%s' cannot have %d submeshes", m.getName(), count);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, m.getInstanceId());
            return;
        }
        m.setSubMeshCount(count, true);
    });
}

// ---- Skin data and blend shapes ----

// A skin array of the shared data as a script array of its records.
template <typename Record, DynamicArray<Record> MeshSkinData::*Field, int32_t CacheIndex>
ScriptArray* getSkinArray(ScriptObject* self) {
    // Field picks the array inside the skin data and CacheIndex the script class of its elements,
    // so one body serves bone weights and bind poses. Record and the class must describe the same
    // layout, as newValueArray copies raw bytes. A mesh without shared data gives an empty array,
    // not null.
    return callOnReceiver<Mesh>(self, [](Mesh& m) {
        const MeshSharedData* shared = m.sharedData();
        const int32_t count = shared != nullptr ? (shared->skin.*Field).size() : 0;
        // The null pointer goes only with a count of 0, for which newValueArray copies nothing.
        return newValueArray(CacheIndex, int32_t(sizeof(Record)), count > 0 ? (shared->skin.*Field).data() : nullptr,
                             count);
    });
}
// The records of a script array (null for an empty or null one) and their count.
template <typename Record>
const Record* recordsOf(ScriptArray* array, uint32_t& count) {
    // The length is read first because an element address is asked for only when element 0 exists.
    // The pointer returned leads into the script array itself and is not a copy, so it is for
    // immediate use, as in the two setters below.
    count = static_cast<uint32_t>(getScriptArrayLengthApi(array));
    return count > 0 ? static_cast<const Record*>(getScriptArrayElementAddress(array, 0, int32_t(sizeof(Record))))
                     : nullptr;
}
void setBoneWeights(ScriptObject* self, ScriptArray* weights) {
    callOnReceiver<Mesh>(self, [weights](Mesh& m) {
        uint32_t count = 0;
        const BoneWeightRecord* records = recordsOf<BoneWeightRecord>(weights, count);
        // An empty script array arrives here as null with a count of 0, so the mesh gets a
        // matching pair in either case.
        m.setBoneWeights(records, count);
    });
}
void setBindPoses(ScriptObject* self, ScriptArray* poses) {
    callOnReceiver<Mesh>(self, [poses](Mesh& m) {
        uint32_t count = 0;
        const Matrix4x4* matrices = recordsOf<Matrix4x4>(poses, count);
        // Null with 0 for an empty array, as for the bone weights.
        m.setBindPoses(matrices, count);
    });
}
int32_t getBlendShapeCount(ScriptObject* self) {
    // Counts channels, not frames: one shape with three frames adds 1. getBlendShapeFrameCountAt
    // gives the frames of one shape.
    return callOnReceiver<Mesh>(self, [](Mesh& m) { return static_cast<int32_t>(m.blendShapes().channels.size()); });
}
void clearBlendShapes(ScriptObject* self) {
    callOnReceiver<Mesh>(self, [](Mesh& m) { m.blendShapes().clear(); });
}
ScriptString* getBlendShapeNameAt(ScriptObject* self, int32_t shape) {
    return callOnReceiver<Mesh>(self, [shape](Mesh& m) { return getBlendShapeName(m, shape); });
}
int32_t getBlendShapeIndex(ScriptObject* self, ScriptString* name) {
    return callOnReceiver<Mesh>(self, [name](Mesh& m) {
        // The converted name is a temporary that lives to the end of this statement, so its
        // c_str() is valid for the search but must not be kept.
        return m.blendShapes().findChannelByName(ScriptStringArg(name).asStdString().c_str());
    });
}
int32_t getBlendShapeFrameCountAt(ScriptObject* self, int32_t shape) {
    return callOnReceiver<Mesh>(self, [shape](Mesh& m) { return getBlendShapeFrameCount(m, shape); });
}
float getBlendShapeFrameWeightAt(ScriptObject* self, int32_t shape, int32_t frame) {
    return callOnReceiver<Mesh>(self, [shape, frame](Mesh& m) { return getBlendShapeFrameWeight(m, shape, frame); });
}
void getBlendShapeFrameVerticesAt(ScriptObject* self, int32_t shape, int32_t frame, ScriptArray* positions,
                                  ScriptArray* normals, ScriptArray* tangents) {
    callOnReceiver<Mesh>(self, [=](Mesh& m) {
        // Only the positions array is required. Normals and tangents are handed on as they come,
        // null included.
        if (positions == nullptr) {
            raiseScriptInvalidArgumentError("The delta-positions array of blend shape %d is null", shape);
            return;
        }
        getBlendShapeFrameVertices(m, shape, frame, positions, normals, tangents);
    });
}
void addBlendShapeFrameNamed(ScriptObject* self, ScriptString* name, float weight, ScriptArray* positions,
                             ScriptArray* normals, ScriptArray* tangents) {
    callOnReceiver<Mesh>(self, [=](Mesh& m) {
        // As in getBlendShapeIndex, the name's characters are valid only while this call runs.
        addBlendShapeFrame(m, ScriptStringArg(name).asStdString().c_str(), weight, positions, normals, tangents);
    });
}

// ---- Combining ----

// The script's array of combine records of type Record, each turned into an
// instance by `fill`.
template <typename Record, typename Fill>
CombineInstanceArray readCombineRecords(ScriptArray* records, Fill fill) {
    // Record i becomes instance i, so the script's order is kept, and a record whose mesh does not
    // resolve keeps its place. No records give an empty array.
    const int32_t count = getScriptArrayLengthApi(records);
    CombineInstanceArray instances(kMemScratch);
    // Starts from default instances because each caller's fill sets only the fields its record
    // has; the others, such as baseVertex for combineMeshesInto, keep their defaults.
    instances.resize(count, CombineInstance{});
    for (int32_t i = 0; i < count; ++i) {
        // sizeof(Record) is the stride, which is why the three record types have their sizes
        // asserted above.
        fill(readScriptValue<Record>(getScriptArrayElementAddress(records, i, int32_t(sizeof(Record)))), instances[i]);
    }
    return instances;
}

void combineMeshesInto(ScriptObject* self, ScriptArray* instances, int32_t mergeSubMeshes, int32_t useMatrices) {
    callOnReceiver<Mesh>(self, [=](Mesh& m) {
        // Sets mesh, submesh and matrix; the texture-coordinate values and the override mesh stay
        // at their defaults.
        CombineInstanceArray records = readCombineRecords<ScriptCombineInstance>(
            instances, [](const ScriptCombineInstance& element, CombineInstance& instance) {
                instance.mesh = meshOfId(element.meshId);
                instance.subMeshIndex = element.subMesh;
                instance.transform = element.transform;
            });
        combineMeshesEntry(records, &m, scriptBoolArg(mergeSubMeshes), scriptBoolArg(useMatrices));
    });
}
ScriptObject* combineIntoNewMesh(ScriptArray* records, ScriptString* name) {
    return callStatic([=]() -> ScriptObject* {
        // The records are turned into native instances before the new mesh is created. This record
        // has no submesh, so subMeshIndex keeps its default.
        CombineInstanceArray instances = readCombineRecords<ScriptCombineRecord>(
            records, [](const ScriptCombineRecord& element, CombineInstance& instance) {
                instance.mesh = meshOfId(element.meshId);
                instance.streamOverrideMesh = meshOfId(element.streamOverrideMeshId);
                instance.transform = element.transform;
                instance.uv1ScaleOffset = element.uv1ScaleOffset;
                instance.uv2ScaleOffset = element.uv2ScaleOffset;
            });
        auto* mesh = static_cast<Mesh*>(
            createObjectOfClass(Mesh::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        // Without a mesh nothing is combined and the script gets null.
        if (mesh == nullptr) return nullptr;
        // The new mesh is reset and fully set up before combineMeshes writes to it, and gets its
        // script wrapper last. createMesh works the other way round, as there the wrapper exists
        // first.
        mesh->resetToDefaults();
        mesh->finishSetup(kSetupAfterCreation);
        combineMeshes(instances, ScriptStringArg(name).asStdString().c_str(), mesh, true);
        return getOrCreateScriptWrapper(mesh);
    });
}
void combineSubMeshIndices(ScriptArray* records, ScriptObject* target) {
    callStatic([=] {
        Mesh* m = scriptArgumentOfClass<Mesh>(target);
        // The target is an ordinary argument, not the receiver, so the null check is made here,
        // before the records are read.
        if (m == nullptr) {
            raiseNullReferenceError();
            return;
        }
        CombineInstanceArray instances = readCombineRecords<ScriptIndexedCombineRecord>(
            records, [](const ScriptIndexedCombineRecord& element, CombineInstance& instance) {
                instance.mesh = meshOfId(element.meshId);
                instance.subMeshIndex = element.subMesh;
                instance.transform = element.transform;
                // Unlike the two other combine calls, this one takes from the script where each
                // mesh's vertices start in the target.
                instance.baseVertex = element.baseVertex;
            });
        // Combining comes first, while the target still has its former readable state; only then
        // is it marked unreadable with its indices kept, and finishSetup closes the work.
        combineSubMeshes(instances, m, false, true);
        m->setReadable(false);
        m->setKeepIndices(true);
        m->finishSetup(kSetupAfterCreation);
    });
}

// The cast drops the function's type, so the compiler cannot compare it with the script's
// declaration: parameters, their order and the result must be kept in step by hand.
#define ENGINE_MESH_CALL(name, function) \
    { "Engine.Rendering.MeshAsset::" name, reinterpret_cast<const void*>(&function) }

// The two getSkinArray entries stand in extra parentheses because the preprocessor would otherwise
// split their template arguments at the commas. A function can be bound under several names, but a
// name must match the script's declaration exactly.
const BindingCall kCalls[] = {
    ENGINE_MESH_CALL("Internal_Create", createMesh),
    ENGINE_MESH_CALL("InstanceIdOf", instanceIdOf),
    ENGINE_MESH_CALL("GetNativeMeshPointer", getNativeMeshPointer),
    ENGINE_MESH_CALL("ReportVertexAccessError", reportAccessError<0>),
    ENGINE_MESH_CALL("ReportTriangleAccessError", reportAccessError<1>),
    ENGINE_MESH_CALL("GetCanAccess", getIsReadable),
    ENGINE_MESH_CALL("CombineIntoNewMesh", combineIntoNewMesh),
    ENGINE_MESH_CALL("UploadMeshData", uploadMeshData),
    ENGINE_MESH_CALL("GetVertexBufferCount", getVertexBufferCount),
    ENGINE_MESH_CALL("GetVertexBufferPointer", getVertexBufferPointer),
    ENGINE_MESH_CALL("GetIndexBufferPointer", getIndexBufferPointer),
    ENGINE_MESH_CALL("GetIsReadable", getIsReadable),
    ENGINE_MESH_CALL("ReportChannelNotAvailable", reportChannelNotAvailable),
    ENGINE_MESH_CALL("ReportNotReadable", reportNotReadable),
    ENGINE_MESH_CALL("Clear", clearMesh),
    ENGINE_MESH_CALL("GetVertexCount", getVertexCount),
    ENGINE_MESH_CALL("HasChannel", hasChannel),
    ENGINE_MESH_CALL("SetChannel", setChannel),
    ENGINE_MESH_CALL("GetChannel", getChannel),
    ENGINE_MESH_CALL("GetChannelIntoArray", getChannelIntoArray),
    ENGINE_MESH_CALL("GetBounds", getBounds),
    ENGINE_MESH_CALL("SetBounds", setBounds),
    ENGINE_MESH_CALL("RecalculateBounds", recalculateBounds),
    ENGINE_MESH_CALL("RecalculateNormals", recalculateNormals),
    ENGINE_MESH_CALL("GetTriangles", getTriangles),
    ENGINE_MESH_CALL("GetIndices", getIndices),
    ENGINE_MESH_CALL("SetTrianglesArray", setTriangles),
    ENGINE_MESH_CALL("SetIndicesArray", setIndices),
    ENGINE_MESH_CALL("GetTopology", getSubMeshTopology),
    ENGINE_MESH_CALL("GetSubMeshCount", getSubMeshCount),
    ENGINE_MESH_CALL("SetSubMeshCount", setSubMeshCount),
    ENGINE_MESH_CALL("GetBoneWeights", (getSkinArray<BoneWeightRecord, &MeshSkinData::boneWeights, kScriptCacheBoneWeightClass>)),
    ENGINE_MESH_CALL("SetBoneWeights", setBoneWeights),
    ENGINE_MESH_CALL("GetBindPoses", (getSkinArray<Matrix4x4, &MeshSkinData::bindPoses, kScriptCacheMatrixClass>)),
    ENGINE_MESH_CALL("SetBindPoses", setBindPoses),
    ENGINE_MESH_CALL("GetBlendShapeCount", getBlendShapeCount),
    ENGINE_MESH_CALL("ClearBlendShapes", clearBlendShapes),
    ENGINE_MESH_CALL("GetBlendShapeName", getBlendShapeNameAt),
    ENGINE_MESH_CALL("GetBlendShapeIndex", getBlendShapeIndex),
    ENGINE_MESH_CALL("GetBlendShapeFrameCount", getBlendShapeFrameCountAt),
    ENGINE_MESH_CALL("GetBlendShapeFrameWeight", getBlendShapeFrameWeightAt),
    ENGINE_MESH_CALL("GetBlendShapeFrameVertices", getBlendShapeFrameVerticesAt),
    ENGINE_MESH_CALL("AddBlendShapeFrame", addBlendShapeFrameNamed),
    ENGINE_MESH_CALL("Internal_CombineMeshes", combineMeshesInto),
    ENGINE_MESH_CALL("CombineSubMeshIndices", combineSubMeshIndices),
};
#undef ENGINE_MESH_CALL

}  // namespace

void registerMeshBindings() {
    // Installed before the calls are registered, so the array services are in place by the time a
    // script can reach the mesh calls that use arrays.
    installScriptArrayServices();
    registerBindingCalls(kCalls);
}

}  // namespace engine
