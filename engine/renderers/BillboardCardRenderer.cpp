/*
 * Draws cards and connects a scene renderer to its card asset. The renderer listens to the asset,
 * derives scale and yaw in updateBounds, and addRenderNode stores them in a node with a retained
 * data block. The draw callbacks later work from that node without touching the renderer. A single
 * card is built at the origin under the device's world matrix; a longer run is copied into an
 * instance list, sorted into groups of equal data, and filled by geometry jobs with world
 * positions in the vertices. The batcher holds the vertex layout both paths use.
 */
#include "renderers/BillboardCardRenderer.h"

#include <cmath>
#include <emmintrin.h>

#include <cstring>
#include <limits>
#include <new>

#include "core/memory/BlockPool.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "math/EulerAngles.h"
#include "math/MathUtils.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/BillboardCameraVectors.h"
#include "renderers/DetailLevelGroupManager.h"

namespace engine {

namespace {

ClassDescriptor gBillboardCardRendererDescriptor{};
BillboardCardBatcher* gBatcher = nullptr;

// The size fillCardGeometry writes and steps by: 12 bytes of position, 8 of outline corner and 16
// for scales, yaw and fourth value. The stride computed for the batcher must agree with it,
// because the chunks are allocated with that one.
constexpr uint32_t kCardVertexBytes = 36;

const AABB kZeroBox{Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};

// Channel 0 three floats, channel 3 two, channel 4 four.
const ChannelFormat* cardChannelFormats() {
    static const ChannelFormat formats[kVertexChannelCount] = {
        {kVertexFormatFloat32, 3}, {kVertexFormatFloat32, 0}, {kVertexFormatFloat32, 0}, {kVertexFormatFloat32, 2},
        {kVertexFormatFloat32, 4}, {kVertexFormatFloat32, 0}, {kVertexFormatFloat32, 0}, {kVertexFormatFloat32, 0},
    };
    return formats;
}

BillboardCardAsset* resolveCardAsset(ObjectReference reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    // An instance id can belong to an object of another class, so the type is checked before the
    // cast. Callers see null for an id of 0, an id that resolves to nothing and an object of the
    // wrong class alike.
    return object != nullptr && object->isDerivedFrom(*BillboardCardAsset::staticDescriptor())
               ? static_cast<BillboardCardAsset*>(object)
               : nullptr;
}

bool resolvesToMaterial(ObjectReference reference) {
    if (reference.instanceId == 0) return false;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    return object != nullptr && object->isDerivedFrom(*MaterialAsset::staticDescriptor());
}

// NaN scales are not positive either.
bool hasPositiveScales(float width, float height) { return width > 0.0f && height > 0.0f; }

// Returns null while there is no batcher or the batcher found no layout. Without pass channels the
// mask is 0.
DeviceVertexDeclaration* cardDeclaration(const uint32_t* passChannels) {
    if (gBatcher == nullptr || gBatcher->layout == nullptr) return nullptr;
    const uint32_t mask = passChannels != nullptr ? passChannels[0] : 0;
    return VertexDeclarationCache::getOrCreate(gBatcher->layout, mask, nullptr);
}

void applyNodeProperties(GraphicsDevice& device, const RenderNode& node) {
    if (node.renderData.propertyOverrides != nullptr) device.setPropertyOverrides(node.renderData.propertyOverrides);
}

// ---- Batches ----

struct BillboardCardJob {
    const BillboardCardData* data;
    BillboardCardInstanceList* instances;
    int32_t first;
    int32_t end;
    uint32_t baseVertex;
};

// One block under kMemFrame: the chunk list first (the job functions get its
// address), then the chunks and the jobs.
struct BillboardCardBatchBlock {
    GeometryJobChunkList list;
    BillboardCardJob* jobs;
};

// Runs once per job index and fills that job's share of the group. The cast from block works
// because the chunk list is the first member of BillboardCardBatchBlock, so both have the same
// address.
void fillCardJob(void* block, uint32_t index) {
    auto* batch = static_cast<BillboardCardBatchBlock*>(block);
    const GeometryJobChunk& target = batch->list.chunks[index];
    BillboardCardJob& job = batch->jobs[index];
    if (target.vertexPointer != nullptr && target.indexPointer != nullptr) {
        // Relative to the chunk the device gave this job.
        fillCardGeometry(target.vertexPointer, target.indexPointer, *job.data, job.instances->instances.data(),
                         job.first, job.end, job.baseVertex);
    }
    // Also a job that got no memory drops what it holds.
    const_cast<BillboardCardData*>(job.data)->release(job.data->label);
    // Gives back the references drawCardGroup took for this job. They are dropped whether or not
    // geometry was written; otherwise the list and the card data would outlive the frame's work.
    job.instances->release(kMemFrame);
    job.data = nullptr;
    job.instances = nullptr;
}

void freeCardBatch(void* block) { memFree(block, kMemFrame); }

// Schedules, waits for and draws one group; false when it drew nothing.
bool drawCardGroup(GraphicsDevice& device, DynamicGeometryBuffer& pool, BillboardCardInstanceList& list,
                   const BillboardCardGroup& group, const uint32_t* passChannels) {
    const BillboardCardData& data = *list.instances[group.first].data;
    const uint32_t vertexCount = static_cast<uint32_t>(data.outlineVertices.size());
    const uint32_t indexCount = static_cast<uint32_t>(data.outlineIndices.size());
    const uint32_t stride = billboardCardVertexStride();
    const int32_t g = group.count;
    // The quotient is rounded down, but at least one job is made, so a small group is filled by a
    // single job and a large one leaves its remainder to the last job.
    const int32_t jobCount = g / kBillboardInstancesPerJob > 1 ? g / kBillboardInstancesPerJob : 1;
    const size_t bytes = sizeof(BillboardCardBatchBlock) + sizeof(GeometryJobChunk) * size_t(jobCount) +
                         sizeof(BillboardCardJob) * size_t(jobCount);
    // One allocation holds the header, then jobCount chunks, then jobCount jobs, so the single
    // memFree in freeCardBatch gets rid of all three.
    void* memory = memAllocate(bytes, 16, kMemFrame, 1, ENGINE_MEM_SITE);
    if (memory == nullptr) return false;
    auto* block = static_cast<BillboardCardBatchBlock*>(memory);
    auto* chunks = reinterpret_cast<GeometryJobChunk*>(block + 1);
    auto* jobs = reinterpret_cast<BillboardCardJob*>(chunks + jobCount);
    block->jobs = jobs;
    const int32_t share = g / jobCount;
    for (int32_t k = 0; k < jobCount; ++k) {
        const int32_t first = group.first + k * share;
        // The last job takes what the division leaves over. With g = 10 and three jobs the share
        // is 3 and the ranges, counted from the group's start, are 0 to 3, 3 to 6 and 6 to 10, so
        // the last one fills four cards.
        const int32_t end = k == jobCount - 1 ? group.first + g : first + share;
        const uint32_t instances = static_cast<uint32_t>(end - first);
        new (&chunks[k]) GeometryJobChunk();
        chunks[k].vertexCount = instances * vertexCount;
        chunks[k].indexCount = instances * indexCount;
        chunks[k].vertexStride = stride;
        const_cast<BillboardCardData&>(data).retain();
        // Each job owns one reference to the card data and one to the list, taken before
        // scheduling, so neither can be freed while a job has yet to run. fillCardJob drops both.
        list.retain();
        // The base vertex counts from the start of the group, because the whole group is drawn as
        // one range. With a share of 3 and outlines of 4 vertices, job 1 starts at vertex 12.
        jobs[k] = BillboardCardJob{&data, &list, first, end, static_cast<uint32_t>(first - group.first) * vertexCount};
    }
    block->list = GeometryJobChunkList{chunks, static_cast<uint32_t>(jobCount), device.allocateGeometryJobHandle()};
    // Copied out while the block is still certain to exist; finishGeometryJob below needs it after
    // the completion may have freed the block.
    const GeometryJobHandle handle = block->list.slotId;
    GeometryChunk allocation;
    // The completion frees the block: nothing of it is read afterwards.
    device.scheduleGeometryJob(&fillCardJob, &freeCardBatch, &block->list, static_cast<uint32_t>(jobCount),
                               kPrimitiveTriangles, &allocation);
    // The wait must come before allocation is used for drawing, as the jobs write the vertices and
    // indices that drawChunk draws.
    device.finishGeometryJob(handle);
    if (allocation.vertexPointer == nullptr || allocation.indexPointer == nullptr) return false;
    PropertyTable properties(kMemFrame);
    writeBillboardCardProperties(properties, data);
    device.setDrawProperties(&properties);
    const GeometrySubRange range{stride, 0, uint32_t(g) * vertexCount, 0, uint32_t(g) * indexCount};
    pool.drawChunk(allocation, passChannels, kBillboardCardChannelMask, cardDeclaration(passChannels), &range, 1);
    // The table is a local of this function, so the device must let go of it before the return.
    device.setDrawProperties(nullptr);
    return true;
}

// A small open-addressing count of the instances per card data, so a group
// stops looking once its data has none left.
class CardDataCounts {
public:
    explicit CardDataCounts(int32_t count) : slots_(kMemFrame) {
        // The size is a power of two, so that mask_ can replace a modulo, and at least twice the
        // number of instances. For 20 instances it grows from 16 through 32 to 64. There are no
        // more keys than instances, so at least half of the slots stay empty and the probe in at()
        // comes to an end.
        uint32_t size = 16;
        while (size < uint32_t(count) * 2) size <<= 1;
        slots_.resize(static_cast<int32_t>(size));
        for (Slot& slot : slots_) slot = Slot{};
        mask_ = size - 1;
    }
    // Finds the slot of a key or claims the first empty one with a count of 0. The key must not be
    // null, since null marks an empty slot. The table does not grow after construction, so a
    // returned reference stays valid across later calls.
    int32_t& at(const BillboardCardData* key) {
        uint32_t i = hashOf(key) & mask_;
        while (slots_[int32_t(i)].key != nullptr && slots_[int32_t(i)].key != key) i = (i + 1) & mask_;
        slots_[int32_t(i)].key = key;
        return slots_[int32_t(i)].count;
    }

private:
    struct Slot {
        const BillboardCardData* key = nullptr;
        int32_t count = 0;
    };
    static uint32_t hashOf(const BillboardCardData* key) {
        const uint64_t bits = reinterpret_cast<uintptr_t>(key);
        // Card data blocks are allocated on 16-byte boundaries, so the low four address bits carry
        // no information and are shifted out. The product's upper half is used because bits from
        // the whole address have been mixed into it.
        return static_cast<uint32_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 32);
    }
    DynamicArray<Slot> slots_;
    uint32_t mask_ = 0;
};

}  // namespace

