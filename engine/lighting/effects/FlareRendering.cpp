// The flare vertices and FlareManager::render: the pass selects the flares
// that have faded in for the camera, lays their records out in one block,
// lets the device's geometry jobs write the quads and draws one run per
// texture change.

#include "lighting/effects/FlareRendering.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "core/services/ProcessorFeatures.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/FlareManager.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "math/ColorSpace.h"
#include "math/Matrix3x3.h"
#include "math/internal/Simd.h"
#if ENGINE_MATH_SSE && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include "objects/model/TypedResolve.h"

namespace engine {

namespace {

// The texture the flare pass's shader samples.
constexpr const char* kFlareTextureProperty = "engFlareTexture";
// The up hints of world-space quads: rotated elements face the camera around
// the world's up, retried with the world's forward when that is degenerate.
constexpr Vector3 kFlareWorldUp{0.0f, 1.0f, 0.0f};
constexpr Vector3 kFlareWorldRetryUp{0.0f, 0.0f, 1.0f};

// Selection lists below this many bytes live on the stack.
constexpr size_t kStackSelectionBytes = 2000;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
uint8_t toByte(float v) { return static_cast<uint8_t>(clamp01(v) * 255.0f + 0.5f); }

void storeFloat(uint8_t* at, float value) { std::memcpy(at, &value, sizeof(value)); }

// Word by word into the vertex: values gathered in a local array first would
// be stored as words and read back as pairs, which stalls the store buffer.
void writeVertex(uint8_t* at, float x, float y, float z, uint32_t color, float u, float v) {
    storeFloat(at, x);
    storeFloat(at + 4, y);
    storeFloat(at + 8, z);
    std::memcpy(at + 12, &color, sizeof(color));
    storeFloat(at + 16, u);
    storeFloat(at + 20, v);
}

FlareImageRect insetCell(float u0, float v0, float u1, float v1, const Vector2& h) {
    return FlareImageRect{u0 + h.x, v0 + h.y, u1 - h.x, v1 - h.y};
}

}  // namespace

namespace {

// Inlined into the vertex fill (a returned record read back from memory stalls).
inline FlareImageRect imageRectOf(uint32_t image, Vector2 h, int32_t layout) {
    // A negative layout comes only from bad data; it is drawn as layout 0.
    if (layout < 0) layout = 0;
    if (layout == 0) {
        if (image == 0) return FlareImageRect{h.x, h.y, 1.0f - h.x, 0.5f - h.y};
        const float column = (image & 1u) != 0 ? 0.0f : 1.0f;
        const float row = static_cast<float>((image - 1) / 2);
        return insetCell(column * 0.5f, 0.5f + row * 0.25f, (column + 1.0f) * 0.5f, 0.5f + (row + 1.0f) * 0.25f, h);
    }
    if (layout == 1) {
        if (image == 0) return FlareImageRect{0.0f, 0.0f, 1.0f - h.x, 0.5f - h.y};
        if (image == 1) return FlareImageRect{0.0f, 0.5f, 0.5f - h.x, 0.75f - h.y};
        if (image == 2) return FlareImageRect{0.0f, 0.75f, 0.5f - h.x, 1.0f - h.y};
        const float column = (image & 1u) != 0 ? 0.0f : 1.0f;
        const float row = static_cast<float>((image - 3) / 2);
        return insetCell(0.5f + column * 0.25f, 0.5f + row * 0.125f, 0.5f + (column + 1.0f) * 0.25f,
                         0.5f + (row + 1.0f) * 0.125f, h);
    }
    const uint32_t cells = static_cast<uint32_t>(layout - 1);
    const float size = 1.0f / static_cast<float>(cells);
    const float column = static_cast<float>(image % cells);
    const float row = static_cast<float>(image / cells);
    return insetCell(column * size, row * size, (column + 1.0f) * size, (row + 1.0f) * size, h);
}

}  // namespace

FlareImageRect computeFlareImageRect(uint32_t image, const Vector2& h, int32_t layout) {
    return imageRectOf(image, h, layout);
}

namespace {

// The colour bytes after the conversion to linear space: the conversion reads
// bytes, so 256 values cover it; computed once, read from any thread.
struct LinearColorBytes {
    LinearColorBytes() {
        for (int32_t i = 0; i < 256; ++i) bytes[i] = toByte(gammaToLinear(static_cast<float>(i) / 255.0f));
    }
    uint8_t bytes[256];
};

const uint8_t* linearColorBytes() {
    static const LinearColorBytes table;
    return table.bytes;
}

// The four tables a flare's colours go through, red's first.
struct ColorChannelWords {
    const uint32_t* channel[4];
};

// The colour word as the sum of four table words, one per channel byte: the
// byte (through linearColorBytes for R, G and B in a linear project) already
// shifted to its place in the word, memory order R, G, B, A (B, G, R, A
// swapped) on any host. Computed once, read from any thread.
struct ColorWordTables {
    ColorWordTables() {
        const uint8_t* linear = linearColorBytes();
        for (int32_t space = 0; space < 2; ++space) {
            for (int32_t place = 0; place < 4; ++place) {
                const int32_t shift = std::endian::native == std::endian::little ? 8 * place : 24 - 8 * place;
                for (int32_t i = 0; i < 256; ++i) {
                    const uint32_t byte = space == 1 && place < 3 ? linear[i] : static_cast<uint32_t>(i);
                    words[space][place][i] = byte << shift;
                }
            }
            for (int32_t swap = 0; swap < 2; ++swap) {
                const auto& w = words[space];
                choices[space][swap] = ColorChannelWords{{w[swap != 0 ? 2 : 0], w[1], w[swap != 0 ? 0 : 2], w[3]}};
            }
        }
    }
    uint32_t words[2][4][256];  // [linear space][byte place in memory][channel byte]
    ColorChannelWords choices[2][2];  // [linear space][swapped]
};

inline const ColorChannelWords& colorChannelWords(bool linearColor, bool swapColorBytes) {
    static const ColorWordTables tables;
    return tables.choices[linearColor ? 1 : 0][swapColorBytes ? 1 : 0];
}

inline uint32_t packColorBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a, const ColorChannelWords& words) {
    return words.channel[0][r] | words.channel[1][g] | words.channel[2][b] | words.channel[3][a];
}

inline uint32_t packColor(float red, float green, float blue, float alpha, const ColorChannelWords& words) {
    return packColorBytes(toByte(red), toByte(green), toByte(blue), toByte(alpha), words);
}


}  // namespace

