// GlowManager::render and its geometry job: one block holds the batches of
// the selected glows and their outputs, the device's jobs write each batch's
// strips into one dynamic-geometry chunk, and one draw covers them all.

#include <cstddef>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/GlowManager.h"
#include "lighting/effects/GlowStrips.h"

namespace engine {

void buildGlowGeometryJob(void* jobData, uint32_t index) {
    // Scheduling passes the address of the block's list; the cast back to the whole block holds
    // because list is its first member.
    auto* block = static_cast<GlowJobBlock*>(jobData);
    if (index >= block->list.chunkCount) return;
    uint8_t* vertices = block->list.chunks[index].vertexPointer;
    if (vertices == nullptr) return;
    fillGlowBatchVertices(block->batches[index], block->linearSpace, block->swapBytes,
                          reinterpret_cast<GlowVertex*>(vertices));
}

void releaseGlowJobBlock(void* jobData) { memFree(jobData, kMemFrame); }

void GlowManager::render(const Matrix4x4& view, const GlowCameraView& camera, ShaderPassContext& context) {
    // The early returns down to the allocation leave nothing to free or restore: no block exists
    // yet and no device matrix has been touched.
    if (entries_.size() == 0) return;
    DefaultShaderTable* table = getDefaultShaderTable();
    MaterialAsset* material =
        table != nullptr ? table->getOrCreateMaterial(*table->entryForKind(kGlowSprites), &glowMaterial_, 1) : nullptr;
    if (material == nullptr) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    ShaderAsset* shader = material->shaderOrFallback();
    const int32_t subShaderIndex = shader != nullptr ? shader->getActiveSubShaderIndex() : 0;

    // One allocation for the frame: header, one output and one batch per 64 entries.
    const uint32_t capacity = static_cast<uint32_t>((entries_.size() + kGlowsPerBatch - 1) / kGlowsPerBatch);
    GlowJobBlock* block = nullptr;
    BatchAllocation allocation;
    // The root is the block itself. The two adds after it name their pointer by its offset inside
    // the root, since the block has no address before commit. The capacity rounds up: 64 entries
    // give 127 / 64 = 1 batch, 65 give 128 / 64 = 2.
    const int32_t root = allocation.add(&block, -1, sizeof(GlowJobBlock), 1, alignof(GlowJobBlock));
    allocation.add(reinterpret_cast<void*>(offsetof(GlowJobBlock, list) + offsetof(GeometryJobChunkList, chunks)),
                   root, sizeof(GeometryJobChunk), capacity, alignof(GeometryJobChunk));
    allocation.add(reinterpret_cast<void*>(offsetof(GlowJobBlock, batches)), root, sizeof(GlowBatch), capacity,
                   alignof(GlowBatch));
    if (allocation.commit(kMemFrame) == nullptr) return;

    int32_t batchCount = 0;
    const int32_t vertexCount = collectGlowBatches(entries_, view, camera.cullingMask, camera.position,
                                                   camera.worldSpace, block->batches, int32_t(capacity), batchCount);
    // Every entry was behind the camera, too near or on a culled layer. No job will be scheduled,
    // so no completion runs and the block has to be freed here.
    if (batchCount == 0) {
        releaseGlowJobBlock(block);
        return;
    }
    for (int32_t b = 0; b < batchCount; ++b) {
        GeometryJobChunk& output = block->list.chunks[b];
        output = GeometryJobChunk{};
        // A full batch asks for 64 x 21 = 1344 vertices. The count must match what
        // fillGlowBatchVertices writes for the batch, as the fill does no bounds check against the
        // output.
        output.vertexCount = static_cast<uint32_t>(block->batches[b].count * kGlowStripVertexCount);
        output.vertexStride = sizeof(GlowVertex);
    }
    // Set before scheduling, because buildGlowGeometryJob ignores any index at or above this
    // count.
    block->list.chunkCount = static_cast<uint32_t>(batchCount);
    block->list.slotId = device->allocateGeometryJobHandle();
    block->linearSpace = getActiveColorSpace() == 1;
    const GpuCaps* caps = getGpuCaps();
    block->swapBytes = caps != nullptr && caps->swappedColorOrder;

    // The completion frees the block: nothing of it is read after scheduling.
    const GeometryJobHandle handle = block->list.slotId;
    GeometryChunk chunk;
    device->scheduleGeometryJob(&buildGlowGeometryJob, &releaseGlowJobBlock, &block->list,
                                static_cast<uint32_t>(batchCount), kPrimitiveTriangleStrip, &chunk);
    device->finishGeometryJob(handle);

    // Copies rather than the returned pointers, as the device's matrices are replaced below and
    // these values have to survive until the restore.
    const Matrix4x4 savedView = *device->getViewMatrix();
    const Matrix4x4 savedWorld = *device->getWorldMatrix();
    const Matrix4x4 identity = Matrix4x4::identity();
    // Without worldSpace the strips are already in view space, so the view must be identity or it
    // would be applied twice. World-space strips still need the camera's view, which therefore
    // stays set.
    if (!camera.worldSpace) device->setViewMatrix(&identity);
    device->setWorldMatrix(&identity);

    const uint32_t* channels = material->applyPass(0, context, subShaderIndex, true);
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    // Without a buffer or vertex memory only the draw is skipped; the matrices below are still
    // restored.
    if (pool != nullptr && chunk.vertexPointer != nullptr) {
        const uint32_t requested = channels != nullptr ? channels[0] : 0;
        DeviceVertexDeclaration* declaration =
            VertexDeclarationCache::getOrCreate(gLayoutPositionColorUV0.entry, requested, nullptr);
        // One range spans all batches as a single strip: 70 glows make batches of 64 and 6, or
        // 1344 + 126 = 1470 vertices. The doubled centres at each strip's ends keep neighbouring
        // glows from being joined by visible triangles.
        const GeometrySubRange range{sizeof(GlowVertex), 0, static_cast<uint32_t>(vertexCount), 0, 0};
        pool->drawChunk(chunk, channels, gLayoutPositionColorUV0.channelMask, declaration, &range, 1);
    }

    // The view first: setting a view matrix resets the world matrix.
    if (!camera.worldSpace) device->setViewMatrix(&savedView);
    device->setWorldMatrix(&savedWorld);
}

}  // namespace engine
