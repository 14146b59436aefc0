// Flare image cells, the vertex fill against a plain reference, and the
// flare pass's selection and draw runs on a device that records its dynamic
// geometry.

#include "lighting/effects/FlareRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/settings/SettingsAccess.h"
#include "core/threads/JobScheduler.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/FlareManager.h"
#include "math/ColorSpace.h"
#include "math/Quaternion.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::test {
namespace {

// Tests the flare code on three levels: the texture cell of an image, the bytes of an element's
// quad, and the draws of a whole pass. The vertex tests run elements and a record through
// prepareFlareElements, prepareFlareRecords and writeFlareVertices, then compare with corners from
// a table or with referenceFill, which takes one element at a time. The pass tests let
// FlareManager::render produce the vertices and read them back from a recording geometry buffer.
// Their fixture sets up what a pass needs: the shader table in its global slot, a job scheduler,
// vertex layouts and a known camera.
TEST(FlareImageRectTest, CellsOfEachLayout) {
    // The insets differ in u and v, so mixing up the two axes would show in the rows below.
    const Vector2 h(0.01f, 0.02f);
    struct Row {
        int32_t layout;
        uint32_t image;
        FlareImageRect want;
    };
    // The wanted edges are the cell's borders drawn in by h: image 3 of layout 0 spans u 0 to 0.5
    // and v 0.75 to 1, which gives 0.01 to 0.49 and 0.77 to 0.98. Images 0 to 2 of layout 1 are
    // drawn in at the right and bottom alone. From image 3 on, that layout has two columns of
    // small cells; image 10 is the eighth of them, so its cell starts at v 0.5 + 3 x 0.125 =
    // 0.875.
    const Row rows[] = {
        {0, 0, {0.01f, 0.02f, 0.99f, 0.48f}},
        {0, 1, {0.01f, 0.52f, 0.49f, 0.73f}},
        {0, 2, {0.51f, 0.52f, 0.99f, 0.73f}},
        {0, 3, {0.01f, 0.77f, 0.49f, 0.98f}},
        {0, 4, {0.51f, 0.77f, 0.99f, 0.98f}},
        {1, 0, {0.0f, 0.0f, 0.99f, 0.48f}},
        {1, 1, {0.0f, 0.5f, 0.49f, 0.73f}},
        {1, 2, {0.0f, 0.75f, 0.49f, 0.98f}},
        {1, 3, {0.51f, 0.52f, 0.74f, 0.605f}},
        {1, 4, {0.76f, 0.52f, 0.99f, 0.605f}},
        {1, 10, {0.76f, 0.895f, 0.99f, 0.98f}},
        {2, 0, {0.01f, 0.02f, 0.99f, 0.98f}},
        {2, 1, {0.01f, 1.02f, 0.99f, 1.98f}},  // past the one cell: outside, not refused
        {3, 0, {0.01f, 0.02f, 0.49f, 0.48f}},
        {3, 1, {0.51f, 0.02f, 0.99f, 0.48f}},
        {3, 3, {0.51f, 0.52f, 0.99f, 0.98f}},
        {3, 4, {0.01f, 1.02f, 0.49f, 1.48f}},  // image 4 of layout 3 lies outside the texture
        {-3, 0, {0.01f, 0.02f, 0.99f, 0.48f}},  // a negative layout from bad data draws as layout 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "layout " << row.layout << " image " << row.image);
        const FlareImageRect got = computeFlareImageRect(row.image, h, row.layout);
        EXPECT_NEAR(got.uMin, row.want.uMin, 1e-6f);
        EXPECT_NEAR(got.vMin, row.want.vMin, 1e-6f);
        EXPECT_NEAR(got.uMax, row.want.uMax, 1e-6f);
        EXPECT_NEAR(got.vMax, row.want.vMax, 1e-6f);
    }
}

// Mirrors one written corner: position from byte 0, colour bytes from 12, texture coordinates from
// 16. The tests view the output buffer as this type, so the field order matters as much as the
// size, and the assertion below guards the size alone.
struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};
static_assert(sizeof(Vertex) == kFlareVertexStride);

// The element's colour bytes as written out by hand: bytes, linear space, bytes.
void referenceColor(const ColorRGBAf& c, bool linear, bool swap, uint8_t out[4]) {
    // Clamping comes first, so 1.7 ends as 255 and -0.2 as 0. The rounding to a byte comes before
    // the colour-space step, which therefore sees 0.5 as 128 / 255, about 0.502; the order matters
    // because the comparisons are exact to the byte.
    for (int i = 0; i < 4; ++i) {
        float v = std::fmin(std::fmax(c[i], 0.0f), 1.0f);
        v = float(int(v * 255.0f + 0.5f)) / 255.0f;
        // Alpha, at index 3, is left out of the conversion.
        if (linear && i < 3) v = gammaToLinear(v);
        v = std::fmin(std::fmax(v, 0.0f), 1.0f);
        out[i] = uint8_t(int(v * 255.0f + 0.5f));
    }
    if (swap) std::swap(out[0], out[2]);
}

