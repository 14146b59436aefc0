/*
 * Draws one mesh many times from a table of instance matrices, as a renderer that lives for one
 * request. createInstancedMeshRenderer builds the renderer in a pool block, gives it the table and
 * submits it. When the queue asks for a node, addRenderNode stores the mesh draw data and a
 * counted reference to the table in the queue's block memory. The draw callback then works from
 * that node data alone, and the release callback drops what it holds, so the node does not need
 * the renderer's own reference to the table.
 */
#include "render/InstancedMeshRenderer.h"

#include <algorithm>
#include <new>

#include "core/log/Report.h"
#include "core/memory/FixedBlockPool.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/MeshDrawData.h"

namespace engine {

namespace {

constexpr uint32_t kPoolChunkBytes = 64 * 1024;

FixedBlockPool* gRendererPool = nullptr;

// What a node of the renderer keeps in the queue's blocks.
struct InstancedNodeData {
    MeshDrawData draw;
    // A reference of the node's own, taken in addRenderNode and dropped in
    // releaseInstancedMeshNode.
    PropertyTable* instances = nullptr;
};

// Looking the id up at each use means a destroyed mesh gives null, not a dangling pointer; an id
// of another kind of object gives null too.
MeshAsset* resolveMesh(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    return object != nullptr && object->isDerivedFrom(*MeshAsset::staticDescriptor()) ? static_cast<MeshAsset*>(object)
                                                                                      : nullptr;
}

// The union of the box under every matrix, as centre and extent.
AABB instanceBounds(const AABB& box, const Matrix4x4* matrices, int32_t count) {
    AABB world;
    // The first matrix seeds the union, so count must be at least 1; createInstancedMeshRenderer
    // checks this.
    transformAABB(box, matrices[0], world);
    Vector3 low = world.center - world.extent;
    Vector3 high = world.center + world.extent;
    for (int32_t i = 1; i < count; ++i) {
        transformAABB(box, matrices[i], world);
        const Vector3 a = world.center - world.extent;
        const Vector3 b = world.center + world.extent;
        low = Vector3{std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z)};
        high = Vector3{std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z)};
    }
    // Boxes centred at x 0 and 4 with extent 1 span -1 to 5, which gives centre 2 and extent 3.
    return AABB{(low + high) * 0.5f, (high - low) * 0.5f};
}

}  // namespace

InstancedMeshRenderer::InstancedMeshRenderer(MeshAsset* mesh, int32_t layer)
    : DrawnObjectBase(kRendererKindStandalone), layerValue_(layer) {
    if (mesh != nullptr) {
        mesh_.instanceId = mesh->getInstanceId();
        mesh->addUser(meshUser_);
    }
}

InstancedMeshRenderer::~InstancedMeshRenderer() {
    if (meshUser_.isLinked()) meshUser_.unlink();
    if (instances_ != nullptr) instances_->release(kMemShaderRuntime);
    instances_ = nullptr;
}

// Takes over the caller's reference without retaining it, and drops the one held before. The
// caller must not release the table afterwards.
void InstancedMeshRenderer::adoptInstanceTable(PropertyTable* table) {
    if (instances_ != nullptr) instances_->release(kMemShaderRuntime);
    instances_ = table;
}

void InstancedMeshRenderer::destroy() {
    // The object sits in a pool block, so its destructor is run by hand and the block goes back to
    // the pool; plain delete would not fit this memory.
    this->~InstancedMeshRenderer();
    if (gRendererPool != nullptr) gRendererPool->release(this);
}

int32_t InstancedMeshRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    MeshAsset* mesh = resolveMesh(mesh_.instanceId);
    if (mesh == nullptr || instances_ == nullptr) return -1;
    mesh->checkGpuBuffersLost();
    // Changed vertex or index data goes to the device before the node copies the mesh handle
    // below.
    if ((mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) mesh->uploadToDevice();
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    void* block = request.blockBuffer != nullptr ? request.blockBuffer->reserve(sizeof(InstancedNodeData)) : nullptr;
    if (block == nullptr) {
        // No block for the node data (the pool has said so): no node.
        releaseNodeReferences(node);
        // fillRenderItem has already taken this slot, so it is reset to an empty node and keeps no
        // pointers to the references just released.
        node = RenderNode{};
        return -1;
    }
    auto* data = new (block) InstancedNodeData();
    MeshDrawData::init(data->draw, mesh, nullptr, mesh_.instanceId, nullptr, nullptr);
    // The renderer and the node each release the table once, so the node needs a count of its own.
    instances_->retain();
    data->instances = instances_;
    node.meshHandle = mesh->meshHandle();
    node.drawData = data;
    node.nodeKind = kRenderNodeKindInstanced;
    node.drawCallback = &drawInstancedMeshNode;
    node.releaseCallback = &releaseInstancedMeshNode;
    return index;
}

