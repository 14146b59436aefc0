/*
 * Holds a mesh together from creation to destruction: its reference-counted geometry block, its
 * device buffers, its slot in the module's handle table and the users it must tell of changes.
 * Whoever edits calls unshareSharedData first, so other holders keep reading the old block, then
 * changes the new one and calls markChanged. That sets the state bits for the next upload, drops
 * caches that depended on the geometry and messages the linked components. prepareForDestruction
 * gives everything up and leaves null pointers and a zero handle, so the destructor, which repeats
 * much of it, finds nothing to release twice.
 */
#include "gfx/meshes/MeshAsset.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/containers/HandleTable.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/meshes/MeshDeviceBuffers.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

ClassDescriptor gMeshAssetDescriptor{};
// Null before start-up, after shut-down and when the allocation failed, so each use in this code
// checks it first.
HandleTable* gMeshHandles = nullptr;

constexpr uint32_t kDeformedChannels =
    channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelTangent);

void createMeshModule() { createMeshHandleTableIfMissing(); }

// At the module's shut-down every mesh is gone; the table's storage goes back.
void destroyMeshModule() {
    // The table was built by placement new, so its destructor runs by hand before the storage goes
    // back under the label it was allocated with. Clearing the pointer lets a mesh destroyed later
    // skip its handle.
    if (gMeshHandles == nullptr) return;
    gMeshHandles->~HandleTable();
    memFree(gMeshHandles, kMemSmallArray);
    gMeshHandles = nullptr;
}

}  // namespace

// Stream 0 takes the three deformed channels and stream 1 takes the complement, so a channel can't
// land in both. Streams 2 and 3 stay empty.
const uint32_t skinnedStreamMasks[kVertexStreamCount] = {kDeformedChannels, kAllChannelsMask & ~kDeformedChannels, 0,
                                                         0};

// Called from the start-up hook and again from finishSetup; once the table exists, a further call
// changes nothing.
void createMeshHandleTableIfMissing() {
    if (gMeshHandles != nullptr) return;
    void* block = memAllocateSimple(sizeof(HandleTable), kMemSmallArray, alignof(HandleTable), ENGINE_MEM_SITE);
    if (block != nullptr) gMeshHandles = new (block) HandleTable(kMemSmallArray);
}

HandleTable* getMeshHandleTable() { return gMeshHandles; }

// ---- The shared block ----

MeshSharedData* MeshSharedData::create(MemoryLabel skinLabel) {
    void* block = memAllocateSimple(sizeof(MeshSharedData), kMemMesh, 16, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) MeshSharedData(skinLabel) : nullptr;
}

MeshSharedData* MeshSharedData::copy() const {
    // The label is read back from a skin array because the block doesn't store it separately.
    MeshSharedData* block = create(skin.bindPoses.label());
    if (block == nullptr) return nullptr;
    VertexData copied(vertexData, kAllChannelsMask);
    // The swap hands the copied vertices to the new block; the empty data it held dies with the
    // local.
    block->vertexData.swap(copied);
    block->indexBytes = indexBytes;
    block->subMeshes = subMeshes;
    block->skin.bindPoses = skin.bindPoses;
    block->skin.boneWeights = skin.boneWeights;
    block->skin.twoBoneWeights = skin.twoBoneWeights;
    block->skin.oneBoneIndices = skin.oneBoneIndices;
    return block;
}

// This static release hides the base class's, hence the qualified call. The label has to match the
// one create allocates with.
void MeshSharedData::release(MeshSharedData* block) {
    if (block != nullptr) block->RefCountedData::release(kMemMesh);
}

// ---- Prebuilt handles ----

void MeshPrebuiltData::build(const uint8_t* first, uint32_t firstSize, const uint8_t* second, uint32_t secondSize) {
    GraphicsExtensionInterface* extension = getGraphicsExtensionInterface();
    if (extension == nullptr) return;
    if (firstSize != 0) handleA = extension->createHandle(1, first, firstSize);
    if (secondSize != 0) handleB = extension->createHandle(0, second, secondSize);
}

