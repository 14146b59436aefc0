#include "render/paths/RenderQueueBuilding.h"

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"

namespace engine {

namespace {

int32_t shaderRenderQueue(const ShaderAsset* shader, int32_t subShader) {
    const ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr) return kDefaultRenderQueue;
    return runtime->getRenderQueue(subShader >= 0 ? subShader : runtime->activeSubShader);
}

void append(DynamicArray<RenderQueueEntry>& queue, const RenderQueueEntry& entry) {
    if (queue.size() == static_cast<int32_t>(queue.capacity()))
        queue.reserve(queue.capacity() == 0 ? 1u : queue.capacity() * 2u);
    queue.push_back(entry);
}

}  // namespace

bool orthographicSortFlag(int32_t transparentSortRule, bool orthographic) {
    if (transparentSortRule == 1) return false;
    if (transparentSortRule == 2) return true;
    return orthographic;
}

void buildCameraRenderQueues(DynamicArray<RenderQueueEntry>& opaqueQueue, DynamicArray<RenderQueueEntry>& transparentQueue,
                             const RenderNode* nodes, int32_t nodeCount, const RenderQueueBuildParams& params) {
    // Nodes are mostly opaque with one material: room for one entry each,
    // instead of growing through every power of two.
    const uint32_t wanted = static_cast<uint32_t>(opaqueQueue.size() + (nodeCount > 0 ? nodeCount : 0));
    if (opaqueQueue.capacity() < wanted) opaqueQueue.reserve(wanted);
    for (int32_t n = 0; n < nodeCount; ++n) {
        const RenderNode& node = nodes[n];
        if (node.renderData.shadowCasterMode() == kShadowCastingShadowsOnly) continue;
        const Vector3 centre = node.renderData.worldBounds.center;
        const Vector4 row = params.worldToCamera.getRow(2);
        const float viewZ = row.x * centre.x + row.y * centre.y + row.z * centre.z + row.w;
        const Vector3 offset(centre.x - params.cameraPosition.x, centre.y - params.cameraPosition.y,
                             centre.z - params.cameraPosition.z);
        const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        const float distanceKey = (params.orthographicSort ? viewZ : -squared) - node.distanceBias;
        const uint16_t first = node.renderData.combinedFirstSubmesh;
        const uint16_t count = node.renderData.combinedSubmeshCount;
        for (int32_t slot = 0; slot < node.materialCount; ++slot) {
            const RenderMaterialEntry& material = node.materials[slot];
            if (material.shared == nullptr) continue;
            int32_t subShader = -1;
            if (params.replacementShader != nullptr) {
                subShader = params.findReplacementSubShader != nullptr
                                ? params.findReplacementSubShader(params.replacementShader, params.replacementTag,
                                                                  *material.shared)
                                : -1;
                if (subShader < 0) continue;
            }
            int32_t queue = material.renderQueue;
            if (queue < 0)
                queue = params.replacementShader != nullptr ? shaderRenderQueue(params.replacementShader, subShader)
                                                            : shaderRenderQueue(material.shared->shader, -1);
            RenderQueueEntry entry;
            entry.shader = params.replacementShader != nullptr ? params.replacementShader : material.shared->shader;
            entry.materialId = static_cast<uint32_t>(material.shared->materialInstanceId);
            entry.nodeIndex = static_cast<uint32_t>(n);
            entry.renderQueue = static_cast<uint16_t>(queue);
            entry.subMesh = count != 0 && slot >= count ? static_cast<uint16_t>(first + count - 1)
                                                        : static_cast<uint16_t>(first + slot);
            entry.subShader = subShader >= 0 ? static_cast<uint16_t>(subShader) : kUnchosenSubShader;
            entry.materialSlot = static_cast<uint16_t>(slot);
            entry.distanceKey = distanceKey;
            entry.viewDepth = -viewZ;
            entry.batchKey = (node.meshHandle << 16) | entry.subMesh;
            append(queue <= kLastOpaqueRenderQueue ? opaqueQueue : transparentQueue, entry);
        }
    }
}

}  // namespace engine
