/*
 * Draws sprites as indexed triangles with a packed colour per vertex, and keeps the sprite
 * renderer's scene state in step with the sprite it refers to. Changing the sprite updates the
 * material properties and the cached sprite pointer, which node building then reads. Building a
 * node takes a reference on the sprite's shared geometry and copies colour and mirroring; the
 * release callback gives that reference back. Drawing goes node by node in local space, or through
 * batches whose vertices geometry jobs transform to world space. The class registration also
 * installs the sprite services, the animation binding and the node builders.
 */
#include "renderers/sprites/SpriteQuadRenderer.h"

#include <cstring>
#include <new>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/memory/BlockPool.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/TextureBase.h"
#include "math/ColorSpace.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/SpriteServices.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

ClassDescriptor gSpriteQuadRendererDescriptor{};

constexpr float kMirror = -1.0f;
constexpr const char* kAlphaTextureKeyword = "SPRITE_ALPHA_SOURCE";
static_assert(std::char_traits<char>::length(kAlphaTextureKeyword) == 19);
constexpr const char* kMainTextureProperty = "_MainTex";
constexpr const char* kTextureSizeProperty = "_MainTex_TexelSize";
constexpr const char* kAlphaTextureProperty = "_AlphaTex";
constexpr uint32_t kReportWarningFlags = 512;
constexpr int32_t kFlatTextureDimension = 2;

// The box of a renderer without a sprite.
const AABB kDefaultSpriteBox{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};

// Returns null for id 0, for an id that resolves to nothing and for an object of another class.
// The class test must come before the static_cast, since an id alone says nothing of the type
// behind it. The texture and material resolvers below follow the same pattern.
SpriteAsset* resolveSprite(ObjectReference reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    return object != nullptr && object->isDerivedFrom(*SpriteAsset::staticDescriptor())
               ? static_cast<SpriteAsset*>(object)
               : nullptr;
}

TextureBase* resolveTexture(ObjectReference reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    return object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor())
               ? static_cast<TextureBase*>(object)
               : nullptr;
}

MaterialAsset* resolveMaterial(ObjectReference reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    return object != nullptr && object->isDerivedFrom(*MaterialAsset::staticDescriptor())
               ? static_cast<MaterialAsset*>(object)
               : nullptr;
}

// What the object model asks of sprites.
class SpriteServicesImpl final : public SpriteServices {
public:
    ReflectedObject* rendererSprite(EntityComponent* renderer) override {
        if (renderer == nullptr || !renderer->isDerivedFrom(*SpriteQuadRenderer::staticDescriptor())) return nullptr;
        return resolveSprite(static_cast<SpriteQuadRenderer*>(renderer)->getSpriteReference());
    }
    SpriteMeasures spriteMeasures(ReflectedObject* object) override {
        // A null object or one that is not a sprite yields the default-constructed measures, so
        // callers need no type test of their own.
        SpriteMeasures measures;
        if (object == nullptr || !object->isDerivedFrom(*SpriteAsset::staticDescriptor())) return measures;
        const auto* sprite = static_cast<SpriteAsset*>(object);
        measures.width = sprite->rect()[2];
        measures.height = sprite->rect()[3];
        measures.pixelsPerUnit = sprite->pixelsToUnits();
        return measures;
    }
    SpriteBounds computeSpriteBounds(ReflectedObject* object, float offsetX, float offsetY, uint32_t flip,
                                     int32_t) override {
        SpriteBounds bounds;
        if (object == nullptr || !object->isDerivedFrom(*SpriteAsset::staticDescriptor())) return bounds;
        // Bit 0 of flip mirrors x and bit 1 mirrors y: 1 is x alone, 2 is y alone, 3 is both.
        // Higher bits are ignored.
        const AABB box =
            static_cast<SpriteAsset*>(object)->computeBounds(offsetX, offsetY, (flip & 1u) != 0, (flip & 2u) != 0);
        bounds.center[0] = box.center.x;
        bounds.center[1] = box.center.y;
        bounds.center[2] = box.center.z;
        bounds.extent[0] = box.extent.x;
        bounds.extent[1] = box.extent.y;
        bounds.extent[2] = box.extent.z;
        return bounds;
    }
};

SpriteServicesImpl gSpriteServices;
SpriteAnimationBinding* gSpriteBinding = nullptr;

// Runs as the class's startup hook. Two builders are registered for the sprite kind: the first
// refreshes stale sprites itself, the second leaves them to a later pass by deferring their
// entries.
void setUpSpriteRendererClass() {
    installSpriteServices(&gSpriteServices);
    createSpriteAnimationBinding();
    registerRenderKindHandlers(kRendererKindSpriteQuad, &buildSpriteNodes, &buildSpriteNodesDeferring, nullptr,
                               nullptr);
}

// ---- Batches ----