void MeshPrebuiltData::release() {
    GraphicsExtensionInterface* extension = getGraphicsExtensionInterface();
    if (extension != nullptr) {
        if (handleB != 0) extension->releaseHandleB(handleB);
        if (handleA != 0) extension->releaseHandleA(handleA);
    }
    handleA = 0;
    handleB = 0;
}

// Ends with the node pointing at itself, which is what isLinked tests, so unlinking a second time
// only rewrites its own pointers.
void MeshUserNode::unlink() {
    previous->next = next;
    next->previous = previous;
    previous = next = this;
}

// ---- The asset ----

MeshAsset::MeshAsset(MemoryLabel label, int32_t mode)
    : NamedAsset(label, mode), boneNameHashes_(label), boneBoundsCache_(label) {
    sharedData_ = MeshSharedData::create(label);
    // A new mesh starts with one empty triangle submesh, so submesh 0 exists before any indices
    // are set.
    if (sharedData_ != nullptr) sharedData_->subMeshes.push_back(SubMeshRecord{});
    gpuBuffers_ = MeshGpuBuffers::create();
}

MeshAsset::~MeshAsset() {
    // Normally empty after prepareForDestruction; a mesh deleted without it
    // still lets its one-frame users forget it.
    userLinks_.dropAll();
    prebuilt_.release();
    users_.previous = users_.next = &users_;
    MeshSharedData::release(sharedData_);
    sharedData_ = nullptr;
    releaseMeshGpuBuffers(gpuBuffers_);
    gpuBuffers_ = nullptr;
    if (meshHandle_ != 0 && gMeshHandles != nullptr) gMeshHandles->free(meshHandle_);
    meshHandle_ = 0;
}

ClassDescriptor* MeshAsset::staticDescriptor() { return &gMeshAssetDescriptor; }
const ClassDescriptor* MeshAsset::classDescriptor() const { return &gMeshAssetDescriptor; }

void registerMeshAssetClass() {
    ClassRegistration record =
        makeClassRegistration(&gMeshAssetDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<MeshAsset>,
                              kClassNameMeshAsset, kClassIdMeshAsset, sizeof(MeshAsset), false);
    record.extraFlag = 1;
    record.startupHook = &createMeshModule;
    record.shutdownHook = &destroyMeshModule;
    registerClassRecord(record);
}

MeshSharedData* MeshAsset::acquireSharedData() {
    if (sharedData_ != nullptr) sharedData_->retain();
    return sharedData_;
}

// With a draw record also holding the block the count is 2: the mesh moves to a copy with count 1
// and the old block drops to 1 for the record. Pointers taken from the block before this call
// still refer to the old one and must be fetched again.
void MeshAsset::unshareSharedData() {
    if (sharedData_ == nullptr || sharedData_->referenceCount() == 1) return;
    MeshSharedData* copy = sharedData_->copy();
    if (copy == nullptr) return;
    MeshSharedData* old = sharedData_;
    sharedData_ = copy;
    MeshSharedData::release(old);
}

void MeshAsset::finishSetup(int32_t mode) {
    (void)mode;
    uploadMeshData(isReadable_ == 0);
    // 0 means no handle yet, so running the setup again keeps the handle already taken.
    if (meshHandle_ == 0) {
        createMeshHandleTableIfMissing();
        if (gMeshHandles != nullptr) meshHandle_ = gMeshHandles->allocateIndex();
    }
}

