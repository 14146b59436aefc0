#pragma once
// The meshes the sky is drawn with, made on first use by the sky code and
// cached until destroySkyMeshes: a sphere built at run time by subdividing an
// octahedron (a plain triangle list of SkyVertex, no index buffer) and a cube
// of six faces of two triangles each (face k is vertices 6k to 6k + 5).
//
// Threads: the main thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

struct DeviceBuffer;
struct DeviceVertexDeclaration;

// One vertex of the sky sphere: a unit position, opaque white, and the
// position again as a three-component texture coordinate.
struct SkyVertex {
    float position[3];
    uint32_t color;
    float uv[3];
};
static_assert(sizeof(SkyVertex) == 28, "sky sphere vertices are 28 bytes");

constexpr int32_t kSkySphereVertexStride = 28;
constexpr int32_t kSkyCubeVertexCount = 36;
constexpr int32_t kSkyCubeVertexStride = 24;
constexpr uint32_t kSkyVertexWhite = 0xFFFFFFFFu;

// The sphere's triangle list (three vertices per triangle): the octahedron,
// three rounds of subdivision, then the two horizon passes. `rounds` below
// three or `horizonPasses` below two stop early (tests look at the stages).
void buildSkySphereVertices(DynamicArray<SkyVertex>& out, int32_t rounds = 3, int32_t horizonPasses = 2);

// The sphere's device buffer, built when missing or lost; null without a device.
DeviceBuffer* buildSkySphereMesh();
// Vertices in the cached sphere buffer (0 before it is built).
int32_t getSkySphereVertexCount();
// Position, colour and a three-component first texture coordinate; cached.
DeviceVertexDeclaration* getSkySphereVertexDeclaration();
// The cube's 36 vertices of {position, three-component texture coordinate}.
DeviceBuffer* getSkyCubeVertexBuffer();
DeviceVertexDeclaration* getSkyCubeVertexDeclaration();
// The cube's table (positions then texture coordinates, 6 floats a vertex).
const float* skyCubeVertexTable();

// With a device, releases the cached sky meshes and forgets them; nothing
// when none is cached. Engine shut-down calls it too.
void destroySkyMeshes();
// Device buffers the sky holds now (0, 1 or 2).
int32_t cachedSkyMeshCount();

}  // namespace engine