struct SpriteBatchChunkSummary {
    uint32_t vertexTotal;
    uint32_t indexTotal;
    // The node flags of the chunk's sprites, ORed together.
    uint32_t drawFlags;
    // Where the chunk starts within the whole batch, in vertices and, in the next field, in
    // indices: the batch totals at the moment the chunk was opened.
    uint32_t firstVertex;
    uint32_t firstIndex;
};

// The input of one geometry job: parallel arrays in which slots 0 to spriteCount - 1 are filled.
// Geometry pointers are borrowed from the nodes, which hold the references, so the nodes must not
// be released before the jobs have finished.
struct SpriteBatchChunk {
    const SpriteGeometryData* geometry[kSpriteBatchChunkSprites];
    float colors[kSpriteBatchChunkSprites][4];
    uint32_t drawFlags[kSpriteBatchChunkSprites];
    Matrix4x4 matrices[kSpriteBatchChunkSprites];
    int32_t firstVertex;
    int32_t spriteCount;
};

// One block: the job's chunk list first, so the job functions find the batch.
struct SpriteBatch {
    // Must stay the first member. The address of this list is what the scheduler receives, and
    // both fillSpriteBatchChunk and freeSpriteBatch treat that address as the start of the whole
    // block.
    GeometryJobChunkList list;
    uint32_t chunkCount;
    uint32_t vertexTotal;
    uint32_t indexTotal;
    GeometryJobChunk jobChunks[kSpriteBatchMaxChunks];
    SpriteBatchChunkSummary summaries[kSpriteBatchMaxChunks];
    SpriteBatchChunk chunks[kSpriteBatchMaxChunks];
};

// Writes one chunk's sprites back to back into the memory given to that chunk. Jobs for different
// indices share the batch but read their own chunk and write through their own pointers.
void fillSpriteBatchChunk(void* data, uint32_t index) {
    auto* batch = static_cast<SpriteBatch*>(data);
    const GeometryJobChunk& target = batch->jobChunks[index];
    if (target.vertexPointer == nullptr || target.indexPointer == nullptr) return;
    const SpriteBatchChunk& chunk = batch->chunks[index];
    uint8_t* vertices = target.vertexPointer;
    uint16_t* indices = target.indexPointer;
    // Counted from the start of the batch, not of the chunk, so that one draw can cover all
    // chunks. If chunk 0 holds 400 vertices, chunk 1 starts at 400 and a sprite index of 2 in its
    // first sprite is written as 402.
    uint32_t firstVertex = static_cast<uint32_t>(chunk.firstVertex);
    for (int32_t i = 0; i < chunk.spriteCount; ++i) {
        const SpriteGeometryData& geometry = *chunk.geometry[i];
        const uint32_t written = writeSpriteGeometry(geometry, chunk.matrices[i], packSpriteColor(chunk.colors[i]),
                                                     firstVertex, vertices, indices);
        vertices += size_t(written) * kSpriteVertexStride;
        indices += geometry.indices.size();
        firstVertex += written;
    }
}

// Frees the block that drawSpriteNodeBatch allocated, so the memory label has to match the one
// used there.
void freeSpriteBatch(void* data) { memFree(data, kMemFrame); }

DeviceVertexDeclaration* spriteDeclaration(const uint32_t* passChannels) {
    const uint32_t mask = passChannels != nullptr ? passChannels[0] : 0;
    return VertexDeclarationCache::getOrCreate(gLayoutPositionColorUV0.entry, mask, nullptr);
}

void applyNodeProperties(GraphicsDevice& device, const RenderNode& node) {
    if (node.renderData.propertyOverrides != nullptr) device.setPropertyOverrides(node.renderData.propertyOverrides);
}

// Negates the first or second column, which mirrors in the sprite's local space before the rest of
// the transform. The translation column is untouched: if x = 2 lands at 12 under a translation of
// 10, it lands at 8 once mirrored.
Matrix4x4 mirroredMatrix(const Matrix4x4& matrix, bool mirrorX, bool mirrorY) {
    Matrix4x4 out = matrix;
    for (int row = 0; row < 4; ++row) {
        if (mirrorX) out.get(row, 0) *= kMirror;
        if (mirrorY) out.get(row, 1) *= kMirror;
    }
    return out;
}