// ---- The batcher ----

void createBillboardCardBatcher() {
    // A second call leaves the existing batcher alone. Without a declaration cache the layout
    // stays null, and cardDeclaration then returns null.
    if (gBatcher != nullptr) return;
    void* block = memAllocateSimple(sizeof(BillboardCardBatcher), kMemRenderModules, 16, ENGINE_MEM_SITE);
    if (block == nullptr) return;
    gBatcher = new (block) BillboardCardBatcher();
    VertexLayout layout{};
    gBatcher->vertexStride = computeChannelOffsets(kBillboardCardChannelMask, cardChannelFormats(), layout);
    VertexDeclarationCache* cache = getVertexDeclarationCache();
    gBatcher->layout = cache != nullptr ? cache->findOrInsertLayout(layout) : nullptr;
    gBatcher->keywordIndex = keywordIndexForName(kBillboardKeywordName);
}

void destroyBillboardCardBatcher() {
    if (gBatcher == nullptr) return;
    // The object was built by placement new in a block from the memory manager, so its destructor
    // is called by hand and the block is freed under the label it was allocated with.
    gBatcher->~BillboardCardBatcher();
    memFree(gBatcher, kMemRenderModules);
    gBatcher = nullptr;
}

const BillboardCardBatcher* getBillboardCardBatcher() { return gBatcher; }

