/*
 * Turns a projector into one render node and later draws that node. Adding computes the
 * projector's matrices, picks the queued nodes its volume touches and copies their indices, with
 * the matrices, into a block the node points to. Drawing walks those indices and calls each
 * receiver's own draw callback under the projector's material, so the node array must keep its
 * order from adding to drawing. Releasing gives back the material data reference taken while
 * adding.
 */
#include "lighting/lights/ProjectorNodes.h"

#include <cmath>
#include <cstring>

#include "core/memory/BlockPool.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "lighting/lights/ProjectorComponent.h"
#include "math/Bounds.h"
#include "objects/entities/GameEntity.h"

namespace engine {

namespace {

constexpr int32_t kProjectorNodeKind = 1;

// In the queue's blocks; the receiver indices follow it.
struct ProjectorNodeData {
    MaterialSharedData* materialData;
    ProjectorMatrices matrices;
    int32_t receiverCount;
    // Points just past this struct in the same allocation, so it is not freed separately.
    int32_t* receivers;
};

// A missing shader, runtime or active subshader counts as not ignoring, so such a material slot
// still receives the projection.
bool ignoresProjectors(const MaterialSharedData* shared) {
    const ShaderAsset* shader = shared != nullptr ? shared->shader : nullptr;
    const ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    const SubShaderRuntime* active = runtime != nullptr ? runtime->activeSubShaderRuntime() : nullptr;
    return active != nullptr && active->hasMode4 != 0;
}

// The world matrix acts first, so the result takes a receiver's local vertices straight into the
// projector's space.
Matrix4x4 timesWorld(const Matrix4x4& m, const Matrix4x4& world) {
    Matrix4x4 out;
    multiplyMatrix4x4(m, world, out);
    return out;
}

}  // namespace

void collectProjectorReceivers(const RenderItemQueue& queue, int32_t end, const Plane planes[6],
                               uint32_t ignoredLayers, DynamicArray<int32_t>& receivers) {
    // The planes' normals and their magnitudes once for the whole queue; the
    // box test is the frustum test's (a box is out when its nearest corner
    // lies behind any plane), all six planes without an early exit.
    float nx[6], ny[6], nz[6], ax[6], ay[6], az[6], d[6];
    for (int32_t p = 0; p < 6; ++p) {
        nx[p] = planes[p].normal.x;
        ny[p] = planes[p].normal.y;
        nz[p] = planes[p].normal.z;
        // With absolute normals, the dot product with the half extents is the box's reach along
        // the normal, whichever corner is nearest.
        ax[p] = std::fabs(nx[p]);
        ay[p] = std::fabs(ny[p]);
        az[p] = std::fabs(nz[p]);
        d[p] = planes[p].distance;
    }
    const RenderNode* nodes = queue.nodes();
    // Results are appended, so room is counted on top of what the list already holds. Testing end
    // first keeps a negative value out of the unsigned cast.
    if (end > 0 && receivers.capacity() < static_cast<uint32_t>(receivers.size() + end)) {
        receivers.reserve(static_cast<uint32_t>(receivers.size() + end));
    }
    for (int32_t i = 0; i < end; ++i) {
        const RenderNode& node = nodes[i];
        // A projector node keeps a render queue key in its layer field, so the layer test below
        // has meaning for ordinary nodes only.
        if (node.nodeKind == kProjectorNodeKind) continue;
        if ((ignoredLayers & (1u << (node.layer & 31))) != 0) continue;
        const AABB& box = node.renderData.worldBounds;
        bool behind = false;
        for (int32_t p = 0; p < 6; ++p) {
            const float radius = ax[p] * box.extent.x + ay[p] * box.extent.y + az[p] * box.extent.z;
            // For normal (1, 0, 0) and distance 0, a box centred at x = -3 with half extent 2
            // gives -3 + 2 = -1 and is behind; half extent 4 gives 1 and stays. A box that just
            // touches the plane gives 0 and stays too.
            behind |= nx[p] * box.center.x + ny[p] * box.center.y + nz[p] * box.center.z + d[p] + radius < 0.0f;
        }
        if (!behind) receivers.push_back(i);
    }
}

bool addProjectorRenderNode(ProjectorComponent& projector, int32_t renderQueueKey, RenderItemQueue& queue,
                            GrowableBlockBuffer& blocks, const ProjectorCameraFilter& camera) {
    MaterialAsset* material = projector.getMaterial();
    GameEntity* entity = projector.getEntity();
    if (material == nullptr || entity == nullptr) return false;
    // A set bit admits a layer here, while in the ignored mask it excludes one. Layer 8 tests bit
    // 0x100, and the & 31 keeps the shift within 32 bits.
    if ((camera.cullingMask & (1u << (entity->getLayer() & 31))) == 0 || camera.replacementShader) return false;
    ProjectorMatrices matrices;
    if (!projector.computeMatrices(material, matrices)) return false;
    Plane planes[6];
    extractFrustumPlanes(matrices.clipMatrix, planes);

    DynamicArray<int32_t> receivers(kMemFrame);
    // Gathering before the append keeps the new node out of its own receivers. It also comes
    // before a reference or block is taken, so an empty result has nothing to undo.
    collectProjectorReceivers(queue, queue.nodeCount(), planes, projector.ignoredLayers(), receivers);
    if (receivers.size() == 0) return false;

    MaterialSharedData* shared = material->acquireSharedData();
    if (shared == nullptr) return false;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(ProjectorNodeData) + sizeof(int32_t) * size_t(receivers.size()));
    // The size is rounded up to a multiple of 16: 500 bytes become 512, and 512 stays 512.
    auto* data = static_cast<ProjectorNodeData*>(blocks.reserve((bytes + 15u) & ~15u));
    if (data == nullptr) {
        // No node owns the acquired reference yet, so it has to be given back here.
        shared->release(kMemRefCountedData);
        return false;
    }
    data->materialData = shared;
    data->matrices = matrices;
    data->receiverCount = receivers.size();
    data->receivers = reinterpret_cast<int32_t*>(data + 1);
    std::memcpy(data->receivers, receivers.data(), sizeof(int32_t) * size_t(receivers.size()));