// A baseline record: identity matrices make view space equal world space, and brightness 1 leaves
// size and colour unchanged. The three colour channels differ, so a lost or swapped channel alters
// the bytes. The element count is 1, and a caller with more elements has to raise it.
FlareRenderRecord viewRecord(Vector3 position) {
    FlareRenderRecord record;
    record.viewMatrix = Matrix4x4::identity();
    record.inverseViewMatrix = Matrix4x4::identity();
    record.brightness = 1.0f;
    record.color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
    record.position = position;
    record.directionalDistance = 0.6f;
    record.elementCount = 1;
    return record;
}

// White and tinted by the source, so with viewRecord the quad shows the record's own colour.
FlareElement plainElement(float size = 10.0f) {
    FlareElement e;
    e.size = size;
    e.color = ColorRGBAf(1, 1, 1, 1);
    e.useSourceColor = true;
    return e;
}

// Elements are packed into groups and the record is prepared before the writer reads both. The
// record is taken by value because prepareFlareRecords gets a writable pointer to it, and this way
// the caller's copy stays as it was. Its elementCount has to agree with the number of elements
// passed; the callers here pass one, which is what viewRecord sets.
std::vector<Vertex> fill(FlareRenderRecord record, const std::vector<FlareElement>& elements,
                         Vector2 halfTexel = Vector2(0.0f, 0.0f), int32_t layout = 0) {
    std::vector<FlareElementGroup> groups(size_t(flareElementGroupCount(int32_t(elements.size()))));
    prepareFlareElements(elements.data(), int32_t(elements.size()), halfTexel, layout, groups.data());
    prepareFlareRecords(&record, 1);
    std::vector<Vertex> out(elements.size() * 4);
    writeFlareVertices(record, groups.data(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// The vertex fill written plainly, one element after the other, from the
// elements themselves: the bytes the device is to get.
std::vector<uint8_t> referenceFill(const FlareRenderRecord& record, const std::vector<FlareElement>& elements,
                                   Vector2 h, int32_t layout) {
    Vector3 v;
    // For a directional flare the position holds a direction. The flare is placed against it, so
    // (0, 0, -1) at distance 0.6 gives (0, 0, 0.6), and the view then turns that vector without
    // adding its translation.
    if (record.directional) {
        const float t = record.directionalDistance;
        v = record.viewMatrix.multiplyVector3(Vector3(-record.position.x * t, -record.position.y * t,
                                                      -record.position.z * t));
    } else {
        v = record.viewMatrix.multiplyPoint3(record.position);
    }
    // Direction from the view axis to the flare, which rotated elements follow. On the axis the
    // length is zero and the division would give NaN, so lengths up to the epsilon fall back to
    // (1, 0).
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    const Vector2 d = length > kFlareDirectionEpsilon ? Vector2(v.x / length, v.y / length) : Vector2(1.0f, 0.0f);
    float b = record.brightness;
    // Fog falls with the square of density times depth: density 0.05 at depth 10 gives 0.5, and
    // exp(-0.25) keeps about 0.78 of the brightness.
    if (record.useFog) {
        const float fog = record.fogDensity * v.z;
        b *= std::exp(-(fog * fog));
    }
    // Sizes scale with b and colours fade with s, both taken after fog. Neither is clamped here:
    // brightness 1.6 makes a scaled element 1.6 times as large, while referenceColor later holds
    // the colour within a byte.
    const float s = linearToGammaFast(b);
    std::vector<uint8_t> out(elements.size() * 4 * kFlareVertexStride);
    for (size_t i = 0; i < elements.size(); ++i) {
        const FlareElement& e = elements[i];
        const FlareImageRect cell = computeFlareImageRect(e.imageIndex, h, layout);
        // The half size grows with depth, so under a perspective projection the element covers the
        // same share of the view at any distance.
        float half = e.size * v.z * kFlareElementScale;
        if (e.scaleWithBrightness) half *= b;
        const float k = e.rotate ? d.x * half * kFlareRotationExtent : half;
        const float l = e.rotate ? d.y * half * kFlareRotationExtent : half;
        // Axis position 0 is the flare itself, 1 the view axis and 2 the mirror point beyond it:
        // with v.x = 3 the centre falls at 3, 0 and -3.
        const float cx = (1.0f - e.axisPosition) * v.x;
        const float cy = (1.0f - e.axisPosition) * v.y;
        // An element with its own colour fades in any case; the fade flag counts only when the
        // source colour is used. The factor is applied to alpha too.
        const float fade = !e.useSourceColor || e.fadeWithBrightness ? s : 1.0f;
        ColorRGBAf tint;
        for (int c = 0; c < 4; ++c) tint[c] = e.color[c] * (e.useSourceColor ? record.color[c] : 1.0f) * fade;
        uint8_t rgba[4];
        referenceColor(tint, record.linearColor, record.swapColorBytes, rgba);
        uint32_t color;
        std::memcpy(&color, rgba, 4);
        uint8_t* quad = out.data() + i * 4 * kFlareVertexStride;
        // The cell's v is measured from the opposite edge to the one the vertices use, so a cell
        // from 0.02 to 0.48 is written as 0.98 and 0.52.
        const float u0 = cell.uMin, u1 = cell.uMax, v0 = 1.0f - cell.vMin, v1 = 1.0f - cell.vMax;
        // Size, centre, cell and colour are worked out by hand, but the corners are left to
        // writeWorldSpaceFlareQuad. The corner geometry is checked separately in
        // WorldSpaceQuadsFaceTheCameraAroundTheFlare.
        if (record.worldSpace) {
            const Vector3 w = record.inverseViewMatrix.multiplyPoint3(Vector3(cx, cy, v.z));
            writeWorldSpaceFlareQuad(quad, k, l, Vector2(u0, v0), Vector2(u1, v1), color, record.inverseViewMatrix, w,
                                     e.rotate);
            continue;
        }
        // Each offset is the one before it turned by a quarter: (-k, -l), (l, -k), (k, l), (-l,
        // k). When k equals l this is an upright square. For a rotated element the diagonal from
        // corner 0 to corner 2 lies along the direction to the flare.
        const Vertex corners[4] = {{cx - k, cy - l, v.z, {}, u1, v0},
                                   {cx + l, cy - k, v.z, {}, u0, v0},
                                   {cx + k, cy + l, v.z, {}, u0, v1},
                                   {cx - l, cy + k, v.z, {}, u1, v1}};
        std::memcpy(quad, corners, sizeof(corners));
        // The corners above leave the colour zeroed; it belongs after the three position floats,
        // at byte 12, and is the same for the whole quad.
        for (int c = 0; c < 4; ++c) std::memcpy(quad + c * kFlareVertexStride + 12, &color, 4);
    }
    return out;
}

// Thirteen elements (one group of eight and five lanes more) through every
// flag, image, axis position and colour range, clamped or not.
std::vector<FlareElement> mixedElements() {
    std::vector<FlareElement> elements;
    // The low three bits of i pick three of the flags, so the first eight elements cover all eight
    // combinations. The images run 0, 3, 6, 9, 1 and so on until 0 to 10 have all been used. Red
    // climbs to 1.56 and green falls to -0.32, which reaches both ends of the clamp.
    for (uint32_t i = 0; i < 13; ++i) {
        FlareElement e;
        e.imageIndex = (i * 3) % 11;
        e.axisPosition = -0.5f + 0.37f * float(i);
        e.size = 2.0f + 1.7f * float(i);
        e.color = ColorRGBAf(0.13f * float(i), 1.0f - 0.11f * float(i), i % 3 == 0 ? 1.7f : 0.5f,
                             i % 4 == 1 ? -0.2f : 0.9f);
        e.useSourceColor = (i & 1) != 0;
        e.rotate = (i & 2) != 0;
        e.scaleWithBrightness = (i & 4) != 0;
        e.fadeWithBrightness = i % 3 != 1;
        elements.push_back(e);
    }
    return elements;
}

TEST(FlareVertexTest, EveryCaseWritesTheBytesOfThePlainFill) {
    Matrix4x4 turned;
    turned.setTRS(Vector3(1, -2, 0.5f), axisAngleToQuaternion(normalize(Vector3(0.3f, 1, 0.2f)), 0.7f),
                  Vector3(1, 1, 1));
    Matrix4x4 turnedBack;
    // The record's two matrices have to be inverses of each other: the world-space rows enter view
    // space through one and return through the other.
    Matrix4x4::invert(turned, turnedBack);
    struct Row {
        const char* what;
        Vector3 position;
        bool turnedView;
        bool directional;
        bool worldSpace;
        bool useFog;
        bool linear;
        bool swap;
        float brightness;
        int32_t layout;
        Vector2 halfTexel;
    };
    // In the second row fog is 0.04 x 20 = 0.8, exp(-0.64) is about 0.53, and brightness 0.35
    // drops to about 0.18. The negative v inset of the third row pushes the cell's edges outwards
    // instead of inwards.
    const Row rows[] = {
        {"plain", {3, -4, 20}, false, false, false, false, false, false, 1.0f, 0, {0.01f, 0.02f}},
        {"dim, fogged, linear", {3, -4, 20}, false, false, false, true, true, false, 0.35f, 1, {0.01f, 0.02f}},
        {"swapped bytes, upside down", {-2, 5, 8}, false, false, false, false, false, true, 0.8f, 3, {0.01f, -0.02f}},
        {"linear and swapped", {-2, 5, 8}, true, false, false, true, true, true, 0.6f, 4, {0.004f, 0.004f}},
        {"on the view axis", {0, 0, 12}, false, false, false, false, false, false, 0.9f, 0, {0, 0}},
        {"beyond full brightness", {1, 1, 5}, false, false, false, false, true, false, 1.6f, 2, {0, 0}},
        {"directional", {0.2f, 0.3f, -1}, true, true, false, true, false, false, 0.7f, 0, {0.01f, 0.01f}},
        {"world space", {2, 3, 10}, true, false, true, true, true, false, 0.75f, 0, {0.01f, 0.01f}},
        {"world space, directional, swapped", {0, 1, 0}, true, true, true, false, false, true, 1.0f, 3, {0, 0}},
    };
    const std::vector<FlareElement> all = mixedElements();
    // Every lane width the processor offers: the widest, then four.
    struct WidestAgain {
        // Runs even when a failed ASSERT leaves the test early, so the limit of four lanes does
        // not carry over into later tests.
        ~WidestAgain() { limitFlareLaneWidth(0); }
    } widestAgain;
    // Read before the loop sets any limit. Where the widest is already four, the second round
    // repeats the first.
    const int32_t widest = flareLaneWidth();
    for (int32_t width : {widest, 4}) {
        limitFlareLaneWidth(width);
        for (const Row& row : rows) {
            // The counts lie on and around four and eight, so the last lanes are met partly
            // filled, exactly filled and just begun.
            for (size_t count : {size_t(1), size_t(3), size_t(4), size_t(5), size_t(8), size_t(9), size_t(13)}) {
                SCOPED_TRACE(testing::Message() << row.what << ", " << count << " elements, " << flareLaneWidth()
                                                << " lanes");
                FlareRenderRecord record = viewRecord(row.position);
                if (row.turnedView) {
                    record.viewMatrix = turnedBack;
                    record.inverseViewMatrix = turned;
                }
                record.directional = row.directional;
                record.worldSpace = row.worldSpace;
                record.useFog = row.useFog;
                record.fogDensity = 0.04f;
                record.linearColor = row.linear;
                record.swapColorBytes = row.swap;
                record.brightness = row.brightness;
                // Blue above 1 shows that clamping comes after the element and source colours are
                // multiplied: 0.5 x 1.3 has to give 0.65, not 0.5.
                record.color = ColorRGBAf(0.9f, 0.4f, 1.3f, 0.7f);
                record.elementCount = int32_t(count);
                const std::vector<FlareElement> elements(all.begin(), all.begin() + std::ptrdiff_t(count));
                const std::vector<uint8_t> want = referenceFill(record, elements, row.halfTexel, row.layout);

                std::vector<FlareElementGroup> groups(static_cast<size_t>(flareElementGroupCount(int32_t(count))));
                prepareFlareElements(elements.data(), int32_t(count), row.halfTexel, row.layout, groups.data());
                prepareFlareRecords(&record, 1);
                // The quads and nothing past them.
                std::vector<uint8_t> got(want.size() + 4 * kFlareVertexStride, 0xEE);
                writeFlareVertices(record, groups.data(), got.data());
                // The comparison is exact, with no float tolerance, and goes vertex by vertex so
                // that a failure names the one that differs.
                for (size_t at = 0; at < want.size(); at += kFlareVertexStride) {
                    ASSERT_EQ(std::memcmp(got.data() + at, want.data() + at, kFlareVertexStride), 0)
                        << "vertex " << at / kFlareVertexStride;
                }
                for (size_t at = want.size(); at < got.size(); ++at) ASSERT_EQ(got[at], 0xEE) << "byte " << at;
            }
        }
    }
}

// Takes its corners from a table instead of referenceFill, so a mistake common to both fills would
// still show.
TEST(FlareVertexTest, ViewSpaceQuadsAroundTheFlareAndThroughTheAxis) {
    // At view depth 10, size 10: half = 10 x 10 x the scale.
    const float half = 10.0f * 10.0f * kFlareElementScale;
    struct Row {
        const char* what;
        float axisPosition;
        bool rotate;
        Vector3 position;
        float cx, cy, k, l;
    };
    const float r = kFlareRotationExtent;
    // The point (3, 4) is 5 away from the axis, so the direction is (0.6, 0.8) and scales k and l
    // in the rotated row. On the axis it falls back to (1, 0), which leaves l at zero.
    const Row rows[] = {
        {"at the flare", 0.0f, false, {3, 4, 10}, 3, 4, half, half},
        {"half way to the axis", 0.5f, false, {3, 4, 10}, 1.5f, 2, half, half},
        {"mirrored through the axis", 2.0f, false, {3, 4, 10}, -3, -4, half, half},
        {"rotated towards the flare", 0.0f, true, {3, 4, 10}, 3, 4, 0.6f * half * r, 0.8f * half * r},
        {"rotated on the axis", 0.0f, true, {0, 0, 10}, 0, 0, half * r, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FlareElement e = plainElement();
        e.axisPosition = row.axisPosition;
        e.rotate = row.rotate;
        // Image 1 of layout 0 covers u 0 to 0.5 and v 0.5 to 0.75, written as v 0.5 and 0.25. The
        // cell is off centre, so a missing flip of v changes the result.
        e.imageIndex = 1;
        FlareRenderRecord record = viewRecord(row.position);
        const std::vector<Vertex> v = fill(record, {e});
        const FlareImageRect cell = computeFlareImageRect(1, Vector2(0.0f, 0.0f), 0);
        const float want[4][4] = {{row.cx - row.k, row.cy - row.l, cell.uMax, 1 - cell.vMin},
                                  {row.cx + row.l, row.cy - row.k, cell.uMin, 1 - cell.vMin},
                                  {row.cx + row.k, row.cy + row.l, cell.uMin, 1 - cell.vMax},
                                  {row.cx - row.l, row.cy + row.k, cell.uMax, 1 - cell.vMax}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(v[i].x, want[i][0], 1e-5f);
            EXPECT_NEAR(v[i].y, want[i][1], 1e-5f);
            EXPECT_FLOAT_EQ(v[i].z, 10.0f);
            EXPECT_FLOAT_EQ(v[i].u, want[i][2]);
            EXPECT_FLOAT_EQ(v[i].v, want[i][3]);
        }
    }
}

TEST(FlareVertexTest, BrightnessFogAndColourSpaces) {
    struct Row {
        const char* what;
        float brightness;
        float fogDensity;
        bool useFog;
        bool linear;
        bool swap;
        bool useSource;
        bool fadeWithBrightness;
        bool scaleWithBrightness;
    };
    // The fourth row clears the fade flag and still expects a fade, because an element with its
    // own colour ignores that flag. The two fog rows have the same density and differ in useFog
    // alone, so density by itself must change nothing.
    const Row rows[] = {
        {"full brightness", 1.0f, 0.0f, false, false, false, true, true, true},
        {"dim, scaled and faded", 0.5f, 0.0f, false, false, false, true, true, true},
        {"dim, neither scaled nor faded", 0.5f, 0.0f, false, false, false, true, false, false},
        {"own colour always fades", 0.5f, 0.0f, false, false, false, false, false, true},
        {"fog used", 1.0f, 0.05f, true, false, false, true, true, true},
        {"fog present but unused", 1.0f, 0.05f, false, false, false, true, true, true},
        {"linear colour space", 0.7f, 0.0f, false, true, false, true, true, true},
        {"swapped colour bytes", 0.7f, 0.0f, false, false, true, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FlareRenderRecord record = viewRecord({1, 1, 10});
        record.brightness = row.brightness;
        record.fogDensity = row.fogDensity;
        record.useFog = row.useFog;
        record.linearColor = row.linear;
        record.swapColorBytes = row.swap;
        FlareElement e = plainElement();
        e.color = ColorRGBAf(0.8f, 0.6f, 1.0f, 0.9f);
        e.useSourceColor = row.useSource;
        e.fadeWithBrightness = row.fadeWithBrightness;
        e.scaleWithBrightness = row.scaleWithBrightness;
        const std::vector<Vertex> v = fill(record, {e});

        float b = row.brightness;
        if (row.useFog) b *= std::exp(-(row.fogDensity * 10.0f) * (row.fogDensity * 10.0f));
        // referenceFill uses linearToGammaFast where this uses linearToGamma; for the brightnesses
        // in the table the fill has to reach the same bytes either way.
        const float s = linearToGamma(b);
        ColorRGBAf want;
        for (int c = 0; c < 4; ++c) {
            want[c] = row.useSource ? e.color[c] * record.color[c] * (row.fadeWithBrightness ? s : 1.0f)
                                    : e.color[c] * s;
        }
        uint8_t bytes[4];
        referenceColor(want, row.linear, row.swap, bytes);
        const float half = 10.0f * 10.0f * kFlareElementScale * (row.scaleWithBrightness ? b : 1.0f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(std::memcmp(v[i].rgba, bytes, 4), 0) << "vertex " << i;
        }
        // Corner 2 is the centre plus k, and k is the half size when the element is not rotated.
        // Taking off the flare's x of 1 leaves just the half size.
        EXPECT_NEAR(v[2].x - 1.0f, half, 1e-5f);
    }
}

TEST(FlareVertexTest, DirectionalFlaresSitAtTwiceTheNearClipAgainstTheirDirection) {
    // The camera looks down its z axis, turned a quarter around y.
    const Quaternion turn = axisAngleToQuaternion({0, 1, 0}, 0.5f * float(M_PI));
    Matrix4x4 view;
    // The offset of 5 along x is there to be ignored. The reversed direction (0, 0, 0.6) is turned
    // onto the x axis, and a fill that added the translation would put the quad 5 units away.
    view.setTRS(Vector3(5, 0, 0), turn, Vector3(1, 1, 1));
    FlareRenderRecord record = viewRecord({0, 0, -1});
    record.viewMatrix = view;
    record.directional = true;
    record.directionalDistance = 0.6f;
    const std::vector<Vertex> v = fill(record, {plainElement()});
    const Vector3 want = rotateVector(turn, Vector3(0, 0, 0.6f));  // the translation does not count
    // After the quarter turn the depth is close to zero and so is the half size, so the checks
    // come down to where the centre lands.
    const float half = 10.0f * want.z * kFlareElementScale;
    EXPECT_NEAR(v[0].x, want.x - half, 1e-5f);
    EXPECT_NEAR(v[0].y, want.y - half, 1e-5f);
    EXPECT_NEAR(v[0].z, want.z, 1e-5f);
}

TEST(FlareVertexTest, WorldSpaceQuadsFaceTheCameraAroundTheFlare) {
    // A camera at (0, 0, -10) looking along +z: view = inverse of its placement.
    Matrix4x4 placement;
    placement.setTRS(Vector3(0, 0, -10), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    Matrix4x4 view;
    Matrix4x4::invert(placement, view);
    for (bool rotate : {false, true}) {
        SCOPED_TRACE(rotate);
        FlareRenderRecord record = viewRecord({2, 3, 10});
        record.viewMatrix = view;
        record.inverseViewMatrix = placement;
        record.worldSpace = true;
        FlareElement e = plainElement();
        e.rotate = rotate;
        const std::vector<Vertex> v = fill(record, {e});
        // The quad's centre is the flare's world point; every corner lies in the
        // plane through it facing the camera.
        float cx = 0, cy = 0, cz = 0;
        for (const Vertex& corner : v) {
            cx += corner.x / 4;
            cy += corner.y / 4;
            cz += corner.z / 4;
        }
        EXPECT_NEAR(cx, 2.0f, 1e-4f);
        EXPECT_NEAR(cy, 3.0f, 1e-4f);
        EXPECT_NEAR(cz, 10.0f, 1e-4f);
        // Camera position minus flare position, (0, 0, -10) - (2, 3, 10). A corner lies in the
        // facing plane when its offset from the flare has a zero dot product with this vector; the
        // tolerance is wider because rounding errors are multiplied by up to 20.
        const Vector3 toCamera(-2.0f, -3.0f, -20.0f);
        for (const Vertex& corner : v) {
            const float along = (corner.x - 2.0f) * toCamera.x + (corner.y - 3.0f) * toCamera.y +
                                (corner.z - 10.0f) * toCamera.z;
            EXPECT_NEAR(along, 0.0f, 1e-3f);
        }
        // Corners share texture edges as they do in view space: 0 and 3 on one u edge, 1 and 2 on
        // the other, 0 and 1 on the same v.
        EXPECT_FLOAT_EQ(v[0].u, v[3].u);
        EXPECT_FLOAT_EQ(v[1].u, v[2].u);
        EXPECT_FLOAT_EQ(v[0].v, v[1].v);
    }
}

// ---- The pass ----

class FlareDevice final : public ApplyRecordingDevice {
public:
    FlareDevice() : ApplyRecordingDevice(17) {}
    // Called from this destructor because virtual calls still resolve to FlareDevice here; in the
    // base destructor they no longer would.
    ~FlareDevice() override { releaseBaseResources(); }
    DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new RecordingGeometryBuffer(); }
};

// The global manager slot of the built-in shader table.
constexpr int32_t kShaderTableSlot = 6;

// Ignores its arguments, so any flare counts as lying in the middle of the viewport at depth 5,
// the depth addFlare uses.
Vector3 centreViewport(const void*, const Vector3&) { return Vector3(0.5f, 0.5f, 5.0f); }

// Holds one manager, one registered camera and a shader table whose flare entry points at a test
// shader, so that a test only has to add assets and flares and call render.
class FlarePassTest : public ShaderAssetTest {
protected:
    // The order matters: the classes are registered before objects of them are created, and the
    // base SetUp runs before the table and the shader are made.
    void SetUp() override {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        ShaderAssetTest::SetUp();
        installFallback();
        createJobScheduler(nullptr, "Flare Pass Test", 2);
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        table = static_cast<DefaultShaderTable*>(createObjectOfClass(DefaultShaderTable::staticDescriptor(), 0,
                                                                     kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(kShaderTableSlot, table);
        ShaderAsset* shader = makeShader("Tests/Flares", {"Always"});
        shader->finishSetup(kSetupAfterLoad);
        table->entryForKind(kFlareSprites)->shader.instanceId = shader->getInstanceId();
        // A camera is known by its address, so the address of a plain int will do. It is
        // registered before any flare is added, because addFlare writes into this camera's fades.
        manager.addCamera(&camera);
        view.camera = &camera;
        view.nearClip = 0.5f;
        view.worldToViewportPoint = &centreViewport;
    }
    // Undoes SetUp backwards, clearing the global slot first so that it does not keep pointing at
    // the table during the rest of the teardown.
    void TearDown() override {
        setGlobalManager(kShaderTableSlot, nullptr);
        VertexDeclarationCache::destroy();
        destroyJobScheduler();
        ShaderAssetTest::TearDown();
    }
    ApplyDeviceScope* makeDevice() override { return new ApplyDeviceScope(new FlareDevice()); }
    // The cast holds because FlareDevice creates its dynamic geometry buffer as a
    // RecordingGeometryBuffer.
    RecordingGeometryBuffer& geometry() {
        return *static_cast<RecordingGeometryBuffer*>(device_->get()->getDynamicGeometryBuffer());
    }

    FlatTexture* makeTexture() {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        EXPECT_TRUE(texture->create(8, 8, kTexFormatRGBA32, 0, 1, 1, nullptr));
        return texture;
    }
    // Relies on resetToDefaults leaving one element, which is copied until the count is reached;
    // the loop therefore starts at 1. A null texture is allowed and gives an asset that the pass
    // skips.
    FlareAsset* makeAsset(FlatTexture* texture, int32_t elements) {
        auto* asset = static_cast<FlareAsset*>(
            createObjectOfClass(FlareAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        asset->resetToDefaults();
        for (int32_t i = 1; i < elements; ++i) asset->elements().push_back(asset->elements()[0]);
        asset->setTexture(texture);
        return asset;
    }
    // Returns the entry's index, which releaseEntry takes. A null asset is stored as instance ID
    // 0.
    int32_t addFlare(FlareAsset* asset, float fade) {
        const int32_t index = manager.allocateEntry();
        manager.setEntry(index, asset != nullptr ? asset->getInstanceId() : 0, {0, 0, 5}, false, 1.0f,
                         ColorRGBAf(1, 1, 1, 1), 0.0f, 1, 0);
        // Writes the fade straight into the manager's array for this camera. The array is asked
        // for after allocateEntry, since it has to cover the new index.
        const_cast<float*>(manager.cameraFades(&camera))[index] = fade;
        return index;
    }

    DefaultShaderTable* table = nullptr;
    FlareManager manager;
    int camera = 0;
    FlareCameraView view;
    ShaderPassContext context;
};

TEST_F(FlarePassTest, RunsOfEqualTexturesDrawTogetherAndSkippedFlaresCountForNothing) {
    FlatTexture* a = makeTexture();
    FlatTexture* b = makeTexture();
    FlareAsset* twoOfA = makeAsset(a, 2);
    FlareAsset* threeOfA = makeAsset(a, 3);
    FlareAsset* oneOfB = makeAsset(b, 1);
    FlareAsset* noTexture = makeAsset(nullptr, 1);
    addFlare(twoOfA, 1.0f);
    addFlare(oneOfB, 0.0f);       // faded out: not drawn, not counted
    addFlare(noTexture, 1.0f);    // no texture: not drawn
    addFlare(nullptr, 1.0f);      // no asset
    addFlare(threeOfA, 0.5f);     // same texture as the first: one run
    addFlare(oneOfB, 0.5f);
    addFlare(twoOfA, 0.5f);       // A again after B: a third draw
    // Fully visible and using texture A, this flare would lengthen the last run from two quads to
    // five if releasing it had no effect.
    const int32_t released = addFlare(threeOfA, 1.0f);
    manager.releaseEntry(released);

    Matrix4x4 before;
    before.setTRS(Vector3(1, 2, 3), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    // The view is set before the world because setting a view resets the world matrix.
    device_->get()->setViewMatrix(&before);
    Matrix4x4 world;
    world.setTRS(Vector3(4, 5, 6), Quaternion(0, 0, 0, 1), Vector3(2, 2, 2));
    device_->get()->setWorldMatrix(&world);
    manager.render(Matrix4x4::identity(), &view, context);

    RecordingGeometryBuffer& recorded = geometry();
    ASSERT_EQ(recorded.draws.size(), 3u);
    // Two quads and three quads of A join into 20 vertices, B gives 4, and the last A gives 8. The
    // runs start at bytes 0, 480 and 576 and end at 768.
    const uint32_t runs[3] = {5 * 4, 1 * 4, 2 * 4};
    uint32_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(recorded.draws[size_t(i)].ranges.size(), 1u);
        const GeometrySubRange& range = recorded.draws[size_t(i)].ranges[0];
        EXPECT_EQ(range.stride, kFlareVertexStride);
        EXPECT_EQ(range.firstVertexByte, offset);
        EXPECT_EQ(range.vertexCount, runs[i]);
        // Each draw starts again at the first index, with six indices to a quad, so 20 vertices
        // take 30; the vertex offset alone tells the runs apart.
        EXPECT_EQ(range.firstIndexByte, 0u);
        EXPECT_EQ(range.indexCount, runs[i] / 4 * 6);
        offset += kFlareVertexStride * runs[i];
    }
    ASSERT_EQ(recorded.chunks.size(), 1u);
    EXPECT_EQ(recorded.chunks[0].verticesWritten * recorded.chunks[0].stride, offset);
    EXPECT_EQ(std::memcmp(device_->get()->getViewMatrix()->m, before.m, sizeof(before.m)), 0) << "view restored";
    EXPECT_EQ(std::memcmp(device_->get()->getWorldMatrix()->m, world.m, sizeof(world.m)), 0)
        << "world restored after the view (setting a view resets the world)";
}

TEST_F(FlarePassTest, FlaresOfAssetsInTurnGetTheirOwnAssetsQuads) {
    // Three assets, each laid out once for the pass though their flares
    // alternate; each flare's quads must come from its own asset's elements,
    // layout and texture.
    FlatTexture* small = makeTexture();
    auto* large = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_TRUE(large->create(32, 16, kTexFormatRGBA32, 0, 1, 1, nullptr));
    const std::vector<FlareElement> mixed = mixedElements();
    FlareAsset* assets[3] = {makeAsset(small, 1), makeAsset(large, 1), makeAsset(small, 1)};
    const size_t counts[3] = {5, 9, 2};
    const int32_t layouts[3] = {1, 3, 0};
    // The assets start at elements 0, 2 and 4 of the mixed list and differ in count and layout, so
    // quads taken from the wrong asset would not match.
    for (int a = 0; a < 3; ++a) {
        assets[a]->elements().clear();
        for (size_t i = 0; i < counts[a]; ++i) assets[a]->elements().push_back(mixed[(i + size_t(a) * 2) % 9]);
        assets[a]->setTextureLayout(layouts[a]);
    }
    const int order[] = {0, 1, 0, 2, 1, 0};
    for (int a : order) addFlare(assets[a], 0.5f + 0.1f * float(a));

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        // Without this, chunk 0 would still be the first frame's when the second is checked.
        geometry().chunks.clear();
        // Goes from nine elements to eight, from a group and one lane to exactly one group. The
        // pass must pick up the change: 35 quads in the first frame, 33 in the second.
        if (frame == 1) assets[1]->elements().pop_back();  // an asset changed between frames
        manager.render(Matrix4x4::identity(), &view, context);
        ASSERT_EQ(geometry().chunks.size(), 1u);
        const std::vector<uint8_t>& vertices = geometry().chunks[0].vertices;
        size_t at = 0;
        for (int a : order) {
            FlareAsset* asset = assets[a];
            TextureBase* texture = asset->getTexture();
            FlareRenderRecord record = viewRecord({0, 0, 5});
            // The entries carry brightness 1, so the expected brightness is just the fade given to
            // addFlare.
            record.brightness = 0.5f + 0.1f * float(a);
            record.color = ColorRGBAf(1, 1, 1, 1);
            record.useFog = asset->useFog();
            record.directionalDistance = view.nearClip * 2.0f;
            record.linearColor = getActiveColorSpace() == 1;
            record.swapColorBytes = getGpuCaps() != nullptr && getGpuCaps()->swappedColorOrder;
            const std::vector<FlareElement> elements(asset->elements().begin(), asset->elements().end());
            record.elementCount = int32_t(elements.size());
            const std::vector<uint8_t> want = referenceFill(
                record, elements, Vector2(texture->getTexelWidth() * 0.5f, texture->getTexelHeight() * 0.5f),
                asset->textureLayout());
            ASSERT_LE(at + want.size(), vertices.size());
            EXPECT_EQ(std::memcmp(vertices.data() + at, want.data(), want.size()), 0) << "asset " << a;
            at += want.size();
        }
        // Together with the comparisons above, this shows that the chunk holds the six flares'
        // quads in entry order and nothing after them.
        EXPECT_EQ(at, vertices.size());
    }
}

// The flare itself could be drawn, so each render is stopped by one missing thing: first the
// camera view, then fades for an unregistered camera, and last the material.
TEST_F(FlarePassTest, NothingIsDrawnWithoutCameraFadesOrMaterial) {
    FlareAsset* asset = makeAsset(makeTexture(), 1);
    addFlare(asset, 1.0f);
    manager.render(Matrix4x4::identity(), nullptr, context);
    FlareCameraView stranger = view;
    int other = 0;
    stranger.camera = &other;
    manager.render(Matrix4x4::identity(), &stranger, context);
    EXPECT_TRUE(geometry().draws.empty());
    // Both are cleared, so the pass finds neither a material it already holds nor a shader in the
    // table to make one from.
    table->entryForKind(kFlareSprites)->shader.instanceId = 0;
    manager.flareMaterial() = nullptr;
    manager.render(Matrix4x4::identity(), &view, context);
    EXPECT_TRUE(geometry().draws.empty());
}

}  // namespace
}  // namespace engine::test