void MeshAsset::prepareForDestruction() {
    // Sent first, while the users are still linked and the geometry is still there for their
    // handlers to read.
    notifyUsers(messages::MeshDestroyedMessage);
    while (users_.isLinked()) users_.next->unlink();
    userLinks_.dropAll();
    prebuilt_.release();
    releaseSkinningBuffers();
    unshareGpuBuffers();
    if (gpuBuffers_ != nullptr) gpuBuffers_->releaseAll(getCurrentOrMainGraphicsDevice());
    // With the device buffers released, neither vertices nor indices count as uploaded any more.
    stateFlags_ |= kMeshVertexDataChanged | kMeshIndexDataChanged;
    MeshSharedData::release(sharedData_);
    sharedData_ = nullptr;
    if (meshHandle_ != 0 && gMeshHandles != nullptr) gMeshHandles->free(meshHandle_);
    meshHandle_ = 0;
    NamedAsset::prepareForDestruction();
}

// Appends at the back. The node must not be in a list already: its old neighbours would keep
// pointing at it. linkUser handles that case.
void MeshAsset::addUser(MeshUserNode& node) {
    node.previous = users_.previous;
    node.next = &users_;
    users_.previous->next = &node;
    users_.previous = &node;
}

void MeshAsset::linkUser(MeshUserNode& node) {
    // Unlinking the head would cut it off from its whole list.
    if (&node == &users_) return;
    if (node.isLinked()) node.unlink();
    node.next = users_.next;
    node.previous = &users_;
    users_.next->previous = &node;
    users_.next = &node;
}

// ---- Change notification ----

void MeshAsset::notifyUsers(const MessageDescriptor& message) {
    // A handler may unlink users or destroy components: the ids are taken
    // first and each is found again before its message.
    DynamicArray<InstanceId> ids(kMemSmallArray);
    for (MeshUserNode* node = users_.next; node != &users_; node = node->next) {
        // A node without a component stays in the list but gets no message; a component with two
        // nodes is told twice.
        if (node->component != nullptr) ids.push_back(node->component->getInstanceId());
    }
    for (InstanceId id : ids) {
        ReflectedObject* object = findLiveObject(id);
        if (object == nullptr) continue;
        MessageArgument argument = MessageArgument::ofObject(&gMeshAssetDescriptor, this);
        dispatchMessageToComponent(*static_cast<EntityComponent*>(object), message, argument);
    }
}

void MeshAsset::tellListenersChanged() { userLinks_.tellChanged(); }

// A colour-only change sets the vertex bit and keeps the prebuilt handles and bone boxes, since
// those go stale only with positions or indices. The message goes out whatever the arguments, but
// one-frame users aren't told here, unlike in setBounds.
void MeshAsset::markChanged(uint32_t channelMask, bool indicesChanged) {
    if (channelMask != 0) stateFlags_ |= kMeshVertexDataChanged;
    if (indicesChanged) stateFlags_ |= kMeshIndexDataChanged;
    if ((channelMask & channelBit(kChannelPosition)) != 0 || indicesChanged) {
        if (prebuilt_.hasHandles()) prebuilt_.dirty = 1;
        boneBoundsCache_.clear();
        boneBoundsCache_ = DynamicArray<CornerBox>(getMemoryLabel());
    }
    notifyUsers(messages::MeshDataChangedMessage);
}

void MeshAsset::markDynamic() {
    if (stateFlags_ & kMeshDynamicBuffers) return;
    stateFlags_ |= kMeshDynamicBuffers;
    // Everything is marked changed, so the next upload covers the whole mesh under the new buffer
    // mode.
    markChanged(sharedData_ != nullptr ? sharedData_->vertexData.channelMask() : 0, true);
}

// The extent is half the box's size, measured from the centre.
void MeshAsset::setBounds(const Vector3& center, const Vector3& extent) {
    bounds_ = AABB{center, extent};
    notifyUsers(messages::MeshBoundsChangedMessage);
    tellListenersChanged();
}