uint32_t packFlareColor(const ColorRGBAf& color, bool linearColor, bool swapColorBytes) {
    return packColor(color.r, color.g, color.b, color.a, colorChannelWords(linearColor, swapColorBytes));
}

void writeWorldSpaceFlareQuad(uint8_t* vertices, float k, float l, const Vector2& a, const Vector2& b,
                              uint32_t color, const Matrix4x4& inverseView, const Vector3& w, bool rotate) {
    const Vector3 cameraPosition(inverseView.get(0, 3), inverseView.get(1, 3), inverseView.get(2, 3));
    const Vector3 cameraUp(inverseView.get(0, 1), inverseView.get(1, 1), inverseView.get(2, 1));
    const Vector3 facing(cameraPosition.x - w.x, cameraPosition.y - w.y, cameraPosition.z - w.z);
    Matrix3x3 basis;
    if (!lookRotationMatrix(facing, rotate ? kFlareWorldUp : cameraUp, basis)) {
        lookRotationMatrix(facing, rotate ? kFlareWorldRetryUp : cameraUp, basis);
    }
    const Vector3 r(basis.get(0, 0), basis.get(1, 0), basis.get(2, 0));
    const Vector3 u(basis.get(0, 1), basis.get(1, 1), basis.get(2, 1));
    auto corner = [&](float rs, float us) {
        return Vector3(w.x + r.x * rs + u.x * us, w.y + r.y * rs + u.y * us, w.z + r.z * rs + u.z * us);
    };
    const Vector3 p0 = corner(-k, -l);
    const Vector3 p1 = corner(l, -k);
    const Vector3 p2 = corner(k, l);
    const Vector3 p3 = corner(-l, k);
    writeVertex(vertices, p0.x, p0.y, p0.z, color, a.x, a.y);
    writeVertex(vertices + kFlareVertexStride, p1.x, p1.y, p1.z, color, b.x, a.y);
    writeVertex(vertices + 2 * kFlareVertexStride, p2.x, p2.y, p2.z, color, b.x, b.y);
    writeVertex(vertices + 3 * kFlareVertexStride, p3.x, p3.y, p3.z, color, a.x, b.y);
}

void prepareFlareElements(const FlareElement* elements, int32_t count, const Vector2& halfTexel, int32_t layout,
                          FlareElementGroup* groups) {
    const int32_t groupCount = flareElementGroupCount(count);
    if (groupCount > 0) std::memset(static_cast<void*>(groups), 0, sizeof(FlareElementGroup) * size_t(groupCount));
    for (int32_t i = 0; i < count; ++i) {
        const FlareElement& e = elements[i];
        FlareElementGroup& g = groups[i / kFlareGroupLanes];
        const int32_t lane = i % kFlareGroupLanes;
        constexpr uint32_t kAll = ~0u;
        g.size[lane] = e.size;
        g.along[lane] = 1.0f - e.axisPosition;
        g.rotate[lane] = e.rotate ? kAll : 0u;
        g.scaled[lane] = e.scaleWithBrightness ? kAll : 0u;
        g.sourceColor[lane] = e.useSourceColor ? kAll : 0u;
        g.faded[lane] = !e.useSourceColor || e.fadeWithBrightness ? kAll : 0u;
        for (int32_t c = 0; c < 4; ++c) g.color[c][lane] = e.color[c];
        const FlareImageRect cell = imageRectOf(e.imageIndex, halfTexel, layout);
        const float v0 = 1.0f - cell.vMin;
        const float v1 = 1.0f - cell.vMax;
        const float first[4] = {cell.uMax, v0, cell.uMin, v0};
        const float second[4] = {cell.uMin, v1, cell.uMax, v1};
        float* pair = g.coordinates[lane % 4];
        std::memcpy(pair + 4 * (lane / 4), first, sizeof(first));
        std::memcpy(pair + 8 + 4 * (lane / 4), second, sizeof(second));
    }
}

