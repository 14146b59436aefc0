/*
 * Draws a mesh deformed by bones and blend-shape weights, and keeps its bounds. Bone matrices come
 * from the listed bone transforms or, when that list is empty and the mesh has bind poses, from an
 * animation module found on the entity or an ancestor and bound on first use. Enabled renderers
 * that are visible and active sit in a global deform list. addRenderNode uploads changed mesh
 * data, deforms again when the result is stale, missing or lost, then queues a node whose
 * callbacks draw the deformed buffers. It queues nothing until finishSetup or setMesh has resolved
 * a mesh.
 */
#include "renderers/DeformableMeshRenderer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/hash/Hash.h"
#include "core/log/Report.h"
#include "core/memory/BlockPool.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "math/Bounds.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/DeformableMeshScratch.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"

namespace engine {

namespace {

ClassDescriptor gDeformableMeshRendererDescriptor{};

// The deform list's sentinel; members are inserted after it and walked from
// its previous end, so the oldest member comes first.
DeformListNode gDeformList{&gDeformList, &gDeformList, nullptr};

// Seeds the minimum and maximum searches in computeBoneBounds, and marks a bone box that encloses
// nothing.
constexpr float kLargest = std::numeric_limits<float>::max();

// Gives null for id 0, for an id that resolves to nothing and for an object of another class, so
// the cast runs on a checked type. Callers must expect null, as a reference can outlive its
// object.
template <typename T>
T* resolveAs(ObjectReference reference, const ClassDescriptor& type) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    return object != nullptr && object->isDerivedFrom(type) ? static_cast<T*>(object) : nullptr;
}

TransformComponent* resolveTransform(ObjectReference reference) {
    return resolveAs<TransformComponent>(reference, *TransformComponent::staticDescriptor());
}

// A null mesh and a mesh without shared data both read as unskinned. updateBounds uses this to
// pick the draw matrix and the source of the box.
bool hasSkinRecords(const MeshAsset* mesh) {
    return mesh != nullptr && mesh->sharedData() != nullptr && mesh->sharedData()->skin.boneWeights.size() > 0;
}

int32_t bindPoseCount(const MeshAsset* mesh) {
    return mesh != nullptr && mesh->sharedData() != nullptr ? mesh->sharedData()->skin.bindPoses.size() : 0;
}

// Gives up this renderer's reference and nulls the caller's pointer, so a later call on the same
// member, such as the destructor's after prepareForDestruction, does nothing.
void releaseHolder(DeformedBufferHolder*& holder) {
    if (holder != nullptr) holder->release(kMemVertexData);
    holder = nullptr;
}

void onVisible(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<DeformableMeshRenderer*>(receiver)->onEntityBecameVisible();
}
void onInvisible(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<DeformableMeshRenderer*>(receiver)->onEntityBecameInvisible();
}
void onDestroyed(ReflectedObject* receiver, int32_t, MessageArgument&) {
    static_cast<DeformableMeshRenderer*>(receiver)->onMeshDestroyed();
}
// Does nothing at message time: addRenderNode tests the mesh's changed flags itself and uploads
// before it draws.
void onDataChanged(ReflectedObject*, int32_t, MessageArgument&) {}

void initDeformableMeshRendererClass() {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.addHandler(gDeformableMeshRendererDescriptor, messages::BecameVisibleMessage, &onVisible, nullptr);
    table.addHandler(gDeformableMeshRendererDescriptor, messages::BecameInvisibleMessage, &onInvisible, nullptr);
    table.addHandler(gDeformableMeshRendererDescriptor, messages::MeshDestroyedMessage, &onDestroyed,
                     MeshAsset::staticDescriptor());
    table.addHandler(gDeformableMeshRendererDescriptor, messages::MeshDataChangedMessage, &onDataChanged,
                     MeshAsset::staticDescriptor());
    // Files written before the fields were renamed.
    registerRenamedField(kClassNameDeformableMeshRenderer, "sharedMesh", "mesh");
    registerRenamedField(kClassNameDeformableMeshRenderer, "skinQuality", "influences");
    createBlendShapeWeightBinding(&DeformableMeshRenderer::castToWeightTarget);
}

void shutdownDeformableMeshRendererClass() { destroyBlendShapeWeightBinding(); }

// An unlinked node is left alone, so deactivate, prepareForDestruction and the destructor can each
// call this in turn. Both pointers are cleared because updateDeformListLink decides from the
// node's own state whether it is in the list.
void unlinkDeformNode(DeformListNode& node) {
    if (!node.isLinked()) return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.next = nullptr;
    node.previous = nullptr;
}

}  // namespace