uint32_t billboardCardVertexStride() { return gBatcher != nullptr ? gBatcher->vertexStride : kCardVertexBytes; }

// Storage for capacity instances is reserved up front. The caller holds the first reference and
// must release it under kMemFrame; jobs add their own. Returns null when the block cannot be
// allocated.
BillboardCardInstanceList* BillboardCardInstanceList::create(int32_t capacity) {
    void* block = memAllocate(sizeof(BillboardCardInstanceList), 16, kMemFrame, 1, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    auto* list = new (block) BillboardCardInstanceList();
    list->instances.reserve(capacity);
    return list;
}

// ---- Geometry ----

bool isDrawableCardData(const BillboardCardData& data) {
    const int32_t vertexCount = data.outlineVertices.size();
    if (vertexCount <= 0 || uint32_t(vertexCount) > kBillboardMaxGroupVertices) return false;
    const uint16_t* indices = data.outlineIndices.data();
    const int32_t indexCount = data.outlineIndices.size();
    uint32_t largest = 0;
    for (int32_t i = 0; i < indexCount; ++i) largest = indices[i] > largest ? indices[i] : largest;
    return indexCount > 0 && largest < uint32_t(vertexCount);
}

// How many copies of the outline fit in one group, rounded down. Drawable data give at least 1, as
// their vertex count does not exceed the limit, so 0 stands for data that must not be drawn.
int32_t billboardGroupCapacity(const BillboardCardData& data) {
    if (!isDrawableCardData(data)) return 0;
    return static_cast<int32_t>(kBillboardMaxGroupVertices / uint32_t(data.outlineVertices.size()));
}

void fillCardGeometry(uint8_t* vertices, uint16_t* indices, const BillboardCardData& data,
                      const BillboardCardInstance* instances, int32_t first, int32_t end, uint32_t baseVertex) {
    const uint32_t vertexCount = static_cast<uint32_t>(data.outlineVertices.size());
    const uint32_t indexCount = static_cast<uint32_t>(data.outlineIndices.size());
    const uint16_t* outlineIndices = data.outlineIndices.data();
    uint16_t* indexOut = indices;
    uint32_t base = baseVertex;
    for (int32_t n = first; n < end; ++n) {
        // Indices are moved on by the vertices of the cards before this one: outline indices 0, 1,
        // 2 of the third card, with 4 vertices per card and baseVertex 0, become 8, 9, 10. The sum
        // is cut to 16 bits, so the caller has to keep groups within the vertex limit.
        for (uint32_t i = 0; i < indexCount; ++i) indexOut[i] = static_cast<uint16_t>(outlineIndices[i] + base);
        indexOut += indexCount;
        base += vertexCount;
    }
    const Vector2* outline = data.outlineVertices.data();
    uint8_t* out = vertices;
    for (int32_t n = first; n < end; ++n) {
        const BillboardCardInstance& instance = instances[n];
        // A vertex is two four-float stores and one float: (position, outline
        // x) and (outline y, width scale, height scale, yaw), then the fourth.
        const __m128 position = _mm_setr_ps(instance.position.x, instance.position.y, 0.0f, 0.0f);
        const __m128 z = _mm_set1_ps(instance.position.z);
        const __m128 tail = _mm_setr_ps(instance.widthScale, instance.heightScale, instance.yaw, instance.fourth);
        const float fourth = instance.fourth;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            double cornerBits;
            // Loads the corner's two floats as one 8-byte value; the upper two lanes become zero
            // and nothing beyond the Vector2 is read.
            std::memcpy(&cornerBits, &outline[v], 8);
            const __m128 corner = _mm_castpd_ps(_mm_set_sd(cornerBits));
            // With corner (cx, cy), zx is (z, cx, z, cy), and taking its lower half after the
            // position's gives low = (x, y, z, cx).
            const __m128 zx = _mm_unpacklo_ps(z, corner);
            const __m128 low = _mm_shuffle_ps(position, zx, _MM_SHUFFLE(1, 0, 1, 0));
            const __m128 yy = _mm_shuffle_ps(corner, corner, _MM_SHUFFLE(1, 1, 1, 1));
            // yw is (cy, width scale, cy, height scale). The shuffle takes its first two lanes and
            // then lanes 1 and 2 of tail, which gives high = (cy, width scale, height scale, yaw).
            const __m128 yw = _mm_unpacklo_ps(yy, tail);
            const __m128 high = _mm_shuffle_ps(yw, tail, _MM_SHUFFLE(2, 1, 1, 0));
            // Unaligned stores are needed, because a step of 36 bytes does not keep 16-byte
            // alignment.
            _mm_storeu_ps(reinterpret_cast<float*>(out), low);
            _mm_storeu_ps(reinterpret_cast<float*>(out + 16), high);
            std::memcpy(out + 32, &fourth, 4);
            out += kCardVertexBytes;
        }
    }
}