bool drawInstancedMeshNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh) {
    const auto* data = static_cast<const InstancedNodeData*>(nodes[index].drawData);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (data == nullptr || data->instances == nullptr || device == nullptr || passChannels == nullptr) return false;
    InstancedPropertyLayout layout;
    // The layout comes from the programs applied at this moment, so the pass must have applied its
    // programs before the callback runs.
    layout.buildFromPrograms(device->appliedPrograms().programs);
    if (layout.maximumInstances <= 0) {
        reportOnce("An instanced mesh is drawn with programs that declare no instance arrays; nothing is drawn",
                   kReportWarning, 0);
        return false;
    }
    if (ShaderPassContext* context = getShaderPassContext()) layout.contextTable = &context->properties;
    DrawStreamBindings streams;
    DrawRange range;
    if (!MeshDrawData::prepareSubmeshDraw(data->draw, passChannels[0], submesh, streams, range, false)) return false;
    layout.drawFromArrays(*device, *data->instances, streams, range, passChannels);
    return true;
}

void releaseInstancedMeshNode(RenderNode* nodes, int32_t index) {
    auto* data = static_cast<InstancedNodeData*>(nodes[index].drawData);
    if (data == nullptr) return;
    MeshDrawData::release(data->draw);
    if (data->instances != nullptr) data->instances->release(kMemShaderRuntime);
    // Cleared so that a repeated release of this node cannot drop the table's reference twice.
    data->instances = nullptr;
}

void createInstancedRendererPool() {
    // Called for every new renderer, so an existing pool is kept and only the first call
    // allocates.
    if (gRendererPool != nullptr) return;
    void* memory = memAllocate(sizeof(FixedBlockPool), alignof(FixedBlockPool), kMemPoolList, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return;
    gRendererPool = new (memory) FixedBlockPool(0, "InstancedMeshRenderer", sizeof(InstancedMeshRenderer),
                                                kPoolChunkBytes, kMemPoolList, alignof(InstancedMeshRenderer));
}

void destroyInstancedRendererPool() {
    if (gRendererPool == nullptr) return;
    gRendererPool->~FixedBlockPool();
    memFree(gRendererPool, kMemPoolList);
    gRendererPool = nullptr;
}

InstancedMeshRenderer* createInstancedMeshRenderer(MeshAsset* mesh, int32_t layer, InstanceId material,
                                                   int32_t shadowCastingMode, bool receiveShadows,
                                                   uint32_t renderingLayerMask, const AABB& meshBounds,
                                                   const Matrix4x4* matrices, int32_t count,
                                                   const PropertyTable* extraProperties, CameraComponent* camera) {
    if (matrices == nullptr || count <= 0) return nullptr;
    createInstancedRendererPool();
    if (gRendererPool == nullptr) return nullptr;
    // Both allocations come before any object is built, so a failure has only raw memory to give
    // back: none here, the table's memory if the pool has no block.
    void* tableMemory = memAllocate(sizeof(PropertyTable), alignof(PropertyTable), kMemShaderRuntime, 0, ENGINE_MEM_SITE);
    if (tableMemory == nullptr) return nullptr;
    void* block = gRendererPool->allocateBlock();
    if (block == nullptr) {
        memFree(tableMemory, kMemShaderRuntime);
        return nullptr;
    }
    auto* renderer = new (block) InstancedMeshRenderer(mesh, layer);
    // The instance matrices already place the mesh in the world, so the renderer's own matrix is
    // identity and the union box serves as both local and world bounds.
    renderer->setup(Matrix4x4::identity(), instanceBounds(meshBounds, matrices, count), material, layer,
                    shadowCastingMode, receiveShadows, renderingLayerMask);
    auto* table = new (tableMemory) PropertyTable(kMemShaderRuntime);
    // The matrices are passed as one run of floats from the first element, so they must lie
    // contiguously, count of them.
    buildInstanceMatrixTable(*table, matrices[0].m, count, extraProperties);
    renderer->adoptInstanceTable(table);
    // A failed submit has already destroyed the renderer, and its table reference with it, so null
    // is returned. On success the pointer is only borrowed: the camera's queue or the transient
    // group destroys the renderer.
    return renderer->submit(camera) ? renderer : nullptr;
}

}  // namespace engine
