/*
 * Writes the index and vertex data of pieces merged into one batch. Indices are shifted from a
 * piece's own vertex numbering to the batch's, with strips joined by repeated indices and quads
 * split into triangles. The count function gives the index space a submesh takes, and the copy
 * functions return what they wrote.
 */
#include "renderers/BatchGeometryWriting.h"

#include <cstring>

#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/meshes/BatchTransform.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine {

uint32_t batchedIndexCount(int32_t topology, uint32_t storedCount, bool followsOtherVertices) {
    // Dividing first drops an incomplete quad: 10 indices give 2 * 6 = 12.
    if (topology == kTopologyQuads) return storedCount / 4 * 6;
    // A strip of 5 after other vertices takes 5 + 2 + 1 = 8. The total is always even, so the next
    // strip starts at an even position and keeps its winding.
    if (topology == kTopologyTriangleStrip)
        return storedCount + (followsOtherVertices ? 2u : 0u) + (storedCount & 1u);
    return storedCount;
}

uint32_t copyIndicesRebased(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t firstVertex,
                            uint32_t base, bool strip, bool stitch, uint16_t previousIndex) {
    // A negative shift works by wrapping: from first vertex 30 to base 10 the delta is 65516, and
    // index 35 becomes 65551, which wraps to 15.
    const uint16_t delta = uint16_t(base - firstVertex);
    uint16_t* out = destination;
    if (strip && stitch && count != 0) {
        *out++ = previousIndex;
        *out++ = uint16_t(source[0] + delta);
    }
    // Two at a time as one word, each half wrapping on its own.
    uint32_t i = 0;
    const uint32_t pairDelta = uint32_t(delta) | uint32_t(delta) << 16;
    for (; i + 2 <= count; i += 2) {
        uint32_t pair;
        std::memcpy(&pair, source + i, 4);
        // The low 15 bits of each half are added apart from the top bits, which the exclusive or
        // then adds without a carry. So 0xFFFF plus 1 wraps to 0 in the low half and leaves the
        // high half alone.
        const uint32_t rebased = ((pair & 0x7FFF7FFFu) + (pairDelta & 0x7FFF7FFFu)) ^ ((pair ^ pairDelta) & 0x80008000u);
        std::memcpy(out, &rebased, 4);
        out += 2;
    }
    if (i < count) *out++ = uint16_t(source[i] + delta);
    // An odd count is at least 1, so there is an index before out to repeat.
    if (strip && (count & 1u) != 0) {
        *out = out[-1];
        ++out;
    }
    return uint32_t(out - destination);
}

uint32_t copyQuadIndicesAsTriangles(uint16_t* destination, const uint16_t* source, uint32_t count,
                                    uint32_t firstVertex, uint32_t base) {
    const uint16_t delta = uint16_t(base - firstVertex);
    uint16_t* out = destination;
    for (uint32_t i = 0; i + 4 <= count; i += 4) {
        const uint16_t a = uint16_t(source[i] + delta), b = uint16_t(source[i + 1] + delta);
        const uint16_t c = uint16_t(source[i + 2] + delta), d = uint16_t(source[i + 3] + delta);
        out[0] = a, out[1] = b, out[2] = c, out[3] = a, out[4] = c, out[5] = d;
        out += 6;
    }
    return uint32_t(out - destination);
}

uint8_t* appendTransformedGeometry(uint8_t* vertexOut, uint16_t*& indexOut, const Matrix4x4& matrix,
                                   const AppendedGeometry& geometry, uint32_t baseVertex, uint32_t channelMask) {
    uint32_t flags = 0;
    if ((channelMask & channelBit(kChannelNormal)) != 0) flags |= kBatchDefaultNormal;
    if ((channelMask & channelBit(kChannelTangent)) != 0) flags |= kBatchDefaultTangent;
    uint8_t* end = transformVerticesForBatching(vertexOut, matrix, geometry.vertexCount, geometry.vertices,
                                                geometry.normalOffset, geometry.tangentOffset, geometry.stride,
                                                geometry.copySource, geometry.copyStride, geometry.copyBytes, flags);
    if (geometry.indexCount != 0) {
        // At base 0 the shift would change nothing, so a plain copy is enough.
        if (baseVertex == 0) {
            std::memcpy(indexOut, geometry.indices, size_t(geometry.indexCount) * sizeof(uint16_t));
        } else {
            copyIndicesRebased(indexOut, geometry.indices, geometry.indexCount, 0, baseVertex, false, false, 0);
        }
        indexOut += geometry.indexCount;
    }
    return end;
}

}  // namespace engine