void prepareFlareRecords(FlareRenderRecord* records, int32_t count) {
    // The positions and fog first, then the curves: each loop's chain is
    // short enough for several flares to be under way at once.
    for (int32_t i = 0; i < count; ++i) {
        FlareRenderRecord& record = records[i];
        FlareViewValues& f = record.values;
        if (record.directional) {
            const Vector3 back(-record.position.x * record.directionalDistance,
                               -record.position.y * record.directionalDistance,
                               -record.position.z * record.directionalDistance);
            f.v = record.viewMatrix.multiplyVector3(back);
        } else {
            f.v = record.viewMatrix.multiplyPoint3(record.position);
        }
        const float length = std::sqrt(f.v.x * f.v.x + f.v.y * f.v.y);
        f.d = length > kFlareDirectionEpsilon ? Vector2(f.v.x / length, f.v.y / length) : Vector2(1.0f, 0.0f);
        f.b = record.brightness;
        if (record.useFog) {
            const float fog = record.fogDensity * f.v.z;
            f.b *= std::exp(-(fog * fog));
        }
    }
    for (int32_t i = 0; i < count; ++i) records[i].values.s = linearToGammaFast(records[i].values.b);
}

namespace {

// The lane width tests asked for; 0: the widest there is.
int32_t gFlareLaneLimit = 0;
#if ENGINE_MATH_SSE && (defined(__GNUC__) || defined(__clang__))
const bool gFlareHasAvx2 = processorFeatures().avx2 != 0;
#endif

// Lane `lane`'s coordinates u1 v0 u0 v0 and u0 v1 u1 v1.
const float* firstCoordinates(const FlareElementGroup& g, int32_t lane) {
    return g.coordinates[lane % 4] + 4 * (lane / 4);
}
const float* secondCoordinates(const FlareElementGroup& g, int32_t lane) {
    return g.coordinates[lane % 4] + 8 + 4 * (lane / 4);
}

// One element's quad in world space from its lane: the scalar path of stereo
// cameras.
// One lane's quad in the view: its centre (cx, cy) and half extents (k, l),
// as the vector paths compute them.
struct LaneQuad {
    float cx;
    float cy;
    float k;
    float l;
    bool rotate;
};

LaneQuad laneQuadOf(const FlareElementGroup& g, int32_t lane, const FlareViewValues& f) {
    float half = g.size[lane] * f.v.z * kFlareElementScale;
    if (g.scaled[lane] != 0) half *= f.b;
    const bool rotate = g.rotate[lane] != 0;
    const float k = rotate ? f.d.x * half * kFlareRotationExtent : half;
    const float l = rotate ? f.d.y * half * kFlareRotationExtent : half;
    return LaneQuad{g.along[lane] * f.v.x, g.along[lane] * f.v.y, k, l, rotate};
}

void writeWorldSpaceLane(uint8_t* quad, const FlareElementGroup& g, int32_t lane, const FlareViewValues& f,
                         const Matrix4x4& inverseView, uint32_t color) {
    const LaneQuad q = laneQuadOf(g, lane, f);
    const float* first = firstCoordinates(g, lane);
    const float* second = secondCoordinates(g, lane);
    const Vector3 w = inverseView.multiplyPoint3(Vector3(q.cx, q.cy, f.v.z));
    writeWorldSpaceFlareQuad(quad, q.k, q.l, Vector2(first[2], first[1]), Vector2(first[0], second[1]), color,
                             inverseView, w, q.rotate);
}

#if ENGINE_MATH_SSE
__m128 loadMask(const uint32_t* lanes) { return _mm_load_ps(reinterpret_cast<const float*>(lanes)); }

// Per lane `yes` where the mask is set, else `no`.
__m128 selectLanes(__m128 mask, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// One view-space quad from its corner pairs p = (x0, y0, x1, y1) and q = (x2,
// y2, x3, y3), zc = (z, colour, ...) and its coordinates: six 16-byte words.
inline void storeViewQuad(float* out, __m128 p, __m128 q, __m128 zc, const float* first, const float* second) {
    const __m128 uvFirst = _mm_load_ps(first);
    const __m128 uvSecond = _mm_load_ps(second);
    _mm_storeu_ps(out, _mm_movelh_ps(p, zc));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(uvFirst, p, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(zc, uvFirst, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(out + 12, _mm_movelh_ps(q, zc));
    _mm_storeu_ps(out + 16, _mm_shuffle_ps(uvSecond, q, _MM_SHUFFLE(3, 2, 1, 0)));
    _mm_storeu_ps(out + 20, _mm_shuffle_ps(zc, uvSecond, _MM_SHUFFLE(3, 2, 1, 0)));
}

// Lanes o .. o + 3 of the group (o 0 or 4), `lanes` of them written (1..4):
// their colours, sizes and centres as vectors, then per element turned into
// the quad's six 16-byte words.
void writeFourLanes(const FlareElementGroup& g, int32_t o, int32_t lanes, const FlareViewValues& f, float s,
                    const ColorRGBAf& sourceColor, const ColorChannelWords& words, bool worldSpace,
                    const Matrix4x4& inverseView, uint8_t* quads) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 vz = _mm_set1_ps(f.v.z);
    // The colours: the element's, times the source's where it takes it,
    // times the curve where it fades; clamped, to bytes and through the
    // channel tables as packColor does.
    const __m128 fromSource = loadMask(g.sourceColor + o);
    const __m128 fade = selectLanes(loadMask(g.faded + o), _mm_set1_ps(s), one);
    __m128i channel[4];
    for (int32_t c = 0; c < 4; ++c) {
        const __m128 tint =
            _mm_mul_ps(_mm_load_ps(g.color[c] + o), selectLanes(fromSource, _mm_set1_ps(sourceColor[c]), one));
        const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_mul_ps(tint, fade), _mm_setzero_ps()), one);
        channel[c] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    }
    // Bytes R0..R3, G0..G3, B0..B3, A0..A3: one word per channel.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(channel[0], channel[1]), _mm_packs_epi32(channel[2], channel[3]));
    const uint32_t red = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const uint32_t green = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 2, 1, 1))));
    const uint32_t blue = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 2, 1, 2))));
    const uint32_t alpha = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 2, 1, 3))));
    auto colorOf = [&](int32_t lane) {
        const uint32_t shift = 8u * static_cast<uint32_t>(lane);
        return packColorBytes((red >> shift) & 0xffu, (green >> shift) & 0xffu, (blue >> shift) & 0xffu,
                              (alpha >> shift) & 0xffu, words);
    };
    if (worldSpace) {
        for (int32_t i = 0; i < lanes; ++i) {
            writeWorldSpaceLane(quads + size_t(i) * 4 * kFlareVertexStride, g, o + i, f, inverseView, colorOf(i));
        }
        return;
    }
    // half = size x depth x scale (x brightness); k and l the half extents,
    // turned by the direction for rotated elements.
    __m128 half = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(g.size + o), vz), _mm_set1_ps(kFlareElementScale));
    half = selectLanes(loadMask(g.scaled + o), _mm_mul_ps(half, _mm_set1_ps(f.b)), half);
    const __m128 rotate = loadMask(g.rotate + o);
    const __m128 extent = _mm_set1_ps(kFlareRotationExtent);
    const __m128 k = selectLanes(rotate, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(f.d.x), half), extent), half);
    const __m128 l = selectLanes(rotate, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(f.d.y), half), extent), half);
    const __m128 along = _mm_load_ps(g.along + o);
    const __m128 cx = _mm_mul_ps(along, _mm_set1_ps(f.v.x));
    const __m128 cy = _mm_mul_ps(along, _mm_set1_ps(f.v.y));
    // Corners (cx, cy) + (-k, -l), (l, -k), (k, l), (-l, k), transposed into
    // per element (x0, y0, x1, y1) and (x2, y2, x3, y3).
    __m128 a0 = _mm_sub_ps(cx, k), a1 = _mm_sub_ps(cy, l), a2 = _mm_add_ps(cx, l), a3 = _mm_sub_ps(cy, k);
    __m128 b0 = _mm_add_ps(cx, k), b1 = _mm_add_ps(cy, l), b2 = _mm_sub_ps(cx, l), b3 = _mm_add_ps(cy, k);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    auto zcOf = [&](int32_t lane) {
        return _mm_unpacklo_ps(vz, _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int32_t>(colorOf(lane)))));
    };
    auto store = [&](int32_t i, __m128 p, __m128 q) {
        storeViewQuad(reinterpret_cast<float*>(quads + size_t(i) * 4 * kFlareVertexStride), p, q, zcOf(i),
                      firstCoordinates(g, o + i), secondCoordinates(g, o + i));
    };
    store(0, a0, b0);
    if (lanes > 1) store(1, a1, b1);
    if (lanes > 2) store(2, a2, b2);
    if (lanes > 3) store(3, a3, b3);
}