// Walks nodes from `start` into the batch; returns the first node not taken.
int32_t collectSpriteBatch(SpriteBatch& batch, const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t start,
                           int32_t count) {
    batch.chunkCount = 0;
    batch.vertexTotal = 0;
    batch.indexTotal = 0;
    SpriteBatchChunk* open = nullptr;
    // Lets the batch's first sprite in whatever its size. Otherwise a sprite that exceeds a limit
    // alone would never be taken and the caller's loop would not advance.
    bool first = true;
    int32_t at = start;
    for (; at < count; ++at) {
        const RenderNode& node = nodes[run[at].nodeIndex];
        const auto* data = static_cast<const SpriteNodeData*>(node.drawData);
        // A node without geometry is passed over but still counts as consumed, so the returned
        // position moves past it.
        if (data == nullptr || data->geometry == nullptr) continue;
        const uint32_t vertices = static_cast<uint32_t>(data->geometry->vertices.size());
        // The two limits differ at the boundary: an index total equal to its limit is refused,
        // while a vertex total equal to its limit is accepted.
        const uint32_t indices = static_cast<uint32_t>(data->geometry->indices.size());
        // Every sprite but the batch's first is held to both limits, also one
        // that would open a new chunk: 16-bit indices must not wrap.
        if (!first && (batch.indexTotal + indices >= kSpriteBatchIndexLimit ||
                       batch.vertexTotal + vertices > kSpriteBatchVertexLimit))
            break;
        // Chunks are opened on demand, when a sprite is about to be stored, so an opened chunk
        // holds at least one sprite.
        if (open == nullptr) {
            if (batch.chunkCount == kSpriteBatchMaxChunks) break;
            const uint32_t c = batch.chunkCount++;
            open = &batch.chunks[c];
            open->firstVertex = static_cast<int32_t>(batch.vertexTotal);
            open->spriteCount = 0;
            batch.summaries[c] = SpriteBatchChunkSummary{0, 0, 0, batch.vertexTotal, batch.indexTotal};
        }
        first = false;
        const uint32_t c = batch.chunkCount - 1;
        const int32_t slot = open->spriteCount++;
        open->geometry[slot] = data->geometry;
        std::memcpy(open->colors[slot], data->color, sizeof(open->colors[slot]));
        open->drawFlags[slot] = node.nodeFlags;
        // Mirroring is baked into the stored matrix here, so the jobs need no knowledge of it.
        open->matrices[slot] = data->mirrorX != 0 || data->mirrorY != 0
                                   ? mirroredMatrix(node.renderData.localToWorld, data->mirrorX != 0,
                                                    data->mirrorY != 0)
                                   : node.renderData.localToWorld;
        batch.summaries[c].vertexTotal += vertices;
        batch.summaries[c].indexTotal += indices;
        batch.summaries[c].drawFlags |= node.nodeFlags;
        batch.vertexTotal += vertices;
        batch.indexTotal += indices;
        // A full chunk is closed by clearing the pointer; the next sprite, if there is one, opens
        // another.
        if (open->spriteCount == kSpriteBatchChunkSprites) {
            open = nullptr;
            // The walk ends after the sprite that fills the last chunk.
            if (batch.chunkCount == kSpriteBatchMaxChunks) {
                ++at;
                break;
            }
        }
    }
    // After a stop at a limit this is the sprite that did not fit, which becomes the first of the
    // next batch.
    return at;
}

// ---- Node building ----

bool writeSpriteNode(RenderJobChunk& chunk, SpriteQuadRenderer& renderer, bool inJob) {
    // Fills the chunk's current output slot. The slot counts as used once outputIndex moves on at
    // the end, so a failure leaves it free for the next renderer.
    RenderNode& node = chunk.outputNode();
    const float fade = lodFadeForNode(chunk.detailLevels, chunk.entryAt(chunk.position));
    copyRenderDataToNode(renderer, renderer.renderData, fade, node);
    const bool filled = inJob ? fillNodeMaterialsInJob(renderer, chunk.blockWriter, node)
                              : fillNodeMaterials(renderer, chunk.blockWriter, node);
    if (!filled) {
        // Filling may have stopped halfway with references already taken in the node. They are
        // released before the node is reset, because the reset would lose track of them.
        releaseNodeReferences(node);
        node = RenderNode{};
        return false;
    }
    auto* data = static_cast<SpriteNodeData*>(chunk.blockWriter.reserve(sizeof(SpriteNodeData)));
    // If the block writer has no room, the node is still emitted with null draw data; the draw and
    // release callbacks test for that and do nothing.
    if (data != nullptr) {
        // The reserved bytes are raw memory, so the object is constructed in place before
        // writeNodeData fills it.
        new (data) SpriteNodeData();
        renderer.writeNodeData(*data);
    }
    node.drawData = data;
    node.drawCallback = &drawSpriteNode;
    node.releaseCallback = &releaseSpriteNode;
    node.batchDrawCallback = &drawSpriteNodeBatch;
    node.secondDrawCallback = nullptr;
    node.nodeFlags = 1;
    ++chunk.outputIndex;
    return true;
}