// ---- Matrix helpers ----

void computeSkinningMatrices(const Matrix4x4& root, const Matrix4x4* world, const Matrix4x4* bindPoses,
                             Matrix4x4* out, int32_t count) {
    // out[i] = root * world[i] * bindPoses[i], applied right to left: bind pose to bone, bone to
    // world, world to root. With pure x translations of -10, 12 and -1, a vertex at x 3 goes to 2,
    // then 14, then 4. The local matrix lets `out` be the same array as `world`, which
    // computeBoneSkinningMatrices relies on.
    for (int32_t i = 0; i < count; ++i) {
        Matrix4x4 rootBone;
        multiplyMatrix4x4(root, world[i], rootBone);
        multiplyMatrix4x4(rootBone, bindPoses[i], out[i]);
    }
}

int32_t deformListLength() {
    int32_t count = 0;
    for (DeformListNode* node = gDeformList.next; node != &gDeformList; node = node->next) ++count;
    return count;
}

// With A linked before B, the sentinel's previous is A and A's previous is B: this returns A,
// nextDeformListMember on A's node returns B, and on B's node null. An empty list gives null here.
DeformableMeshRenderer* oldestDeformListMember() {
    return gDeformList.previous != &gDeformList ? gDeformList.previous->owner : nullptr;
}

// The node must still be linked. Unlinking clears its previous pointer, so a walk that may unlink
// the current member has to fetch the next one first.
DeformableMeshRenderer* nextDeformListMember(const DeformListNode& node) {
    return node.previous != &gDeformList ? node.previous->owner : nullptr;
}

// ---- Construction and class set-up ----

DeformableMeshRenderer::DeformableMeshRenderer(MemoryLabel label, int32_t mode)
    : RendererBase(kRendererKindDeformableMesh, label, mode), blendShapeWeights_(label) {
    // Both nodes hold this object's plain address, so they must leave their lists before the
    // object goes; prepareForDestruction and the destructor see to that.
    meshUserNode_.component = this;
    deformListNode_.owner = this;
}

DeformableMeshRenderer::~DeformableMeshRenderer() {
    // A bone matrix request points into boneIndexMap_, so the job has to end before the members
    // are freed.
    if (boneJobFence_.group != nullptr) waitForJobAndClear(boneJobFence_);
    meshUserNode_.unlink();
    unlinkDeformNode(deformListNode_);
    // The module would otherwise keep calling onModuleEvent with a dead renderer as its user
    // value.
    if (moduleBinding_ != nullptr) moduleBinding_->removeEventListener(&onModuleEvent, this);
    releaseHolder(deformedBuffers_);
    releaseHolder(previousDeformedBuffers_);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr && skinningResource_ != nullptr) device->releaseSkinningStore(skinningResource_);
}

ClassDescriptor* DeformableMeshRenderer::staticDescriptor() { return &gDeformableMeshRendererDescriptor; }
const ClassDescriptor* DeformableMeshRenderer::classDescriptor() const { return &gDeformableMeshRendererDescriptor; }

// `object` must point to a ReflectedObject or be null. The way back goes through the full renderer
// type, because the weight target is another base of it and may lie at a different address than
// the reflected one.
BlendShapeWeightTarget* DeformableMeshRenderer::castToWeightTarget(void* object) {
    auto* reflected = static_cast<ReflectedObject*>(object);
    if (reflected == nullptr || !reflected->isDerivedFrom(gDeformableMeshRendererDescriptor)) return nullptr;
    return static_cast<DeformableMeshRenderer*>(reflected);
}

void registerDeformableMeshRendererClass() {
    ClassRegistration record =
        makeClassRegistration(&gDeformableMeshRendererDescriptor, RendererBase::staticDescriptor(),
                              &createObjectFactory<DeformableMeshRenderer>, kClassNameDeformableMeshRenderer,
                              kClassIdDeformableMeshRenderer, sizeof(DeformableMeshRenderer), false);
    record.startupHook = &initDeformableMeshRendererClass;
    record.shutdownHook = &shutdownDeformableMeshRendererClass;
    registerClassRecord(record);
}

void DeformableMeshRenderer::resetSettings() {
    influenceSetting_ = 0;
    updateBoundsFromBones_ = 0;
    keepPreviousDeformation_ = 1;
    storedBounds_ = AABB{};
}

bool DeformableMeshRenderer::entityActive() const {
    GameEntity* entity = getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

void DeformableMeshRenderer::prepareForDestruction() {
    meshUserNode_.unlink();
    unlinkDeformNode(deformListNode_);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr && skinningResource_ != nullptr) device->releaseSkinningStore(skinningResource_);
    // Nulled so that the destructor does not release the store a second time.
    skinningResource_ = nullptr;
    releaseHolder(deformedBuffers_);
    releaseHolder(previousDeformedBuffers_);
    RendererBase::prepareForDestruction();
}

