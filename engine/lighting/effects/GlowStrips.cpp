#include "lighting/effects/GlowStrips.h"

#include <cmath>
#include <cstddef>

#include "math/ColorSpace.h"
#include "math/Matrix3x3.h"

namespace engine {

namespace {

// Ring order of the square's points as multiples of (X, Y), and their
// texture coordinates.
constexpr float kRing[9][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
constexpr float kRingUv[9][2] = {{0, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};

// C, C, then each ring point followed by C, then C.
void writeStrip(const Vector3& centre, const Vector3& base, const Vector3& x, const Vector3& y,
                Vector3 out[kGlowStripVertexCount]) {
    out[0] = centre;
    out[1] = centre;
    for (int k = 0; k < 9; ++k) {
        out[2 + 2 * k] = base + x * kRing[k][0] + y * kRing[k][1];
        out[3 + 2 * k] = centre;
    }
    out[20] = centre;
}

uint8_t toByte(float value) {
    value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

}  // namespace

void buildViewSpaceGlowStrip(const Vector3& p, float size, float depth, Vector3 out[kGlowStripVertexCount]) {
    const Vector3 base{p.x, p.y, depth};
    const Vector3 centre{p.x, p.y, depth + size * kGlowCentreLift};
    writeStrip(centre, base, Vector3{size, 0, 0}, Vector3{0, size, 0}, out);
}

void buildWorldSpaceGlowStrip(const Vector3& p, const Vector3& camera, float size,
                              Vector3 out[kGlowStripVertexCount]) {
    Matrix3x3 basis = Matrix3x3::identity();
    if (!lookRotationMatrix(camera - p, Vector3{0, 1, 0}, basis)) {
        basis = Matrix3x3::identity();
        lookRotationMatrix(camera - p, Vector3{1, 0, 0}, basis);
    }
    const Vector3 centre = p - basis.getColumn(2) * (size * kGlowCentreLift);
    writeStrip(centre, p, basis.getColumn(0) * size, basis.getColumn(1) * size, out);
}

namespace {

// gammaToLinear of every byte value, back in bytes (clamped, x 255 + 0.5):
// the vertex colour's conversion takes bytes in and gives bytes out.
struct LinearByteTable {
    uint8_t values[256];
    LinearByteTable() {
        for (int i = 0; i < 256; ++i) values[i] = toByte(gammaToLinear(float(i) / 255.0f));
    }
};

const LinearByteTable& linearBytes() {
    static const LinearByteTable table;
    return table;
}

}  // namespace

void glowVertexColor(uint32_t rgba, float distance, float size, bool linearSpace, bool swapBytes, uint8_t out[4]) {
    uint32_t bytes[4] = {rgba & 0xffu, (rgba >> 8) & 0xffu, (rgba >> 16) & 0xffu, rgba >> 24};
    if (!(distance >= kGlowFullColourDistance * size)) {
        const float scale = std::floor((distance / size - 1.0f) * 255.0f + 0.5f) + 1.0f;
        // Selection keeps distance >= size, so the scale lies in 1..256.
        const uint32_t k = scale < 0.0f ? 0u : (scale > 256.0f ? 256u : static_cast<uint32_t>(scale));
        for (uint32_t& byte : bytes) byte = (byte * k) >> 8;
    }
    // A byte through / 255 and back (x 255 + 0.5) is itself.
    uint8_t r = uint8_t(bytes[0]), g = uint8_t(bytes[1]), b = uint8_t(bytes[2]);
    const uint8_t a = uint8_t(bytes[3]);
    if (linearSpace) {
        const LinearByteTable& table = linearBytes();
        r = table.values[r];
        g = table.values[g];
        b = table.values[b];
    }
    out[0] = swapBytes ? b : r;
    out[1] = g;
    out[2] = swapBytes ? r : b;
    out[3] = a;
}

int32_t collectGlowBatches(DynamicArray<GlowEntry>& entries, const Matrix4x4& view, uint32_t cullingMask,
                           const Vector3& cameraPosition, bool worldSpace, GlowBatch* batches, int32_t capacity,
                           int32_t& batchCount) {
    batchCount = 0;
    int32_t selected = 0;
    for (GlowEntry& entry : entries) {
        entry.viewPosition = view.multiplyPoint3(entry.position);
        if (!(entry.viewPosition.z <= -entry.size) || (cullingMask & entry.layerMask) == 0) continue;
        if (batchCount == 0 || batches[batchCount - 1].count == kGlowsPerBatch) {
            if (batchCount == capacity) continue;
            GlowBatch& opened = batches[batchCount++];
            opened.count = 0;
            opened.cameraPosition = cameraPosition;
            opened.worldSpace = worldSpace;
        }
        GlowBatch& batch = batches[batchCount - 1];
        batch.glows[batch.count++] = entry;
        ++selected;
    }
    return selected * kGlowStripVertexCount;
}

int32_t collectGlowBatches(DynamicArray<GlowEntry>& entries, const Matrix4x4& view, uint32_t cullingMask,
                           const Vector3& cameraPosition, bool worldSpace, DynamicArray<GlowBatch>& batches) {
    const int32_t capacity = (entries.size() + kGlowsPerBatch - 1) / kGlowsPerBatch;
    batches.clear();
    batches.resize(capacity);
    int32_t count = 0;
    const int32_t vertices =
        collectGlowBatches(entries, view, cullingMask, cameraPosition, worldSpace, batches.data(), capacity, count);
    batches.resize(count);
    return vertices;
}

namespace {

// The texture coordinates of the 21 strip slots: the centre at the ends and
// the odd slots, the ring's in between.
struct StripUvTable {
    float uv[kGlowStripVertexCount][2];
    constexpr StripUvTable() : uv() {
        for (int v = 0; v < kGlowStripVertexCount; ++v) {
            const bool ring = v >= 2 && v < 20 && (v % 2) == 0;
            uv[v][0] = ring ? kRingUv[(v - 2) / 2][0] : 0.5f;
            uv[v][1] = ring ? kRingUv[(v - 2) / 2][1] : 0.5f;
        }
    }
};
constexpr StripUvTable kStripUv;

constexpr int32_t kGlowPrefetchAhead = 3;
constexpr size_t kStripBytes = sizeof(GlowVertex) * kGlowStripVertexCount;

}  // namespace

void fillGlowBatchVertices(const GlowBatch& batch, bool linearSpace, bool swapBytes, GlowVertex* vertices) {
    const int32_t count = batch.count < 0 ? 0 : (batch.count > kGlowsPerBatch ? kGlowsPerBatch : batch.count);
    for (int32_t g = 0; g < count; ++g) {
        const GlowEntry& glow = batch.glows[g];
        uint8_t color[4];
        glowVertexColor(glow.color, -glow.viewPosition.z, glow.size, linearSpace, swapBytes, color);
        GlowVertex* out = vertices + g * kGlowStripVertexCount;
        // The strips are written once and never read here: asking for the
        // lines of a strip a few glows ahead overlaps their fetch (from memory
        // or from the core that wrote them last) with this glow's work.
        if (g + kGlowPrefetchAhead < count) {
            const char* ahead = reinterpret_cast<const char*>(out + kGlowPrefetchAhead * kGlowStripVertexCount);
            for (size_t line = 0; line < kStripBytes; line += 64) __builtin_prefetch(ahead + line, 1, 3);
        }
        // Field by field: a whole-vertex copy from a half-written local stalls on its stores.
        auto put = [&](int32_t v, const Vector3& position) {
            out[v].position = position;
            for (int c = 0; c < 4; ++c) out[v].color[c] = color[c];
            out[v].uv[0] = kStripUv.uv[v][0];
            out[v].uv[1] = kStripUv.uv[v][1];
        };
        if (batch.worldSpace) {
            Vector3 positions[kGlowStripVertexCount];
            buildWorldSpaceGlowStrip(glow.position, batch.cameraPosition, glow.size, positions);
            for (int32_t v = 0; v < kGlowStripVertexCount; ++v) put(v, positions[v]);
            continue;
        }
        // The view-space strip written in place (as buildViewSpaceGlowStrip lays it out).
        const Vector3& p = glow.viewPosition;
        const float s = glow.size;
        const Vector3 centre{p.x, p.y, p.z + s * kGlowCentreLift};
        put(0, centre);
        put(1, centre);
        for (int32_t k = 0; k < 9; ++k) {
            put(2 + 2 * k, Vector3{p.x + s * kRing[k][0], p.y + s * kRing[k][1], p.z});
            put(3 + 2 * k, centre);
        }
        put(20, centre);
    }
}

}  // namespace engine
