/*
 * Moves vertex channels, indices and blend-shape frames between managed arrays and a mesh. The
 * public functions fetch the script services first and return quietly without them, then run small
 * checkers that raise the script error themselves and report failure, so the caller only has to
 * return. Data crosses as raw element pointers from elementsOf, so the element size that
 * channelElement picks has to agree with what copyChannelOut writes. Adding a blend-shape frame
 * finishes its checks before the first change to the mesh, so a refused frame leaves no partial
 * data.
 */
#include "gfx/meshes/script/MeshScriptHelpers.h"

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "core/text/Format.h"
#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine {
namespace {

// The managed array is created from both values, so bytes must be the size of one element of kind.
struct ElementShape {
    ScriptElementClass kind;
    int32_t bytes;
};

// The managed element a channel crosses as; false for channels and
// dimensions scripts cannot ask for.
bool channelElement(int32_t channel, bool byteColours, int32_t dimension, ElementShape& out) {
    // Colours are settled before the dimension test, so their dimension is ignored: an element is
    // 4 bytes, or 16 as four floats.
    if (channel == kChannelColor) {
        out = byteColours ? ElementShape{kScriptElementColor32, 4} : ElementShape{kScriptElementColor, 16};
        return true;
    }
    if (channel < 0 || channel >= kVertexChannelCount || dimension < 2 || dimension > 4) return false;
    static const ScriptElementClass kVectors[3] = {kScriptElementVector2, kScriptElementVector3,
                                                   kScriptElementVector4};
    // Dimension 3, for example, picks kVectors[1], a Vector3 of 12 bytes.
    out = ElementShape{kVectors[dimension - 2], 4 * dimension};
    return true;
}

// Every misuse the helpers find is a bad argument (a count, an index or an array that does not fit).
void raise(ScriptBindingServices& services, const StdString& text) { services.raiseScriptArgumentError(text.c_str()); }

// A script's count must lie within the array it comes with; false after raising.
bool countFitsArray(ScriptBindingServices& services, ScriptArray* array, int32_t count) {
    const int32_t length = services.getScriptArrayLength(array);
    // A count equal to the length still fits: for an array of 5, a count of 5 passes while 6 and
    // -1 raise.
    if (count >= 0 && count <= length) return true;
    raise(services, formatString("The count %d is outside the array of %d elements", count, length));
    return false;
}

// A null array becomes a null pointer, which the blend-shape calls pass on as "not given".
void* elementsOf(ScriptBindingServices& services, ScriptArray* array) {
    return array != nullptr ? services.getScriptArrayElementPtr(array, 0) : nullptr;
}

// The channel's values for all `count` vertices, as the element of `shape`, into `out`.
void copyChannelOut(const MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension, void* out,
                    uint32_t count) {
    if (count == 0) return;
    if (channel == kChannelColor) {
        if (byteColours) {
            mesh.getColors32(static_cast<uint8_t*>(out));
        } else {
            mesh.getColors(static_cast<float*>(out));
        }
        return;
    }
    // Without shared data nothing is written, and the destination keeps what it held.
    const MeshSharedData* shared = mesh.sharedData();
    if (shared == nullptr) return;
    // The view describes the caller's memory as a vertex stream holding just this channel as
    // floats, so the stored format is converted straight into the array with no buffer between.
    // The destination needs room for count * dimension floats: 100 vertices at dimension 2 take
    // 800 bytes.
    VertexData view;
    view.initSingleChannel(out, count, channel, ChannelFormat{kVertexFormatFloat32, static_cast<uint8_t>(dimension)});
    copyVertexChannels(count, channelBit(channel), shared->vertexData, view);
}

// The values are copied, so the caller's scratch list may go right after this; an empty list asks
// for an array of length 0 rather than giving null.
ScriptArray* intArrayFromList(ScriptBindingServices& services, const DynamicArray<uint32_t>& list) {
    return newScriptIntArray(list.data(), list.size(), services.scriptElementClass(kScriptElementInt));
}

bool channelInRange(ScriptBindingServices& services, const BlendShapeData& data, int32_t index) {
    const int32_t count = static_cast<int32_t>(data.channels.size());
    if (index >= 0 && index < count) return true;
    raise(services, formatString("Blend shape %d is out of range: the mesh has %d", index, count));
    return false;
}

// The frame's position in the mesh's frame list; -1 after raising.
int32_t frameIndexOf(ScriptBindingServices& services, const BlendShapeData& data, int32_t channel, int32_t frame) {
    if (!channelInRange(services, data, channel)) return -1;
    const BlendShapeChannel& record = data.channels[static_cast<size_t>(channel)];
    // Added in 64 bits, so a huge frame number from a script cannot overflow before it is tested.
    // The limit is the channel's own frameCount: with firstFrame 3 and frameCount 2, frame 1 gives
    // 4, while frame 2 raises even if entry 5 exists for another channel. The two size tests catch
    // a record that reaches past either list.
    const int64_t index = int64_t(record.firstFrame) + frame;
    if (frame >= 0 && frame < record.frameCount && index < data.frames.size() && index < data.fullWeights.size()) {
        return static_cast<int32_t>(index);
    }
    raise(services, formatString("Frame %d of blend shape %d is out of range: it has %d frames", frame, channel,
                                 record.frameCount));
    return -1;
}

// Null, or an array of exactly the vertex count; false after raising.
bool holdsVertexCount(ScriptBindingServices& services, ScriptArray* array, uint32_t vertexCount, const char* what) {
    if (array == nullptr) return true;
    const int32_t length = services.getScriptArrayLength(array);
    // Widened to 64 bits so that the signed length and the unsigned vertex count compare by value.
    if (static_cast<int64_t>(length) == vertexCount) return true;
    raise(services, formatString("The %s array holds %d elements; the mesh has %u vertices", what, length,
                                 vertexCount));
    return false;
}

}  // namespace