// Reorders the instances in place so that cards with the same data stand together, and describes
// the runs in groups. That array needs room for count entries, since every card may end up alone.
// For data A, B, A, B and a capacity of 2 or more, the third card swaps with the second, giving A,
// A, B, B and the groups (0, 2) and (2, 2). No instance may have null data.
int32_t groupBillboardCards(BillboardCardInstance* instances, int32_t count, BillboardCardGroup* groups) {
    if (count <= 0) return 0;
    CardDataCounts left(count);
    for (int32_t i = 0; i < count; ++i) ++left.at(instances[i].data);
    int32_t groupCount = 0;
    int32_t at = 0;
    while (at < count) {
        const BillboardCardData* data = instances[at].data;
        int32_t capacity = billboardGroupCapacity(*data);
        // Cards that are not drawn still leave the working order, one group each.
        if (capacity == 0) capacity = 1;
        int32_t& remaining = left.at(data);
        BillboardCardGroup& group = groups[groupCount++];
        group.first = at;
        group.count = 1;
        --remaining;
        int32_t scan = at + 1;
        // Stops when the group is full, when no card with this data is left, or at the end of the
        // array. The count of what remains saves scanning the rest of the array for data used
        // once.
        while (group.count < capacity && remaining > 0 && scan < count) {
            if (instances[scan].data == data) {
                // The slots from here up to scan hold cards with other data that were already
                // passed over. Swapping moves one of them back to scan, still behind the group's
                // end, so a later group picks it up.
                const int32_t slot = group.first + group.count;
                if (slot != scan) {
                    const BillboardCardInstance displaced = instances[slot];
                    instances[slot] = instances[scan];
                    instances[scan] = displaced;
                }
                ++group.count;
                --remaining;
            }
            ++scan;
        }
        at = group.first + group.count;
    }
    return groupCount;
}