void DeformableMeshRenderer::finishSetup(int32_t mode) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // The store is made once and kept when setup runs again; without a device it stays null and a
    // later setup can create it.
    if (skinningResource_ == nullptr && device != nullptr) skinningResource_ = device->createSkinningStore();
    RendererBase::finishSetup(mode);
    refreshMesh();
    // Keeps buffers deformed before this setup from being handed to the next render node as the
    // previous deformation.
    releaseHolder(previousDeformedBuffers_);
    updateDeformListLink(entityActive());
    markTransformAndBoundsDirty();
}

void DeformableMeshRenderer::deactivate(int32_t mode) {
    RendererBase::deactivate(mode);
    unlinkDeformNode(deformListNode_);
    // This empties the bone index map too, so the next use searches for the module again.
    releaseModuleBinding();
}

// ---- Mesh and bones ----

void DeformableMeshRenderer::setMesh(MeshAsset* mesh) {
    meshReference_ = ObjectReference{mesh != nullptr ? mesh->getInstanceId() : 0};
    refreshMesh();
}

MeshAsset* DeformableMeshRenderer::getMesh() const {
    return resolveAs<MeshAsset>(meshReference_, *MeshAsset::staticDescriptor());
}

// Resolves the stored reference and, when it leads to another mesh, moves the user link over and
// marks the renderer dirty. mesh_ is a plain cached pointer, so this has to run after each change
// of meshReference_.
void DeformableMeshRenderer::refreshMesh() {
    MeshAsset* mesh = getMesh();
    if (mesh != mesh_) {
        mesh_ = mesh;
        markDirtyInScene();
        transformDirty = 1;
        meshUserNode_.unlink();
        if (mesh != nullptr) mesh->linkUser(meshUserNode_);
        if (externalConsumerHandle_ != 0) syncExternalConsumer();
    }
    // Taken again even when the mesh is the same, as its channels may differ by now. This count
    // limits the weight functions; the weights array itself is not resized here.
    blendShapeCount_ = mesh_ != nullptr ? mesh_->blendShapes().channels.size() : 0;
    // The index map was built from the mesh's bone names, so it is dropped and rebuilt on demand.
    releaseModuleBinding();
}

// Clears the cached pointer before it can dangle. meshReference_ is kept, so a later refreshMesh
// can find a mesh that resolves under the same id.
void DeformableMeshRenderer::onMeshDestroyed() {
    mesh_ = nullptr;
    blendShapeCount_ = 0;
}

void DeformableMeshRenderer::setBones(const DynamicArray<ObjectReference>& bones) {
    if (&bones != &bones_) bones_ = bones;
    // Listed bones take precedence over the module, which then has no use. An empty list leaves
    // the binding as it is.
    if (bones_.size() != 0) releaseModuleBinding();
}

void DeformableMeshRenderer::setRootBone(TransformComponent* transform) {
    rootBoneReference_ = ObjectReference{transform != nullptr ? transform->getInstanceId() : 0};
}

TransformComponent* DeformableMeshRenderer::getRootBone() const { return resolveTransform(rootBoneReference_); }

// Without a resolvable root bone the renderer's own transform is the root. The result can still be
// null, and the callers here then use identity.
TransformComponent* DeformableMeshRenderer::getRootTransform() const {
    TransformComponent* root = resolveTransform(rootBoneReference_);
    return root != nullptr ? root : getRenderTransform();
}

bool DeformableMeshRenderer::bonesFromModule() const { return bones_.size() == 0 && bindPoseCount(mesh_) > 0; }

const DynamicArray<int16_t>& DeformableMeshRenderer::getBoneIndexMap() {
    if (boneIndexMap_.size() == 0) bindBonesThroughModule();
    return boneIndexMap_;
}

// For callers that will change the map: it waits for a running bone job, which may still be
// reading the map's storage.
DynamicArray<int16_t>& DeformableMeshRenderer::accessBoneIndexMap() {
    if (boneJobFence_.group != nullptr) waitForJobAndClear(boneJobFence_);
    return boneIndexMap_;
}

void DeformableMeshRenderer::onModuleEvent(void* userValue, ReflectedObject*, int32_t eventCode) {
    if (eventCode == kModuleBindingReleasedEvent) static_cast<DeformableMeshRenderer*>(userValue)->releaseModuleBinding();
}