void setVertexChannelFromArray(MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension,
                               ScriptArray* values, int32_t count) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr || channel < 0 || channel >= kVertexChannelCount) return;
    // Only texture coordinates take their width from dimension; the other channels have a fixed
    // element type in the switch below, and dimension is ignored for them.
    const bool texCoords = channel >= kChannelUV0 && channel <= kChannelUV3;
    if (texCoords && (dimension < 2 || dimension > 4)) return;
    // A null array counts as empty: it comes only with count 0, and removes the channel.
    if (!countFitsArray(*services, values, count)) return;
    const void* data = elementsOf(*services, values);
    const uint32_t n = static_cast<uint32_t>(count);
    // The elements must already have the layout that the chosen cast names, as only the count has
    // been checked by now.
    switch (channel) {
        case kChannelPosition: mesh.setVertices(static_cast<const Vector3*>(data), n); break;
        case kChannelNormal: mesh.setNormals(static_cast<const Vector3*>(data), n); break;
        case kChannelColor:
            if (byteColours) {
                mesh.setColors32(static_cast<const ColorRGBA32*>(data), n);
            } else {
                mesh.setColors(static_cast<const ColorRGBAf*>(data), n);
            }
            break;
        case kChannelTangent: mesh.setTangents(static_cast<const Vector4*>(data), n); break;
        // Positions, normals, colours and tangents are handled above, which leaves the texture
        // coordinate sets: channel 5 becomes set 2.
        default: mesh.setTexCoords(channel - kChannelUV0, static_cast<const float*>(data), dimension, n); break;
    }
}

ScriptArray* getVertexChannelAsArray(MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension) {
    ScriptBindingServices* services = getScriptBindingServices();
    ElementShape shape;
    if (services == nullptr || !channelElement(channel, byteColours, dimension, shape)) return nullptr;
    const uint32_t count = mesh.vertexCount();
    ScriptArray* array =
        services->newScriptArray(services->scriptElementClass(shape.kind), shape.bytes, static_cast<int32_t>(count));
    // A null from the array creation is handed back as it is, without a copy.
    if (array != nullptr) copyChannelOut(mesh, channel, byteColours, dimension, elementsOf(*services, array), count);
    return array;
}