#if defined(__GNUC__) || defined(__clang__)
#define ENGINE_FLARE_EIGHT_LANES 1
#define ENGINE_FLARE_AVX2 __attribute__((target("avx2"), always_inline)) inline

ENGINE_FLARE_AVX2 __m256 loadMask8(const uint32_t* lanes) {
    return _mm256_load_ps(reinterpret_cast<const float*>(lanes));
}

// Transposed in each half: out[i] holds lane i's (r0, r1, r2, r3) low and
// lane i + 4's high.
ENGINE_FLARE_AVX2 void transposeHalves(__m256 r0, __m256 r1, __m256 r2, __m256 r3, __m256* out) {
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    out[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    out[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    out[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    out[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The quads of lanes i (low halves) and i + 4 (high halves, when `high`):
// storeViewQuad's six words side by side.
ENGINE_FLARE_AVX2 void storeViewQuadPair(uint8_t* low, uint8_t* high, __m256 p, __m256 q, __m256 zc,
                                         const float* coordinates) {
    const __m256 uvFirst = _mm256_load_ps(coordinates);
    const __m256 uvSecond = _mm256_load_ps(coordinates + 8);
    const __m256 words[6] = {_mm256_shuffle_ps(p, zc, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(uvFirst, p, _MM_SHUFFLE(3, 2, 1, 0)),
                             _mm256_shuffle_ps(zc, uvFirst, _MM_SHUFFLE(3, 2, 1, 0)),
                             _mm256_shuffle_ps(q, zc, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(uvSecond, q, _MM_SHUFFLE(3, 2, 1, 0)),
                             _mm256_shuffle_ps(zc, uvSecond, _MM_SHUFFLE(3, 2, 1, 0))};
    auto* lowOut = reinterpret_cast<float*>(low);
    for (int32_t w = 0; w < 6; ++w) _mm_storeu_ps(lowOut + 4 * w, _mm256_castps256_ps128(words[w]));
    if (high == nullptr) return;
    auto* highOut = reinterpret_cast<float*>(high);
    for (int32_t w = 0; w < 6; ++w) _mm_storeu_ps(highOut + 4 * w, _mm256_extractf128_ps(words[w], 1));
}

// The view-space quads of a whole group of eight lanes, `lanes` of them
// written (1..8), on processors with AVX2: writeFourLanes's operations in the
// same order on twice the lanes, the colour bytes through the channel tables
// by gathers, and the quads of lanes i and i + 4 built side by side.
__attribute__((target("avx2"))) void writeEightLanes(const FlareElementGroup& g, int32_t lanes,
                                                     const FlareViewValues& f, float s, const ColorRGBAf& sourceColor,
                                                     const ColorChannelWords& words, uint8_t* quads) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 vz = _mm256_set1_ps(f.v.z);
    const __m256 fromSource = loadMask8(g.sourceColor);
    const __m256 fade = _mm256_blendv_ps(one, _mm256_set1_ps(s), loadMask8(g.faded));
    __m256i channel[4];
    for (int32_t c = 0; c < 4; ++c) {
        const __m256 source = _mm256_blendv_ps(one, _mm256_set1_ps(sourceColor[c]), fromSource);
        const __m256 tint = _mm256_mul_ps(_mm256_load_ps(g.color[c]), source);
        const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(tint, fade), _mm256_setzero_ps()), one);
        channel[c] =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    }
    // Per half the bytes R, G, B and A of its four lanes, then each lane's
    // word through the channel tables.
    alignas(32) uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes),
                       _mm256_packus_epi16(_mm256_packs_epi32(channel[0], channel[1]),
                                           _mm256_packs_epi32(channel[2], channel[3])));
    uint32_t packed[8];
    for (int32_t i = 0; i < 8; ++i) {
        const uint8_t* at = bytes + (i & 4) * 4 + (i & 3);
        packed[i] = packColorBytes(at[0], at[4], at[8], at[12], words);
    }
    __m256 half = _mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(g.size), vz), _mm256_set1_ps(kFlareElementScale));
    half = _mm256_blendv_ps(half, _mm256_mul_ps(half, _mm256_set1_ps(f.b)), loadMask8(g.scaled));
    const __m256 rotate = loadMask8(g.rotate);
    const __m256 extent = _mm256_set1_ps(kFlareRotationExtent);
    const __m256 k = _mm256_blendv_ps(half, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(f.d.x), half), extent), rotate);
    const __m256 l = _mm256_blendv_ps(half, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(f.d.y), half), extent), rotate);
    const __m256 along = _mm256_load_ps(g.along);
    const __m256 cx = _mm256_mul_ps(along, _mm256_set1_ps(f.v.x));
    const __m256 cy = _mm256_mul_ps(along, _mm256_set1_ps(f.v.y));
    __m256 p[4];
    __m256 q[4];
    transposeHalves(_mm256_sub_ps(cx, k), _mm256_sub_ps(cy, l), _mm256_add_ps(cx, l), _mm256_sub_ps(cy, k), p);
    transposeHalves(_mm256_add_ps(cx, k), _mm256_add_ps(cy, l), _mm256_sub_ps(cx, l), _mm256_add_ps(cy, k), q);
    const int32_t pairs = lanes < 4 ? lanes : 4;
    for (int32_t i = 0; i < pairs; ++i) {
        uint8_t* low = quads + size_t(i) * 4 * kFlareVertexStride;
        uint8_t* high = i + 4 < lanes ? quads + size_t(i + 4) * 4 * kFlareVertexStride : nullptr;
        // (z, colour) of lane i low and of lane i + 4 high: the words come
        // from registers, as a vector stored word by word would be read back
        // only once the stores have left.
        const __m256i colorPair =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int32_t>(packed[i]))),
                                    _mm_cvtsi32_si128(static_cast<int32_t>(packed[i + 4])), 1);
        storeViewQuadPair(low, high, p[i], q[i], _mm256_unpacklo_ps(vz, _mm256_castsi256_ps(colorPair)),
                          g.coordinates[i]);
    }
}
#endif
#else
// One element's colour word from its lane.
uint32_t laneColor(const FlareElementGroup& g, int32_t lane, const ColorRGBAf& source, float s,
                   const ColorChannelWords& words) {
    const bool fromSource = g.sourceColor[lane] != 0;
    const float fade = g.faded[lane] != 0 ? s : 1.0f;
    float c[4];
    for (int32_t i = 0; i < 4; ++i) c[i] = g.color[i][lane] * (fromSource ? source[i] : 1.0f) * fade;
    return packColor(c[0], c[1], c[2], c[3], words);
}
#endif

