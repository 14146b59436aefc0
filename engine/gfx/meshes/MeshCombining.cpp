/*
 * Joins one submesh from each of several meshes into a destination mesh in two passes.
 * combineMeshesEntry filters the inputs and hands the same accepted list to combineMeshes, which
 * lays out the destination and copies it channel by channel, and then to combineSubMeshes, which
 * writes rebased triangle lists. The passes share no stored offsets: both walk the list in order
 * and add up vertex counts, so they have to skip the same entries, which isValidCombineInstance
 * decides for both. The vertex pass runs first because it clears the destination.
 */
#include "gfx/meshes/MeshCombining.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/meshes/MeshAsset.h"
#include "math/Matrix3x3.h"

namespace engine {

namespace {

// Scale classification and the shortest normal kept.
constexpr float kCombineTolerance = 1e-5f;
// Indices are written as 16-bit values, so with 65535 vertices the largest is 65534 and still
// fits. A higher limit would need wider indices in writeRebased and in the setIndices calls.
constexpr uint64_t kMaxCombinedVertices = 65535;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

bool isIdentityScaleOffset(const Vector4& s) { return s.x == 1.0f && s.y == 1.0f && s.z == 0.0f && s.w == 0.0f; }

// The null tests run from the outside in, so any mesh pointer may be passed. vertexDataOf makes no
// such test and may be called only where this or isValidCombineInstance has held.
bool holdsVertexData(const MeshAsset* mesh) {
    return mesh != nullptr && mesh->sharedData() != nullptr && mesh->sharedData()->vertexData.data() != nullptr;
}

const VertexData& vertexDataOf(const MeshAsset* mesh) { return mesh->sharedData()->vertexData; }

void reportCombine(uint32_t mode, InstanceId id, const StdString& text) {
    reportError(text.c_str(), 0, __FILE__, __LINE__, mode, id);
}

// Works on the upper 3x3 part; translation plays no role. Only the sign is used, to find
// mirroring: a scale of (-1, 1, 1) gives -1, while (-1, -1, 1) gives 1 and keeps the winding.
float determinant3x3(const Matrix4x4& m) {
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

template <size_t Bytes>
void copyStridedFixed(const uint8_t* from, uint32_t fromStride, uint8_t* to, uint32_t toStride, uint32_t count) {
    for (uint32_t v = 0; v < count; ++v, from += fromStride, to += toStride) std::memcpy(to, from, Bytes);
}

// One channel's values between strided layouts; a size known at compile
// time lets every element move as whole words.
void copyStrided(const uint8_t* from, uint32_t fromStride, uint8_t* to, uint32_t toStride, uint32_t count,
                 size_t bytes) {
    switch (bytes) {
        case 4: copyStridedFixed<4>(from, fromStride, to, toStride, count); break;
        case 8: copyStridedFixed<8>(from, fromStride, to, toStride, count); break;
        case 12: copyStridedFixed<12>(from, fromStride, to, toStride, count); break;
        case 16: copyStridedFixed<16>(from, fromStride, to, toStride, count); break;
        default:
            for (uint32_t v = 0; v < count; ++v, from += fromStride, to += toStride) std::memcpy(to, from, bytes);
            break;
    }
}

// dst = M·src for `count` vectors of 3 floats, optionally normalised (too short: zero).
void transformDirections(const Matrix3x3& m, const uint8_t* from, uint32_t fromStride, uint8_t* to,
                         uint32_t toStride, uint32_t count, bool normalise, bool tangents) {
    if (normalise) {
        const uint8_t* end = from + static_cast<size_t>(fromStride) * count;
        if (tangents) {
            transformTangentsNormalized(m, from, fromStride, end, to, toStride);
        } else {
            transformNormalsNormalized(m, from, fromStride, end, to, toStride);
        }
        return;
    }
    for (uint32_t v = 0; v < count; ++v, from += fromStride, to += toStride) {
        // Tangents are read with their fourth float, normals without it, so d[3] holds a value
        // only for tangents. That float is a handedness sign and is passed on unrotated.
        float d[4];
        std::memcpy(d, from, tangents ? 16 : 12);
        const Vector3 r = m.multiplyVector3(Vector3{d[0], d[1], d[2]});
        std::memcpy(to, &r, 12);
        if (tangents) std::memcpy(to + 12, &d[3], 4);
    }
}

// base + each index, 16 bits, in reverse order for a mirroring transform.
template <typename Index>
void writeRebased(const Index* in, uint32_t n, uint32_t base, bool mirrored, uint16_t* out) {
    if (!mirrored) {
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(base + in[i]);
    } else {
        // Reading the whole list backwards turns each triangle's winding round: with base 10, (0,
        // 1, 2, 2, 1, 3) becomes (13, 11, 12, 12, 11, 10). n must be a multiple of 3, or corners
        // would move between triangles.
        for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(base + in[n - 1 - i]);
    }
}

// The pieces of one input the passes share.
struct Input {
    const CombineInstance* instance;
    uint32_t vertexCount;
    // First destination vertex of this input, the sum of the vertex counts before it: inputs of
    // 100 and 50 vertices get 0 and 100.
    uint32_t offset;
};

void copyPositions(const Input& input, bool useTransforms, const ChannelIterator& to) {
    MeshAsset* source = nullptr;
    // The result is ignored here and in the other copy helpers because combineMeshes builds an
    // Input only for a valid instance.
    selectChannelSource(kChannelPosition, *input.instance, source);
    FloatChannelView view;
    if (!viewChannelAsFloats(vertexDataOf(source), kChannelPosition, 3, view)) return;
    if (!useTransforms) {
        copyStrided(view.pointer, view.stride, to.pointer, to.stride, input.vertexCount, 12);
        return;
    }
    const uint8_t* from = view.pointer;
    uint8_t* out = to.pointer;
    const Matrix4x4& m = input.instance->transform;
    for (uint32_t v = 0; v < input.vertexCount; ++v, from += view.stride, out += to.stride) {
        Vector3 p;
        std::memcpy(&p, from, 12);
        const Vector3 moved = m.multiplyPoint3(p);
        std::memcpy(out, &moved, 12);
    }
}

// Normals (tangents false) or tangents, with the input's default where it has none.
void copyDirections(const Input& input, bool useTransforms, bool tangents, const ChannelIterator& to) {
    const int32_t channel = tangents ? kChannelTangent : kChannelNormal;
    const uint32_t bytes = tangents ? 16 : 12;
    MeshAsset* source = nullptr;
    selectChannelSource(channel, *input.instance, source);
    FloatChannelView view;
    // Taken when the chosen mesh lacks the channel or it cannot be viewed as floats. The defaults,
    // an up normal and a +x tangent with w = 1, are written as they stand, without the input's
    // transform.
    if (!viewChannelAsFloats(vertexDataOf(source), channel, tangents ? 4 : 3, view)) {
        const float normal[3] = {0.0f, 1.0f, 0.0f};
        const float tangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const void* fill = tangents ? static_cast<const void*>(tangent) : static_cast<const void*>(normal);
        uint8_t* out = to.pointer;
        for (uint32_t v = 0; v < input.vertexCount; ++v, out += to.stride) std::memcpy(out, fill, bytes);
        return;
    }
    if (!useTransforms) {
        copyStrided(view.pointer, view.stride, to.pointer, to.stride, input.vertexCount, bytes);
        return;
    }
    const Matrix4x4& transform = input.instance->transform;
    Matrix3x3 m;
    m.fromMatrix4x4(transform);
    const int scaleClass = transform.classifyScale(kCombineTolerance);
    bool normalise = false;
    if (scaleClass == 2) {
        // Normals by the inverse transpose, tangents by the matrix itself.
        if (!tangents) m.invertTranspose();
        // Unequal scales change each vector's length differently, so no common factor can restore
        // it. With scale (2, 1, 1) the normal (0.6, 0.8, 0) becomes (0.3, 0.8, 0) and has to be
        // divided by its own length.
        normalise = true;
    } else if (scaleClass == 1) {
        // One common scale, so the first axis stands for all three. At scale 2 each element is
        // halved, which keeps unit vectors at unit length without a square root per vertex. A zero
        // axis gives factor 0 and so zero vectors, not infinities.
        const float length = transform.firstAxisLength();
        const float inverse = length != 0.0f ? 1.0f / length : 0.0f;
        for (float& element : m.m) element *= inverse;
    }
    transformDirections(m, view.pointer, view.stride, to.pointer, to.stride, input.vertexCount, normalise, tangents);
}

void copyTexCoords(const Input& input, int32_t set, uint32_t dimension, const ChannelIterator& to) {
    MeshAsset* source = nullptr;
    int32_t from = -1;
    // Searches downwards, so an input with only UV0 still fills set 1, 2 or 3 when another input
    // brought that set in. The source is asked for again at each step, since the override may hold
    // one set and the mesh another.
    for (int32_t j = set; j >= 0 && from < 0; --j) {
        selectChannelSource(kChannelUV0 + j, *input.instance, source);
        if (vertexDataOf(source).hasChannel(kChannelUV0 + j)) from = j;
    }
    // No set: the zeros of the freshly laid-out destination stay.
    if (from < 0) return;
    const VertexData& data = vertexDataOf(source);
    const ChannelInfo& info = data.channel(kChannelUV0 + from);
    if (info.format != kVertexFormatFloat32) return;
    const ChannelIterator at = data.getChannelIterator(kChannelUV0 + from, 0);
    // The smaller of both component counts: a 2-component source in a 4-component destination
    // copies 8 bytes and leaves the last two components at zero. More than this would read or
    // write past the channel.
    const size_t copied = 4u * std::min<uint32_t>(info.dimension, dimension);
    copyStrided(at.pointer, at.stride, to.pointer, to.stride, input.vertexCount, copied);
    uint8_t* out = to.pointer;

    // Only sets 1 and 2 carry a remap. It belongs to the wanted set, not to the one found, so a
    // UV1 filled from UV0 is remapped too.
    const Vector4* scaleOffset = set == 1   ? &input.instance->uv1ScaleOffset
                                 : set == 2 ? &input.instance->uv2ScaleOffset
                                            : nullptr;
    if (scaleOffset == nullptr || dimension < 2 || isIdentityScaleOffset(*scaleOffset)) return;
    for (uint32_t v = 0; v < input.vertexCount; ++v, out += to.stride) {
        float uv[2];
        std::memcpy(uv, out, 8);
        // With scale 0.5 and offset 0.25 a coordinate of 1 becomes 0.75. The values are read back
        // from the destination, so the source mesh stays as it was.
        uv[0] = uv[0] * scaleOffset->x + scaleOffset->z;
        uv[1] = uv[1] * scaleOffset->y + scaleOffset->w;
        std::memcpy(out, uv, 8);
    }
}

void copyColors(const Input& input, const ChannelIterator& to) {
    MeshAsset* source = nullptr;
    selectChannelSource(kChannelColor, *input.instance, source);
    uint8_t* out = to.pointer;
    if (!vertexDataOf(source).hasChannel(kChannelColor)) {
        for (uint32_t v = 0; v < input.vertexCount; ++v, out += to.stride) std::memcpy(out, &kWhite, 4);
        return;
    }
    DynamicArray<uint32_t> colors(kMemScratch);
    colors.resize(static_cast<int32_t>(input.vertexCount));
    source->getColors32(reinterpret_cast<uint8_t*>(colors.data()));
    copyStrided(reinterpret_cast<const uint8_t*>(colors.data()), 4, out, to.stride, input.vertexCount, 4);
}

}  // namespace

// The mesh is known to exist before its submesh count is asked for, and combineSubMeshes indexes
// the submesh array on the strength of the range test. An override without vertex data passes when
// its count matches; selectChannelSource then falls back to the mesh.
bool isValidCombineInstance(const CombineInstance& instance) {
    const MeshAsset* mesh = instance.mesh;
    if (!holdsVertexData(mesh)) return false;
    if (instance.subMeshIndex < 0 || instance.subMeshIndex >= mesh->getSubMeshCount()) return false;
    return instance.streamOverrideMesh == nullptr || instance.streamOverrideMesh->vertexCount() == mesh->vertexCount();
}

// out is set even when the instance is invalid, and may then be null, so a caller that has not
// checked the instance must look at the result first.
bool selectChannelSource(int32_t channel, const CombineInstance& instance, MeshAsset*& out) {
    MeshAsset* replacement = instance.streamOverrideMesh;
    out = holdsVertexData(replacement) && vertexDataOf(replacement).hasChannel(channel) ? replacement : instance.mesh;
    return isValidCombineInstance(instance);
}

// Works in three stages: gather the valid inputs and their offsets, find one layout that suits
// them all, then clear the destination and fill it. The tests that can refuse come before the
// clear. With no valid input the destination ends up without vertices and the result is still
// true.
bool combineMeshes(const CombineInstanceArray& instances, const char* name, MeshAsset* destination,
                   bool useTransforms) {
    if (destination == nullptr || destination->sharedData() == nullptr) return false;
    DynamicArray<Input> inputs(kMemScratch);
    // Summed in 64 bits so that many large inputs cannot wrap past the limit test. A narrowed
    // offset can lose bits only for a total that is refused below.
    uint64_t total = 0;
    for (const CombineInstance& instance : instances) {
        if (!isValidCombineInstance(instance)) continue;
        const uint32_t count = instance.mesh->vertexCount();
        inputs.push_back(Input{&instance, count, static_cast<uint32_t>(total)});
        total += count;
    }
    if (total > kMaxCombinedVertices) {
        reportCombine(kReportError, destination->getInstanceId(),
                      formatString("Combining into mesh '%s': %llu vertices in all are more than the %llu a mesh can "
                                   "hold; nothing was combined",
                                   destination->getName(), static_cast<unsigned long long>(total),
                                   static_cast<unsigned long long>(kMaxCombinedVertices)));
        return false;
    }
    const uint32_t totalVertices = static_cast<uint32_t>(total);

    // The channel set and the texture-set dimensions over all inputs.
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    uint32_t channels = channelBit(kChannelPosition);
    uint32_t setDimensions[4] = {};
    bool skinned = false;
    uint32_t bindPoseTotal = 0;
    for (const Input& input : inputs) {
        const CombineInstance& instance = *input.instance;
        uint32_t mask = vertexDataOf(instance.mesh).channelMask();
        if (holdsVertexData(instance.streamOverrideMesh)) mask |= vertexDataOf(instance.streamOverrideMesh).channelMask();
        uint32_t dims[4];
        for (int32_t k = 0; k < 4; ++k) {
            MeshAsset* source = nullptr;
            selectChannelSource(kChannelUV0 + k, instance, source);
            dims[k] = vertexDataOf(source).channel(kChannelUV0 + k).dimension;
        }
        const uint32_t uv0 = channelBit(kChannelUV0);
        // An input with UV0, no UV1 and a remap for UV1 wants its UV0 remapped into that set, as
        // for a lightmap atlas. Setting the bit makes the channel exist; copyTexCoords then finds
        // UV0 and applies the scale and offset. UV2 works the same way.
        if ((mask & uv0) && !(mask & channelBit(kChannelUV1)) && !isIdentityScaleOffset(instance.uv1ScaleOffset)) {
            mask |= channelBit(kChannelUV1);
            dims[1] = dims[0];
        }
        if ((mask & uv0) && !(mask & channelBit(kChannelUV2)) && !isIdentityScaleOffset(instance.uv2ScaleOffset)) {
            mask |= channelBit(kChannelUV2);
            dims[2] = dims[0];
        }
        for (int32_t k = 0; k < 4; ++k) setDimensions[k] = std::max(setDimensions[k], dims[k]);
        channels |= mask;
        // Skin data comes from the mesh, not from the override. One input with both weights and
        // bind poses makes the result skinned, while poses are counted for every input, since the
        // skin pass below steps through all of them.
        const MeshSkinData& skin = instance.mesh->sharedData()->skin;
        if (!skin.boneWeights.empty() && !skin.bindPoses.empty()) skinned = true;
        bindPoseTotal += static_cast<uint32_t>(skin.bindPoses.size());
    }
    // Each set is made at least as wide as the one before it, because copyTexCoords may fill it
    // from a lower set. Widths 2, 0, 0, 3 become 2, 2, 2, 3.
    for (int32_t k = 1; k < 4; ++k) setDimensions[k] = std::max(setDimensions[k - 1], setDimensions[k]);
    for (int32_t k = 0; k < 4; ++k) {
        formats[kChannelUV0 + k] = ChannelFormat{kVertexFormatFloat32, static_cast<uint8_t>(setDimensions[k])};
    }

    // From here on the old content is gone while the inputs are still to be read, so the
    // destination must not be an input or an override. combineMeshesEntry refuses that; a direct
    // caller has to see to it.
    destination->clear(true);
    destination->resizeVertexDataWithFormats(totalVertices, channels, channels, formats);
    destination->setName(name);
    destination->setStateFlags(destination->stateFlags() & ~kMeshColoursInDeviceOrder);
    MeshSharedData& shared = *destination->sharedData();
    const VertexData& data = shared.vertexData;
    if (skinned) {
        shared.skin.boneWeights.resize(static_cast<int32_t>(totalVertices));
        shared.skin.bindPoses.resize(static_cast<int32_t>(bindPoseTotal));
        destination->boneNameHashes().resize(static_cast<int32_t>(bindPoseTotal));
    }

    for (const Input& input : inputs) {
        copyPositions(input, useTransforms, data.getChannelIterator(kChannelPosition, input.offset));
    }
    if (data.hasChannel(kChannelNormal)) {
        for (const Input& input : inputs) {
            copyDirections(input, useTransforms, false, data.getChannelIterator(kChannelNormal, input.offset));
        }
    }
    if (data.hasChannel(kChannelTangent)) {
        for (const Input& input : inputs) {
            copyDirections(input, useTransforms, true, data.getChannelIterator(kChannelTangent, input.offset));
        }
    }
    for (int32_t k = 0; k < 4; ++k) {
        if (!data.hasChannel(kChannelUV0 + k)) continue;
        for (const Input& input : inputs) {
            copyTexCoords(input, k, setDimensions[k], data.getChannelIterator(kChannelUV0 + k, input.offset));
        }
    }
    if (data.hasChannel(kChannelColor)) {
        for (const Input& input : inputs) copyColors(input, data.getChannelIterator(kChannelColor, input.offset));
        destination->syncColorByteOrder(true);
    }

    if (skinned) {
        // First bone of the current input in the joined list. Bones are not merged, even when
        // inputs share a skeleton: after an input with 20 bind poses, bone 3 of the next becomes
        // 23.
        uint32_t poseOffset = 0;
        for (const Input& input : inputs) {
            MeshAsset* mesh = input.instance->mesh;
            const MeshSkinData& skin = mesh->sharedData()->skin;
            // The smaller count keeps the loop inside both this input's vertex range and its
            // weight array.
            const uint32_t weights = std::min<uint32_t>(static_cast<uint32_t>(skin.boneWeights.size()), input.vertexCount);
            BoneWeightRecord* out = shared.skin.boneWeights.data() + input.offset;
            for (uint32_t v = 0; v < weights; ++v) {
                out[v] = skin.boneWeights[v];
                for (int32_t& bone : out[v].boneIndex) bone += static_cast<int32_t>(poseOffset);
            }
            const uint32_t poses = static_cast<uint32_t>(skin.bindPoses.size());
            if (poses != 0) {
                std::memcpy(static_cast<void*>(shared.skin.bindPoses.data() + poseOffset), skin.bindPoses.data(),
                            sizeof(Matrix4x4) * poses);
                if (static_cast<uint32_t>(mesh->boneNameHashes().size()) == poses) {
                    std::memcpy(destination->boneNameHashes().data() + poseOffset, mesh->boneNameHashes().data(),
                                sizeof(uint32_t) * poses);
                }
            }
            // Advanced for inputs without weights too, in step with bindPoseTotal; otherwise later
            // bones would point at the wrong poses.
            poseOffset += poses;
        }
        if (!inputs.empty()) destination->setRootBoneNameHash(inputs[0].instance->mesh->rootBoneNameHash());
    }
    return true;
}

uint32_t appendInstanceIndices(DynamicArray<uint32_t>& scratch, const CombineInstance& instance,
                               bool useBaseVertices, uint32_t& runningVertexOffset, uint16_t* out) {
    scratch.clear();
    const MeshAsset* mesh = instance.mesh;
    if (mesh == nullptr || instance.subMeshIndex < 0 || instance.subMeshIndex >= mesh->getSubMeshCount()) return 0;
    // Without useBaseVertices the base is the sum of the vertex counts so far: after an input of
    // 100 vertices, index 5 becomes 105. The sum moves on even when baseVertex is used, but not
    // for an input turned away above, which the vertex pass skips as well.
    const uint32_t base = useBaseVertices ? static_cast<uint32_t>(instance.baseVertex) : runningVertexOffset;
    runningVertexOffset += mesh->vertexCount();
    const bool mirrored = determinant3x3(instance.transform) < 0.0f;
    // A triangle list is already its own triangle list: read where it is stored.
    const SubMeshRecord& record = mesh->sharedData()->subMeshes[instance.subMeshIndex];
    if (record.topology == kTopologyTriangles) {
        const uint16_t* in = mesh->getSubMeshIndexPointer(instance.subMeshIndex);
        const uint32_t n = in != nullptr ? countSubMeshTriangleListIndices(*mesh->sharedData(), instance.subMeshIndex)
                                         : 0;
        writeRebased(in, n, base, mirrored, out);
        return n;
    }
    // Other topologies come out as a 32-bit triangle list, which is why writeRebased is a template
    // on the index type.
    mesh->getSubMeshTriangles(scratch, instance.subMeshIndex);
    const uint32_t n = static_cast<uint32_t>(scratch.size());
    writeRebased(scratch.data(), n, base, mirrored, out);
    return n;
}

void combineSubMeshes(const CombineInstanceArray& instances, MeshAsset* destination, bool mergeSubMeshes,
                      bool useBaseVertices) {
    if (destination == nullptr || destination->sharedData() == nullptr) return;
    // Each input's room is its longest form: a strip or quad list expands past both stored counts.
    uint64_t total = 0;
    for (const CombineInstance& instance : instances) {
        if (!isValidCombineInstance(instance)) continue;
        const MeshSharedData& source = *instance.mesh->sharedData();
        const SubMeshRecord& record = source.subMeshes[instance.subMeshIndex];
        const uint64_t n = std::max({record.indexCount, record.altIndexCount,
                                     countSubMeshTriangleListIndices(source, instance.subMeshIndex)});
        // Merged inputs lie one after another in the buffer, so their lengths add up. Separate
        // ones each start at its beginning, so the longest is enough. A strip of 6 indices holds 4
        // triangles and can need 12.
        total = mergeSubMeshes ? total + n : std::max(total, n);
    }
    DynamicArray<uint16_t> buffer(kMemNewDelete);
    // The extra element keeps the buffer from being empty when no input has indices.
    buffer.resize(static_cast<int32_t>(total + 1));
    DynamicArray<uint32_t> scratch(kMemScratch);
    uint32_t running = 0;
    if (mergeSubMeshes) {
        destination->setSubMeshCount(1, true);
        uint32_t written = 0;
        for (const CombineInstance& instance : instances) {
            if (!isValidCombineInstance(instance)) continue;
            written += appendInstanceIndices(scratch, instance, useBaseVertices, running, buffer.data() + written);
        }
        destination->setIndices(buffer.data(), written, 0, kTopologyTriangles, kIndicesAre16Bit);
        return;
    }
    // One submesh per entry, invalid ones included, so that submesh i belongs to instance i. A
    // skipped entry is given no indices.
    destination->setSubMeshCount(instances.size(), true);
    for (int32_t i = 0; i < instances.size(); ++i) {
        if (!isValidCombineInstance(instances[i])) continue;
        const uint32_t written = appendInstanceIndices(scratch, instances[i], useBaseVertices, running, buffer.data());
        destination->setIndices(buffer.data(), written, i, kTopologyTriangles, kIndicesAre16Bit);
    }
}

void combineMeshesEntry(const CombineInstanceArray& instances, MeshAsset* destination, bool mergeSubMeshes,
                        bool useTransforms) {
    if (destination == nullptr) return;
    const InstanceId destinationId = destination->getInstanceId();
    if (!destination->isReadable()) {
        reportCombine(kReportError, destinationId,
                      formatString("Cannot combine into mesh '%s': it is not readable", destination->getName()));
        return;
    }
    CombineInstanceArray accepted(kMemScratch);
    for (int32_t i = 0; i < instances.size(); ++i) {
        const CombineInstance& instance = instances[i];
        MeshAsset* mesh = instance.mesh;
        if (mesh == nullptr) {
            reportCombine(kReportWarning, destinationId,
                          formatString("Combining meshes: instance %d has no mesh and is left out", i));
            continue;
        }
        if (mesh == destination || instance.streamOverrideMesh == destination) {
            reportCombine(kReportError, destinationId,
                          formatString("Cannot combine into mesh '%s': it is one of its own inputs; nothing was "
                                       "combined",
                                       destination->getName()));
            return;
        }
        if (instance.subMeshIndex < 0 || instance.subMeshIndex >= mesh->getSubMeshCount()) {
            reportCombine(kReportWarning, mesh->getInstanceId(),
                          formatString("Combining meshes: submesh %d is out of range for mesh '%s', which is left out",
                                       instance.subMeshIndex, mesh->getName()));
            continue;
        }
        if (!mesh->isReadable()) {
            reportCombine(kReportWarning, mesh->getInstanceId(),
                          formatString("Combining meshes: mesh '%s' is not readable and is left out", mesh->getName()));
            continue;
        }
        if (mesh->vertexCount() == 0) continue;
        // After the tests above, what can still fail here is missing vertex data or an override of
        // another size, which is what the message says.
        if (!isValidCombineInstance(instance)) {
            reportCombine(kReportWarning, mesh->getInstanceId(),
                          formatString("Combining meshes: mesh '%s' has no vertex data or an override of another "
                                       "vertex count, and is left out",
                                       mesh->getName()));
            continue;
        }
        accepted.push_back(instance);
    }
    // A refusal must end here: the index pass would otherwise replace the submeshes of a
    // destination that kept its old vertices.
    if (!combineMeshes(accepted, destination->getName(), destination, useTransforms)) return;
    // Both passes get the same list, and with useBaseVertices false the running offsets repeat
    // those of the vertex pass; instance.baseVertex is not used.
    combineSubMeshes(accepted, destination, mergeSubMeshes, false);
    // Bounds need the finished geometry, and the formats are adapted last, once the passes that
    // write plain floats and 4-byte colours are done.
    destination->recalculateBoundsAndNotify();
    destination->adaptFormatsToDevice();
}

}  // namespace engine