void copyVertexChannelToArray(MeshAsset& mesh, int32_t channel, bool byteColours, int32_t dimension,
                              ScriptArray* destination) {
    ScriptBindingServices* services = getScriptBindingServices();
    ElementShape shape;
    if (services == nullptr || !channelElement(channel, byteColours, dimension, shape)) return;
    const uint32_t count = mesh.vertexCount();
    const int32_t length = services->getScriptArrayLength(destination);
    // A longer array is accepted, so a script can keep one large array for several meshes.
    if (static_cast<int64_t>(length) < count) {
        raise(*services, formatString("The array of %d elements cannot take the mesh's %u vertices", length, count));
        return;
    }
    copyChannelOut(mesh, channel, byteColours, dimension, elementsOf(*services, destination), count);
}

bool setIndicesFromArray(MeshAsset& mesh, int32_t subMesh, int32_t topology, ScriptArray* indices, int32_t count,
                         bool recalculateBounds) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr || !countFitsArray(*services, indices, count)) return false;
    // This comes after the count check, so a count that does not fit raises before the mesh is cut
    // down to one submesh.
    if (subMesh == -1) {
        mesh.setSubMeshCount(1, recalculateBounds);
        subMesh = 0;
    }
    return mesh.setIndices32(static_cast<const uint32_t*>(elementsOf(*services, indices)), static_cast<uint32_t>(count),
                      subMesh, topology, recalculateBounds);
}

ScriptArray* getTrianglesAsArray(MeshAsset& mesh, int32_t subMesh) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return nullptr;
    DynamicArray<uint32_t> list(kMemScratch);
    if (subMesh == -1) {
        mesh.appendAllTriangles(list);
    } else {
        mesh.getSubMeshTriangles(list, subMesh);
    }
    return intArrayFromList(*services, list);
}

ScriptArray* getIndicesAsArray(MeshAsset& mesh, int32_t subMesh) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return nullptr;
    DynamicArray<uint32_t> list(kMemScratch);
    // Unlike getTrianglesAsArray, -1 has no special meaning here and goes to the mesh like any
    // other number.
    mesh.getSubMeshIndices(list, subMesh);
    return intArrayFromList(*services, list);
}

ScriptArray* newScriptIntArray(const void* values, int32_t count, ScriptClass* elementClass) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return nullptr;
    // A null source or a negative count gives an empty array, and the copy is skipped, so memcpy
    // is not given a null source.
    const int32_t n = values != nullptr && count > 0 ? count : 0;
    ScriptArray* array = services->newScriptArray(elementClass, 4, n);
    if (array != nullptr && n > 0) std::memcpy(elementsOf(*services, array), values, 4 * static_cast<size_t>(n));
    return array;
}

ScriptString* getBlendShapeName(MeshAsset& mesh, int32_t index) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr || !channelInRange(*services, mesh.blendShapes(), index)) return nullptr;
    return services->newScriptStringUtf8(mesh.blendShapes().getChannelName(index));
}

int32_t getBlendShapeFrameCount(MeshAsset& mesh, int32_t index) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr || !channelInRange(*services, mesh.blendShapes(), index)) return 0;
    return mesh.blendShapes().channels[static_cast<size_t>(index)].frameCount;
}

float getBlendShapeFrameWeight(MeshAsset& mesh, int32_t channel, int32_t frame) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return 0.0f;
    const int32_t index = frameIndexOf(*services, mesh.blendShapes(), channel, frame);
    // 0 is also what a caller gets after a raise, so the value alone does not tell a failure from
    // a frame whose weight is 0.
    return index < 0 ? 0.0f : mesh.blendShapes().fullWeights[index];
}

void getBlendShapeFrameVertices(MeshAsset& mesh, int32_t channel, int32_t frame, ScriptArray* deltaVertices,
                                ScriptArray* deltaNormals, ScriptArray* deltaTangents) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return;
    const BlendShapeData& data = mesh.blendShapes();
    const int32_t index = frameIndexOf(*services, data, channel, frame);
    if (index < 0) return;
    const uint32_t n = mesh.vertexCount();
    // The first array that does not fit ends the test, so a call raises at most one error here,
    // and nothing is written until all three have passed.
    if (!holdsVertexCount(*services, deltaVertices, n, "delta vertices") ||
        !holdsVertexCount(*services, deltaNormals, n, "delta normals") ||
        !holdsVertexCount(*services, deltaTangents, n, "delta tangents")) {
        return;
    }
    data.expandFrame(static_cast<Vector3*>(elementsOf(*services, deltaVertices)),
                     static_cast<Vector3*>(elementsOf(*services, deltaNormals)),
                     static_cast<Vector3*>(elementsOf(*services, deltaTangents)), data.frames[index], n);
}