bool eightLanes() {
#if defined(ENGINE_FLARE_EIGHT_LANES)
    return gFlareLaneLimit != 4 && gFlareHasAvx2;
#else
    return false;
#endif
}

}  // namespace

int32_t flareLaneWidth() { return eightLanes() ? 8 : 4; }
void limitFlareLaneWidth(int32_t width) { gFlareLaneLimit = width; }

void writeFlareVertices(const FlareRenderRecord& record, const FlareElementGroup* groups, uint8_t* vertices) {
    const FlareViewValues f = record.values;
    const float s = f.s;
    // The record's fields as locals: the vertex stores go through byte
    // pointers, which may alias the record, so fields read in the loop would
    // be loaded again after every store.
    const ColorChannelWords& words = colorChannelWords(record.linearColor, record.swapColorBytes);
    const bool worldSpace = record.worldSpace;
    const int32_t count = record.elementCount;
    const ColorRGBAf sourceColor = record.color;
    const Matrix4x4& inverseView = record.inverseViewMatrix;
#if ENGINE_MATH_SSE
#if defined(ENGINE_FLARE_EIGHT_LANES)
    if (!worldSpace && eightLanes()) {
        for (int32_t first = 0; first < count; first += kFlareGroupLanes) {
            const int32_t lanes = count - first < kFlareGroupLanes ? count - first : kFlareGroupLanes;
            writeEightLanes(groups[first / kFlareGroupLanes], lanes, f, s, sourceColor, words,
                            vertices + size_t(first) * 4 * kFlareVertexStride);
        }
        return;
    }
#endif
    for (int32_t first = 0; first < count; first += 4) {
        const int32_t lanes = count - first < 4 ? count - first : 4;
        writeFourLanes(groups[first / kFlareGroupLanes], first % kFlareGroupLanes, lanes, f, s, sourceColor, words,
                       worldSpace, inverseView, vertices + size_t(first) * 4 * kFlareVertexStride);
    }
#else
    for (int32_t i = 0; i < count; ++i) {
        const FlareElementGroup& g = groups[i / kFlareGroupLanes];
        const int32_t lane = i % kFlareGroupLanes;
        const uint32_t color = laneColor(g, lane, sourceColor, s, words);
        uint8_t* quad = vertices + size_t(i) * 4 * kFlareVertexStride;
        if (worldSpace) {
            writeWorldSpaceLane(quad, g, lane, f, inverseView, color);
            continue;
        }
        const LaneQuad q = laneQuadOf(g, lane, f);
        const float* uv = firstCoordinates(g, lane);
        const float* uw = secondCoordinates(g, lane);
        writeVertex(quad, q.cx - q.k, q.cy - q.l, f.v.z, color, uv[0], uv[1]);
        writeVertex(quad + kFlareVertexStride, q.cx + q.l, q.cy - q.k, f.v.z, color, uv[2], uv[3]);
        writeVertex(quad + 2 * kFlareVertexStride, q.cx + q.k, q.cy + q.l, f.v.z, color, uw[0], uw[1]);
        writeVertex(quad + 3 * kFlareVertexStride, q.cx - q.l, q.cy + q.k, f.v.z, color, uw[2], uw[3]);
    }
#endif
}

