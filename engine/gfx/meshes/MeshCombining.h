#pragma once
// Combining one submesh from each of many meshes into one mesh: vertices
// concatenated (optionally transformed), channels unified over all inputs
// with defaults for the channels an input lacks, lightmap coordinates
// remapped per input, skins concatenated with bone indices rebased, and the
// indices rebased into one submesh or one per input.
//
// Main thread: it edits the destination and reads the inputs' geometry.
// Failures are reported (errors with kReportError, left-out inputs with
// kReportWarning); a refused combination leaves the destination unchanged.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

namespace engine {

class MeshAsset;

struct CombineInstance {
    MeshAsset* mesh = nullptr;
    // Same vertex count as mesh; its channels, where present, replace the mesh's.
    MeshAsset* streamOverrideMesh = nullptr;
    int32_t subMeshIndex = 0;
    Matrix4x4 transform = Matrix4x4::identity();
    // (scale x, scale y, offset x, offset y) for texture sets 1 and 2.
    Vector4 uv1ScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
    Vector4 uv2ScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};
    // The input's first vertex in the destination, for an index pass told to use it.
    int32_t baseVertex = 0;
};

using CombineInstanceArray = DynamicArray<CombineInstance>;

// A mesh with vertex data, a submesh in range and an override of the same vertex count.
bool isValidCombineInstance(const CombineInstance& instance);
// The mesh a channel is read from: the override where it has the channel, else the mesh.
bool selectChannelSource(int32_t channel, const CombineInstance& instance, MeshAsset*& out);

// The checked operation: the inputs are filtered in order (reports as above;
// the destination among them stops everything), then both passes, the bounds
// and the device formats.
void combineMeshesEntry(const CombineInstanceArray& instances, MeshAsset* destination, bool mergeSubMeshes,
                        bool useTransforms);
// The vertex pass: clears the destination, fills vertices, channels and skin,
// and names it. More than 65535 vertices in all is refused (false, reported)
// before anything changes.
bool combineMeshes(const CombineInstanceArray& instances, const char* name, MeshAsset* destination,
                   bool useTransforms);
// The index pass: the destination's submeshes and indices.
void combineSubMeshes(const CombineInstanceArray& instances, MeshAsset* destination, bool mergeSubMeshes,
                      bool useBaseVertices);
// One input's triangle-list indices rebased and written to out (reversed for a
// mirroring transform); returns how many. `out` holds at least the submesh's
// triangle-list length.
uint32_t appendInstanceIndices(DynamicArray<uint32_t>& scratch, const CombineInstance& instance,
                               bool useBaseVertices, uint32_t& runningVertexOffset, uint16_t* out);

}  // namespace engine
