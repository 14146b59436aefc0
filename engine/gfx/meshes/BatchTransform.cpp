/*
 * Moves mesh vertices by a matrix on the CPU and packs them back to back into a caller's buffer.
 * One entry point takes an interleaved source: it builds the normal matrix, gathers its arguments
 * into a record and jumps through a table to one of eight instances of a single template, chosen
 * by the parts that are present. The other takes separate arrays and runs one loop with a null
 * test for each optional part. Both hand back the end of the output, so successive calls can fill
 * one buffer.
 */
#include "gfx/meshes/BatchTransform.h"

#include <cmath>
#include <cstring>

#include "math/internal/Simd.h"

namespace engine {

namespace {

// Below this first-column length the streams form keeps the matrix as it is.
constexpr double kMinimumColumnLength = 1e-5;

// Column-major 4x4 times (x, y, z, 1). The bottom row (m[3], m[7], m[11], m[15]) is ignored, so
// there is no divide by w. PairedColumns adds its terms in this same order; a change to the order
// here has to be made there too.
inline void transformPoint(const float* m, const float* p, float* out) {
    const double x = p[0], y = p[1], z = p[2];
    out[0] = float(double(m[0]) * x + double(m[4]) * y + double(m[8]) * z + double(m[12]));
    out[1] = float(double(m[1]) * x + double(m[5]) * y + double(m[9]) * z + double(m[13]));
    out[2] = float(double(m[2]) * x + double(m[6]) * y + double(m[10]) * z + double(m[14]));
}

// Column-major 3x3 (row r, column c at r + 3c).
inline void transformVector3(const float* n, const float* v, float* out) {
    // No translation is added: directions turn and scale with the matrix but do not shift.
    const double x = v[0], y = v[1], z = v[2];
    out[0] = float(double(n[0]) * x + double(n[3]) * y + double(n[6]) * z);
    out[1] = float(double(n[1]) * x + double(n[4]) * y + double(n[7]) * z);
    out[2] = float(double(n[2]) * x + double(n[5]) * y + double(n[8]) * z);
}

// The upper 3x3 of a 4x4, as a column-major 3x3.
inline void upper3x3(const float* m, float* out) {
    // The source has four floats per column and the result three, so row 1 of column 2 goes from
    // m[9] to out[7].
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t r = 0; r < 3; ++r) out[r + 3 * c] = m[r + 4 * c];
    }
}

// Copying instead of casting lets a vertex start at any byte address.
inline void loadFloats(const uint8_t* at, float* out, uint32_t count) { std::memcpy(out, at, count * 4); }

#if ENGINE_MATH_SSE
// The position and normal products two lanes at a time: lanes (p0, p1),
// (p2, n0) and (n1, n2), each summed in the scalar code's order, so the
// floats written are the same bits. The (p2, n0) pair adds the translation to
// its low lane only: adding zero to the normal would turn -0 into +0.
struct PairedColumns {
    // a[k] holds column k of the matrix's first two rows, b[k] the matrix's third row beside the
    // normal matrix's first, and c[k] the normal matrix's other two rows.
    __m128d a[4];
    __m128d b[3];
    __m128d bTranslation;
    __m128d c[3];

    PairedColumns(const float* m, const float* n) {
        // _mm_set_pd takes the high lane first, so m[4k] ends up in lane 0 and m[4k + 1] in lane
        // 1.
        for (int32_t k = 0; k < 4; ++k)
            a[k] = _mm_set_pd(m[4 * k + 1], m[4 * k]);
        for (int32_t k = 0; k < 3; ++k) {
            b[k] = _mm_set_pd(n[3 * k], m[4 * k + 2]);
            c[k] = _mm_set_pd(n[3 * k + 2], n[3 * k + 1]);
        }
        bTranslation = _mm_set_sd(m[14]);
    }