void addBlendShapeFrame(MeshAsset& mesh, const char* name, float weight, ScriptArray* deltaVertices,
                        ScriptArray* deltaNormals, ScriptArray* deltaTangents) {
    ScriptBindingServices* services = getScriptBindingServices();
    if (services == nullptr) return;
    if (name == nullptr) name = "";
    const uint32_t n = mesh.vertexCount();
    if (!holdsVertexCount(*services, deltaVertices, n, "delta vertices") ||
        !holdsVertexCount(*services, deltaNormals, n, "delta normals") ||
        !holdsVertexCount(*services, deltaTangents, n, "delta tangents")) {
        return;
    }
    BlendShapeData& data = mesh.blendShapes();
    const int32_t channels = static_cast<int32_t>(data.channels.size());
    // These defaults describe the first frame of the first channel and stand as they are when the
    // mesh has no channels yet.
    int32_t channel = 0;
    int32_t newFrame = 0;
    int32_t firstFrame = 0;
    int32_t frameCount = 1;
    if (channels > 0) {
        const int32_t last = channels - 1;
        const BlendShapeChannel& lastRecord = data.channels[static_cast<size_t>(last)];
        const int32_t found = data.findChannelByName(name);
        // The frames of a channel lie side by side in one list, so a new frame can only go behind
        // those of the last channel. Say A has frames 0 and 1 and B has frame 2, so newFrame is 3.
        // Adding to B keeps its firstFrame 2 and raises its frameCount to 2; a new name C starts
        // at firstFrame 3 with one frame; adding to A raises.
        newFrame = lastRecord.firstFrame + lastRecord.frameCount;
        if (found >= 0 && found != last) {
            raise(*services, formatString("Blend shape '%s' is not the last one: frames are added to the last only",
                                          name));
            return;
        }
        if (found < 0) {
            channel = channels;
            firstFrame = newFrame;
        } else {
            const int32_t previous = newFrame - 1;
            // Weights must strictly rise within a channel: after a frame at 100, another at 100
            // raises and one at 101 is taken. The index tests guard the read of the previous
            // weight.
            if (lastRecord.frameCount > 0 && previous >= 0 && previous < data.fullWeights.size() &&
                data.fullWeights[previous] >= weight) {
                raise(*services, formatString("Blend shape '%s': the frame weight %g does not rise above the last "
                                              "frame's %g",
                                              name, double(weight), double(data.fullWeights[previous])));
                return;
            }
            channel = last;
            firstFrame = lastRecord.firstFrame;
            frameCount = lastRecord.frameCount + 1;
        }
    }

    // Missing position deltas are zero deltas.
    DynamicArray<Vector3> zeros(kMemScratch);
    const Vector3* positions = static_cast<const Vector3*>(elementsOf(*services, deltaVertices));
    if (positions == nullptr) {
        zeros.resizeZeroed(static_cast<int32_t>(n), kMemScratch);
        positions = zeros.data();
    }
    // Frames and weights are parallel lists, so both grow to the same length; entries past
    // newFrame, which the last channel does not own, are dropped.
    data.frames.resize(newFrame + 1);
    data.fullWeights.resize(newFrame + 1);
    buildBlendShapeFrame(positions, static_cast<const Vector3*>(elementsOf(*services, deltaNormals)),
                         static_cast<const Vector3*>(elementsOf(*services, deltaTangents)), data.vertices,
                         data.frames[newFrame], n);
    data.fullWeights[newFrame] = weight;
    // The whole record is made anew for an existing channel too, with the same firstFrame and one
    // more frame, and then replaces the old one.
    BlendShapeChannel record;
    makeBlendShapeChannel(name, firstFrame, frameCount, record);
    // Equal means the channel is new, since channels still holds the count from before the call;
    // this also covers the first channel, where both are 0.
    if (channel == channels) {
        data.channels.push_back(std::move(record));
    } else {
        data.channels[static_cast<size_t>(channel)] = std::move(record);
    }
}

}  // namespace engine
