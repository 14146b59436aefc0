#pragma once
// One deformation of a mesh on the processor: a self-contained record (the
// header, then its bone matrices, then its blend-shape weights, in one
// 64-aligned block under kMemFrame) that applies the blend shapes and then
// transforms positions, normals and tangents by the blended bone matrices.
// It runs on any thread: a job worker, inside a device buffer fill, or at
// once on the caller's thread.
//
// Threads: a job writes only its destination and its own scratch; it reads
// the mesh data that sharedDataReference keeps alive and its own matrices,
// which a bone job (boneJobFence) may still be writing until it is waited for.
// The record is trusted: bone indices and offsets are checked by whoever
// fills it.

#include <cstdint>

#include "core/threads/JobScheduler.h"
#include "math/Matrix4x4.h"

namespace engine {

struct DeviceBuffer;
class MeshSharedData;
struct BlendShapeData;

// The device's part of a buffer fill: it writes the mapped destination into
// the first word before it runs the job; the rest belongs to the device.
struct SkinningGeometryRequest {
    void* mappedDestination = nullptr;
    uint32_t deviceWords[4] = {};
};

struct SkinningJob {
    SkinningGeometryRequest geometryRequest;
    int32_t influences = 0;        // 1, 2 or 4
    const void* skinData = nullptr;  // int32 indices, TwoBoneWeightRecord or BoneWeightRecord per vertex
    int32_t boneCount = 0;
    const uint8_t* source = nullptr;
    uint8_t* destination = nullptr;
    int32_t sourceStride = 0;
    int32_t destinationStride = 0;
    int32_t normalOffset = 0;   // the same in source and destination
    int32_t tangentOffset = 0;
    uint8_t hasNormals = 0;     // three floats
    uint8_t hasTangents = 0;    // four floats; w passes through
    int32_t vertexCount = 0;
    Matrix4x4* boneMatrices = nullptr;  // inside the record; null when it has none
    float* blendWeights = nullptr;      // inside the record
    int32_t blendWeightCount = 0;       // weights of channels 0..blendWeightCount-1
    const BlendShapeData* blendShapes = nullptr;
    JobFence boneJobFence;
    uint8_t freeAfterRun = 0;
    uint8_t gpuSkinning = 0;  // feeds the device's skinning only: the kernels do not run
    DeviceBuffer* gpuSkinData = nullptr;
    MeshSharedData* sharedDataReference = nullptr;  // released by free

    // One block for the header, boneCount matrices (one when boneCount is 0
    // and forceMatrix is set) and the weights; the header zeroed, freeAfterRun
    // set, boneMatrices and blendWeights pointed into the block when reserved.
    static SkinningJob* allocate(int32_t boneCount, int32_t blendWeightCount, bool forceMatrix);
    // Waits for the bone job, releases the shared data and frees the block. Null does nothing.
    static void free(SkinningJob* job);
    // Blend shapes into per-thread scratch, then the kernel for the
    // influences and channels. Without bones and weights the source is
    // copied, and a reserved matrix then turns the positions by its 3×3 only.
    static void run(SkinningJob* job);
};

// The job function handed to job systems and the device: takes the mapped
// destination from the request when set, runs, and frees the record when
// freeAfterRun is set.
void runSkinningJobCallback(void* job);

// Runs the kernel variant for the job's influence count and channels; any
// other influence count runs nothing.
void selectSkinningKernel(SkinningJob* job);

// The variants: the first vertexCount-1 vertices in place, the last through
// local 16-byte-aligned buffers, so that no 16-byte access goes past either block.
void skinVertices1BonePNT(SkinningJob* job);
void skinVertices2BonesPNT(SkinningJob* job);
void skinVertices4BonesPNT(SkinningJob* job);
void skinVertices1BonePN(SkinningJob* job);
void skinVertices2BonesPN(SkinningJob* job);
void skinVertices4BonesPN(SkinningJob* job);
void skinVertices1BoneP(SkinningJob* job);
void skinVertices2BonesP(SkinningJob* job);
void skinVertices4BonesP(SkinningJob* job);

// The kernels, four lanes wide. Each field is read and written as 16 bytes
// whose fourth lane is carried over from the source: 4 bytes after a
// position and after a normal must be readable in the source and writable in
// the destination (the next field or vertex, rewritten after it). Weights are
// used as stored.
using SkinningKernelFunction = void(const uint8_t* source, int32_t count, int32_t normalOffset,
                                    int32_t tangentOffset, int32_t sourceStride, uint8_t* destination,
                                    int32_t destinationStride, const Matrix4x4* boneMatrices, const void* skinData);
using SkinningKernel = SkinningKernelFunction*;
SkinningKernelFunction skinVertices1BonePNTKernel;
SkinningKernelFunction skinVertices2BonesPNTKernel;
SkinningKernelFunction skinVertices4BonesPNTKernel;
SkinningKernelFunction skinVertices1BonePNKernel;
SkinningKernelFunction skinVertices2BonesPNKernel;
SkinningKernelFunction skinVertices4BonesPNKernel;
SkinningKernelFunction skinVertices1BonePKernel;
SkinningKernelFunction skinVertices2BonesPKernel;
SkinningKernelFunction skinVertices4BonesPKernel;

struct TwoBoneWeightRecord;
struct BoneWeightRecord;
// The weighted matrix sum for one vertex.
void blendTwoBoneMatrices(Matrix4x4& out, const Matrix4x4* boneMatrices, const TwoBoneWeightRecord* records,
                          int32_t vertex);
void blendFourBoneMatrices(Matrix4x4& out, const Matrix4x4* boneMatrices, const BoneWeightRecord* records,
                           int32_t vertex);

}  // namespace engine