    const int32_t index = queue.appendNode();
    RenderNode& node = queue.node(index);
    node = RenderNode{};
    node.nodeKind = kProjectorNodeKind;
    node.layer = renderQueueKey;
    node.drawData = data;
    node.drawCallback = &drawProjectorNode;
    node.releaseCallback = &releaseProjectorNode;
    node.ownerInstanceId = projector.getInstanceId();
    return true;
}

int32_t projectorNodeReceivers(const RenderNode& node, const int32_t** indices) {
    const auto* data = static_cast<const ProjectorNodeData*>(node.drawData);
    // This path leaves `indices` unwritten, so a caller must look at the count before using it.
    if (node.nodeKind != kProjectorNodeKind || data == nullptr) return 0;
    if (indices != nullptr) *indices = data->receivers;
    return data->receiverCount;
}

bool drawProjectorNode(const RenderNode* nodes, int32_t index, const uint32_t*, int32_t) {
    const auto* data = static_cast<const ProjectorNodeData*>(nodes[index].drawData);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    MaterialAsset* material = data != nullptr ? data->matrices.material : nullptr;
    if (device == nullptr || context == nullptr || material == nullptr) return false;
    // Copies are taken because the loop sets a new world matrix for each receiver; both matrices
    // are put back at the end.
    const Matrix4x4 savedView = *device->getViewMatrix();
    const Matrix4x4 savedWorld = *device->getWorldMatrix();
    BuiltinValueBlock& builtins = device->builtinValues();
    for (int32_t r = 0; r < data->receiverCount; ++r) {
        const RenderNode& receiver = nodes[data->receivers[r]];
        const Matrix4x4& world = receiver.renderData.localToWorld;
        const Matrix4x4 projection = timesWorld(data->matrices.projectionMatrix, world);
        const Matrix4x4 falloff = timesWorld(data->matrices.falloffMatrix, world);
        // Both matrices depend on the receiver's world matrix, so they are rewritten for each
        // receiver before its passes are applied.
        std::memcpy(builtins.matrices[kBuiltinMatrixProjector], projection.m, sizeof(projection.m));
        std::memcpy(builtins.matrices[kBuiltinMatrixProjectorClip], falloff.m, sizeof(falloff.m));
        setDeviceWorldMatrix(world, receiver.renderData.transformTypeFlags);
        for (int32_t pass = 0; pass < data->matrices.passCount; ++pass) {
            const uint32_t* channels = material->applyPass(pass, *context, data->matrices.subShaderIndex, true);
            if (channels == nullptr || receiver.drawCallback == nullptr) continue;
            const uint16_t combinedCount = receiver.renderData.combinedSubmeshCount;
            for (int32_t slot = 0; slot < receiver.materialCount; ++slot) {
                if (ignoresProjectors(receiver.materials[slot].shared)) continue;
                int32_t submesh = slot;
                // Extra material slots repeat the last submesh of the combined range. With a count
                // of 2 and first submesh 5, slots 0 to 3 draw submeshes 5, 6, 6 and 6. A count of
                // 0 means no clamping.
                if (combinedCount != 0 && submesh > combinedCount - 1) submesh = combinedCount - 1;
                submesh += receiver.renderData.combinedFirstSubmesh;
                receiver.drawCallback(nodes, data->receivers[r], channels, submesh);
            }
        }
    }
    device->setViewMatrix(&savedView);
    device->setWorldMatrix(&savedWorld);
    return true;
}

void releaseProjectorNode(RenderNode* nodes, int32_t index) {
    auto* data = static_cast<ProjectorNodeData*>(nodes[index].drawData);
    // A repeated call finds the pointer cleared by the first and releases nothing twice. The block
    // itself is not freed here.
    if (data == nullptr || data->materialData == nullptr) return;
    data->materialData->release(kMemRefCountedData);
    data->materialData = nullptr;
}

}  // namespace engine