void writeBillboardCardProperties(PropertyTable& table, const BillboardCardData& data) {
    const int32_t images = data.imageRects.size();
    table.reserve(images + 2);
    const float count = static_cast<float>(images);
    // The second value is images per radian, which turns an angle into an image position: with 8
    // images it is about 1.273, and a quarter turn of 1.571 gives 2.
    table.setVector(propertyIdOf(kBillboardImageParamsName), Vector4(count, count / kTwoPi, 0.0f, 0.0f), 0);
    table.setVector(propertyIdOf(kBillboardSizeParamsName),
                    Vector4(data.cardWidth, data.cardHeight, data.baseOffset, 0.0f), 0);
    // With no images the rectangle property is left out of the table altogether.
    if (images > 0) {
        table.setValues(propertyIdOf(kBillboardImageRectsName), kPropertyVector, data.imageRects.data(),
                        int32_t(sizeof(Vector4)), images);
    }
}

void BillboardCardAsset::fillProperties(PropertyTable& table, const Matrix4x4& worldToCamera,
                                        const Vector3& cameraPosition) const {
    table.clear(true);
    if (data_ != nullptr) writeBillboardCardProperties(table, *data_);
    const BillboardCameraVectors vectors = computeBillboardCameraVectors(worldToCamera);
    const Vector3& r = vectors.right;
    const Vector3& f = vectors.flatForward;
    table.setVector(propertyIdOf(kBillboardRightName), Vector4(r.x, r.y, r.z, 0.0f), 0);
    table.setVector(propertyIdOf(kBillboardFlatForwardName), Vector4(f.x, f.y, f.z, 0.0f), 0);
    table.setVector(propertyIdOf(kBillboardCameraParamsName),
                    Vector4(cameraPosition.x, cameraPosition.y, cameraPosition.z, vectors.viewAngle), 0);
    // Comes last, so that the hash covers the values set above.
    table.computeHash();
}

// ---- Draws ----