    // p0 and p1.
    __m128d firstPair(const float* p) const {
        const __m128d x = _mm_set1_pd(p[0]), y = _mm_set1_pd(p[1]), z = _mm_set1_pd(p[2]);
        return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a[0], x), _mm_mul_pd(a[1], y)), _mm_mul_pd(a[2], z)), a[3]);
    }

    // Position and normal: 24 bytes.
    void write(const float* p, const float* v, uint8_t* out) const {
        const __m128d first = firstPair(p);
        // The low lane carries the position and the high lane the normal, matching the two
        // matrices paired in b.
        const __m128d x = _mm_set_pd(v[0], p[0]), y = _mm_set_pd(v[1], p[1]), z = _mm_set_pd(v[2], p[2]);
        __m128d second = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b[0], x), _mm_mul_pd(b[1], y)), _mm_mul_pd(b[2], z));
        second = _mm_add_sd(second, bTranslation);
        const __m128d nx = _mm_set1_pd(v[0]), ny = _mm_set1_pd(v[1]), nz = _mm_set1_pd(v[2]);
        const __m128d third = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0], nx), _mm_mul_pd(c[1], ny)), _mm_mul_pd(c[2], nz));
        // Each conversion leaves its two floats in the low half. Joining two of them gives p0, p1,
        // p2, n0 for bytes 0 to 15; n1 and n2 fill bytes 16 to 23.
        const __m128 low = _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second));
        const __m128 high = _mm_cvtpd_ps(third);
        std::memcpy(out, &low, 16);
        std::memcpy(out + 16, &high, 8);
    }
};
#endif

// The one loop behind the eight kernels. The template flags say whether the source has a normal,
// whether it has a tangent and whether defaults may be written, so these choices are settled at
// compile time. The parts written set the output size: position, normal, default colour, 8 copied
// bytes and tangent take 12 + 12 + 4 + 8 + 16 = 52 bytes per vertex, and out needs count times
// that.
template <bool kNormal, bool kTangent, bool kFill>
uint8_t* batchTransform(uint8_t* out, const Matrix4x4& matrix, const Matrix3x3& normalMatrix, uint32_t count,
                        const BatchTransformSource& source) {
    const float* m = matrix.m;
    const float* n = normalMatrix.m;
    float tangentMatrix[9];
    upper3x3(m, tangentMatrix);
    // Without kFill the flags read as zero, which turns off the four defaults below.
    const uint32_t flags = kFill ? source.flags : 0u;
    // A normal in the source wins over the default even when the flag is set; writing both would
    // shift every later part of the vertex. The tangent follows the same rule.
    const bool writeDefaultNormal = !kNormal && (flags & kBatchDefaultNormal) != 0;
    const bool writeColor = (flags & kBatchDefaultColor) != 0;
    const bool writeTexCoord = (flags & kBatchDefaultTexCoord) != 0;
    const bool writeDefaultTangent = !kTangent && (flags & kBatchDefaultTangent) != 0;
    // Both defaults are plain matrix columns, the same for each vertex, so they are taken once
    // before the loop.
    const float defaultNormal[3] = {n[6], n[7], n[8]};
    const float defaultTangent[4] = {m[0], m[1], m[2], 1.0f};
    const uint32_t white = 0xFFFFFFFFu;
    const float zeros[2] = {0.0f, 0.0f};
    const uint8_t* vertex = source.vertices;
    const uint8_t* copy = source.copySource;
    // Rounded down to whole 4-byte units, so 10 becomes 8. A null copy source gives 0, which keeps
    // the loop from touching the pointer.
    const uint32_t copyBytes = copy != nullptr ? source.copyBytes & ~3u : 0u;
#if ENGINE_MATH_SSE
    const PairedColumns paired(m, n);
#endif
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        loadFloats(vertex, p, 3);
        float written[3];
#if ENGINE_MATH_SSE
        if constexpr (kNormal) {
            float v[3];
            loadFloats(vertex + source.normalOffset, v, 3);
            paired.write(p, v, out);
            out += 24;
        } else {
            // Only the low two floats are meaningful here. The third row is then summed in scalar
            // code, in transformPoint's order.
            const __m128 first = _mm_cvtpd_ps(paired.firstPair(p));
            std::memcpy(out, &first, 8);
            const double x = p[0], y = p[1], z = p[2];
            const float last = float(double(m[2]) * x + double(m[6]) * y + double(m[10]) * z + double(m[14]));
            std::memcpy(out + 8, &last, 4);
            out += 12;
        }
#else
        transformPoint(m, p, written);
        std::memcpy(out, written, 12);
        out += 12;
        if constexpr (kNormal) {
            float v[3];
            loadFloats(vertex + source.normalOffset, v, 3);
            transformVector3(n, v, written);
            std::memcpy(out, written, 12);
            out += 12;
        }
#endif
        if constexpr (kFill) {
            if (writeDefaultNormal) {
                std::memcpy(out, defaultNormal, 12);
                out += 12;
            }
            if (writeColor) {
                std::memcpy(out, &white, 4);
                out += 4;
            }
            if (writeTexCoord) {
                std::memcpy(out, zeros, 8);
                out += 8;
            }
        }
        // The copied bytes have their own pointer and stride, so they may come from a different
        // buffer than the positions.
        if (copyBytes != 0) {
            std::memcpy(out, copy, copyBytes);
            out += copyBytes;
            copy += source.copyStride;
        }
        if constexpr (kTangent) {
            float t[4];
            loadFloats(vertex + source.tangentOffset, t, 4);
            // Tangents lie along the surface and follow the positions' matrix, not the normal
            // matrix. The fourth float is passed through unchanged.
            transformVector3(tangentMatrix, t, written);
            std::memcpy(out, written, 12);
            std::memcpy(out + 12, &t[3], 4);
            out += 16;
        } else if constexpr (kFill) {
            if (writeDefaultTangent) {
                std::memcpy(out, defaultTangent, 16);
                out += 16;
            }
        }
        vertex += source.stride;
    }
    return out;
}

}  // namespace