// Handles consecutive sprite entries starting at chunk.position. With InJob set, nothing shared is
// refreshed: stale entries are deferred. Without it, the sprite and renderer are brought up to
// date on the spot.
template <bool InJob>
void buildSpriteRun(RenderJobChunk& chunk) {
    for (; chunk.position < chunk.end; ++chunk.position) {
        RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
        // Stops without advancing, so chunk.position is left on the first entry of another kind.
        if (drawInfo->renderData.rendererKind() != kRendererKindSpriteQuad) break;
        auto& renderer = static_cast<SpriteQuadRenderer&>(*RendererBase::fromDrawInfo(drawInfo));
        SpriteAsset* sprite = renderer.cachedSprite();
        if (sprite == nullptr) continue;
        if constexpr (InJob) {
            // UV data belongs to the sprite, which several renderers may share, so a job does not
            // modify it. A dirty sprite or a dirty renderer sends the entry to the deferred list
            // instead.
            if (sprite->getRenderDataRecord().isUVDirty() || renderer.isDirty()) {
                chunk.deferEntry(chunk.position);
                continue;
            }
        } else {
            SpriteRenderData& data = sprite->getRenderDataRecord();
            // Both refreshes come before the node is written, since the node captures the
            // geometry, colour and mirror state as they are at that moment.
            data.refreshUVs(false, sprite->pivot(), sprite->rect());
            renderer.refreshIfDirty();
        }
        // A node that could not be filled is deferred in both variants, not dropped.
        if (!writeSpriteNode(chunk, renderer, InJob)) chunk.deferEntry(chunk.position);
    }
}

}  // namespace

// ---- Colour and geometry ----

uint32_t packSpriteColor(const float color[4]) {
    float channels[4] = {color[0], color[1], color[2], color[3]};
    // Colour space 1 converts red, green and blue to linear; alpha is a coverage value and stays
    // as it is.
    if (getActiveColorSpace() == 1) {
        for (int i = 0; i < 3; ++i) channels[i] = gammaToLinear(channels[i]);
    }
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(floatToByteRounded(channels[i]));
    const GpuCaps* caps = getGpuCaps();
    // Devices with the swapped order read blue first, so {r, g, b, a} is stored as the bytes b, g,
    // r, a. Green and alpha keep their places.
    if (caps != nullptr && caps->swappedColorOrder) {
        const uint8_t red = bytes[0];
        bytes[0] = bytes[2];
        bytes[2] = red;
    }
    uint32_t packed = 0;
    // Copying the bytes keeps their order in memory the same whatever the byte order of the
    // processor, which shifting them into an integer would not.
    std::memcpy(&packed, bytes, 4);
    return packed;
}

// Writes one sprite and returns its vertex count, by which the caller advances its vertex pointer
// and base vertex. The destination must have room for all vertices and indices of the geometry;
// nothing is checked here.
uint32_t writeSpriteGeometry(const SpriteGeometryData& geometry, const Matrix4x4& matrix, uint32_t packedColor,
                             uint32_t firstVertex, uint8_t* vertices, uint16_t* indices) {
    // The batching transform's position, colour and texture-coordinate case
    // (products summed in double precision), without its per-call set-up of
    // normal matrices that sprites do not have.
    const uint32_t count = static_cast<uint32_t>(geometry.vertices.size());
    const SpriteVertex* source = geometry.vertices.data();
    const float* m = matrix.m;
    // The matrix is stored by columns, with the translation in elements 12 to 14. The bottom row
    // is not read, so the transform must be affine.
    const double m0 = m[0], m1 = m[1], m2 = m[2], m4 = m[4], m5 = m[5], m6 = m[6];
    const double m8 = m[8], m9 = m[9], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    uint8_t* out = vertices;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = source[i].position.x, y = source[i].position.y, z = source[i].position.z;
        const float written[3] = {float(m0 * x + m4 * y + m8 * z + m12), float(m1 * x + m5 * y + m9 * z + m13),
                                  float(m2 * x + m6 * y + m10 * z + m14)};
        // Vertex layout: position in bytes 0 to 11, packed colour in 12 to 15, texture coordinate
        // in 16 to 23. It has to agree with the declaration made from gLayoutPositionColorUV0.
        std::memcpy(out, written, 12);
        std::memcpy(out + 12, &packedColor, 4);
        std::memcpy(out + 16, &source[i].uv, 8);
        out += kSpriteVertexStride;
    }
    const int32_t indexCount = geometry.indices.size();
    const uint16_t* sourceIndices = geometry.indices.data();
    // Rebases the sprite's indices: 0, 1, 2 with a first vertex of 8 become 8, 9, 10. The sum is
    // cut to 16 bits, which is why a batch has a vertex limit.
    for (int32_t i = 0; i < indexCount; ++i) indices[i] = static_cast<uint16_t>(sourceIndices[i] + firstVertex);
    return count;
}

// ---- Node callbacks ----

