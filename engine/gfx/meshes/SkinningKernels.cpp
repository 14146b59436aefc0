// The nine skinning kernels (1, 2 or 4 influences × positions, +normals,
// +tangents), four lanes wide. Every field is read and written as 16 bytes:
// the interleaved skin stream keeps position, normal and tangent at fixed
// offsets, so a 12-byte field is followed by 4 readable bytes of the next
// field or vertex, which pass through and are rewritten after it. The last
// vertex goes through local buffers, so nothing outside either block is touched.
//
// Without SSE2 the scalar lane code below does the same operations in the
// same order, without fused multiply-adds, and gives the same floats.

#include <algorithm>
#include <cstring>

#include "core/memory/Memory.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/SkinningJob.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ENGINE_SKINNING_SSE 1
#else
#define ENGINE_SKINNING_SSE 0
#endif

namespace engine {

namespace {

#if ENGINE_SKINNING_SSE
using Lanes = __m128;
// Unaligned access is needed: fields start at any stride and offset, such as a normal at byte 12.
inline Lanes load(const void* at) { return _mm_loadu_ps(static_cast<const float*>(at)); }
inline void store(void* at, Lanes v) { _mm_storeu_ps(static_cast<float*>(at), v); }
inline Lanes add(Lanes a, Lanes b) { return _mm_add_ps(a, b); }
inline Lanes mul(Lanes a, Lanes b) { return _mm_mul_ps(a, b); }
inline Lanes splat(float f) { return _mm_set1_ps(f); }
template <int Lane>
inline Lanes broadcast(Lanes v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}
// Lanes 0-2 of r, lane 3 of s.
inline Lanes keepFourth(Lanes r, Lanes s) {
    // t becomes (r2, r2, s3, s3); the second shuffle takes r0, r1 and then t's lanes 0 and 2,
    // giving (r0, r1, r2, s3).
    const Lanes t = _mm_shuffle_ps(r, s, _MM_SHUFFLE(3, 3, 2, 2));
    return _mm_shuffle_ps(r, t, _MM_SHUFFLE(2, 0, 1, 0));
}
#else
struct Lanes {
    float f[4];
};
inline Lanes load(const void* at) {
    Lanes v;
    std::memcpy(v.f, at, 16);
    return v;
}
inline void store(void* at, Lanes v) { std::memcpy(at, v.f, 16); }
inline Lanes add(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i) a.f[i] += b.f[i];
    return a;
}
inline Lanes mul(Lanes a, Lanes b) {
    for (int i = 0; i < 4; ++i) a.f[i] *= b.f[i];
    return a;
}
inline Lanes splat(float f) { return Lanes{{f, f, f, f}}; }
template <int Lane>
inline Lanes broadcast(Lanes v) {
    return splat(v.f[Lane]);
}
inline Lanes keepFourth(Lanes r, Lanes s) {
    r.f[3] = s.f[3];
    return r;
}
#endif

// A matrix as its four columns, each in one register; c[3] is the translation.
struct Columns {
    Lanes c[4];
};

inline Columns loadColumns(const Matrix4x4& m) {
    return {{load(m.m), load(m.m + 4), load(m.m + 8), load(m.m + 12)}};
}

template <int Bones>
inline Columns blendedColumns(const Matrix4x4* matrices, const uint8_t* record) {
    // A one-bone record is a bare index without a weight, so the matrix is used whole.
    if constexpr (Bones == 1) {
        int32_t index;
        std::memcpy(&index, record, 4);
        return loadColumns(matrices[index]);
    } else {
        float weights[Bones];
        int32_t indices[Bones];
        // A record holds its weights first and its indices after them: 8 + 8 bytes for two bones,
        // 16 + 16 for four. The copies avoid any demand on the record's alignment.
        std::memcpy(weights, record, sizeof weights);
        std::memcpy(indices, record + sizeof weights, sizeof indices);
        Columns out;
        const Lanes w0 = splat(weights[0]);
        const Matrix4x4& m0 = matrices[indices[0]];
        // The first bone starts the sum and the loop below adds the rest. Weights 0.75 and 0.25
        // with x translations 4 and 8 give 3 + 2 = 5. Nothing divides by the weight sum, so
        // weights that add up to 0.9 shrink the result.
        for (int c = 0; c < 4; ++c) out.c[c] = mul(w0, load(m0.m + 4 * c));
        for (int b = 1; b < Bones; ++b) {
            const Lanes w = splat(weights[b]);
            const Matrix4x4& m = matrices[indices[b]];
            for (int c = 0; c < 4; ++c) out.c[c] = add(out.c[c], mul(w, load(m.m + 4 * c)));
        }
        return out;
    }
}

// x × col0 + y × col1 + z × col2 (+ col3), the fourth lane from the source.
template <bool Translate>
inline void transformField(const uint8_t* from, uint8_t* to, const Columns& m) {
    const Lanes v = load(from);
    Lanes r = add(add(mul(broadcast<0>(v), m.c[0]), mul(broadcast<1>(v), m.c[1])), mul(broadcast<2>(v), m.c[2]));
    // Positions take the translation column; normals and tangents are directions and leave it out.
    // They go through the same 3×3 and are not brought back to unit length.
    if constexpr (Translate) r = add(r, m.c[3]);
    // For a tangent the kept lane is its w. For a position or normal it is the first float of
    // whatever follows, still untransformed, which a later store has to replace.
    store(to, keepFourth(r, v));
}

template <int Bones, bool Normals, bool Tangents>
inline void skinKernel(const uint8_t* source, int32_t count, int32_t normalOffset, int32_t tangentOffset,
                       int32_t sourceStride, uint8_t* destination, int32_t destinationStride,
                       const Matrix4x4* matrices, const void* skinData) {
    // The step through skinData, which must match the layout blendedColumns reads and the
    // recordBytes that the variant macro passes to runVariant.
    constexpr size_t kRecordBytes = Bones == 1 ? 4 : Bones == 2 ? 16 : 32;
    const uint8_t* record = static_cast<const uint8_t*>(skinData);
    for (int32_t v = 0; v < count; ++v) {
        const Columns m = blendedColumns<Bones>(matrices, record);
        // The order of the three stores matters. With the normal at byte 12, the position store
        // covers bytes 0 to 15 and puts the source's normal x at 12; the normal store then writes
        // the transformed value there. The other way round, the untransformed x would remain. The
        // normal's spill into the tangent is replaced the same way.
        transformField<true>(source, destination, m);
        if constexpr (Normals) transformField<false>(source + normalOffset, destination + normalOffset, m);
        if constexpr (Tangents) transformField<false>(source + tangentOffset, destination + tangentOffset, m);
        source += sourceStride;
        destination += destinationStride;
        record += kRecordBytes;
    }
}

// Size of each stack half in runVariant; a larger vertex goes to the scratch heap.
constexpr size_t kLocalVertexBytes = 256;

// All but the last vertex in place; the last through two local buffers that
// start as copies of the source vertex, so bytes outside the fields pass too.
void runVariant(SkinningJob* job, SkinningKernel kernel, size_t recordBytes) {
    const int32_t n = job->vertexCount;
    if (n <= 0) return;
    const uint8_t* skin = static_cast<const uint8_t*>(job->skinData);
    if (n > 1) {
        // Each of these vertices has another one behind it, so the 16-byte accesses at its end
        // stay inside the blocks, and the next vertex overwrites the spilled lane. A single vertex
        // skips this call.
        kernel(job->source, n - 1, job->normalOffset, job->tangentOffset, job->sourceStride, job->destination,
               job->destinationStride, job->boneMatrices, skin);
    }
    const size_t inBytes = size_t(job->sourceStride);
    const size_t outBytes = size_t(job->destinationStride);
    // The 16 extra bytes take the overhang of the last field: a position-only vertex of 12 bytes
    // is still loaded and stored as 16. Strides of 40 need 56 and stay on the stack.
    const size_t need = std::max(inBytes, outBytes) + 16;
    alignas(16) uint8_t local[2 * kLocalVertexBytes];
    uint8_t* in = local;
    if (need > kLocalVertexBytes) {
        in = static_cast<uint8_t*>(memAllocate(2 * need, 16, kMemScratch, 0, ENGINE_MEM_SITE));
    }
    const size_t half = need > kLocalVertexBytes ? need : kLocalVertexBytes;
    uint8_t* out = in + half;
    // Clears the slack too, so the lane read past the vertex is zero and not uninitialised memory.
    std::memset(in, 0, 2 * half);
    std::memcpy(in, job->source + size_t(n - 1) * inBytes, inBytes);
    std::memcpy(out, in, std::min(inBytes, outBytes));
    // With a count of 1 the strides are not used to reach another vertex; the skin record is
    // stepped by hand to that of the last vertex.
    kernel(in, 1, job->normalOffset, job->tangentOffset, job->sourceStride, out, job->destinationStride,
           job->boneMatrices, skin + size_t(n - 1) * recordBytes);
    // Copies exactly one destination stride, so the overhang stays behind in the local buffer.
    std::memcpy(job->destination + size_t(n - 1) * outBytes, out, outBytes);
    if (in != local) memFree(in, kMemScratch);
}

}  // namespace

