#pragma once
// Drawing meshes and generated geometry: the draw callbacks that mesh and
// dynamic-geometry render nodes carry, and the immediate operations that draw
// a mesh or procedural geometry at once on the calling thread's device,
// outside any render queue.
//
// Threads: the thread that owns the current graphics device.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace engine {

class GraphicsDevice;
class MeshAsset;
class MeshSharedData;
class VertexLayoutEntry;
struct RenderNode;
struct RenderNodeRunEntry;

// The device features that make a strip submesh draw from its triangle-list
// form (and a quad submesh as quads).
constexpr int32_t kDeviceFeatureStripsAsLists = 4;
constexpr int32_t kDeviceFeatureStripsAsListsAlt = 5;
// The graphics API kind that draws meshes from their CPU copies.
constexpr int32_t kCpuDrawnApiKind = 18;

// The draw range of a submesh: the index clamped to the last submesh (0 for a
// mesh without any), the triangle-list form substituted by the device's
// features. False, with an empty range, when there is no submesh to draw.
bool computeSubmeshDrawRange(GraphicsDevice& device, const MeshSharedData& shared, int32_t submesh,
                             DrawRange& out);

// ---- Render-node callbacks ----
bool drawMeshRenderNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh);
void releaseMeshRenderNode(RenderNode* nodes, int32_t index);
// Dynamic-geometry node data: the allocation handle, the first vertex's byte
// offset, builder fields, and the vertex count as the last word.
struct GeometryNodeData;
bool drawGeometryRenderNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t);
void drawGeometryRenderNodeBatch(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                                 const uint32_t* passChannels);

// ---- Immediate drawing ----
// A vertex description: the channels and the layout to draw them with.
struct VertexDescription {
    uint32_t channelMask = 0;
    VertexLayoutEntry* layoutEntry = nullptr;
};

void drawSubmeshWithStreams(const DrawStreamBindings& streams, MeshAsset& mesh, const uint32_t* passChannels,
                            int32_t submesh);
void drawMeshSubmeshWithExtraStreams(const uint32_t* passChannels, MeshAsset& mesh, int32_t submesh, int32_t,
                                     MeshAsset* extraStreams);
void drawMeshFirstSubmesh(const uint32_t* passChannels, MeshAsset& mesh, const VertexDescription& description);
// The mesh's CPU vertices converted into the description's layout and its
// indices, through the dynamic geometry buffer; nothing without CPU data.
void drawMeshFromCpuData(MeshAsset& mesh, const uint32_t* passChannels, const VertexDescription& description);
// One submesh, or every submesh in order with -1, under the matrix (with the
// flag word); the device's world matrix is restored afterwards.
void drawMeshImmediately(const uint32_t* passChannels, MeshAsset& mesh, const Matrix4x4& matrix, int32_t submesh,
                         uint32_t matrixFlag);
void drawMeshImmediatelyAt(const uint32_t* passChannels, MeshAsset& mesh, const Vector3& position,
                           const Quaternion& rotation, int32_t submesh);
void drawMeshImmediatelyWithMatrix(const uint32_t* passChannels, MeshAsset& mesh, const Matrix4x4& matrix,
                                   int32_t submesh);
// Reported (no draw) with two or more instances on a device without instancing.
void drawProceduralGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount);
// Reported (no draw) without instancing or compute, or without an argument buffer.
void drawProceduralIndirect(int32_t topology, BufferId argumentBuffer, int32_t byteOffset);

}  // namespace engine