// These eight wrappers fix the template flags in the order normal, tangent, fill. They share one
// signature so that a single table can hold them.
uint8_t* batchTransformP(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c, const BatchTransformSource& s) {
    return batchTransform<false, false, false>(o, m, n, c, s);
}
uint8_t* batchTransformPN(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                          const BatchTransformSource& s) {
    return batchTransform<true, false, false>(o, m, n, c, s);
}
uint8_t* batchTransformPT(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                          const BatchTransformSource& s) {
    return batchTransform<false, true, false>(o, m, n, c, s);
}
uint8_t* batchTransformPNT(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                           const BatchTransformSource& s) {
    return batchTransform<true, true, false>(o, m, n, c, s);
}
uint8_t* batchTransformPFill(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                             const BatchTransformSource& s) {
    return batchTransform<false, false, true>(o, m, n, c, s);
}
uint8_t* batchTransformPNFill(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                              const BatchTransformSource& s) {
    return batchTransform<true, false, true>(o, m, n, c, s);
}
uint8_t* batchTransformPTFill(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                              const BatchTransformSource& s) {
    return batchTransform<false, true, true>(o, m, n, c, s);
}
uint8_t* batchTransformPNTFill(uint8_t* o, const Matrix4x4& m, const Matrix3x3& n, uint32_t c,
                               const BatchTransformSource& s) {
    return batchTransform<true, true, true>(o, m, n, c, s);
}