bool drawSingleCard(const BillboardCardNodeData& node, const uint32_t* passChannels) {
    // Cards with a zero, negative or NaN scale are refused here; the batch path applies the same
    // test when it collects instances.
    if (node.data == nullptr || !hasPositiveScales(node.widthScale, node.heightScale)) return false;
    const BillboardCardData& data = *node.data;
    if (!isDrawableCardData(data)) return false;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return false;
    const uint32_t vertexCount = static_cast<uint32_t>(data.outlineVertices.size());
    const uint32_t indexCount = static_cast<uint32_t>(data.outlineIndices.size());
    GeometryChunk allocation;
    if (!pool->beginChunk(billboardCardVertexStride(), vertexCount, indexCount, kPrimitiveTriangles, allocation))
        return false;
    // The device's world matrix carries the position and the scales.
    BillboardCardInstance instance;
    instance.data = &data;
    instance.position = Vector3(0.0f, 0.0f, 0.0f);
    instance.yaw = node.yaw;
    instance.fourth = node.fourth;
    if (allocation.vertexPointer != nullptr && allocation.indexPointer != nullptr) {
        fillCardGeometry(allocation.vertexPointer, allocation.indexPointer, data, &instance, 0, 1, 0);
    }
    // The chunk is closed with the same counts it was opened with, even when the pointers were
    // null and nothing was filled, and drawChunk follows only after that.
    pool->endChunk(allocation, vertexCount, indexCount);
    PropertyTable properties(kMemFrame);
    writeBillboardCardProperties(properties, data);
    device->setDrawProperties(&properties);
    pool->drawChunk(allocation, passChannels, kBillboardCardChannelMask, cardDeclaration(passChannels), nullptr, 0);
    device->setDrawProperties(nullptr);
    return true;
}

// Sets no world matrix itself, so the node's matrix must already be in place on the device;
// drawSingleCard takes position and scale from it.
bool drawBillboardCardNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t) {
    const RenderNode& node = nodes[index];
    const auto* data = static_cast<const BillboardCardNodeData*>(node.drawData);
    if (data == nullptr) return false;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr) applyNodeProperties(*device, node);
    return drawSingleCard(*data, passChannels);
}

