/*
 * Carries one mesh deformation from a single allocated block to its release. The creator fills the
 * fields after allocate, including both counts, which allocate leaves at zero. The callback takes
 * the mapped destination, calls run and then frees the record when freeAfterRun is set. Both run
 * and free wait for the bone job, since it may still be writing matrices inside the block.
 */
#include "gfx/meshes/SkinningJob.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine {

namespace {

constexpr size_t kJobAlignment = 64;
// Rounds the header up to a multiple of 64 so that the matrices behind it start aligned: a header
// of 200 bytes would take 256.
constexpr size_t kHeaderBytes = (sizeof(SkinningJob) + kJobAlignment - 1) / kJobAlignment * kJobAlignment;

}  // namespace

SkinningJob* SkinningJob::allocate(int32_t boneCount, int32_t blendWeightCount, bool forceMatrix) {
    // A forced matrix is reserved while the record's boneCount stays 0; run tells it from real
    // bones by that.
    const int32_t matrices = boneCount == 0 && forceMatrix ? 1 : boneCount;
    const size_t bytes = kHeaderBytes + size_t(matrices) * sizeof(Matrix4x4) + size_t(blendWeightCount) * sizeof(float);
    void* block = memAllocate(bytes, kJobAlignment, kMemFrame, 0, ENGINE_MEM_SITE);
    auto* job = new (block) SkinningJob();
    job->freeAfterRun = 1;
    uint8_t* after = static_cast<uint8_t*>(block) + kHeaderBytes;
    if (matrices > 0) job->boneMatrices = reinterpret_cast<Matrix4x4*>(after);
    if (blendWeightCount > 0) {
        job->blendWeights = reinterpret_cast<float*>(after + size_t(matrices) * sizeof(Matrix4x4));
    }
    return job;
}

void SkinningJob::free(SkinningJob* job) {
    if (job == nullptr) return;
    if (job->boneJobFence.group != nullptr) waitForJobAndClear(job->boneJobFence);
    MeshSharedData::release(job->sharedDataReference);
    job->sharedDataReference = nullptr;
    // Placement new built the record, so its destructor is called by hand before the raw block
    // goes back.
    job->~SkinningJob();
    memFree(job, kMemFrame);
}

void SkinningJob::run(SkinningJob* job) {
    if (job->boneJobFence.group != nullptr) waitForJobAndClear(job->boneJobFence);
    if (job->destination == nullptr || job->vertexCount <= 0) return;
    const size_t n = size_t(job->vertexCount);
    const bool blend = job->blendWeightCount != 0;
    const bool bones = job->boneCount != 0;
    if (!blend && !bones) {
        std::memcpy(job->destination, job->source, size_t(job->sourceStride) * n);
        if (job->boneMatrices == nullptr) return;
        // A forced matrix turns and scales the positions; nothing moves them.
        const float* m = job->boneMatrices[0].m;
        for (size_t v = 0; v < n; ++v) {
            float p[3];
            std::memcpy(p, job->source + v * size_t(job->sourceStride), 12);
            const float out[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2], m[1] * p[0] + m[5] * p[1] + m[9] * p[2],
                                  m[2] * p[0] + m[6] * p[1] + m[10] * p[2]};
            std::memcpy(job->destination + v * size_t(job->destinationStride), out, 12);
        }
        return;
    }
    uint8_t* scratch = nullptr;
    const uint8_t* source = job->source;
    if (blend) {
        const size_t bytes = size_t(job->sourceStride) * n;
        scratch = static_cast<uint8_t*>(memAllocate(bytes, 16, kMemScratch, 0, ENGINE_MEM_SITE));
        applyBlendShapes(*job, scratch);
        if (bones) {
            // The kernels read job->source, so it points at the blended copy during the call and
            // is put back before the scratch is freed.
            job->source = scratch;
        } else {
            std::memcpy(job->destination, scratch, bytes);
        }
    }
    if (bones) selectSkinningKernel(job);
    job->source = source;
    if (scratch != nullptr) memFree(scratch, kMemScratch);
}

void runSkinningJobCallback(void* data) {
    auto* job = static_cast<SkinningJob*>(data);
    if (job->geometryRequest.mappedDestination != nullptr) {
        job->destination = static_cast<uint8_t*>(job->geometryRequest.mappedDestination);
    }
    SkinningJob::run(job);
    // This comes last, because the record may be gone afterwards.
    if (job->freeAfterRun != 0) SkinningJob::free(job);
}

}  // namespace engine
