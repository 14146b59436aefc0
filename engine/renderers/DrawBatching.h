#pragma once
// Drawing a run of mesh render nodes that share a material pass with as few
// device draws as possible: submeshes of one combined mesh that follow each
// other become one draw over several index ranges (static runs); small meshes
// are transformed to world space on job workers into one stream of the
// device's dynamic geometry buffer and drawn at once (dynamic batches);
// everything else draws through its own callback.
//
// Limits: a static run holds at most the device's static-batch index limit
// (strips count 3 more each); a dynamic batch stays within 16-bit indices
// (65535 vertices) and 32000 indices, and takes only meshes of at most 300
// vertices and 900 vertex-channels with CPU-readable data.
//
// A run may also be handed over in parts while it is still being added to
// (meshRunBatchStream): each part draws the groups its entries close, with
// the same device calls in the same order as the whole run.
//
// Threads: runs are drawn on the thread that owns the current device; the
// batch jobs run on workers, each writing only its own chunk, and the drawing
// thread waits for them before the draw. The meshes' data stay referenced
// until the batch has been drawn.

#include <cstdint>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/meshes/VertexLayout.h"
#include "math/Matrix4x4.h"
#include "renderers/BatchGeometryWriting.h"

namespace engine {

class GraphicsDevice;
class MeshSharedData;
struct RenderNode;
struct RenderNodeRunEntry;

constexpr uint32_t kDynamicBatchMaxMeshVertices = 300;
constexpr uint32_t kDynamicBatchMaxVertexChannels = 900;
constexpr uint32_t kDynamicBatchIndexLimit = 32000;
constexpr uint32_t kDynamicBatchVertexLimit = 65535;
constexpr uint32_t kBatchJobMaxMeshes = 64;
constexpr uint32_t kBatchJobsPerAllocation = 88;
constexpr uint32_t kBatchJobMinimumIndexBudget = 4000;
// The topology a batch never takes.
constexpr int32_t kUnbatchedTopology = 4;

// Within channels 2 to 6, every bit from the lowest requested one to the highest.
uint32_t extendBatchChannelMask(uint32_t mask);
// CPU vertex and index data present, at most 300 vertices and at most 900
// vertices times the mask's channels.
bool canDynamicBatchMesh(uint32_t channelMask, uint32_t vertexCount, const MeshSharedData& mesh);
// Both meshes hold the mask's channels 1 to 7 in the same formats.
bool sameBatchChannelFormats(uint32_t channelMask, const MeshSharedData& mesh,
                             const ChannelFormat referenceFormats[kVertexChannelCount]);
// One job's index budget: 32000 over the workers (at least one), never below 4000.
uint32_t batchJobIndexBudget(int32_t workerCount);
// The job blocks one batch of a run of `meshes` meshes can fill at a job
// index budget of `budget`, at most 88: every full block but those the
// budget closed holds 64 meshes, each block the budget closed holds at least
// `budget` of the batch's fewer than 32000 indices, and one block is open.
uint32_t batchJobBlockCapacity(int32_t meshes, uint32_t budget);
// A run of nodes: static runs, dynamic batches and single draws. The pass's
// channel mask is passChannels[0]; each entry's word is its submesh.
void drawBatchedMeshRenderers(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                              const uint32_t* passChannels);
// The same draw for a run handed over in parts (registered for
// drawBatchedMeshRenderers): every group the entries given close is drawn,
// so that a dynamic batch's jobs run while the drawer still adds entries.
const RenderNodeBatchStream& meshRunBatchStream();

// One draw over the entries' submeshes of one mesh, contiguous submeshes of
// the same triangle or quad topology merged into one range.
void drawStaticBatchRun(GraphicsDevice& device, const Matrix4x4& firstMatrix, uint32_t firstTransformFlags,
                        const MeshSharedData& mesh, const DrawStreamBindings& streams,
                        const RenderNodeRunEntry* entries, int32_t count, const uint32_t* passChannels);

// Transforms the entries' meshes in geometry jobs and draws them as one batch
// (more when the index limit is reached); batchMask are the channels the
// meshes hold in the reference formats.
void buildDynamicBatches(GraphicsDevice& device, const RenderNode* nodes, const RenderNodeRunEntry* entries,
                         int32_t count, const uint32_t* passChannels, uint32_t batchMask,
                         const ChannelFormat referenceFormats[kVertexChannelCount], int32_t topology);

}  // namespace engine