void drawBillboardCardBatch(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                            const uint32_t* passChannels) {
    if (count <= 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    const RenderNode& first = nodes[run[0].nodeIndex];
    // The first node's overrides are applied for the whole run, so the nodes of a run have to
    // agree on them.
    applyNodeProperties(*device, first);
    if (count == 1) {
        const auto* data = static_cast<const BillboardCardNodeData*>(first.drawData);
        if (data == nullptr) return;
        setDeviceWorldMatrix(first.renderData.localToWorld, first.renderData.transformTypeFlags);
        drawSingleCard(*data, passChannels);
        return;
    }
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return;
    const Matrix4x4 identity = Matrix4x4::identity();
    // The instances carry world positions in their vertices, so a matrix left over from an earlier
    // draw would move them a second time.
    device->setWorldMatrixWithMode(&identity, 0);
    BillboardCardInstanceList* list = BillboardCardInstanceList::create(count);
    if (list == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        const RenderNode& node = nodes[run[i].nodeIndex];
        const auto* data = static_cast<const BillboardCardNodeData*>(node.drawData);
        if (data == nullptr || data->data == nullptr || !hasPositiveScales(data->widthScale, data->heightScale))
            continue;
        const Matrix4x4& world = node.renderData.localToWorld;
        BillboardCardInstance& instance = list->instances.emplace_back();
        instance.data = data->data;
        // The translation is column 3 of the matrix. Scales and yaw come from the node data
        // instead, so the rest of the matrix is not used on this path.
        instance.position = Vector3(world.get(0, 3), world.get(1, 3), world.get(2, 3));
        instance.widthScale = data->widthScale;
        instance.heightScale = data->heightScale;
        instance.yaw = data->yaw;
        instance.fourth = data->fourth;
    }
    const int32_t usable = list->instances.size();
    if (usable > 0) {
        DynamicArray<BillboardCardGroup> groups(kMemFrame);
        // In the worst case every card forms its own group, so one entry per usable instance is
        // enough.
        groups.resize(usable);
        const int32_t groupCount = groupBillboardCards(list->instances.data(), usable, groups.data());
        for (int32_t g = 0; g < groupCount; ++g) {
            const BillboardCardGroup& group = groups[g];
            // Grouping gives undrawable cards a group of one; they are passed over here, before
            // any geometry is requested for them.
            if (billboardGroupCapacity(*list->instances[group.first].data) == 0) continue;
            drawCardGroup(*device, *pool, *list, group, passChannels);
        }
    }
    // Drops the creator's reference. Jobs held their own, so the list goes away with whichever
    // release comes last.
    list->release(kMemFrame);
}

// Counterpart of the retain in writeNodeData. Clearing the pointer makes a second call harmless,
// and the card data may be freed here if the asset has moved on to another block.
void releaseBillboardCardNode(RenderNode* nodes, int32_t index) {
    auto* data = static_cast<BillboardCardNodeData*>(nodes[index].drawData);
    if (data == nullptr || data->data == nullptr) return;
    data->data->release(data->data->label);
    data->data = nullptr;
}

// ---- BillboardCardRenderer ----

BillboardCardRenderer::BillboardCardRenderer(MemoryLabel label, int32_t mode)
    : RendererBase(kRendererKindBillboardCard, label, mode) {
    // No shadow casting or receiving; reflection- and light-probe modes 0.
    renderData.renderFlags &= ~(0x7u << 6 | 0xFu << 14);
}

BillboardCardRenderer::~BillboardCardRenderer() {
    // The asset's list holds plain pointers to its listeners, so a renderer still linked when it
    // dies would leave a dangling one.
    if (cachedAsset_ != nullptr) cachedAsset_->removeListener(this);
}

ClassDescriptor* BillboardCardRenderer::staticDescriptor() { return &gBillboardCardRendererDescriptor; }
const ClassDescriptor* BillboardCardRenderer::classDescriptor() const { return &gBillboardCardRendererDescriptor; }

namespace {
void setUpBillboardCardRendererClass() { setBillboardCardRendererClass(&gBillboardCardRendererDescriptor); }
void shutDownBillboardCardRendererClass() { setBillboardCardRendererClass(nullptr); }
}  // namespace

void registerBillboardCardRendererClass() {
    ClassRegistration record = makeClassRegistration(
        &gBillboardCardRendererDescriptor, RendererBase::staticDescriptor(),
        &createObjectFactory<BillboardCardRenderer>, kClassNameBillboardCardRenderer, kClassIdBillboardCardRenderer,
        sizeof(BillboardCardRenderer), false);
    record.startupHook = &setUpBillboardCardRendererClass;
    record.shutdownHook = &shutDownBillboardCardRendererClass;
    registerClassRecord(record);
}

void BillboardCardRenderer::setAsset(ObjectReference asset) {
    if (asset.instanceId == asset_.instanceId) return;
    asset_ = asset;
    resolveAsset();
}

// Turns the stored reference into a pointer and moves the listener link along with it. The old
// asset has to be left first: the link fields exist once per listener, and addListener ignores one
// that is already listening. If the same asset comes out again, nothing is marked dirty.
void BillboardCardRenderer::resolveAsset() {
    BillboardCardAsset* asset = resolveCardAsset(asset_);
    if (asset == cachedAsset_) return;
    if (cachedAsset_ != nullptr) cachedAsset_->removeListener(this);
    cachedAsset_ = asset;
    assetChanged();
    if (asset != nullptr) asset->addListener(this);
}

// The asset has already unlinked this listener, so removeListener is not called. asset_ keeps its
// id, and a later resolveAsset can look it up again.
void BillboardCardRenderer::assetDestroyed() { cachedAsset_ = nullptr; }

void BillboardCardRenderer::assetChanged() {
    // The card's size feeds the bounds, and updateBounds skips its own work unless this flag is
    // set.
    transformDirty = 1;
    markDirtyInScene();
}

void BillboardCardRenderer::finishSetup(int32_t mode) {
    RendererBase::finishSetup(mode);
    resolveAsset();
    // Needed on its own, because resolveAsset returns early when the resolved asset has not
    // changed.
    markDirtyInScene();
}

void BillboardCardRenderer::prepareForDestruction() {
    if (cachedAsset_ != nullptr) cachedAsset_->removeListener(this);
    // Cleared so that the destructor does not try to leave the list a second time.
    cachedAsset_ = nullptr;
    RendererBase::prepareForDestruction();
}

int32_t BillboardCardRenderer::getMaterialCount() const {
    return cachedAsset_ != nullptr && cachedAsset_->material().instanceId != 0 ? 1 : 0;
}

void BillboardCardRenderer::getMaterialReference(ObjectReference& out, int32_t) const {
    out = cachedAsset_ != nullptr ? cachedAsset_->material() : ObjectReference{};
}

const ObjectReference* BillboardCardRenderer::getMaterialReference(int32_t index) const {
    // The pointer returned refers to a member that the next call overwrites, so callers should
    // copy the value if they need it for longer.
    getMaterialReference(materialView_, index);
    return &materialView_;
}

void BillboardCardRenderer::updateLocalBounds() {
    if (cachedAsset_ != nullptr) {
        cachedAsset_->getLocalBounds(renderData.localBounds);
    } else {
        renderData.localBounds = kZeroBox;
    }
}

void BillboardCardRenderer::updateBounds() {
    // Sampled before the base call, so the decision below rests on the state at entry whatever
    // that call does to the flag.
    const bool transformChanged = transformDirty != 0;
    RendererBase::updateBounds();
    if (!transformChanged) return;
    const TransformComponent* transform = getRenderTransform();
    Vector3 position(0.0f, 0.0f, 0.0f);
    Vector3 scale(1.0f, 1.0f, 1.0f);
    Quaternion rotation = Quaternion::identity();
    if (transform != nullptr) {
        position = transform->getWorldPosition();
        scale = transform->getApproximateWorldScale();
        rotation = transform->getWorldRotation();
    }
    widthScale_ = scale.x;
    heightScale_ = scale.y;
    Vector3 euler(0.0f, 0.0f, 0.0f);
    quaternionToEulerForOrder(euler, rotation, kRotationOrderZXY);
    // Wraps the yaw into the range from 0 up to but not including a full turn. For -1.571 the
    // floor is -1, so 6.283 is added and the result is about 4.712.
    float yaw = euler.y - std::floor(euler.y / kTwoPi) * kTwoPi;
    // A tiny negative angle can round up to exactly kTwoPi after the addition, and a NaN fails
    // both comparisons; both become 0.
    if (!(yaw >= 0.0f && yaw < kTwoPi)) yaw = 0.0f;
    yaw_ = yaw;
    // The matrix carries no rotation, as the yaw travels separately in the node. Scale x is used
    // for z too, matching the local box, whose depth equals its width. The world box is then
    // computed again from this matrix.
    renderData.localToWorld.setTRS(position, Quaternion::identity(), Vector3(scale.x, scale.y, scale.x));
    transformAABB(renderData.localBounds, renderData.localToWorld, renderData.worldBounds);
}

void BillboardCardRenderer::writeNodeData(BillboardCardNodeData& data) const {
    BillboardCardData* block = cachedAsset_ != nullptr ? cachedAsset_->data() : nullptr;
    // The node's own reference: if the asset is changed while the node is waiting, unshareData
    // sees the block as shared and writes to a copy. releaseBillboardCardNode gives the reference
    // back.
    if (block != nullptr) block->retain();
    data.data = block;
    data.widthScale = widthScale_;
    data.heightScale = heightScale_;
    data.yaw = yaw_;
    data.fourth = fourth_;
    data.rendererId = getInstanceId();
}

int32_t BillboardCardRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    ObjectReference material;
    getMaterialReference(material, 0);
    // Without an asset, or with a material id that does not resolve to a material, no node is
    // queued and the result is -1.
    if (cachedAsset_ == nullptr || !resolvesToMaterial(material)) return -1;
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    BillboardCardNodeData* data = nullptr;
    if (request.blockBuffer != nullptr) {
        data = static_cast<BillboardCardNodeData*>(request.blockBuffer->reserve(sizeof(BillboardCardNodeData)));
    }
    // If no storage could be had, drawData stays null. The draw and release callbacks test for
    // that, so the node stays in the queue but draws nothing.
    if (data != nullptr) {
        new (data) BillboardCardNodeData();
        writeNodeData(*data);
    }
    node.drawData = data;
    node.drawCallback = &drawBillboardCardNode;
    node.releaseCallback = &releaseBillboardCardNode;
    node.batchDrawCallback = &drawBillboardCardBatch;
    node.nodeFlags = 1;
    return index;
}

}  // namespace engine