bool drawSpriteNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t) {
    // Draws one sprite from the dynamic buffer. False means that nothing was drawn: no draw data
    // or geometry, no device or buffer, or no space for the chunk.
    const RenderNode& node = nodes[index];
    const auto* data = static_cast<const SpriteNodeData*>(node.drawData);
    if (data == nullptr || data->geometry == nullptr) return false;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return false;
    const SpriteGeometryData& geometry = *data->geometry;
    const uint32_t vertexCount = static_cast<uint32_t>(geometry.vertices.size());
    const uint32_t indexCount = static_cast<uint32_t>(geometry.indices.size());
    GeometryChunk allocation;
    if (!pool->beginChunk(kSpriteVertexStride, vertexCount, indexCount, kPrimitiveTriangles, allocation)) return false;
    // The vertices stay in the sprite's local space, with mirroring applied and no use of the
    // node's localToWorld. This differs from the batch path, which writes world-space positions.
    Matrix4x4 matrix = Matrix4x4::identity();
    if (data->mirrorX != 0) matrix.get(0, 0) *= kMirror;
    if (data->mirrorY != 0) matrix.get(1, 1) *= kMirror;
    if (allocation.vertexPointer != nullptr && allocation.indexPointer != nullptr) {
        writeSpriteGeometry(geometry, matrix, packSpriteColor(data->color), 0, allocation.vertexPointer,
                            allocation.indexPointer);
    }
    // The chunk is ended even when its pointers were null and nothing was written, so that each
    // successful beginChunk has its endChunk.
    pool->endChunk(allocation, vertexCount, indexCount);
    applyNodeProperties(*device, node);
    pool->drawChunk(allocation, passChannels, gLayoutPositionColorUV0.channelMask, spriteDeclaration(passChannels),
                    nullptr, 0);
    return true;
}