// The fence is waited for before the map is replaced, since a request holds the address of the
// map's data. With no binding it returns at once and leaves the map untouched.
void DeformableMeshRenderer::releaseModuleBinding() {
    if (moduleBinding_ == nullptr) return;
    moduleBinding_->removeEventListener(&onModuleEvent, this);
    if (boneJobFence_.group != nullptr) waitForJobAndClear(boneJobFence_);
    boneIndexMap_ = DynamicArray<int16_t>(kMemSmallArray);
    moduleBinding_ = nullptr;
}

// Finds the nearest module, starting at the own entity and going up the parents, and fills the map
// from bone index to module index. On failure the map stays empty, so getBoneIndexMap and
// createBoneMatrixRequest try again at their next call.
void DeformableMeshRenderer::bindBonesThroughModule() {
    releaseModuleBinding();
    if (mesh_ == nullptr) return;
    DynamicArray<uint32_t>& hashes = mesh_->boneNameHashes();
    // Entry i of the map is used with bind pose i, so both arrays must have the same length.
    if (hashes.size() != bindPoseCount(mesh_)) {
        const StdString text = formatString(
            "The mesh names %d bones but has %d bind poses; its bones cannot be bound to the animation module",
            hashes.size(), bindPoseCount(mesh_));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, mesh_->getInstanceId());
        return;
    }
    const ClassDescriptor* moduleClass = findClassById(kAnimationModuleComponentClassId);
    MeshModuleInterface* module = getMeshModuleInterface();
    if (moduleClass == nullptr || module == nullptr) return;
    TransformComponent* own = getRenderTransform();
    EntityComponent* found = nullptr;
    TransformComponent* foundAt = nullptr;
    GameEntity* entity = getEntity();
    if (entity != nullptr) found = entity->queryComponent(*moduleClass);
    // The own entity has been asked already, so the walk starts at its parent. It stops at the
    // first hit, which leaves foundAt on the transform of the entity that carries the module.
    for (TransformComponent* at = own != nullptr ? own->getParent() : nullptr; found == nullptr && at != nullptr;
         at = at->getParent()) {
        GameEntity* ancestor = at->getEntity();
        if (ancestor != nullptr) found = ancestor->queryComponent(*moduleClass);
        foundAt = at;
    }
    if (found == nullptr) return;
    moduleBinding_ = found;
    DynamicArray<int16_t>& map = accessBoneIndexMap();
    // A module on the renderer's own entity takes index 0 as the root; one higher up has to look
    // the root up by name hash.
    if (found->getEntity() == entity) {
        rootBoneIndex_ = 0;
    } else {
        uint32_t hash = mesh_->rootBoneNameHash();
        // The mesh names no root bone, so the path from the module's entity down to this transform
        // is hashed in its place.
        if (hash == 0 && own != nullptr && foundAt != nullptr) {
            const StdString path = own->buildPath(foundAt);
            hash = computeNameHash(path.c_str());
        }
        int16_t root = 0;
        if (hash == 0 || !module->mapBoneNameHashes(found, &hash, 1, &root)) {
            // The listener is not added yet at this point, so nulling the pointer is enough to
            // undo the binding.
            moduleBinding_ = nullptr;
            return;
        }
        rootBoneIndex_ = static_cast<uint16_t>(root);
    }
    map.resize(hashes.size());
    // A failed lookup empties the map but keeps the binding and its listener. The next attempt
    // starts with releaseModuleBinding, which removes both before it searches again.
    if (!module->mapBoneNameHashes(found, hashes.data(), hashes.size(), map.data())) map = DynamicArray<int16_t>(kMemSmallArray);
    found->addEventListener(&onModuleEvent, this);
}

// ---- Settings ----

void DeformableMeshRenderer::setUpdateBoundsFromBones(bool enabled) {
    updateBoundsFromBones_ = enabled ? 1 : 0;
    queueForUpdate(entityActive());
    markDirtyInScene();
}

void DeformableMeshRenderer::setKeepPreviousDeformation(bool keep) {
    const uint8_t value = keep ? 1 : 0;
    if (value == keepPreviousDeformation_) return;
    keepPreviousDeformation_ = value;
    // The held buffers are freed at once when the setting goes off. When it goes on,
    // savePreviousWorldMatrix starts to fill the slot by swapping.
    if (!keep) releaseHolder(previousDeformedBuffers_);
}

void DeformableMeshRenderer::setStoredBounds(const AABB& box) {
    storedBounds_ = box;
    // Marks the box as valid, so updateBounds keeps the caller's box and does not compute one from
    // the mesh or the bones.
    storedBoundsStale_ = 0;
}