namespace {

// The jobs' block: the chunk list first (the job data), then per flare its
// output chunk and the byte offsets of its record and of its asset's element
// groups in the data area: the records, then the groups of each asset once.
struct FlareJobBlock {
    GeometryJobChunkList list;
    GeometryJobChunk* chunks;
    uint32_t* recordOffsets;
    uint32_t* groupOffsets;
    uint8_t* data;
};

void buildFlareGeometryJob(void* jobData, uint32_t index) {
    auto* block = static_cast<FlareJobBlock*>(jobData);
    uint8_t* vertices = block->chunks[index].vertexPointer;
    if (vertices == nullptr) return;
    const auto* record = reinterpret_cast<const FlareRenderRecord*>(block->data + block->recordOffsets[index]);
    const auto* groups = reinterpret_cast<const FlareElementGroup*>(block->data + block->groupOffsets[index]);
    writeFlareVertices(*record, groups, vertices);
}

// Tells one flare pass from every other for FlareAsset::passLayout (main thread).
uint64_t gFlarePassCount = 0;

void freeFlareJobBlock(void* jobData) { memFree(jobData, kMemFrame); }

struct SelectedFlare {
    const FlareEntry* entry;
    FlareAsset* asset;
    TextureBase* texture;
    float fade;
};

// FlareAsset::PassLayout's offset while the pass has not laid the asset's groups out.
constexpr uint32_t kFlareGroupsNotLaidOut = ~0u;
constexpr size_t kFlareDataAlignment =
    alignof(FlareElementGroup) > alignof(FlareRenderRecord) ? alignof(FlareElementGroup) : alignof(FlareRenderRecord);

constexpr int32_t kStackSelectionCount = static_cast<int32_t>(kStackSelectionBytes / sizeof(SelectedFlare)) - 1;

}  // namespace

