// The sky's meshes: the sphere is the octahedron subdivided three times, then
// cut twice more near the horizon, where the sky's colour changes fastest,
// so that gradients there are not drawn across long edges.

#include "lighting/SkyMeshes.h"

#include <cmath>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/meshes/VertexLayout.h"
#include "math/Vector3.h"

namespace engine {

namespace {

// Keeps both GPU buffers between draws. A null pointer means the buffer must be built;
// sphereVertexCount describes the sphere buffer and returns to 0 when that buffer is released.
struct SkyMeshCache {
    DeviceBuffer* sphere = nullptr;
    int32_t sphereVertexCount = 0;
    DeviceBuffer* cube = nullptr;
};

SkyMeshCache gSky;

// The height limit is multiplied by this once per horizon pass: pass 1 cuts triangles within |y|
// <= 0.5, pass 2 those within |y| <= 0.25.
constexpr float kHorizonLimitBase = 0.5f;

// The octahedron's six axis points, three per face, each face wound like the
// cube's faces (counter-clockwise seen from the centre).
constexpr float kOctahedron[24][3] = {
    {1, 0, 0}, {0, 0, 1}, {0, 1, 0},    {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {-1, 0, 0}, {0, 0, 1},
    {0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0},
    {-1, 0, 0}, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, {0, 0, -1},
};

Vector3 positionOf(const SkyVertex& vertex) {
    return Vector3(vertex.position[0], vertex.position[1], vertex.position[2]);
}

// Normalizing puts the point on the unit sphere, and the same direction serves as position and
// texture coordinate. The point must not be zero.
void appendSkyVertex(DynamicArray<SkyVertex>& out, const Vector3& point) {
    const Vector3 unit = normalize(point);
    SkyVertex vertex{{unit.x, unit.y, unit.z}, kSkyVertexWhite, {unit.x, unit.y, unit.z}};
    out.push_back(vertex);
}

// Normalizing pushes the middle of the chord back out to the sphere: (1, 0, 0) and (0, 1, 0)
// average to (0.5, 0.5, 0), which becomes about (0.707, 0.707, 0). Opposite points would average
// to zero and have no direction.
Vector3 midpoint(const Vector3& a, const Vector3& b) { return normalize((a + b) * 0.5f); }

void appendTriangle(DynamicArray<SkyVertex>& out, const Vector3& a, const Vector3& b, const Vector3& c) {
    appendSkyVertex(out, a);
    appendSkyVertex(out, b);
    appendSkyVertex(out, c);
}

// Makes one triangle at each corner and one between the edge midpoints, all turning the same way
// as a, b, c. Three rounds take the octahedron's 8 faces to 32, 128 and 512 triangles.
void subdivideSkyTriangle(DynamicArray<SkyVertex>& out, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 ab = midpoint(a, b);
    const Vector3 bc = midpoint(b, c);
    const Vector3 ca = midpoint(c, a);
    appendTriangle(out, a, ab, ca);
    appendTriangle(out, ab, b, bc);
    appendTriangle(out, bc, ca, ab);
    appendTriangle(out, c, ca, bc);
}

// The edge whose ends differ least in height stays whole (a tie goes to BC);
// the other two are halved and the quad left beside the kept edge is cut
// along its shorter diagonal.
void splitSkyTriangleAcrossHorizon(DynamicArray<SkyVertex>& out, Vector3 a, Vector3 b, Vector3 c) {
    // The corners are renamed in a cycle until the kept edge is AB, so the code below handles one
    // layout. Heights a = 0, b = 0.4, c = 0.1 differ by 0.4, 0.3 and 0.1: CA is kept and becomes
    // AB.
    const float dab = std::fabs(a.y - b.y);
    const float dbc = std::fabs(b.y - c.y);
    const float dca = std::fabs(c.y - a.y);
    if (dab < dbc && dab < dca) {
        // AB stays whole.
    } else if (dca < dab && dca < dbc) {
        const Vector3 oldA = a;
        a = c;
        c = b;
        b = oldA;
    } else {
        const Vector3 oldA = a;
        a = b;
        b = c;
        c = oldA;
    }
    const Vector3 m1 = midpoint(b, c);
    const Vector3 m2 = midpoint(a, c);
    appendTriangle(out, c, m1, m2);
    // The quad a, b, m1, m2 has the diagonals b-m2 and a-m1; equal lengths take b-m2. With the tip
    // at c, one triangle becomes three.
    if (magnitude(m2 - b) > magnitude(m1 - a)) {
        appendTriangle(out, m1, b, a);
        appendTriangle(out, m2, m1, a);
    } else {
        appendTriangle(out, m2, m1, b);
        appendTriangle(out, m2, b, a);
    }
}

// The height of the corner farthest from the plane y = 0, so one high corner is enough to keep a
// triangle out of a horizon pass.
float largestHeight(const SkyVertex* triangle) {
    float largest = 0.0f;
    for (int32_t i = 0; i < 3; ++i) largest = std::fmax(largest, std::fabs(triangle[i].position[1]));
    return largest;
}

// Finds the layout's cache entry first, then the declaration for that entry and mask; null without
// a cache or an entry.
DeviceVertexDeclaration* declarationFor(uint32_t mask, const ChannelFormat formats[kVertexChannelCount]) {
    VertexDeclarationCache* cache = getVertexDeclarationCache();
    if (cache == nullptr) return nullptr;
    VertexLayout layout{};
    computeChannelOffsets(mask, formats, layout);
    VertexLayoutEntry* entry = cache->findOrInsertLayout(layout);
    return entry != nullptr ? VertexDeclarationCache::getOrCreate(entry, mask, nullptr) : nullptr;
}

// Clears the caller's pointer through the reference, so the next request sees an empty slot and
// builds again.
void releaseBuffer(GraphicsDevice* device, DeviceBuffer*& buffer) {
    if (buffer != nullptr && device != nullptr) device->destroyBuffer(buffer);
    buffer = nullptr;
}

struct SkyCubeTable {
    float values[kSkyCubeVertexCount * 6];
    SkyCubeTable() {
        // Face k looks along axis k / 2, positive for even k; its two
        // triangles wind counter-clockwise seen from the centre.
        static constexpr float kNormals[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
        static constexpr float kCorners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        float* write = values;
        // Faces follow the order +Z, -Z, +X, -X, +Y, -Y with six vertices each, so face k starts
        // at vertex 6k, which drawSkyFace relies on. For +Z, u = (1, 0, 0) and v = (0, -1, 0), so
        // corner (-1, -1) gives (-1, 1, 1).
        for (const auto& n : kNormals) {
            const Vector3 normal(n[0], n[1], n[2]);
            // u must be perpendicular to the normal. Taking v from the cross product flips it with
            // the normal's sign, which keeps the winding equal on opposite faces.
            const Vector3 u = normal.z != 0.0f ? Vector3(1, 0, 0) : (normal.x != 0.0f ? Vector3(0, 0, 1) : Vector3(1, 0, 0));
            const Vector3 v = cross(u, normal);
            for (const auto& corner : kCorners) {
                const Vector3 point = normal + u * corner[0] + v * corner[1];
                // The first copy is the position, the second the three-float texture coordinate
                // that getSkyCubeVertexDeclaration describes.
                for (int32_t copy = 0; copy < 2; ++copy) {
                    *write++ = point.x;
                    *write++ = point.y;
                    *write++ = point.z;
                }
            }
        }
    }
};
static_assert(sizeof(SkyCubeTable) == 864, "the cube table is 36 vertices of 24 bytes");

}  // namespace

void buildSkySphereVertices(DynamicArray<SkyVertex>& out, int32_t rounds, int32_t horizonPasses) {
    out.clear();
    for (const auto& point : kOctahedron) appendSkyVertex(out, Vector3(point[0], point[1], point[2]));
    DynamicArray<SkyVertex> next(kMemScratch);
    for (int32_t round = 0; round < rounds; ++round) {
        next.clear();
        for (int32_t i = 0; i + 2 < out.size(); i += 3) {
            subdivideSkyTriangle(next, positionOf(out[i]), positionOf(out[i + 1]), positionOf(out[i + 2]));
        }
        // The finished round becomes the input of the next one; the older array is cleared before
        // it is filled again.
        out.swap(next);
    }
    float limit = 1.0f;
    for (int32_t pass = 1; pass <= horizonPasses; ++pass) {
        limit *= kHorizonLimitBase;
        next.clear();
        for (int32_t i = 0; i + 2 < out.size(); i += 3) {
            // A triangle exactly at the limit is still split. Later passes also see the pieces
            // made by earlier ones.
            if (largestHeight(&out[i]) > limit) {
                for (int32_t k = 0; k < 3; ++k) next.push_back(out[i + k]);
            } else {
                splitSkyTriangleAcrossHorizon(next, positionOf(out[i]), positionOf(out[i + 1]),
                                              positionOf(out[i + 2]));
            }
        }
        out.swap(next);
    }
}

DeviceBuffer* buildSkySphereMesh() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // A lost buffer is dropped together with its count, so the code below rebuilds both.
    if (gSky.sphere != nullptr && gSky.sphere->isLost()) {
        releaseBuffer(device, gSky.sphere);
        gSky.sphereVertexCount = 0;
    }
    if (gSky.sphere != nullptr || device == nullptr) return gSky.sphere;
    DynamicArray<SkyVertex> vertices(kMemScratch);
    buildSkySphereVertices(vertices);
    gSky.sphere = device->createBuffer();
    if (gSky.sphere == nullptr) return nullptr;
    device->updateBuffer(gSky.sphere, 0, 0, vertices.size() * kSkySphereVertexStride, vertices.data(), 1);
    gSky.sphereVertexCount = vertices.size();
    return gSky.sphere;
}

// Stays 0 until buildSkySphereMesh has built the buffer, so call that first.
int32_t getSkySphereVertexCount() { return gSky.sphereVertexCount; }

DeviceVertexDeclaration* getSkySphereVertexDeclaration() {
    ChannelFormat formats[kVertexChannelCount];
    for (int32_t i = 0; i < kVertexChannelCount; ++i) formats[i] = defaultChannelFormats[i];
    // The texture coordinate is a direction, so it needs three floats; the change is made in a
    // local copy of the default formats.
    formats[kChannelUV0] = {kVertexFormatFloat32, 3};
    return declarationFor(channelBit(kChannelPosition) | channelBit(kChannelColor) | channelBit(kChannelUV0), formats);
}

// Built on the first call and kept until the program ends, so the returned pointer stays valid.
const float* skyCubeVertexTable() {
    static const SkyCubeTable table;
    return table.values;
}

// Built on first use and again after a loss; null when there is no device or no buffer could be
// created.
DeviceBuffer* getSkyCubeVertexBuffer() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (gSky.cube != nullptr && gSky.cube->isLost()) releaseBuffer(device, gSky.cube);
    if (gSky.cube != nullptr || device == nullptr) return gSky.cube;
    gSky.cube = device->createBuffer();
    if (gSky.cube == nullptr) return nullptr;
    device->updateBuffer(gSky.cube, 0, 0, kSkyCubeVertexCount * kSkyCubeVertexStride, skyCubeVertexTable(), 1);
    return gSky.cube;
}

DeviceVertexDeclaration* getSkyCubeVertexDeclaration() {
    ChannelFormat formats[kVertexChannelCount];
    for (int32_t i = 0; i < kVertexChannelCount; ++i) formats[i] = defaultChannelFormats[i];
    formats[kChannelUV0] = {kVertexFormatFloat32, 3};
    return declarationFor(channelBit(kChannelPosition) | channelBit(kChannelUV0), formats);
}

// Returns with the cache untouched when there is no device to destroy the buffers with.
void destroySkyMeshes() {
    if (!hasGraphicsDevice()) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    releaseBuffer(device, gSky.sphere);
    releaseBuffer(device, gSky.cube);
    gSky.sphereVertexCount = 0;
}

// From 0 to 2; a lost buffer still counts until its getter replaces it.
int32_t cachedSkyMeshCount() { return (gSky.sphere != nullptr ? 1 : 0) + (gSky.cube != nullptr ? 1 : 0); }

}  // namespace engine