AABB DeformableMeshRenderer::getBounds() {
    // Brings the bounds up to date first and clears both dirty flags, so repeated calls do not
    // compute them again. The result is in local space: the box from updateBounds when bones drive
    // it, otherwise the stored box as set.
    if (isDirty()) {
        updateBounds();
        transformDirty = 0;
        boundsDirty = 0;
    }
    return updateBoundsFromBones_ != 0 ? renderData.localBounds : storedBounds_;
}

// ---- Blend-shape weights ----

float DeformableMeshRenderer::getBlendShapeWeight(int32_t index) {
    // The weights array grows on demand and can be shorter or longer than the channel list, so the
    // smaller size counts. With 2 stored weights and 5 channels, index 3 gives 0.
    const int32_t limit = std::min(blendShapeWeights_.size(), blendShapeCount_);
    return index >= 0 && index < limit ? blendShapeWeights_[index] : 0.0f;
}

void DeformableMeshRenderer::setBlendShapeWeight(int32_t index, float value) {
    if (index < 0 || index >= blendShapeCount_) {
        const StdString text = formatString("Blend shape index %d is out of range: the mesh has %d channels",
                                                 index, blendShapeCount_);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    // Grows straight to the channel count, with zeros in the new places. With 2 stored weights, 5
    // channels and index 3, the array gets 5 entries and entry 3 takes the value.
    if (index >= blendShapeWeights_.size()) blendShapeWeights_.resize(blendShapeCount_, 0.0f);
    blendShapeWeights_[index] = value;
}

// Returns one past the last weight above the epsilon, not the number of such weights. If index 1
// alone of 4 passes, the result is 2, so a loop up to it still meets the idle channel 0.
int32_t DeformableMeshRenderer::activeBlendShapeCount() const {
    const int32_t count = std::min(blendShapeWeights_.size(), blendShapeCount_);
    for (int32_t i = count - 1; i >= 0; --i) {
        if (blendShapeWeights_[i] > kActiveBlendWeightEpsilon) return i + 1;
    }
    return 0;
}

// ---- Bone matrices ----

bool DeformableMeshRenderer::fillBoneMatricesFromModule(Matrix4x4* out, int32_t count, bool withBindPoses,
                                                        uint32_t worldFlag) {
    // Runs the module's function on the request at once and then frees it under the label it was
    // allocated with. False means that no request could be made and `out` was not written.
    BoneMatrixRequest* request = createBoneMatrixRequest(out, count, withBindPoses, worldFlag);
    if (request == nullptr) return false;
    getModuleBoneMatrixFunction()(request);
    memFree(request, kMemFrame);
    return true;
}

// An empty bone list on a mesh with bind poses goes to the module. Otherwise at least `count`
// bones must be listed, and the result is false when none of them resolves, which includes a count
// of 0.
bool DeformableMeshRenderer::getBoneWorldMatrices(Matrix4x4* out, int32_t count) {
    if (bones_.size() == 0 && bindPoseCount(mesh_) > 0) return fillBoneMatricesFromModule(out, count, false, 1);
    if (bones_.size() < count) return false;
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        TransformComponent* bone = resolveTransform(bones_[i]);
        if (bone != nullptr) {
            out[i] = bone->computeLocalToWorld();
            any = true;
        } else {
            // A missing bone gets identity, so one lost reference does not fail the whole set and
            // no entry stays unwritten.
            out[i].setIdentity();
        }
    }
    return any;
}