void drawSpriteNodeBatch(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                         const uint32_t* passChannels) {
    if (count <= 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return;
    const Matrix4x4 identity = Matrix4x4::identity();
    // The jobs write positions already in world space, so the world matrix must be identity or the
    // transform would be applied twice.
    device->setWorldMatrixWithMode(&identity, 0);
    DeviceVertexDeclaration* declaration = spriteDeclaration(passChannels);
    int32_t at = 0;
    while (at < count) {
        // Each pass of the loop has its own block, because the completion of the jobs frees it.
        // Without memory the rest of the run is not drawn.
        void* block = memAllocate(sizeof(SpriteBatch), 16, kMemFrame, 1, ENGINE_MEM_SITE);
        if (block == nullptr) return;
        auto* batch = static_cast<SpriteBatch*>(block);
        const int32_t start = at;
        at = collectSpriteBatch(*batch, nodes, run, at, count);
        // No chunk was opened, so the remaining nodes all lacked geometry and the loop is about to
        // end. No job will run to free the block, so it is freed here.
        if (batch->chunkCount == 0) {
            memFree(block, kMemFrame);
            continue;
        }
        for (uint32_t c = 0; c < batch->chunkCount; ++c) {
            GeometryJobChunk& job = batch->jobChunks[c];
            // The block comes unconstructed from the allocator; resetting the entry clears the
            // pointers and other fields before the sizes are set.
            job = GeometryJobChunk{};
            job.vertexCount = batch->summaries[c].vertexTotal;
            job.indexCount = batch->summaries[c].indexTotal;
            job.vertexStride = kSpriteVertexStride;
        }
        // These totals and the handle below are copied out of the block, since they are needed
        // after scheduling, when the block may be gone.
        const uint32_t vertexTotal = batch->vertexTotal;
        const uint32_t indexTotal = batch->indexTotal;
        const uint32_t chunkCount = batch->chunkCount;
        batch->list = GeometryJobChunkList{batch->jobChunks, chunkCount, device->allocateGeometryJobHandle()};
        const GeometryJobHandle handle = batch->list.slotId;
        GeometryChunk allocation;
        // The batch block is freed by the jobs' completion: read nothing of it afterwards.
        device->scheduleGeometryJob(&fillSpriteBatchChunk, &freeSpriteBatch, &batch->list, chunkCount,
                                    kPrimitiveTriangles, &allocation);
        // Waits on the jobs before drawing from the memory they fill, and before the nodes that
        // own the geometry can be released.
        device->finishGeometryJob(handle);
        // The overrides of the node at the start of the batch serve the whole draw, so the nodes
        // of a run have to agree on them.
        applyNodeProperties(*device, nodes[run[start].nodeIndex]);
        if (allocation.vertexPointer == nullptr) continue;
        // One range covers all chunks, because their indices already count from the batch's first
        // vertex.
        const GeometrySubRange range{kSpriteVertexStride, 0, vertexTotal, 0, indexTotal};
        pool->drawChunk(allocation, passChannels, gLayoutPositionColorUV0.channelMask, declaration, &range, 1);
    }
}

// The counterpart of the retain in writeNodeData. Clearing the pointer makes a second call on the
// same node harmless to the reference count.
void releaseSpriteNode(RenderNode* nodes, int32_t index) {
    auto* data = static_cast<SpriteNodeData*>(nodes[index].drawData);
    if (data == nullptr || data->geometry == nullptr) return;
    data->geometry->release();
    data->geometry = nullptr;
}

void buildSpriteNodes(RenderJobChunk& chunk) { buildSpriteRun<false>(chunk); }
void buildSpriteNodesDeferring(RenderJobChunk& chunk) { buildSpriteRun<true>(chunk); }

// ---- SpriteQuadRenderer ----

SpriteQuadRenderer::SpriteQuadRenderer(MemoryLabel label, int32_t mode)
    : RendererBase(kRendererKindSpriteQuad, label, mode) {
    // The option fields stored in files: shadow casting, shadows received, probe usage.
    renderData.renderFlags &= ~(0x7u << 6 | 0xFu << 14);
    // The link carries its owner so that the renderer can be found from the link;
    // refreshSpriteLink attaches it to a sprite.
    link_.owner = this;
}

// Detaches the link, so nothing it was chained to goes on pointing at a destroyed renderer.
SpriteQuadRenderer::~SpriteQuadRenderer() { link_.unlink(); }

ClassDescriptor* SpriteQuadRenderer::staticDescriptor() { return &gSpriteQuadRendererDescriptor; }
const ClassDescriptor* SpriteQuadRenderer::classDescriptor() const { return &gSpriteQuadRendererDescriptor; }

ReflectedObject* createSpriteQuadRenderer(MemoryLabel label, int32_t mode) {
    return createObjectFactory<SpriteQuadRenderer>(label, mode);
}

void registerSpriteQuadRendererClass() {
    ClassRegistration record = makeClassRegistration(
        &gSpriteQuadRendererDescriptor, RendererBase::staticDescriptor(), &createSpriteQuadRenderer,
        kClassNameSpriteQuadRenderer, kClassIdSpriteQuadRenderer, sizeof(SpriteQuadRenderer), false);
    // The hooks run the class-wide set-up and tear-down; the animation binding created by the
    // first is destroyed by the second.
    record.startupHook = &setUpSpriteRendererClass;
    record.shutdownHook = &releaseSpriteAnimationBinding;
    registerClassRecord(record);
}

SpriteAnimationBinding* spriteAnimationBinding() { return gSpriteBinding; }

// Does nothing without the mesh module or when the binding exists already, so repeated calls
// register it once. Until it succeeds, spriteAnimationBinding returns null.
void createSpriteAnimationBinding() {
    MeshModuleInterface* module = getMeshModuleInterface();
    if (module == nullptr || gSpriteBinding != nullptr) return;
    void* block = memAllocateSimple(sizeof(SpriteAnimationBinding), kMemPropertyBinding, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return;
    gSpriteBinding = new (block) SpriteAnimationBinding();
    module->registerPropertyBinder(kClassIdSpriteQuadRenderer, kSpriteAnimationBindingKind, gSpriteBinding);
}

void releaseSpriteAnimationBinding() {
    if (gSpriteBinding == nullptr) return;
    // Built with placement new, so the destructor is called by hand and the memory is freed under
    // the label it was allocated with. The pointer is cleared last, which lets the binding be
    // created again.
    gSpriteBinding->~SpriteAnimationBinding();
    memFree(gSpriteBinding, kMemPropertyBinding);
    gSpriteBinding = nullptr;
}

bool SpriteAnimationBinding::matchesAttribute(const char* name, bool flag, PropertyBinding* out) const {
    // One attribute is bindable, matched by its exact name and with flag set; it has index 0. The
    // output may be null when the caller wants the answer alone.
    if (!flag || name == nullptr || std::strcmp(name, kAttributeName) != 0) return false;
    if (out != nullptr) out->index = 0;
    return true;
}

int32_t SpriteAnimationBinding::getTargetClassId() const { return kClassIdSpriteAsset; }

InstanceId SpriteAnimationBinding::getValue(const PropertyBinding& binding) const {
    auto* object = static_cast<ReflectedObject*>(binding.target);
    // The target is checked against the renderer class before the cast. A missing or foreign
    // target reads as 0, the id of no sprite, and setValue ignores it.
    if (object == nullptr || !object->isDerivedFrom(gSpriteQuadRendererDescriptor)) return 0;
    return static_cast<SpriteQuadRenderer*>(object)->getSpriteReference().instanceId;
}

void SpriteAnimationBinding::setValue(const PropertyBinding& binding, InstanceId sprite) const {
    auto* object = static_cast<ReflectedObject*>(binding.target);
    if (object == nullptr || !object->isDerivedFrom(gSpriteQuadRendererDescriptor)) return;
    static_cast<SpriteQuadRenderer*>(object)->setSprite(sprite);
}

const char* SpriteAnimationBinding::nameForPath(const char* path) {
    // Returns the constant itself or an empty string, never null and never the caller's pointer,
    // so the result outlives the path passed in.
    return path != nullptr && std::strcmp(path, kAttributeName) == 0 ? kAttributeName : "";
}

// The new reference is stored first, because the material update and the link refresh both resolve
// sprite_. Setting the id already held does nothing.
void SpriteQuadRenderer::setSprite(InstanceId sprite) {
    if (sprite_.instanceId == sprite) return;
    sprite_ = ObjectReference{sprite};
    markDirtyInScene();
    updateMaterialProperties();
    refreshSpriteLink();
}

// Marks nothing dirty: the colour affects neither bounds nor material properties, and
// writeNodeData copies it when the next node is built.
void SpriteQuadRenderer::setColor(const float color[4]) { std::memcpy(color_, color, sizeof(color_)); }

void SpriteQuadRenderer::setMirror(bool x, bool y) {
    // Unchanged flags return early. A real change marks the renderer dirty, since the local bounds
    // depend on the mirroring.
    if (mirrorX_ == (x ? 1 : 0) && mirrorY_ == (y ? 1 : 0)) return;
    mirrorX_ = x ? 1 : 0;
    mirrorY_ = y ? 1 : 0;
    markDirtyInScene();
}

// Brings the cached pointer and the link in line with sprite_. The resolved objects are compared,
// not the ids, so a sprite that has become available or has gone under the same id is noticed too.
void SpriteQuadRenderer::refreshSpriteLink() {
    SpriteAsset* sprite = resolveSprite(sprite_);
    if (sprite == cachedSprite_) return;
    cachedSprite_ = sprite;
    transformDirty = 1;
    markDirtyInScene();
    // The renderer has one link, so it must leave the old sprite before it joins the new one. With
    // no sprite it stays unlinked and the node builders skip the renderer.
    link_.unlink();
    if (sprite != nullptr) sprite->addRendererLink(*this);
}

// Publishes the sprite's textures as property overrides and sets the alpha keyword on the
// materials. Without a sprite it returns at once, leaving earlier overrides in place.
void SpriteQuadRenderer::updateMaterialProperties() {
    SpriteAsset* sprite = resolveSprite(sprite_);
    if (sprite == nullptr) return;
    PropertyTable* table = getWritablePropertyOverrides();
    const SpriteRenderData& data = sprite->getRenderDataRecord();
    TextureBase* texture = resolveTexture(data.texture);
    TextureBase* alpha = resolveTexture(data.alphaTexture);
    if (table != nullptr) {
        // The property ids are looked up by name on first use and then kept for all sprite
        // renderers.
        static PropertyNameId mainTexture = kNoPropertyId;
        static PropertyNameId textureSize = kNoPropertyId;
        static PropertyNameId alphaTexture = kNoPropertyId;
        if (mainTexture == kNoPropertyId) mainTexture = propertyIdOf(kMainTextureProperty);
        if (textureSize == kNoPropertyId) textureSize = propertyIdOf(kTextureSizeProperty);
        if (alphaTexture == kNoPropertyId) alphaTexture = propertyIdOf(kAlphaTextureProperty);
        table->reserve(4);
        table->setTextureById(mainTexture, texture != nullptr ? texture->getSamplingGpuId() : TextureId(0),
                              kFlatTextureDimension, 0);
        // Texel width and height, then the width and height in pixels; all zero when the texture
        // does not resolve.
        Vector4 size(0.0f, 0.0f, 0.0f, 0.0f);
        if (texture != nullptr) {
            float texel[2];
            texture->getTexelSize(texel);
            size = Vector4(texel[0], texel[1], static_cast<float>(texture->getDataWidth()),
                           static_cast<float>(texture->getDataHeight()));
        }
        table->setVector(textureSize, size, 0);
        // The property is written when the sprite names an alpha texture, even one that does not
        // resolve, which gives id 0. The keyword below depends on the resolved texture instead.
        if (data.alphaTexture.instanceId != 0) {
            table->setTextureById(alphaTexture, alpha != nullptr ? alpha->getSamplingGpuId() : TextureId(0),
                                  kFlatTextureDimension, 0);
        }
        // Computed last so that the hash covers the values just written.
        table->computeHash();
    }
    for (int32_t i = 0; i < getMaterialCount(); ++i) {
        MaterialAsset* material = resolveMaterial(materialAt(i));
        if (material == nullptr) continue;
        if (alpha != nullptr) {
            // The keyword is changed on the material object itself, so other renderers that refer
            // to the same material are affected as well.
            material->enableKeyword(kAlphaTextureKeyword);
        } else {
            material->disableKeyword(kAlphaTextureKeyword);
        }
    }
}

void SpriteQuadRenderer::finishSetup(int32_t mode) {
    // The base class goes first; the sprite reference is then resolved to fill the material
    // overrides, the cached pointer and the link.
    RendererBase::finishSetup(mode);
    markDirtyInScene();
    updateMaterialProperties();
    refreshSpriteLink();
}

void SpriteQuadRenderer::prepareForDestruction() {
    // Detached and cleared before the base tears down, so the sprite no longer reaches this
    // renderer and no further node is built from the cached pointer.
    link_.unlink();
    cachedSprite_ = nullptr;
    RendererBase::prepareForDestruction();
}

void SpriteQuadRenderer::resetToDefaults() {
    RendererBase::resetToDefaults();
    // One slot, since addRenderNode refuses more than one material. Without a hook, or when it
    // returns null, the slot gets id 0.
    setMaterialCount(1);
    const DefaultSpriteMaterialHook hook = getDefaultSpriteMaterialHook();
    MaterialAsset* material = hook != nullptr ? hook() : nullptr;
    setMaterialAt(ObjectReference{material != nullptr ? material->getInstanceId() : 0}, 0);
}

AABB SpriteQuadRenderer::computeLocalBounds() const {
    // Resolves the reference instead of using the cached pointer, so the box is right even before
    // refreshSpriteLink has run.
    SpriteAsset* sprite = resolveSprite(sprite_);
    if (sprite == nullptr) return kDefaultSpriteBox;
    return sprite->computeBounds(0.0f, 0.0f, mirrorX_ != 0, mirrorY_ != 0);
}

void SpriteQuadRenderer::updateLocalBounds() { renderData.localBounds = computeLocalBounds(); }

void SpriteQuadRenderer::updateBounds() {
    if (transformDirty != 0) {
        const TransformComponent* transform = getRenderTransform();
        if (transform != nullptr) {
            const uint32_t type = static_cast<uint32_t>(transform->getWorldTransformType());
            // Clears bits 0 and 2 of the transform type and sets bit 1, keeping the others: 1
            // becomes 2, and 8 becomes 10.
            renderData.transformTypeFlags = (type & ~0x5u) | 0x2u;
            renderData.localToWorld = transform->computeLocalToWorld();
        } else {
            renderData.transformTypeFlags = 0x2u;
            renderData.localToWorld.setIdentity();
        }
    }
    if (boundsDirty != 0) updateLocalBounds();
    // Recomputed on each call, because a change of either the matrix or the local box moves the
    // world box.
    transformAABB(renderData.localBounds, renderData.localToWorld, renderData.worldBounds);
}

void SpriteQuadRenderer::writeNodeData(SpriteNodeData& data) const {
    SpriteGeometryData* geometry = nullptr;
    if (cachedSprite_ != nullptr) geometry = cachedSprite_->getRenderDataRecord().geometry;
    // Geometry without vertices or indices is treated as none, so the draw paths do not see empty
    // geometry at build time.
    if (geometry != nullptr && !geometry->vertices.empty() && !geometry->indices.empty()) {
        // The node keeps its own reference, so the geometry lives until releaseSpriteNode even if
        // the sprite drops it meanwhile.
        geometry->retain();
        data.geometry = geometry;
    } else {
        data.geometry = nullptr;
    }
    data.mirrorX = mirrorX_;
    data.mirrorY = mirrorY_;
    std::memcpy(data.color, color_, sizeof(data.color));
}

// Adds a node to a queue directly, outside the chunked builders. Returns the node's index, or -1
// for several materials, no cached sprite or a node that could not be filled.
int32_t SpriteQuadRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    if (getMaterialCount() > 1) {
        GameEntity* entity = getEntity();
        reportError(formatString("The sprite renderer of '%s' has %d materials; it draws with one only",
                                 entity != nullptr ? entity->getName() : "", getMaterialCount())
                        .c_str(),
                    0, __FILE__, __LINE__, kReportWarningFlags, getInstanceId());
        return -1;
    }
    if (cachedSprite_ == nullptr) return -1;
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    SpriteNodeData* data = nullptr;
    // Without a block buffer, or when it is full, the draw data stays null and the node draws
    // nothing.
    if (request.blockBuffer != nullptr) {
        data = static_cast<SpriteNodeData*>(request.blockBuffer->reserve(sizeof(SpriteNodeData)));
    }
    if (data != nullptr) {
        new (data) SpriteNodeData();
        writeNodeData(*data);
    }
    node.drawData = data;
    node.drawCallback = &drawSpriteNode;
    node.releaseCallback = &releaseSpriteNode;
    node.batchDrawCallback = &drawSpriteNodeBatch;
    node.nodeFlags = 1;
    return index;
}

}  // namespace engine
