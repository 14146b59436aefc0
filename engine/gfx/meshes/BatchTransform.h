#pragma once
// Kernels that transform small meshes' vertices to world space and write them
// back to back for one batched draw. The output vertex is, each part only when
// present: position (3 floats), normal (3 floats), default colour (4 bytes),
// default texture coordinate (2 floats), the copied bytes, tangent (4 floats).
// Products are summed in double precision and stored as floats; nothing is
// normalised.
//
// Threads: the kernels read only their arguments; any thread.

#include <cstdint>

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"

namespace engine {

enum BatchTransformFlags : uint32_t {
    kBatchDefaultNormal = 0x01,   // N x (0, 0, 1) when the source has no normal
    kBatchDefaultColor = 0x02,    // four 0xFF bytes
    kBatchDefaultTexCoord = 0x04, // two zero floats
    kBatchDefaultTangent = 0x08,  // (m0, m1, m2, 1) when the source has no tangent
    kBatchInverseTranspose = 0x10,
};
constexpr uint32_t kBatchDefaultFills = 0x0F;

// What one kernel call reads: prepared once per call.
struct BatchTransformSource {
    const uint8_t* vertices;
    uint32_t stride;
    int32_t normalOffset;   // -1 without
    int32_t tangentOffset;  // -1 without
    const uint8_t* copySource;  // null: nothing copied
    uint32_t copyStride;
    uint32_t copyBytes;  // a multiple of 4
    uint32_t flags;
};

// Returns the output past the last vertex written.
uint8_t* transformVerticesForBatching(uint8_t* out, const Matrix4x4& m, uint32_t vertexCount, const uint8_t* source,
                                      int32_t normalOffset, int32_t tangentOffset, uint32_t sourceStride,
                                      const uint8_t* copySource, uint32_t copyStride, uint32_t copyBytes,
                                      uint32_t flags);

// The eight kernels the dispatch picks from (normal / tangent in the source,
// default fills wanted); n is the normal matrix.
using BatchTransformKernel = uint8_t* (*)(uint8_t* out, const Matrix4x4& m, const Matrix3x3& n, uint32_t count,
                                          const BatchTransformSource& source);
uint8_t* batchTransformP(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPN(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPT(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPNT(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPFill(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPNFill(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPTFill(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);
uint8_t* batchTransformPNTFill(uint8_t*, const Matrix4x4&, const Matrix3x3&, uint32_t, const BatchTransformSource&);

// Separate source arrays (null when absent; stride 0 repeats one value): per
// vertex the position, normal, colour (4 bytes), first and second texture
// coordinates (2 floats each) and tangent (4 floats). Normals and tangents use
// the upper 3x3 divided by the first column's length (a uniform scale
// removed). Advances out past what it wrote.
void transformVertexStreamsForBatching(uint8_t*& out, const Matrix4x4& m, uint32_t vertexCount,
                                       const float* positions, uint32_t positionStride, const float* normals,
                                       uint32_t normalStride, const uint32_t* colors, uint32_t colorStride,
                                       const float* texCoords0, uint32_t texCoord0Stride, const float* texCoords1,
                                       uint32_t texCoord1Stride, const float* tangents, uint32_t tangentStride);

}  // namespace engine
