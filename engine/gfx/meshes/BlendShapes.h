#pragma once
// Blend-shape frames and their evaluation: frames built from dense delta
// arrays keep only the vertices whose deltas matter; evaluation adds, for
// every channel with a weight above kBlendShapeWeightEpsilon, the frame (or
// the two neighbouring frames) that bracket the weight, scaled, to a copy of
// the source vertices.
//
// Threads: evaluation runs on whichever thread runs the skinning job and
// writes only its output; the rest runs on the main thread. Stored data is
// taken as it is, except that a vertex index at or past the job's vertex
// count is skipped rather than written outside the output.

#include <cstdint>

#include "gfx/meshes/MeshAsset.h"

namespace engine {

struct SkinningJob;

// Deltas no longer than this (Euclidean) do not make a vertex significant.
constexpr float kBlendShapeDeltaEpsilon = 1e-5f;
// Channel and frame weights at or below this count as zero.
constexpr double kBlendShapeWeightEpsilon = 1e-5;

// {name (interned copy), computeNameHash(name), first frame, frame count}.
void makeBlendShapeChannel(const char* name, int32_t firstFrame, int32_t frameCount, BlendShapeChannel& out);
// Appends one vertex; the capacity doubles (from at least 1) when full.
void appendBlendShapeVertex(DynamicArray<BlendShapeVertex>& vertices, const BlendShapeVertex& record);
// Appends the vertices of n whose position, normal or tangent delta is above
// kBlendShapeDeltaEpsilon, each with all of its given deltas (zero for the
// arrays not given), and describes them in out; hasNormals and hasTangents
// tell whether any kept normal or tangent delta was significant.
void buildBlendShapeFrame(const Vector3* positions, const Vector3* normals, const Vector3* tangents,
                          DynamicArray<BlendShapeVertex>& vertices, BlendShapeFrame& out, uint32_t vertexCount);

// The first k in 0..frameCount-2 with weight not above fullWeights[k + 1];
// frameCount - 1 when there is none.
int32_t findBlendShapeFrameSegment(int32_t frameCount, const float* fullWeights, float weight);

// Copies vertexCount × sourceStride bytes of the job's source to out, then
// adds the weighted frames of channels 0..blendWeightCount-1. A weight above
// the last frame's full weight applies the last frame in full.
void applyBlendShapes(const SkinningJob& job, uint8_t* out);
// One frame's deltas × min(weight, 1); nothing at or below the epsilon.
void applyBlendShapeFrame(const BlendShapeFrame& frame, const BlendShapeData& data, float weight,
                          const SkinningJob& job, uint8_t* out);

// The delta kernels, four frame vertices per step: out + index × stride gets
// weight × the position delta, and the normal (at normalOffset) and tangent
// xyz (at tangentOffset) deltas for PN and PNT; the tangent's w is left.
// Every field is read and written as 16 bytes whose fourth lane stays as it
// was: each vertex named needs 4 readable, writable bytes after a position and
// after a normal (applyBlendShapeFrame sends the last vertex of a block the
// scalar way).
void addBlendShapeDeltasP(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
                          int32_t tangentOffset, int32_t stride, uint8_t* out);
void addBlendShapeDeltasPN(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
                           int32_t tangentOffset, int32_t stride, uint8_t* out);
void addBlendShapeDeltasPNT(const BlendShapeVertex* vertices, uint32_t count, float weight, int32_t normalOffset,
                            int32_t tangentOffset, int32_t stride, uint8_t* out);

// Four vertices held as lanes ({x[4], y[4], z[4]}): the same channel and
// frame choice as applyBlendShapes, positions and (when job and frame have
// them) normals, found in each frame by binary search. Tangents are left.
struct FourVectors {
    float x[4];
    float y[4];
    float z[4];
};
void applyBlendShapesToFourVertices(const SkinningJob& job, const uint32_t vertexIndices[4], FourVectors& positions,
                                    FourVectors& normals);
void applyBlendShapeFrameToFourVertices(const BlendShapeFrame& frame, const BlendShapeData& data, float weight,
                                        const SkinningJob& job, const uint32_t vertexIndices[4],
                                        FourVectors& positions, FourVectors& normals);

}  // namespace engine
