#pragma once
// A mesh's quantised form: positions, texture coordinates, normal and tangent
// x, y with their z and w signs, colours, skin weights in steps of 1/31 with
// their bone slots, and the 16-bit indices, each a packed bit vector. The mesh
// transfer writes it in place of the raw geometry when the mesh has a
// compression level, and rebuilds the geometry from it on reading.

#include <cstdint>

#include "gfx/meshes/PackedBitVector.h"

namespace engine {

class MeshAsset;

// Bits 4k to 4k + 3 describe texture-coordinate set k: bit 4k + 2 present,
// bits 4k and 4k + 1 its component count minus one.
struct CompressedMesh {
    static constexpr const char* kTypeName = "CompressedMesh";
    PackedFloatBits quantizedPositions;
    PackedFloatBits quantizedTexCoords;
    PackedFloatBits quantizedNormalXY;
    PackedFloatBits quantizedTangentXY;
    PackedIntBits skinWeightSteps;
    PackedIntBits normalZSigns;
    PackedIntBits tangentSignBits;
    PackedFloatBits quantizedColors;
    PackedIntBits skinBoneSlots;
    PackedIntBits packedIndices;
    uint32_t texCoordLayout = 0;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("quantizedPositions", quantizedPositions);
        kind.field("quantizedTexCoords", quantizedTexCoords);
        kind.field("quantizedNormalXY", quantizedNormalXY);
        kind.field("quantizedTangentXY", quantizedTangentXY);
        kind.field("skinWeightSteps", skinWeightSteps);
        kind.field("normalZSigns", normalZSigns);
        kind.field("tangentSignBits", tangentSignBits);
        kind.field("quantizedColors", quantizedColors);
        kind.field("skinBoneSlots", skinBoneSlots);
        kind.field("packedIndices", packedIndices);
        kind.field("texCoordLayout", texCoordLayout);
    }

    void clear();
    // Every vector's bytes hold its values at bits of at most 32; the vertex
    // count (positions / 3, at most 65535) matches the normals, tangents,
    // signs, colours and the texture coordinates the layout names; every
    // index names a vertex. The text of the first mismatch in `why`.
    static bool isConsistent(const CompressedMesh& compressed, const char** why = nullptr);
};

struct MeshCompressionSettings {
    int32_t positionBits;
    int32_t normalBits;
    int32_t texCoordBits;
    int32_t colorBits;
};

// Levels 0 (off) to 3 (high); a level past the table takes the last record.
constexpr uint32_t kMeshCompressionLevelCount = 4;
const MeshCompressionSettings& meshCompressionSettings(uint32_t level);

// Fills a cleared record from the mesh; the mesh is unchanged.
void compressMesh(CompressedMesh& compressed, const MeshAsset& mesh, const MeshCompressionSettings& settings);
// Replaces the mesh's index bytes, vertex data and bone weights; false, with a
// report naming the mesh, when the record is not consistent (the mesh unchanged).
bool decompressMesh(const CompressedMesh& compressed, MeshAsset& mesh);

}  // namespace engine