bool DeformableMeshRenderer::getBoneMatricesRelativeTo(const Matrix4x4& matrix, Matrix4x4* out, int32_t count) {
    if (!getBoneWorldMatrices(out, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        // Copied first, because the product is written over the same entry it reads.
        const Matrix4x4 world = out[i];
        multiplyMatrix4x4(matrix, world, out[i]);
    }
    return true;
}

bool DeformableMeshRenderer::computeBoneSkinningMatrices(const Matrix4x4& rootWorldToLocal, Matrix4x4* out,
                                                         int32_t count) {
    if (!getBoneWorldMatrices(out, count)) return false;
    // A null mesh counts 0 bind poses, so this check also guards the read of mesh_ below.
    if (count > bindPoseCount(mesh_)) return false;
    computeSkinningMatrices(rootWorldToLocal, out, mesh_->sharedData()->skin.bindPoses.data(), out, count);
    return true;
}

// Builds the input for the module's matrix function, binding the module first if the map is empty.
// The request borrows the map, the bind poses and `out`, so all three must outlive it. The caller
// frees the block with kMemFrame. Null is returned when there is no map, no module function or no
// mesh, or when more matrices are asked for than the map has entries.
BoneMatrixRequest* DeformableMeshRenderer::createBoneMatrixRequest(Matrix4x4* out, int32_t count, bool withBindPoses,
                                                                   uint32_t worldFlag) {
    if (boneIndexMap_.size() == 0) bindBonesThroughModule();
    if (boneIndexMap_.size() == 0 || getModuleBoneMatrixFunction() == nullptr || mesh_ == nullptr) return nullptr;
    if (count > boneIndexMap_.size()) return nullptr;
    void* block = memAllocate(sizeof(BoneMatrixRequest), 16, kMemFrame, 0, ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    auto* request = new (block) BoneMatrixRequest();
    request->moduleBinding = moduleBinding_;
    request->boneIndexMap = boneIndexMap_.data();
    request->rootBoneIndex = rootBoneIndex_;
    request->matrixCount = count;
    // With bind poses the request asks for skinning matrices; null asks for the bones' own
    // matrices, as getBoneWorldMatrices does.
    request->bindPoses = withBindPoses ? mesh_->sharedData()->skin.bindPoses.data() : nullptr;
    request->flags = worldFlag;
    request->output = out;
    return request;
}

// ---- Bounds ----

bool DeformableMeshRenderer::computeBoneBounds(const Matrix4x4* matrices, int32_t count, Vector3& outMin,
                                               Vector3& outMax) {
    // Moves each bone's box by its matrix and joins the results, so the output lies in the space
    // the matrices lead to: world space from updateBounds, root space from
    // computeBoundsInRootSpace. It refuses a mesh with bone indices at or past `count`, which
    // would have no matrix here.
    if (mesh_ == nullptr || !mesh_->boneIndicesBelow(count)) return false;
    const DynamicArray<CornerBox>& boxes = mesh_->getBoneBounds();
    if (boxes.size() < count) return false;
    Vector3 low{kLargest, kLargest, kLargest};
    Vector3 high{-kLargest, -kLargest, -kLargest};
    for (int32_t i = 0; i < count; ++i) {
        const CornerBox& corners = boxes[i];
        // This box still has its starting corners, so no vertex belongs to the bone. Turning it
        // into centre and extent would spoil the joined box.
        if (corners.min.x == kLargest && corners.min.y == kLargest && corners.min.z == kLargest &&
            corners.max.x == -kLargest && corners.max.y == -kLargest && corners.max.z == -kLargest) {
            continue;
        }
        // Corners become centre and half size: (-1, 0, 0) and (3, 2, 2) give centre (1, 1, 1) and
        // extent (2, 1, 1).
        const AABB box{(corners.min + corners.max) * 0.5f, (corners.max - corners.min) * 0.5f};
        AABB moved;
        transformAABB(box, matrices[i], moved);
        const Vector3 a = moved.center - moved.extent;
        const Vector3 b = moved.center + moved.extent;
        low = Vector3{std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z)};
        high = Vector3{std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z)};
    }
    outMin = low;
    outMax = high;
    return true;
}

// Takes the bone matrices relative to the root, so the box does not change when the whole figure
// moves with its root. A mesh without bind poses fails in getBoneMatricesRelativeTo unless bones
// are listed, and in any case gives no result for count 0.
bool DeformableMeshRenderer::computeBoundsInRootSpace(Vector3& outMin, Vector3& outMax) {
    const int32_t count = bindPoseCount(mesh_);
    TransformComponent* root = getRootTransform();
    const Matrix4x4 worldToLocal = root != nullptr ? root->computeWorldToLocal() : Matrix4x4::identity();
    MatrixScratch matrices(count);
    if (count > 0 && matrices.data() == nullptr) return false;
    if (!getBoneMatricesRelativeTo(worldToLocal, matrices.data(), count)) return false;
    return computeBoneBounds(matrices.data(), count, outMin, outMax);
}