uint8_t* transformVerticesForBatching(uint8_t* out, const Matrix4x4& m, uint32_t vertexCount, const uint8_t* source,
                                      int32_t normalOffset, int32_t tangentOffset, uint32_t sourceStride,
                                      const uint8_t* copySource, uint32_t copyStride, uint32_t copyBytes,
                                      uint32_t flags) {
    // The order must match the bits of pick below: 1 for a normal, 2 for a tangent, 4 for
    // defaults.
    static constexpr BatchTransformKernel kKernels[8] = {
        &batchTransformP,     &batchTransformPN,     &batchTransformPT,     &batchTransformPNT,
        &batchTransformPFill, &batchTransformPNFill, &batchTransformPTFill, &batchTransformPNTFill,
    };
    Matrix3x3 normalMatrix;
    normalMatrix.fromMatrix4x4(m);
    // A matrix with uneven scale tilts normals off the surface unless they go through the inverse
    // transpose; for a rotation the two matrices are the same, so the caller can leave the flag
    // out.
    if ((flags & kBatchInverseTranspose) != 0) normalMatrix.invertTranspose();
    const BatchTransformSource prepared{source,     sourceStride, normalOffset, tangentOffset,
                                        copySource, copyStride,   copyBytes,    flags};
    // Offset 0 counts as present; only a negative one means absent. A normal at 12, no tangent and
    // the default colour flag give 1 + 0 + 4 = 5, batchTransformPNFill. kBatchInverseTranspose
    // lies outside the fills mask and does not affect the choice.
    const uint32_t pick = (normalOffset >= 0 ? 1u : 0u) | (tangentOffset >= 0 ? 2u : 0u) |
                          ((flags & kBatchDefaultFills) != 0 ? 4u : 0u);
    return kKernels[pick](out, m, normalMatrix, vertexCount, prepared);
}

// Positions are read for each vertex without a null test, so they are required whenever
// vertexCount is above zero. Strides are in bytes.
void transformVertexStreamsForBatching(uint8_t*& out, const Matrix4x4& matrix, uint32_t vertexCount,
                                       const float* positions, uint32_t positionStride, const float* normals,
                                       uint32_t normalStride, const uint32_t* colors, uint32_t colorStride,
                                       const float* texCoords0, uint32_t texCoord0Stride, const float* texCoords1,
                                       uint32_t texCoord1Stride, const float* tangents, uint32_t tangentStride) {
    const float* m = matrix.m;
    const float length =
        float(std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]));
    // For a uniform scale of 2 the first column has length 2, k is 0.5 and the scale drops out. A
    // column too short to divide by leaves k at 1. The other columns get the same factor, so
    // differences in length between columns remain.
    const double k = double(length) > kMinimumColumnLength ? 1.0 / double(length) : 1.0;
    float unscaled[9];
    upper3x3(m, unscaled);
    for (float& value : unscaled) value = float(double(value) * k);
    // Steps by bytes while keeping the pointer's element type.
    const auto advance = [](const auto* at, uint32_t stride) {
        return reinterpret_cast<decltype(at)>(reinterpret_cast<const uint8_t*>(at) + stride);
    };
    uint8_t* o = out;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        float written[3];
        transformPoint(m, positions, written);
        std::memcpy(o, written, 12);
        o += 12;
        positions = advance(positions, positionStride);
        if (normals != nullptr) {
            transformVector3(unscaled, normals, written);
            std::memcpy(o, written, 12);
            o += 12;
            normals = advance(normals, normalStride);
        }
        if (colors != nullptr) {
            std::memcpy(o, colors, 4);
            o += 4;
            colors = advance(colors, colorStride);
        }
        if (texCoords0 != nullptr) {
            std::memcpy(o, texCoords0, 8);
            o += 8;
            texCoords0 = advance(texCoords0, texCoord0Stride);
        }
        if (texCoords1 != nullptr) {
            std::memcpy(o, texCoords1, 8);
            o += 8;
            texCoords1 = advance(texCoords1, texCoord1Stride);
        }
        if (tangents != nullptr) {
            transformVector3(unscaled, tangents, written);
            std::memcpy(o, written, 12);
            // The tangent's fourth float is not a direction component and is copied as it is.
            std::memcpy(o + 12, tangents + 3, 4);
            o += 16;
            tangents = advance(tangents, tangentStride);
        }
    }
    // The caller's pointer moves once, after the last vertex; with no vertices it stays where it
    // was.
    out = o;
}

}  // namespace engine
