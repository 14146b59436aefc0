/*
 * Writes one block of a batch's meshes as world-space vertices and 16-bit indices that count from
 * the start of the batch. The job takes its meshes in order: indices first, then where the
 * vertices are read, then the transform, after which both output pointers and the base vertex move
 * on. Its block supplies the starting base vertex and previous index, so jobs can run in any
 * order. The fill helpers work out which default channels a batch adds and the channel mask that
 * results.
 */
#include "renderers/DynamicBatchJobs.h"

#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/BatchTransform.h"
#include "gfx/meshes/MeshAsset.h"
#include "objects/transform/TransformHierarchy.h"
#include "renderers/BatchGeometryWriting.h"

namespace engine {

namespace {

// How many meshes ahead a geometry job asks for their nodes' matrices.
constexpr uint32_t kGeometryNodePrefetch = 3;

}  // namespace

void batchGeometryJob(void* data, uint32_t index) {
    auto* header = static_cast<BatchJobHeader*>(data);
    const GeometryJobChunk& chunk = header->list.chunks[index];
    const BatchJobBlock& block = header->blocks[index];
    // The same index picks chunk and block, so both arrays must be in the same order. With either
    // pointer missing, nothing is written.
    if (chunk.vertexPointer == nullptr || chunk.indexPointer == nullptr) return;
    uint8_t* vertexOut = chunk.vertexPointer;
    uint16_t* indexOut = chunk.indexPointer;
    uint32_t base = block.baseVertex;
    uint16_t previous = block.previousIndex;
    const bool strips = block.topology == kTopologyTriangleStrip;
    // Neighbouring entries mostly draw the same submesh of one mesh.
    const MeshSharedData* sourceMesh = nullptr;
    uint32_t sourceFirstVertex = 0;
    BatchSource source;
    // The nodes were written and last read on other processors: the matrices
    // of the first meshes, then those of the meshes a few ahead, are asked
    // for meanwhile, so that their transfers overlap instead of each
    // stalling a mesh's start.
    const auto prefetchNode = [&](uint32_t at) {
        const auto& render = block.meshes[at].node->renderData;
        // The matrix can straddle two cache lines, so its first and last elements are both
        // requested.
        __builtin_prefetch(&render.localToWorld.m[0], 0, 3);
        __builtin_prefetch(&render.localToWorld.m[15], 0, 3);
        __builtin_prefetch(&render.transformTypeFlags, 0, 3);
    };
    // With 10 meshes, nodes 0 to 2 are requested here; the loop then requests node 3 at mesh 0 and
    // node 9 at mesh 6.
    for (uint32_t i = 0; i < kGeometryNodePrefetch && i < block.meshCount; ++i) prefetchNode(i);
    for (uint32_t i = 0; i < block.meshCount; ++i) {
        if (i + kGeometryNodePrefetch < block.meshCount) prefetchNode(i + kGeometryNodePrefetch);
        const BatchJobMesh& mesh = block.meshes[i];
        const SubMeshRecord& submesh = *mesh.submesh;
        const MeshSharedData& shared = *mesh.shared;
        // firstByte counts bytes, so it is added before the cast to 16-bit indices.
        const auto* firstIndex = reinterpret_cast<const uint16_t*>(shared.indexBytes.data() + submesh.firstByte);
        uint32_t written = 0;
        if (block.topology == kTopologyQuads) {
            written = copyQuadIndicesAsTriangles(indexOut, firstIndex, submesh.indexCount, submesh.firstVertex, base);
        } else {
            // Only the strip at the very start of the batch has base 0 and nothing to join. The
            // first strip of a later block has a nonzero base and joins on the block's
            // previousIndex.
            written = copyIndicesRebased(indexOut, firstIndex, submesh.indexCount, submesh.firstVertex, base, strips,
                                         strips && base != 0, previous);
        }
        // Must run before indexOut advances. A mesh that wrote no indices leaves the earlier value
        // for the next strip to join.
        if (written != 0) previous = indexOut[written - 1];
        // The channel mask is fixed for the block, so mesh and first vertex alone decide whether
        // the source can be reused.
        if (&shared != sourceMesh || submesh.firstVertex != sourceFirstVertex) {
            batchSourceOf(shared.vertexData, block.channelMask & shared.vertexData.channelMask(), submesh.firstVertex,
                          source);
            sourceMesh = &shared;
            sourceFirstVertex = submesh.firstVertex;
        }
        const auto& render = mesh.node->renderData;
        uint32_t flags = block.fillFlags;
        // Flags restart from the block's fills for each mesh, so one non-uniform scale does not
        // affect the next mesh.
        if ((render.transformTypeFlags & kTransformNonUniform) != 0 && block.normalsWanted)
            flags |= kBatchInverseTranspose;
        transformVerticesForBatching(vertexOut, render.localToWorld, submesh.vertexCount, source.vertices,
                                     source.normalOffset, source.tangentOffset, source.stride, source.copySource,
                                     source.copyStride, source.copyBytes, flags);
        // This is the batch's output stride, which can differ from source.stride.
        vertexOut += size_t(submesh.vertexCount) * block.vertexStride;
        indexOut += written;
        base += submesh.vertexCount;
    }
}

// The result is reset first, but a false return can leave it partly filled.
bool batchSourceOf(const VertexData& vertices, uint32_t mask, uint32_t firstVertex, BatchSource& out) {
    out = BatchSource{};
    if (vertices.data() == nullptr || !vertices.hasChannel(kChannelPosition)) return false;
    const ChannelInfo& position = vertices.channel(kChannelPosition);
    const StreamInfo& stream = vertices.stream(position.stream);
    out.stride = stream.stride;
    // Points at the first vertex's position, so normal and tangent offsets are relative to the
    // position, not to the vertex start.
    out.vertices = vertices.data() + stream.offset + size_t(firstVertex) * stream.stride + position.offset;
    const int32_t sided[2] = {kChannelNormal, kChannelTangent};
    for (int32_t channel : sided) {
        if ((mask & channelBit(channel)) == 0) continue;
        const ChannelInfo& info = vertices.channel(channel);
        if (info.stream != position.stream) return false;
        (channel == kChannelNormal ? out.normalOffset : out.tangentOffset) = int32_t(info.offset) - position.offset;
    }
    int32_t copyStream = -1;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t bytes = 0;
    // Colour of 4 bytes at offset 24 and UV0 of 8 at 28 give start 24, end 36 and 12 bytes, which
    // match. With UV0 at 32 the span is 16 against 12, and the layout is refused.
    for (int32_t channel = kChannelColor; channel <= kChannelUV3; ++channel) {
        if ((mask & channelBit(channel)) == 0) continue;
        const ChannelInfo& info = vertices.channel(channel);
        const uint32_t size = vertexFormatSize(info.format) * info.dimension;
        if (copyStream < 0) {
            copyStream = info.stream;
            start = info.offset;
        } else if (info.stream != copyStream) {
            return false;
        }
        end = info.offset + size;
        bytes += size;
    }
    // With no channel to copy, copySource stays null, copyBytes stays 0 and the source is still
    // valid.
    if (copyStream >= 0) {
        // Every copied byte must belong to a copied channel and come in order.
        if (end - start != bytes || (bytes & 3u) != 0) return false;
        const StreamInfo& copy = vertices.stream(copyStream);
        out.copySource = vertices.data() + copy.offset + size_t(firstVertex) * copy.stride + start;
        out.copyStride = copy.stride;
        out.copyBytes = bytes;
    }
    return true;
}

uint32_t batchFillFlags(uint32_t requested, uint32_t batchMask) {
    // A default is considered only for a channel the pass requests, the device keeps and the batch
    // lacks.
    const uint32_t wanted = requested & static_cast<uint32_t>(getGpuCaps()->keptVertexChannels) & ~batchMask;
    uint32_t flags = 0;
    if ((wanted & channelBit(kChannelNormal)) != 0) flags |= kBatchDefaultNormal;
    if ((wanted & channelBit(kChannelColor)) != 0) flags |= kBatchDefaultColor;
    // The kernels write a default coordinate before the copied channels, so
    // only a batch without colour can take one in channel order.
    if ((wanted & channelBit(kChannelUV0)) != 0 && (batchMask & channelBit(kChannelColor)) == 0)
        flags |= kBatchDefaultTexCoord;
    if ((wanted & channelBit(kChannelTangent)) != 0) flags |= kBatchDefaultTangent;
    return flags;
}

// Works from the flags rather than the request, so a coordinate default that was held back because
// of colour is not counted as present.
uint32_t batchFillChannels(uint32_t flags) {
    return ((flags & kBatchDefaultNormal) != 0 ? channelBit(kChannelNormal) : 0u) |
           ((flags & kBatchDefaultColor) != 0 ? channelBit(kChannelColor) : 0u) |
           ((flags & kBatchDefaultTexCoord) != 0 ? channelBit(kChannelUV0) : 0u) |
           ((flags & kBatchDefaultTangent) != 0 ? channelBit(kChannelTangent) : 0u);
}
}  // namespace engine