// Sets the draw matrix, then the local and world boxes. The box comes from the current bones if
// that is enabled and works, otherwise from the stored box, which is first computed when it is
// stale.
void DeformableMeshRenderer::updateBounds() {
    TransformComponent* root = getRootTransform();
    Vector3 position{0, 0, 0};
    Quaternion rotation = Quaternion::identity();
    int32_t typeFlags = 0;
    if (root != nullptr) {
        root->getWorldPositionRotation(position, rotation);
        typeFlags = root->getWorldTransformType();
    }
    const Matrix4x4 fullLocalToWorld = root != nullptr ? root->computeLocalToWorld() : Matrix4x4::identity();
    Matrix4x4 rigid;
    rigid.setTR(position, rotation);
    bool scaled = false;
    // These cases draw with the root's position and rotation alone. `scaled` records that the full
    // transform held more than that, so the local box is corrected at the end to fit the rigid
    // matrix.
    if (mesh_ == nullptr || hasSkinRecords(mesh_) || externalConsumerHandle_ != 0 || typeFlags == 0) {
        renderData.localToWorld = rigid;
        renderData.transformTypeFlags = static_cast<uint32_t>(typeFlags) & 4u;
        scaled = typeFlags != 0;
    } else {
        renderData.localToWorld = fullLocalToWorld;
        renderData.transformTypeFlags = static_cast<uint32_t>(typeFlags);
    }

    if (updateBoundsFromBones_ != 0 && (mesh_ == nullptr || hasSkinRecords(mesh_))) {
        const int32_t count = bindPoseCount(mesh_);
        MatrixScratch matrices(count);
        Vector3 low;
        Vector3 high;
        // Needs at least one usable bone matrix. With none, for example without a mesh, control
        // falls through to the stored box.
        if ((count == 0 || matrices.data() != nullptr) && getBoneWorldMatrices(matrices.data(), count) &&
            computeBoneBounds(matrices.data(), count, low, high)) {
            renderData.worldBounds = AABB{(low + high) * 0.5f, (high - low) * 0.5f};
            Matrix4x4 inverse;
            inverse.setTRInverse(position, rotation);
            // The bone box is already in world space, so the local one is derived from it, through
            // the inverse of the same position and rotation that the bones' case draws with.
            transformAABB(renderData.worldBounds, inverse, renderData.localBounds);
            return;
        }
    }

    if (storedBoundsStale_ != 0) {
        Vector3 low;
        Vector3 high;
        if (mesh_ != nullptr && !hasSkinRecords(mesh_)) {
            // An unskinned mesh supplies its own box; a skinned one has its box measured from the
            // current bone pose, in root space.
            storedBounds_ = mesh_->bounds();
            storedBoundsStale_ = 0;
        } else if (computeBoundsInRootSpace(low, high)) {
            storedBounds_ = AABB{(low + high) * 0.5f, (high - low) * 0.5f};
            storedBoundsStale_ = 0;
        } else {
            // The stale flag stays set, so the next update tries again, perhaps with bones that
            // resolve by then.
            storedBounds_ = AABB{};
        }
    }

    renderData.localBounds = storedBounds_;
    if (typeFlags == 0) {
        // With type flags of 0 the position and rotation are the whole transform, so the cheaper
        // rotation form is enough.
        transformAABBByRotation(renderData.localBounds, position, rotation, renderData.worldBounds);
    } else {
        transformAABB(renderData.localBounds, fullLocalToWorld, renderData.worldBounds);
        if (scaled) {
            Matrix4x4 inverse;
            inverse.setTRInverse(position, rotation);
            Matrix4x4 toRigid;
            // Gives what the full matrix adds to the rigid one. For a root scaled by 2, a stored
            // extent of 1 becomes a local extent of 2, so that localToWorld, which has no scale,
            // still leads to the right world box.
            multiplyMatrix4x4(inverse, fullLocalToWorld, toRigid);
            transformAABB(storedBounds_, toRigid, renderData.localBounds);
        }
    }
}

// ---- Visibility and the deform list ----

void DeformableMeshRenderer::onEntityBecameVisible() {
    entityVisible_ = 1;
    // The bones or a separate root can have moved while the entity was out of view, so the bounds
    // are worked out again.
    if (updateBoundsFromBones_ != 0 || rootBoneReference_.instanceId != 0) transformDirty = 1;
    updateDeformListLink(entityActive());
    // Makes the next addRenderNode call skinNow, even if deformed buffers are still at hand.
    deformationStale_ = 1;
}

void DeformableMeshRenderer::onEntityBecameInvisible() {
    entityVisible_ = 0;
    updateDeformListLink(entityActive());
}

// Membership needs all three: visible, enabled and active. Nothing happens when the link already
// matches, so a renderer keeps its place in the order and is not inserted twice.
void DeformableMeshRenderer::updateDeformListLink(bool active) {
    const bool wanted = entityVisible_ != 0 && isEnabled() && active;
    if (wanted == deformListNode_.isLinked()) return;
    if (!wanted) {
        unlinkDeformNode(deformListNode_);
        return;
    }
    deformListNode_.next = gDeformList.next;
    deformListNode_.previous = &gDeformList;
    // Must come before the next line, while gDeformList.next still leads to the old first node. In
    // an empty list that is the sentinel itself, whose previous then becomes this node.
    gDeformList.next->previous = &deformListNode_;
    gDeformList.next = &deformListNode_;
}