int32_t MeshAsset::getPrimitiveCount() const {
    if (sharedData_ == nullptr) return 0;
    int64_t total = 0;
    for (const SubMeshRecord& subMesh : sharedData_->subMeshes) {
        // Widened to signed 64 bits so that n - 2 can't wrap. Leftover indices are dropped: 10
        // quad indices make 2 quads, counted as 4 triangles, and a triangle strip of 5 indices
        // counts 3. Lines and points count as primitives too.
        const int64_t n = subMesh.indexCount;
        switch (subMesh.topology) {
            case kTopologyTriangles: total += n / 3; break;
            case kTopologyTriangleStrip: total += n >= 2 ? n - 2 : 0; break;
            case kTopologyQuads: total += (n / 4) * 2; break;
            case kTopologyLines: total += n / 2; break;
            case kTopologyLineStrip: total += n >= 1 ? n - 1 : 0; break;
            case kTopologyPoints: total += n; break;
            default: break;
        }
    }
    return static_cast<int32_t>(total);
}

// firstByte is an offset in bytes, not indices: with 12 index bytes, 6 gives the fourth index and
// 12 gives null. The result doesn't say how many indices follow, so callers must limit their reads
// themselves.
const uint16_t* MeshAsset::getSubMeshIndexPointer(int32_t subMesh) const {
    if (sharedData_ == nullptr || subMesh < 0 || subMesh >= sharedData_->subMeshes.size()) return nullptr;
    const DynamicArray<uint8_t>& bytes = sharedData_->indexBytes;
    const uint32_t first = sharedData_->subMeshes[subMesh].firstByte;
    if (bytes.empty() || first >= static_cast<uint32_t>(bytes.size())) return nullptr;
    return reinterpret_cast<const uint16_t*>(bytes.data() + first);
}

void MeshAsset::recalculateSubMeshBounds(int32_t subMesh) {
    if (sharedData_ == nullptr || subMesh < 0 || subMesh >= sharedData_->subMeshes.size()) return;
    SubMeshRecord& record = sharedData_->subMeshes[subMesh];
    const uint16_t* indices = getSubMeshIndexPointer(subMesh);
    const uint32_t vertices = vertexCount();
    // Only the indices that lie inside the index data and name a vertex count.
    uint32_t count = record.indexCount;
    if (indices != nullptr) {
        // The subtraction can't wrap, because a non-null pointer means firstByte lies below the
        // size. With 20 bytes, a start at 12 and a stored count of 6, only 4 indices are read.
        const uint32_t available = (static_cast<uint32_t>(sharedData_->indexBytes.size()) - record.firstByte) / 2;
        count = std::min(count, available);
    } else {
        count = 0;
    }
    if (count == 0 || vertices == 0) {
        record.localBounds = AABB{};
        return;
    }
    // The positions through a converting view: stored half floats read as well,
    // stored floats in place (a mesh of many submeshes reads only their indices).
    FloatChannelView positions;
    if (!viewChannelAsFloats(sharedData_->vertexData, kChannelPosition, 3, positions)) {
        record.localBounds = AABB{};
        return;
    }
    Vector3 minimum;
    Vector3 maximum;
    // Fails when no index names an existing vertex; the submesh then gets the default box instead
    // of keeping its old one.
    if (!computeIndexedBounds(positions.pointer, positions.stride, vertices, indices, count, minimum, maximum)) {
        record.localBounds = AABB{};
        return;
    }
    // Corners become centre and half size: x from -1 to 3 gives centre 1 and extent 2.
    record.localBounds.center = Vector3{(maximum.x + minimum.x) * 0.5f, (maximum.y + minimum.y) * 0.5f,
                                        (maximum.z + minimum.z) * 0.5f};
    record.localBounds.extent = Vector3{(maximum.x - minimum.x) * 0.5f, (maximum.y - minimum.y) * 0.5f,
                                        (maximum.z - minimum.z) * 0.5f};
}

// recalculateSubMeshBounds itself tells nobody, so code that updates many submeshes can call it
// for each and notify once at the end. Neither function touches the bounds of the whole mesh.
void MeshAsset::recalculateSubMeshBoundsAndNotify(int32_t subMesh) {
    recalculateSubMeshBounds(subMesh);
    notifyUsers(messages::MeshBoundsChangedMessage);
    tellListenersChanged();
}

}  // namespace engine
