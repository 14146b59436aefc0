// The draw commands of a list: prepare resolves the material (holding its
// shared data for the replay) and reserves the render items of kinds 0, 1
// and 4; execute applies the passes and draws.

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/meshes/MeshAsset.h"
#include "math/Matrix4x4.h"
#include "objects/model/ObjectRegistry.h"
#include "render/commands/internal/CommandReplay.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererBase.h"

namespace engine {

namespace {

// The tolerance a drawn mesh's matrix is classified by.
constexpr float kScaleClassTolerance = 1e-5f;
// The transform class procedural draws are set with: uniform scale.
constexpr uint32_t kProceduralTransformClass = 1;

// Views the record's bytes in place, not a copy. What prepare writes through the reference (item
// index, shader, shared data) therefore stays in the stream, and that is how execute gets it.
template <typename Payload>
Payload& as(uint8_t* payload) {
    return *reinterpret_cast<Payload*>(payload);
}

// Commands name objects by instance id, so the object is looked up at each prepare. An id of 0,
// one that resolves to nothing or one of another type gives null, and the command then draws
// nothing.
MeshAsset* resolveMesh(int32_t instanceId) {
    if (instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(instanceId);
    return object != nullptr && object->isDerivedFrom(*MeshAsset::staticDescriptor()) ? static_cast<MeshAsset*>(object)
                                                                                      : nullptr;
}

// The renderer's second interface, its draw info.
RendererDrawInfo* resolveRenderer(int32_t instanceId) {
    if (instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(instanceId);
    // The cast goes through RendererBase so that the compiler can adjust the pointer to the second
    // base; casting the object's address directly would point at the wrong part of it.
    return object != nullptr && object->isDerivedFrom(*RendererBase::staticDescriptor())
               ? static_cast<RendererDrawInfo*>(static_cast<RendererBase*>(object))
               : nullptr;
}

// Stores the material's shader and its shared data, held by the list until
// its temporaries go; false (both null) without a material.
bool prepareMaterial(RenderCommandList& list, MaterialAsset* material, PointerSlot& shader, PointerSlot& sharedData) {
    MaterialSharedData* shared = material != nullptr ? material->acquireSharedData() : nullptr;
    if (shared != nullptr) CommandReplay::hold(list, shared);
    // Both slots are written on failure too. The payload outlives a replay, so it could still hold
    // pointers from an earlier prepare whose shared data the list has since released.
    shader.set(shared != nullptr ? material->shaderOrFallback() : nullptr);
    sharedData.set(shared);
    return shared != nullptr;
}

// A reserved item that draws nothing: no callbacks, overrides or materials.
void clearItem(RenderNode& node) {
    // The item stays in the queue even when its command cannot draw. The null drawCallback is what
    // execute tests before it calls into an item.
    node.drawCallback = nullptr;
    node.releaseCallback = nullptr;
    node.renderData.propertyOverrides = nullptr;
    node.materials = nullptr;
    node.materialCount = 0;
}

// Applies each selected pass and calls draw(channels, programs) after each
// that applied; false when the pass index is out of range (reported) or no pass applied.
template <typename Draw>
bool drawPasses(RenderCommandList& list, ShaderAsset* shader, MaterialSharedData* shared, int32_t passIndex,
                PropertyTable* block, ShaderPassContext& context, GraphicsDevice& device, Draw&& draw) {
    // A null shader or shared data is what prepareMaterial stores when it fails, so such a command
    // ends here without touching the device.
    if (shader == nullptr || shared == nullptr || shader->runtimeData() == nullptr) return false;
    const SubShaderRuntime* subShader = shader->runtimeData()->activeSubShaderRuntime();
    if (subShader == nullptr) return false;
    const int32_t passCount = subShader->passes.size();
    int32_t first = 0;
    int32_t end = passCount;
    // A pass of -1 selects all passes. With 3 passes, -1 runs 0 to 2, 1 runs only pass 1, and 3 or
    // -2 is reported and draws nothing.
    if (passIndex != -1) {
        if (passIndex < 0 || passIndex >= passCount) {
            StdString text = formatString("Command list '%s' draws with pass %d of shader '%s', which has %d passes; "
                                          "nothing is drawn",
                                          list.name(), passIndex, shader->getName(), passCount);
            reportOnce(text.c_str(), kReportError, 0);
            return false;
        }
        first = passIndex;
        end = passIndex + 1;
    }
    // Opened before the loop so that the material's keywords are in place for each pass applied;
    // it lasts until the function returns.
    PassKeywordScope keywords(shared->keywords, context);
    bool drew = false;
    for (int32_t pass = first; pass < end; ++pass) {
        // Cleared for each pass, so a stage that this pass leaves unset is null rather than the
        // program of the pass before.
        GpuProgram* programs[kProgramStageCount] = {};
        const uint32_t* channels =
            shared->applyPassCached(context, shader, subShader->passes[pass], pass, true, nullptr, programs);
        if (channels == nullptr) continue;
        // The command's property block is attached only around its own draw. Left on the device,
        // it would also affect later passes and commands.
        if (block != nullptr) device.setPropertyOverrides(block);
        draw(channels, programs);
        if (block != nullptr) device.setPropertyOverrides(nullptr);
        drew = true;
    }
    return drew;
}

void prepareRenderer(RenderCommandList& list, DrawRendererPayload& command, RenderItemQueue& queue, int32_t item,
                     GrowableBlockBuffer& blockBuffer) {
    // Reset first because the stream may be replayed: an index from the previous prepare would
    // point into another queue. Execute checks the index before it reads the shader and shared
    // data, so -1 also keeps older slot values from being used.
    command.itemIndex = -1;
    RendererDrawInfo* renderer = resolveRenderer(command.renderer);
    MaterialAsset* material = resolveMaterial(command.material);
    // The material is prepared last, so no shared data is acquired and held for a command whose
    // renderer is gone.
    if (renderer != nullptr && material != nullptr &&
        prepareMaterial(list, material, command.shader, command.sharedData)) {
        RenderNodeFillRequest request;
        request.drawInfo = renderer;
        request.nodeIndex = item;
        request.blockBuffer = &blockBuffer;
        command.itemIndex = renderer->addRenderNode(queue, request);
    }
    // One test covers each way to fail: no renderer, no material, no shared data, or addRenderNode
    // returning -1.
    if (command.itemIndex == -1) clearItem(queue.node(item));
}

// Kinds 1 and 4: the item carries the matrix and a mesh draw record (one
// reference on the mesh's geometry and device buffers, released with the queue).
template <typename Payload>
void prepareMesh(RenderCommandList& list, Payload& command, RenderItemQueue& queue, int32_t item,
                 const float* matrix, GrowableBlockBuffer& blockBuffer, bool drawsItself) {
    RenderNode& node = queue.node(item);
    command.itemIndex = -1;
    MeshAsset* mesh = resolveMesh(command.mesh);
    MaterialAsset* material = resolveMaterial(command.material);
    // Cleared before the first early return, so a command with a missing mesh or material leaves
    // an item without callbacks.
    clearItem(node);
    if (mesh == nullptr || material == nullptr ||
        !prepareMaterial(list, material, command.shader, command.sharedData)) {
        return;
    }
    command.itemIndex = item;
    // Instanced draws carry their matrices in their block; their item stays at identity.
    if (matrix != nullptr) {
        std::memcpy(node.renderData.localToWorld.m, matrix, sizeof node.renderData.localToWorld.m);
    } else {
        node.renderData.localToWorld = Matrix4x4::identity();
    }
    node.ownerInstanceId = command.mesh;
    mesh->checkGpuBuffersLost();
    // Changed vertex or index data is uploaded before MeshDrawData::init, because the draw record
    // takes its references on the mesh's device buffers there and they have to be current by then.
    if ((mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) mesh->uploadToDevice();
    auto* data = static_cast<MeshDrawData*>(blockBuffer.reserve(sizeof(MeshDrawData)));
    // Without room for the record the item keeps the null callbacks from clearItem: a plain mesh
    // draw finds nothing to call, and there is nothing to release.
    if (data == nullptr) return;
    new (data) MeshDrawData();
    MeshDrawData::init(*data, mesh, nullptr, command.mesh, nullptr, nullptr);
    node.meshHandle = mesh->meshHandle();
    node.drawData = data;
    // Set only once the record is constructed and initialised, so the release never runs on raw
    // memory.
    node.releaseCallback = &releaseMeshRenderNode;
    // An instanced item keeps a null callback, so nothing that goes by the callback draws it once
    // at identity; execute draws it through drawInstancedItem instead.
    if (drawsItself) node.drawCallback = &drawMeshRenderNode;
}

// One pass of an instanced item: the layout of the programs the pass chose
// and a draw of every instance of the list's table, cut at the layout's
// maximum. Programs without instance arrays cannot draw the instances: reported once.
void drawInstancedItem(RenderCommandList& list, const RenderNode& node, GpuProgram* const* programs,
                       const uint32_t* channels, int32_t submesh, const PropertyTable& instances,
                       ShaderPassContext& context, GraphicsDevice& device) {
    InstancedPropertyLayout layout;
    // Built anew for each pass, since each pass may choose other programs, and the room for
    // instances depends on what those programs declare.
    layout.buildFromPrograms(programs);
    if (layout.maximumInstances <= 0) {
        StdString text = formatString("Command list '%s' draws a mesh instanced with programs that declare no "
                                      "instance arrays; nothing is drawn",
                                      list.name());
        reportOnce(text.c_str(), kReportWarning, 0);
        return;
    }
    layout.contextTable = &context.properties;
    DrawStreamBindings streams;
    DrawRange range;
    const auto& data = *static_cast<const MeshDrawData*>(node.drawData);
    // False means this submesh gives nothing to draw; streams and range are used only after it
    // succeeds.
    if (!MeshDrawData::prepareSubmeshDraw(data, channels[0], submesh, streams, range, false)) return;
    layout.drawFromArrays(device, instances, streams, range, channels);
}

}  // namespace

// Grows the queue once for all expected draws and returns the index of the first new item. With 10
// nodes and a count of 3 the queue grows to 13 and the result is 10, so the draws use items 10, 11
// and 12. A count of 0 leaves the queue alone.
int32_t reserveQueueItems(RenderItemQueue& queue, int32_t count) {
    const int32_t first = queue.nodeCount();
    if (count > 0) queue.resize(first + count);
    return first;
}

// Renderer and mesh draws take exactly one item each, even when they resolve to nothing, so
// nextItem stays in step with the reserved items. Procedural draws have no geometry to carry and
// take none.
void prepareDrawCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, RenderItemQueue& queue,
                        int32_t& nextItem, GrowableBlockBuffer& blockBuffer) {
    // A stream edited outside its recorder may hold more draws than it counted.
    const bool needsItem = kind == kCommandDrawRenderer || kind == kCommandDrawMesh || kind == kCommandDrawMeshInstanced;
    // With 13 nodes and nextItem at 13, the reserved items are used up and the queue grows to 14
    // before the item is written.
    if (needsItem && nextItem >= queue.nodeCount()) queue.resize(nextItem + 1);
    switch (kind) {
        case kCommandDrawRenderer:
            prepareRenderer(list, as<DrawRendererPayload>(payload), queue, nextItem++, blockBuffer);
            break;
        case kCommandDrawMesh: {
            auto& command = as<DrawMeshPayload>(payload);
            prepareMesh(list, command, queue, nextItem++, command.matrix, blockBuffer, true);
            break;
        }
        case kCommandDrawMeshInstanced:
            // The item holds the geometry; execute draws it from the list's instance table.
            prepareMesh(list, as<DrawMeshInstancedPayload>(payload), queue, nextItem++, nullptr, blockBuffer, false);
            break;
        case kCommandDrawProcedural:
        case kCommandDrawProceduralIndirect: {
            auto& command = as<DrawProceduralPayload>(payload);
            // The result can be ignored: on failure the shared data slot is null, and execute
            // tests that slot because these commands have no item index.
            prepareMaterial(list, resolveMaterial(command.material), command.shader, command.sharedData);
            break;
        }
        default: break;
    }
}

// Draws from what prepareDrawCommand left in the payload, so it needs the queue used there, and
// the list must still hold its shared data. False means that nothing was drawn for this command.
bool executeDrawCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, ShaderPassContext& context,
                        RenderItemQueue& queue, GraphicsDevice& device) {
    switch (kind) {
        case kCommandDrawRenderer: {
            auto& command = as<DrawRendererPayload>(payload);
            // A negative index marks a command that prepare could not resolve; the upper bound
            // refuses an index beyond the end of the queue passed in.
            if (command.itemIndex < 0 || command.itemIndex >= queue.nodeCount()) return false;
            const int32_t index = command.itemIndex;
            const RenderNode& node = queue.node(index);
            setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
            int32_t submesh = command.submesh;
            const int32_t submeshCount = node.renderData.combinedSubmeshCount;
            // For a renderer with combined submeshes the request is clamped to its last one and
            // then shifted to where its range starts. With a count of 3 and a first submesh of 4,
            // a request for 5 becomes 2 and then 6. A count of 0 means no clamping.
            if (submeshCount != 0 && submesh > submeshCount - 1) submesh = submeshCount - 1;
            submesh += node.renderData.combinedFirstSubmesh;
            return drawPasses(list, command.shader.get<ShaderAsset>(), command.sharedData.get<MaterialSharedData>(),
                              command.pass, nullptr, context, device, [&](const uint32_t* channels, GpuProgram* const*) {
                                  // Looked up by index in each pass, so a draw does not rely on a
                                  // reference taken before the earlier passes ran.
                                  const RenderNode& drawn = queue.node(index);
                                  if (drawn.drawCallback != nullptr) {
                                      drawn.drawCallback(queue.nodes(), index, channels, submesh);
                                  }
                              });
        }
        case kCommandDrawMesh: {
            auto& command = as<DrawMeshPayload>(payload);
            if (command.itemIndex < 0 || command.itemIndex >= queue.nodeCount()) return false;
            const int32_t index = command.itemIndex;
            Matrix4x4 matrix;
            std::memcpy(matrix.m, command.matrix, sizeof matrix.m);
            // The matrix comes from the command, without the transform class that a renderer's
            // item brings along, so it is classified here at each execute.
            device.setWorldMatrixWithMode(&matrix, static_cast<uint32_t>(matrix.classifyScale(kScaleClassTolerance)));
            const int32_t submesh = command.submesh;
            return drawPasses(list, command.shader.get<ShaderAsset>(), command.sharedData.get<MaterialSharedData>(),
                              command.pass, CommandReplay::block(list, command.block), context, device,
                              [&](const uint32_t* channels, GpuProgram* const*) {
                                  const RenderNode& drawn = queue.node(index);
                                  if (drawn.drawCallback != nullptr) {
                                      drawn.drawCallback(queue.nodes(), index, channels, submesh);
                                  }
                              });
        }
        case kCommandDrawMeshInstanced: {
            auto& command = as<DrawMeshInstancedPayload>(payload);
            if (command.itemIndex < 0 || command.itemIndex >= queue.nodeCount()) return false;
            const RenderNode& node = queue.node(command.itemIndex);
            const PropertyTable* instances = CommandReplay::block(list, command.block);
            // For the other mesh draw the block is optional, but here it holds the instance
            // matrices, so without it there is nothing to draw. The draw record is needed as well,
            // since drawInstancedItem dereferences it unchecked.
            if (instances == nullptr || node.drawData == nullptr) return false;
            setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
            const KeywordSet savedKeywords = context.keywords;
            // Enabled before the passes are applied, because their programs are chosen with the
            // context's keywords. The whole set is saved and put back rather than the one keyword
            // switched off, so a caller that already had it on keeps it.
            context.keywords.enable(kKeywordInstancing);
            const int32_t submesh = command.submesh;
            // The instance table travels in the draws' own tables, not as the pass's overrides.
            const bool drew =
                drawPasses(list, command.shader.get<ShaderAsset>(), command.sharedData.get<MaterialSharedData>(),
                           command.pass, nullptr, context, device,
                           [&](const uint32_t* channels, GpuProgram* const* programs) {
                               drawInstancedItem(list, node, programs, channels, submesh, *instances, context,
                                                 device);
                           });
            context.keywords = savedKeywords;
            // Detaches the draw's own table, so that the next command does not draw with these
            // instances.
            device.setDrawProperties(nullptr);
            return drew;
        }
        case kCommandDrawProcedural:
        case kCommandDrawProceduralIndirect: {
            auto& command = as<DrawProceduralPayload>(payload);
            auto* shared = command.sharedData.get<MaterialSharedData>();
            // Tested before the world matrix is set, so a command without a material leaves the
            // device as it was.
            if (shared == nullptr) return false;
            Matrix4x4 matrix;
            std::memcpy(matrix.m, command.matrix, sizeof matrix.m);
            device.setWorldMatrixWithMode(&matrix, kProceduralTransformClass);
            return drawPasses(list, command.shader.get<ShaderAsset>(), shared, command.pass,
                              CommandReplay::block(list, command.block), context, device, [&](const uint32_t*, GpuProgram* const*) {
                                  // Both kinds share one payload, and the kind decides how two
                                  // fields are read: as vertex and instance counts for a direct
                                  // draw, or as the argument buffer and the offset into it for an
                                  // indirect one.
                                  if (kind == kCommandDrawProcedural) {
                                      device.drawProcedural(command.topology, command.countOrBuffer,
                                                            command.instancesOrOffset);
                                  } else {
                                      device.drawProceduralIndirect(command.topology, command.countOrBuffer,
                                                                    command.instancesOrOffset);
                                  }
                              });
        }
        default: return false;
    }
}

}  // namespace engine