void DeformableMeshRenderer::refreshSceneRegistration() {
    const bool active = entityActive();
    // Bounds that follow bones or a separate root do not depend on the own transform alone, so
    // they are queued and marked dirty here.
    if (isEnabled() && active && (updateBoundsFromBones_ != 0 || rootBoneReference_.instanceId != 0)) {
        queueForUpdate(true);
        markTransformAndBoundsDirty();
    }
    updateDeformListLink(active);
    RendererBase::refreshSceneRegistration();
}

void DeformableMeshRenderer::savePreviousWorldMatrix() {
    RendererDrawInfo::savePreviousWorldMatrix();
    // Swapping makes the last deformation the previous one without copying vertices. On the first
    // call the previous slot is null, so deformedBuffers_ becomes null and addRenderNode deforms
    // again.
    if (keepPreviousDeformation_ != 0) std::swap(deformedBuffers_, previousDeformedBuffers_);
}

// ---- Nodes ----

void DeformableMeshRenderer::waitForFillJob() {
    // A fence of 0 means that no job is pending. It is cleared after the wait, and also when there
    // is no device to wait on.
    if (fillJobFence_ == 0) return;
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->finishGeometryJob(fillJobFence_);
    fillJobFence_ = 0;
}

// Returns the queued node's index, or -1 when there is no mesh, deforming fails or the queue takes
// no item. The upload comes before the deformation so that skinNow works with the current mesh
// data.
int32_t DeformableMeshRenderer::addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) {
    if (mesh_ == nullptr) return -1;
    mesh_->checkGpuBuffersLost();
    if ((mesh_->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) mesh_->uploadToDevice();
    // A lost vertex buffer counts like a missing one: its contents are gone and have to be
    // produced again.
    if (deformationStale_ != 0 || deformedBuffers_ == nullptr || deformedBuffers_->vertexBuffer == nullptr ||
        deformedBuffers_->vertexBuffer->isLost()) {
        if (!skinNow()) return -1;
    }
    waitForFillJob();
    const int32_t index = fillRenderItem(queue, request);
    if (index < 0) return -1;
    RenderNode& node = queue.node(index);
    node.meshHandle = mesh_->meshHandle();
    MeshDrawData* data = nullptr;
    if (request.blockBuffer != nullptr) {
        data = static_cast<MeshDrawData*>(request.blockBuffer->reserve(sizeof(MeshDrawData)));
    }
    if (data != nullptr) {
        new (data) MeshDrawData();
        MeshDrawData::init(*data, mesh_, nullptr, getInstanceId(), deformedBuffers_, previousDeformedBuffers_);
    }
    // May be null when there is no block buffer or it has no room; drawDeformed then draws
    // nothing.
    node.drawData = data;
    node.drawCallback = &drawDeformedNode;
    node.secondDrawCallback = &drawDeformedNodePrevious;
    if (keepPreviousDeformation_ != 0) {
        node.renderData.renderFlags |= kRenderFlagPreviousDeformation;
    } else {
        // Cleared explicitly, because fillRenderItem may have left the flag set in the node.
        node.renderData.renderFlags &= ~kRenderFlagPreviousDeformation;
    }
    node.releaseCallback = &releaseMeshRenderNode;
    return index;
}

namespace {

// Shared by both callbacks, which differ in usePrevious alone. It returns false with nothing drawn
// when the node data, the device, the streams or the submesh range is missing.
bool drawDeformed(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh,
                  bool usePrevious) {
    const RenderNode& node = nodes[index];
    const auto* data = static_cast<const MeshDrawData*>(node.drawData);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (data == nullptr || device == nullptr || data->sharedData == nullptr) return false;
    DrawStreamBindings bindings;
    if (!MeshDrawData::setupStreams(*data, passChannels != nullptr ? passChannels[0] : 0, bindings, false,
                                    usePrevious)) {
        return false;
    }
    DrawRange range;
    range.topology = -1;
    if (!computeSubmeshDrawRange(*device, *data->sharedData, submesh, range)) return false;
    // Set after the checks above, so a draw that is given up leaves the device's world matrix as
    // it was.
    setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
    if (node.renderData.propertyOverrides != nullptr) device->setPropertyOverrides(node.renderData.propertyOverrides);
    device->drawBuffers(bindings.indexBuffer, bindings.streams, bindings.streamCount, &range, 1, bindings.declaration,
                        passChannels);
    return true;
}

}  // namespace

bool drawDeformedNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh) {
    return drawDeformed(nodes, index, passChannels, submesh, false);
}

bool drawDeformedNodePrevious(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh) {
    return drawDeformed(nodes, index, passChannels, submesh, true);
}

}  // namespace engine