void FlareManager::render(const Matrix4x4& view, const FlareCameraView* camera, ShaderPassContext& context) {
    DefaultShaderTable* table = getDefaultShaderTable();
    MaterialAsset* material =
        table != nullptr ? table->getOrCreateMaterial(*table->entryForKind(kFlareSprites), &flareMaterial_, 1) : nullptr;
    if (material == nullptr) return;
    ShaderAsset* shader = material->shaderOrFallback();
    const int32_t subShaderIndex = shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (camera == nullptr || device == nullptr) return;

    Matrix4x4 inverseView;
    Matrix4x4::invert(view, inverseView);
    SceneEnvironmentSettings* environment = getSceneEnvironmentSettings();
    const float fogDensity =
        environment != nullptr && environment->fogEnabled() ? environment->fogDensity() : 0.0f;
    const float directionalDistance = camera->nearClip * 2.0f;

    updateOcclusion(*camera);
    if (entries_.size() == 0) return;
    const float* fades = cameraFades(camera->camera);
    if (fades == nullptr) return;

    SelectedFlare stackSelection[kStackSelectionCount];
    SelectedFlare* selected = stackSelection;
    if (entries_.size() > kStackSelectionCount) {
        selected = static_cast<SelectedFlare*>(memAllocateSimple(sizeof(SelectedFlare) * size_t(entries_.size()),
                                                                 kMemScratch, alignof(SelectedFlare), __FILE__,
                                                                 __LINE__));
    }
    // Each asset's elements are laid out once a pass, however many of its
    // flares are drawn.
    const uint64_t pass = ++gFlarePassCount;
    int32_t count = 0;
    uint32_t groupTotal = 0;
    for (int32_t i = 0; i < entries_.size(); ++i) {
        const FlareEntry& entry = entries_[i];
        if (!entry.used || !(fades[i] > 0.0f)) continue;
        FlareAsset* asset = resolveInstanceIdAs<FlareAsset>(entry.flare);
        TextureBase* texture = asset != nullptr ? asset->getTexture() : nullptr;
        if (texture == nullptr) continue;
        selected[count++] = SelectedFlare{&entry, asset, texture, fades[i]};
        FlareAsset::PassLayout& layout = asset->passLayout();
        if (layout.pass != pass) {
            layout.pass = pass;
            layout.offset = kFlareGroupsNotLaidOut;
            groupTotal += static_cast<uint32_t>(flareElementGroupCount(asset->elements().size()));
        }
    }
    auto freeSelection = [&] {
        if (selected != stackSelection) memFree(selected, kMemScratch);
    };
    if (count == 0) {
        freeSelection();
        return;
    }

    const uint32_t recordBytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(FlareRenderRecord));
    constexpr uint32_t kGroupAlignment = alignof(FlareElementGroup);
    const uint32_t groupsStart = (recordBytes + kGroupAlignment - 1) & ~(kGroupAlignment - 1);
    const uint32_t dataBytes = groupsStart + groupTotal * static_cast<uint32_t>(sizeof(FlareElementGroup));
    FlareJobBlock* block = nullptr;
    BatchAllocation batch;
    const int32_t root = batch.add(&block, -1, sizeof(FlareJobBlock), 1, alignof(FlareJobBlock));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, chunks)), root, sizeof(GeometryJobChunk),
              static_cast<uint32_t>(count), alignof(GeometryJobChunk));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, recordOffsets)), root, sizeof(uint32_t),
              static_cast<uint32_t>(count), alignof(uint32_t));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, groupOffsets)), root, sizeof(uint32_t),
              static_cast<uint32_t>(count), alignof(uint32_t));
    batch.add(reinterpret_cast<void*>(offsetof(FlareJobBlock, data)), root, 1, dataBytes, kFlareDataAlignment);
    if (batch.commit(kMemFrame) == nullptr) {
        freeSelection();
        return;
    }

    const bool linearColor = getActiveColorSpace() == 1;
    const GpuCaps* caps = getGpuCaps();
    const bool swapColorBytes = caps != nullptr && caps->swappedColorOrder;
    uint32_t groupsOffset = groupsStart;
    for (int32_t f = 0; f < count; ++f) {
        const SelectedFlare& flare = selected[f];
        const DynamicArray<FlareElement>& elements = flare.asset->elements();
        FlareAsset::PassLayout& layout = flare.asset->passLayout();
        if (layout.offset == kFlareGroupsNotLaidOut) {
            layout.offset = groupsOffset;
            prepareFlareElements(elements.data(), elements.size(),
                                 Vector2(flare.texture->getTexelWidth() * 0.5f, flare.texture->getTexelHeight() * 0.5f),
                                 flare.asset->textureLayout(),
                                 reinterpret_cast<FlareElementGroup*>(block->data + groupsOffset));
            groupsOffset += static_cast<uint32_t>(flareElementGroupCount(elements.size()) * sizeof(FlareElementGroup));
        }
        block->groupOffsets[f] = layout.offset;
        block->recordOffsets[f] = static_cast<uint32_t>(f) * static_cast<uint32_t>(sizeof(FlareRenderRecord));
        auto* record = new (block->data + block->recordOffsets[f]) FlareRenderRecord;
        record->viewMatrix = view;
        record->inverseViewMatrix = inverseView;
        record->brightness = flare.fade * flare.entry->brightness;
        record->color = flare.entry->color;
        record->useFog = flare.asset->useFog();
        record->position = flare.entry->position;
        record->directional = flare.entry->directional;
        record->fogDensity = fogDensity;
        record->directionalDistance = directionalDistance;
        record->elementCount = elements.size();
        record->worldSpace = camera->worldSpace;
        record->linearColor = linearColor;
        record->swapColorBytes = swapColorBytes;
        GeometryJobChunk& chunk = block->chunks[f];
        chunk = GeometryJobChunk{};
        chunk.vertexCount = 4u * static_cast<uint32_t>(elements.size());
        chunk.vertexStride = kFlareVertexStride;
    }

    prepareFlareRecords(reinterpret_cast<FlareRenderRecord*>(block->data), count);

    block->list = GeometryJobChunkList{block->chunks, static_cast<uint32_t>(count), device->allocateGeometryJobHandle()};
    const GeometryJobHandle handle = block->list.slotId;
    // The completion frees the block: nothing of it is read afterwards.
    GeometryChunk allocation;
    device->scheduleGeometryJob(&buildFlareGeometryJob, &freeFlareJobBlock, &block->list,
                                static_cast<uint32_t>(count), kPrimitiveQuads, &allocation);
    device->finishGeometryJob(handle);

    const Matrix4x4 savedView = *device->getViewMatrix();
    const Matrix4x4 savedWorld = *device->getWorldMatrix();
    const Matrix4x4 identity = Matrix4x4::identity();
    if (!camera->worldSpace) device->setViewMatrix(&identity);
    device->setWorldMatrix(&identity);

    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    const PropertyNameId textureProperty = propertyIdOf(kFlareTextureProperty);
    const uint32_t* channels = nullptr;
    uint32_t runStart = 0;
    uint32_t runVertices = 0;
    auto drawRun = [&] {
        if (runVertices == 0 || pool == nullptr || allocation.vertexPointer == nullptr) return;
        const uint32_t requested = channels != nullptr ? channels[0] : 0;
        DeviceVertexDeclaration* declaration =
            VertexDeclarationCache::getOrCreate(gLayoutPositionColorUV0.entry, requested, nullptr);
        const GeometrySubRange range{kFlareVertexStride, runStart, runVertices, 0, runVertices / 4 * 6};
        pool->drawChunk(allocation, channels, gLayoutPositionColorUV0.channelMask, declaration, &range, 1);
        runStart += kFlareVertexStride * runVertices;
        runVertices = 0;
    };
    TextureBase* current = nullptr;
    for (int32_t f = 0; f < count; ++f) {
        const SelectedFlare& flare = selected[f];
        if (f == 0 || flare.texture != current) {
            drawRun();
            current = flare.texture;
            context.properties.setTexture(textureProperty, current);
            channels = material->applyPass(0, context, subShaderIndex, true);
        }
        runVertices += 4u * static_cast<uint32_t>(flare.asset->elements().size());
    }
    drawRun();

    // The view first: setting a view resets the world matrix.
    if (!camera->worldSpace) device->setViewMatrix(&savedView);
    device->setWorldMatrix(&savedWorld);
    freeSelection();
}

}  // namespace engine
