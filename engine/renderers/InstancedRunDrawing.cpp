/*
 * Draws a run of mesh nodes with as few draw calls as the instancing layout allows. The nodes are
 * first described as instance sources, which the layout splits into runs, each with its own
 * property table, and into draws within those runs. The draw loop carries the current table, run
 * index and mesh streams from one draw to the next, so the draws must be handled in the order the
 * layout gave them.
 */
#include "renderers/InstancedRunDrawing.h"

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "objects/transform/TransformHierarchy.h"
#include "renderers/MeshDrawData.h"

namespace engine {

void drawInstancedRenderers(const InstancedPropertyLayout& layout, const RenderNode* nodes,
                            const RenderNodeRunEntry* run, int32_t count, const uint32_t* passChannels) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || count <= 0 || layout.maximumInstances <= 0) return;
    const RenderNode& first = nodes[run[0].nodeIndex];
    // Set once from the first node, so all nodes of the run must agree on mirroring.
    device->setMirroredWorld((first.renderData.transformTypeFlags & kTransformMirrored) != 0);
    DynamicArray<InstanceSource> items(kMemSmallArray);
    items.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        const RenderNode& node = nodes[run[i].nodeIndex];
        InstanceSource& item = items[i];
        // Points into the node array, which must stay in place until the instance tables are
        // filled.
        item.objectToWorld = &node.renderData.localToWorld;
        item.fade = node.lodFade;
        item.block = node.renderData.propertyOverrides;
        item.passValue = node.materialCount > 0 ? reinterpret_cast<intptr_t>(node.materials[0].shared) : 0;
        item.meshValue = node.meshHandle;
        item.submesh = run[i].word;
    }
    DynamicArray<InstanceRun> runs(kMemSmallArray);
    DynamicArray<InstanceDraw> draws(kMemSmallArray);
    layout.splitIntoRuns(runs, draws, items.data(), count);
    PropertyTable base(kMemShaderRuntime);
    PropertyTable* table = nullptr;
    // Starts before the first run: the first draw must carry the starts-run flag, which moves this
    // to 0 and creates the table.
    int32_t runIndex = -1;
    DrawStreamBindings streams;
    DrawRange range;
    bool prepared = false;
    for (const InstanceDraw& draw : draws) {
        if ((draw.flags & kInstanceDrawStartsRun) != 0) {
            if (table != nullptr) table->release(kMemShaderRuntime);
            const InstanceRun& current = runs[++runIndex];
            table = layout.createInstanceTable(std::min(layout.maximumInstances, current.itemCount));
            layout.fillInstanceValues(*table, 0, items.data() + current.firstItem, current.itemCount);
            device->setPropertyOverrides(table);
        }
        // Slots count from the start of the run's table: item 14 of a run that begins at item 10
        // is slot 4.
        const int32_t firstSlot = draw.firstItem - runs[runIndex].firstItem;
        // Streams, range and the result stay valid for later draws of the same mesh; if
        // preparation fails, those draws are skipped too.
        if ((draw.flags & kInstanceDrawStartsMesh) != 0) {
            const auto* data = static_cast<const MeshDrawData*>(nodes[run[draw.firstItem].nodeIndex].drawData);
            prepared = data != nullptr && MeshDrawData::prepareSubmeshDraw(*data, passChannels[0],
                                                                          run[draw.firstItem].word, streams, range,
                                                                          false);
        }
        if (!prepared) continue;
        base.setVector(instanceBaseId(), Vector4{float(firstSlot) + kInstanceBaseOffset, 0.0f, 0.0f, 0.0f}, 0);
        device->setDrawProperties(&base);
        // A copy, so the instance fields do not carry over into the range that later draws reuse.
        DrawRange instanced = range;
        instanced.reserved[kRangeInstanceCount] = draw.itemCount;
        instanced.reserved[kRangeFirstInstance] = firstSlot;
        device->drawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &instanced, 1,
                            streams.declaration, passChannels);
    }
    device->setDrawProperties(nullptr);
    // The device keeps no reference: it lets go of the table before it goes.
    device->setPropertyOverrides(nullptr);
    if (table != nullptr) table->release(kMemShaderRuntime);
}

}  // namespace engine