// Defines two functions per variant: the raw kernel over explicit pointers, and the job form that
// wraps it in runVariant. The record size is worked out from Bones by the same rule as
// kRecordBytes.
#define ENGINE_SKINNING_VARIANT(Name, Bones, Normals, Tangents)                                                     \
    void Name##Kernel(const uint8_t* source, int32_t count, int32_t normalOffset, int32_t tangentOffset,           \
                      int32_t sourceStride, uint8_t* destination, int32_t destinationStride,                       \
                      const Matrix4x4* boneMatrices, const void* skinData) {                                       \
        skinKernel<Bones, Normals, Tangents>(source, count, normalOffset, tangentOffset, sourceStride, destination, \
                                             destinationStride, boneMatrices, skinData);                           \
    }                                                                                                              \
    void Name(SkinningJob* job) { runVariant(job, &Name##Kernel, Bones == 1 ? 4 : Bones == 2 ? 16 : 32); }

ENGINE_SKINNING_VARIANT(skinVertices1BonePNT, 1, true, true)
ENGINE_SKINNING_VARIANT(skinVertices2BonesPNT, 2, true, true)
ENGINE_SKINNING_VARIANT(skinVertices4BonesPNT, 4, true, true)
ENGINE_SKINNING_VARIANT(skinVertices1BonePN, 1, true, false)
ENGINE_SKINNING_VARIANT(skinVertices2BonesPN, 2, true, false)
ENGINE_SKINNING_VARIANT(skinVertices4BonesPN, 4, true, false)
ENGINE_SKINNING_VARIANT(skinVertices1BoneP, 1, false, false)
ENGINE_SKINNING_VARIANT(skinVertices2BonesP, 2, false, false)
ENGINE_SKINNING_VARIANT(skinVertices4BonesP, 4, false, false)

#undef ENGINE_SKINNING_VARIANT

void selectSkinningKernel(SkinningJob* job) {
    using Variant = void (*)(SkinningJob*);
    // Rows run from all three fields down to positions alone, columns from one bone to four; the
    // row and column computed below depend on this order.
    static constexpr Variant kVariants[3][3] = {
        {&skinVertices1BonePNT, &skinVertices2BonesPNT, &skinVertices4BonesPNT},
        {&skinVertices1BonePN, &skinVertices2BonesPN, &skinVertices4BonesPN},
        {&skinVertices1BoneP, &skinVertices2BonesP, &skinVertices4BonesP},
    };
    int32_t column;
    switch (job->influences) {
        case kSkinOneBone: column = 0; break;
        case kSkinTwoBones: column = 1; break;
        case kSkinFourBones: column = 2; break;
        default: return;
    }
    // Without normals the position-only row is taken whatever hasTangents says; normals without
    // tangents give row 1.
    const int32_t row = job->hasNormals == 0 ? 2 : job->hasTangents != 0 ? 0 : 1;
    kVariants[row][column](job);
}

void blendTwoBoneMatrices(Matrix4x4& out, const Matrix4x4* boneMatrices, const TwoBoneWeightRecord* records,
                          int32_t vertex) {
    const Columns m = blendedColumns<2>(boneMatrices, reinterpret_cast<const uint8_t*>(records + vertex));
    // Stores all four lanes of each column, so the bottom row of the matrix is the weighted sum as
    // well.
    for (int c = 0; c < 4; ++c) store(out.m + 4 * c, m.c[c]);
}

void blendFourBoneMatrices(Matrix4x4& out, const Matrix4x4* boneMatrices, const BoneWeightRecord* records,
                           int32_t vertex) {
    const Columns m = blendedColumns<4>(boneMatrices, reinterpret_cast<const uint8_t*>(records + vertex));
    for (int c = 0; c < 4; ++c) store(out.m + 4 * c, m.c[c]);
}

}  // namespace engine
