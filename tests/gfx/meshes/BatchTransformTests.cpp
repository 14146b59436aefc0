/*
 * Checks two routines that bake vertices through a matrix into one packed output, one reading
 * interleaved vertices and one reading separate streams. Small cases with hand-worked numbers come
 * first. Then a scalar rebuild of the layout is compared byte for byte with the interleaved
 * routine over many flag and attribute mixes. Parts are packed in the order position, normal,
 * colour, texture coordinate, copied words, tangent, and a part that is neither supplied nor
 * requested by a flag takes no space.
 */
#include "gfx/meshes/BatchTransform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace engine::test {
namespace {

// Matrices are column-major: elements 12 to 14 hold the translation. Only the diagonal and those
// three are written, so the helper relies on a default-constructed Matrix4x4 being zero elsewhere.
Matrix4x4 translation(float x, float y, float z) {
    Matrix4x4 m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

Matrix4x4 scale(float x, float y, float z) {
    Matrix4x4 m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    m.m[15] = 1.0f;
    return m;
}

// Copies the bytes out instead of casting the pointer, so `at` needs no float alignment. The range
// is unchecked: at + count * 4 must not pass the end of `bytes`.
std::vector<float> floatsOf(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    std::vector<float> out(count);
    std::memcpy(out.data(), bytes.data() + at, count * 4);
    return out;
}

// Source vertex: position, normal, tangent (10 floats, 40 bytes).
struct SourceVertex {
    float p[3];
    float n[3];
    float t[4];
};

TEST(BatchTransformTest, TheStatedCases) {
    const SourceVertex v{{1, 2, 3}, {0, 1, 0}, {1, 0, 0, -1}};
    std::vector<uint8_t> out(64);
    // Offset 12 finds the normal and -1 means no tangent. The position z becomes 3 + 5 = 8 while
    // the normal ignores the translation; 12 + 12 bytes make the returned end 24.
    uint8_t* end = transformVerticesForBatching(out.data(), translation(0, 0, 5), 1,
                                                reinterpret_cast<const uint8_t*>(&v), 12, -1, sizeof v, nullptr, 0,
                                                0, 0);
    EXPECT_EQ(end - out.data(), 24);
    EXPECT_EQ(floatsOf(out, 0, 6), (std::vector<float>{1, 2, 8, 0, 1, 0}));

    // With the normal offset at -1 and no default-normal flag, nothing is written for the normal,
    // so the colour follows the position at byte 12 and the texture coordinate starts at 16.
    end = transformVerticesForBatching(out.data(), translation(0, 0, 5), 1, reinterpret_cast<const uint8_t*>(&v), -1,
                                       -1, sizeof v, nullptr, 0, 0, kBatchDefaultColor | kBatchDefaultTexCoord);
    EXPECT_EQ(end - out.data(), 24) << "position, colour, two zero floats";
    EXPECT_EQ(floatsOf(out, 0, 3), (std::vector<float>{1, 2, 8}));
    // The AND is 0xFF only when all four colour bytes are 0xFF, that is, opaque white.
    EXPECT_EQ(out[12] & out[13] & out[14] & out[15], 0xFF);
    EXPECT_EQ(floatsOf(out, 16, 2), (std::vector<float>{0, 0}));

    const SourceVertex along{{0, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}};
    // The inverse transpose of a scale by 2 along x is 1/2, so the unit normal comes out as 0.5.
    transformVerticesForBatching(out.data(), scale(2, 1, 1), 1, reinterpret_cast<const uint8_t*>(&along), 12, -1,
                                 sizeof along, nullptr, 0, 0, kBatchInverseTranspose);
    EXPECT_EQ(floatsOf(out, 12, 3), (std::vector<float>{0.5f, 0, 0})) << "not normalised";
}

TEST(BatchTransformTest, StreamsRemoveAUniformScaleAndStrideZeroRepeats) {
    const float positions[6] = {1, 2, 3, -1, 0, 4};
    const float normal[3] = {0, 0.6f, 0.8f};
    const uint32_t color = 0x11223344u;
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float tangent[4] = {1, 0, 0, -1};
    // Each vertex takes 52 bytes: position 12, normal 12, colour 4, one texture coordinate 8,
    // tangent 16. The null stream adds none.
    std::vector<uint8_t> out(2 * 52);
    uint8_t* cursor = out.data();
    // The routine moves `cursor` itself past the last byte written. Normal, colour and tangent
    // have stride 0, so both vertices read the same element, while positions step by 12 bytes and
    // texture coordinates by 8.
    transformVertexStreamsForBatching(cursor, scale(2, 2, 2), 2, positions, 12, normal, 0, &color, 0, uv, 8, nullptr,
                                      0, tangent, 0);
    ASSERT_EQ(cursor - out.data(), 2 * 52);
    for (int32_t i = 0; i < 2; ++i) {
        const size_t at = size_t(i) * 52;
        EXPECT_EQ(floatsOf(out, at, 3), (std::vector<float>{2 * positions[3 * i], 2 * positions[3 * i + 1],
                                                            2 * positions[3 * i + 2]}));
        EXPECT_EQ(floatsOf(out, at + 12, 3), (std::vector<float>{0, 0.6f, 0.8f})) << "the normal keeps its length";
        uint32_t c;
        std::memcpy(&c, out.data() + at + 24, 4);
        EXPECT_EQ(c, color);
        EXPECT_EQ(floatsOf(out, at + 28, 2), (std::vector<float>{uv[2 * i], uv[2 * i + 1]}));
        EXPECT_EQ(floatsOf(out, at + 36, 4), (std::vector<float>{1, 0, 0, -1})) << "unscaled, w kept";
    }
}

// The layout written the plain way, one part after another.
std::vector<uint8_t> reference(const Matrix4x4& m, const std::vector<SourceVertex>& vertices, bool normal,
                               bool tangent, const std::vector<uint32_t>& copied, uint32_t copyWords,
                               uint32_t flags) {
    // Normals use the upper 3x3 part only, which leaves the translation out.
    Matrix3x3 n;
    n.fromMatrix4x4(m);
    if ((flags & kBatchInverseTranspose) != 0) n.invertTranspose();
    std::vector<uint8_t> out;
    const auto put = [&](const void* data, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(data);
        out.insert(out.end(), b, b + bytes);
    };
    for (size_t i = 0; i < vertices.size(); ++i) {
        const SourceVertex& v = vertices[i];
        float p[3];
        for (int r = 0; r < 3; ++r) {
            // A product of two floats is exact in double, so rounding is confined to the sums and
            // the final conversion to float. The comparison is bitwise, so this precision matters.
            p[r] = float(double(m.m[r]) * v.p[0] + double(m.m[4 + r]) * v.p[1] + double(m.m[8 + r]) * v.p[2] +
                         double(m.m[12 + r]));
        }
        put(p, 12);
        if (normal) {
            float o[3];
            for (int r = 0; r < 3; ++r) {
                o[r] = float(double(n.m[r]) * v.n[0] + double(n.m[3 + r]) * v.n[1] + double(n.m[6 + r]) * v.n[2]);
            }
            put(o, 12);
        } else if ((flags & kBatchDefaultNormal) != 0) {
            // The default normal is the third column, where the matrix sends (0, 0, 1). For
            // scale(2, 3, 4) that is (0, 0, 4), or (0, 0, 0.25) with the inverse transpose.
            put(&n.m[6], 12);
        }
        if ((flags & kBatchDefaultColor) != 0) {
            const uint32_t white = 0xFFFFFFFFu;
            put(&white, 4);
        }
        if ((flags & kBatchDefaultTexCoord) != 0) {
            const float zero[2] = {0, 0};
            put(zero, 8);
        }
        // A copyWords of 0 appends nothing, which is how the caller describes a run without copied
        // data.
        put(copied.data() + i * copyWords, copyWords * 4);
        if (tangent) {
            float o[4];
            for (int r = 0; r < 3; ++r) {
                o[r] = float(double(m.m[r]) * v.t[0] + double(m.m[4 + r]) * v.t[1] + double(m.m[8 + r]) * v.t[2]);
            }
            // w is carried over untransformed.
            o[3] = v.t[3];
            put(o, 16);
        } else if ((flags & kBatchDefaultTangent) != 0) {
            // The default tangent is the first column of the full matrix, where (1, 0, 0) goes,
            // with w set to 1. It is not normalised: scale(2, 3, 4) gives (2, 0, 0, 1).
            const float o[4] = {m.m[0], m.m[1], m.m[2], 1.0f};
            put(o, 16);
        }
    }
    return out;
}

TEST(BatchTransformTest, EveryKernelMatchesTheScalarReference) {
    // The fixed seed repeats the same inputs on each run, so a failing flags and shape pair can be
    // reproduced.
    std::mt19937 random(57);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    Matrix4x4 m;
    for (float& e : m.m) e = value(random);
    // Keeps the matrix affine. The reference never reads this bottom row, so other values there
    // would not be represented in the expected output.
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[15] = 1.0f;
    std::vector<SourceVertex> vertices(37);
    for (SourceVertex& v : vertices) {
        for (float& f : v.p) f = value(random);
        for (float& f : v.n) f = value(random);
        for (float& f : v.t) f = value(random);
    }
    // Negative zeros: a sum of negative-zero products stays -0 unless a
    // translation is added to it.
    vertices.push_back(SourceVertex{{-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f, 1.0f}});
    const uint32_t copyWords = 3;
    std::vector<uint32_t> copied(vertices.size() * copyWords);
    for (uint32_t& w : copied) w = static_cast<uint32_t>(random());
    // Two matrices, 32 flag values and 8 shapes make 512 runs. In the scale matrix the translation
    // is +0, so the negative-zero vertex yields a +0 position but a -0 normal, a difference memcmp
    // sees and a float comparison would not.
    for (const Matrix4x4& matrix : {m, scale(2.0f, 3.0f, 4.0f)}) {
        for (uint32_t flags = 0; flags < 0x20; ++flags) {
            // The three bits of `shape` choose whether a normal, a tangent and copied words are
            // supplied. A supplied normal or tangent takes precedence over its default flag.
            for (int32_t shape = 0; shape < 8; ++shape) {
                const bool normal = (shape & 1) != 0;
                const bool tangent = (shape & 2) != 0;
                const bool copy = (shape & 4) != 0;
                const std::vector<uint8_t> want =
                    reference(matrix, vertices, normal, tangent, copied, copy ? copyWords : 0, flags);
                // The 64 spare bytes hold a marker so that a write just past the expected end
                // shows up below. The largest vertex is also 64 bytes: 12 + 12 + 4 + 8 + 12 + 16.
                std::vector<uint8_t> got(want.size() + 64, 0xEE);
                // Without copied data the pointer is null although the size and stride stay 12;
                // the null alone must suppress the copy.
                uint8_t* end = transformVerticesForBatching(
                    got.data(), matrix, uint32_t(vertices.size()), reinterpret_cast<const uint8_t*>(vertices.data()),
                    normal ? 12 : -1, tangent ? 24 : -1, sizeof(SourceVertex),
                    copy ? reinterpret_cast<const uint8_t*>(copied.data()) : nullptr, copyWords * 4, copyWords * 4,
                    flags);
                ASSERT_EQ(size_t(end - got.data()), want.size()) << "flags " << flags << " shape " << shape;
                EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0)
                    << "flags " << flags << " shape " << shape;
                EXPECT_EQ(got[want.size()], 0xEE);
            }
        }
    }
}

}  // namespace
}  // namespace engine::test
