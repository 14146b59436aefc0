#pragma once
// A mesh whose vertices change every frame (class 137, renderer kind 2): bones
// move them (1, 2 or 4 influences per vertex) and blend shapes whose weights
// the renderer owns. The deformed vertices live in a device vertex buffer of
// the renderer's own that replaces stream 0 of the mesh when its nodes draw;
// the previous frame's can be kept for motion vectors.
//
// Bones come from the `bones` transforms (one per bind pose) or, when that
// array is empty, from the animation module: the renderer binds to the nearest
// module component (class 95) on its entity or an ancestor and lets a module
// job compute the matrices. Renderers that are visible, enabled and active sit
// on the deform list, which the frame pass (updateDeformableRenderers) walks
// in joining order.
//
// Skinning matrices are R × B × P: R the root's world-to-local from its world
// rotation and position only, B a bone's local-to-world, P its bind pose, so
// deformed vertices are in the root's rigid frame with its scale baked in.
//
// Threads: main thread. Module bone jobs read boneIndexMap (waited for through
// boneJobFence before it changes); device buffer fills write deformedBuffers
// (waited for through fillJobFence before a node draws it or it is refilled).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/threads/JobScheduler.h"
#include "gfx/meshes/BlendShapeWeightBinding.h"
#include "gfx/meshes/MeshAsset.h"
#include "renderers/RendererBase.h"

namespace engine {

class DeformedBufferHolder;
struct RenderNode;
class GraphicsDevice;
class TransformComponent;
struct BufferWriteRequest;
struct DeviceSkinningStore;
struct SkinningJob;

// The animation module's component that deformable renderers bind to.
constexpr ClassId kAnimationModuleComponentClassId = 95;
// The bound component's event that ends the binding.
constexpr int32_t kModuleBindingReleasedEvent = 3;
// Below this a blend-shape weight counts as inactive.
constexpr float kActiveBlendWeightEpsilon = 1e-5f;

// Job preparation flags.
constexpr uint32_t kDeformKeepDeviceBuffers = 1u << 0;
constexpr uint32_t kDeformIntoCpuArray = 1u << 1;
constexpr uint32_t kDeformAllowDeviceSkinning = 1u << 3;

// Usage of the output buffer.
constexpr int32_t kDeformedUsageCpu = 1;
constexpr int32_t kDeformedUsageCpuCompute = 2;
constexpr int32_t kDeformedUsageDeviceSkinning = 3;

// The work item of the animation module's bone-matrix function (kMemFrame, 16-aligned).
struct alignas(16) BoneMatrixRequest {
    void* moduleBinding = nullptr;
    const int16_t* boneIndexMap = nullptr;
    uint32_t rootBoneIndex = 0;  // u16 in a word
    int32_t matrixCount = 0;
    const Matrix4x4* bindPoses = nullptr;  // null: plain world matrices
    uint32_t flags = 0;                    // 1 = world matrices
    Matrix4x4* output = nullptr;
};

struct DeformListNode {
    DeformListNode* next = nullptr;
    DeformListNode* previous = nullptr;
    class DeformableMeshRenderer* owner = nullptr;
    bool isLinked() const { return next != nullptr; }
};

class DeformableMeshRenderer final : public RendererBase, public BlendShapeWeightTarget {
public:
    DeformableMeshRenderer(MemoryLabel label, int32_t mode);
    ~DeformableMeshRenderer() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    // Null unless the object is of this class.
    static BlendShapeWeightTarget* castToWeightTarget(void* object);

    // ---- Component life ----
    void prepareForDestruction() override;
    void finishSetup(int32_t mode) override;
    void deactivate(int32_t mode) override;
    void refreshSceneRegistration() override;
    void resetSettings();
    virtual void onEntityBecameVisible();
    virtual void onEntityBecameInvisible();
    void updateDeformListLink(bool active);
    bool isOnDeformList() const { return deformListNode_.isLinked(); }
    const DeformListNode& deformListNode() const { return deformListNode_; }

    // ---- Mesh and bones ----
    void setMesh(MeshAsset* mesh);
    MeshAsset* getMesh() const;
    MeshAsset* cachedMesh() const { return mesh_; }
    void refreshMesh();
    void onMeshDestroyed();
    void setBones(const DynamicArray<ObjectReference>& bones);
    const DynamicArray<ObjectReference>& bones() const { return bones_; }
    void setRootBone(TransformComponent* transform);
    TransformComponent* getRootBone() const;
    TransformComponent* getRootTransform() const;
    bool bonesFromModule() const;
    const DynamicArray<int16_t>& getBoneIndexMap();
    DynamicArray<int16_t>& accessBoneIndexMap();
    void bindBonesThroughModule();
    void releaseModuleBinding();
    ReflectedObject* moduleBinding() const { return moduleBinding_; }
    uint16_t rootBoneIndex() const { return rootBoneIndex_; }
    JobFence& boneJobFence() { return boneJobFence_; }

    // ---- Settings ----
    void setInfluenceSetting(int32_t influences) { influenceSetting_ = influences; }
    int32_t influenceSetting() const { return influenceSetting_; }
    void setUpdateBoundsFromBones(bool enabled);
    bool updateBoundsFromBones() const { return updateBoundsFromBones_ != 0; }
    void setKeepPreviousDeformation(bool keep);
    bool keepPreviousDeformation() const { return keepPreviousDeformation_ != 0; }
    void setStoredBounds(const AABB& box);
    const AABB& storedBounds() const { return storedBounds_; }
    bool storedBoundsStale() const { return storedBoundsStale_ != 0; }
    AABB getBounds();

    // ---- Blend-shape weights ----
    MeshAsset* blendShapeMesh() override { return mesh_; }
    float getBlendShapeWeight(int32_t index) override;
    void setBlendShapeWeight(int32_t index, float value) override;
    int32_t activeBlendShapeCount() const;
    int32_t blendShapeCount() const { return blendShapeCount_; }
    const DynamicArray<float>& blendShapeWeights() const { return blendShapeWeights_; }

    // ---- Bone matrices and bounds ----
    bool getBoneWorldMatrices(Matrix4x4* out, int32_t count);
    bool getBoneMatricesRelativeTo(const Matrix4x4& matrix, Matrix4x4* out, int32_t count);
    bool computeBoneSkinningMatrices(const Matrix4x4& rootWorldToLocal, Matrix4x4* out, int32_t count);
    BoneMatrixRequest* createBoneMatrixRequest(Matrix4x4* out, int32_t count, bool withBindPoses, uint32_t worldFlag);
    bool computeBoneBounds(const Matrix4x4* matrices, int32_t count, Vector3& outMin, Vector3& outMax);
    bool computeBoundsInRootSpace(Vector3& outMin, Vector3& outMax);
    void updateBounds() override;
    void updateLocalBounds() override {}

    // ---- Nodes ----
    int32_t addRenderNode(RenderItemQueue& queue, const RenderNodeFillRequest& request) override;
    void savePreviousWorldMatrix() override;

    // ---- Deformation ----
    SkinningJob* prepareSkinningJob(uint32_t flags, JobBatch* batch);
    SkinningJob* createCpuSkinningJob(const Matrix4x4& rootWorldToLocal);
    void submitSkinningJob(SkinningJob* job, bool isLast, GraphicsDevice& device, BufferWriteRequest* requests,
                           int32_t& count);
    bool skinNow();
    void syncExternalConsumer();
    void bakeMesh(MeshAsset* target);
    bool canSkinOnDevice() const;
    void setExternalConsumerHandle(int32_t handle) { externalConsumerHandle_ = handle; }
    int32_t externalConsumerHandle() const { return externalConsumerHandle_; }
    DeformedBufferHolder* deformedBuffers() const { return deformedBuffers_; }
    DeformedBufferHolder* previousDeformedBuffers() const { return previousDeformedBuffers_; }
    const DynamicArray<uint8_t>& cpuDeformed() const { return cpuDeformed_; }
    uint32_t fillJobFence() const { return fillJobFence_; }
    bool deformationStale() const { return deformationStale_ != 0; }
    DeviceSkinningStore* skinningResource() const { return skinningResource_; }

    // ---- Stored form (version 2) ----
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

    // The frame pass and the consumer's hand-back reach the private state.
    friend void updateDeformableRenderers(bool forDevice, DynamicArray<DeformableMeshRenderer*>* outList);
    friend void completeExternalDeformation(DeformableMeshRenderer* const* renderers, int32_t count);

private:
    template <typename Kind>
    void transferFields(Kind& kind);
    bool entityActive() const;
    static void onModuleEvent(void* userValue, ReflectedObject* object, int32_t eventCode);
    void waitForFillJob();
    bool fillBoneMatricesFromModule(Matrix4x4* out, int32_t count, bool withBindPoses, uint32_t worldFlag);

    JobFence boneJobFence_;
    uint32_t fillJobFence_ = 0;
    ObjectReference meshReference_;
    MeshAsset* mesh_ = nullptr;
    DynamicArray<ObjectReference> bones_ = DynamicArray<ObjectReference>(kMemSmallArray);
    ObjectReference rootBoneReference_;
    DynamicArray<int16_t> boneIndexMap_ = DynamicArray<int16_t>(kMemSmallArray);
    uint16_t rootBoneIndex_ = 0;
    ReflectedObject* moduleBinding_ = nullptr;
    int32_t blendShapeCount_ = 0;
    DynamicArray<float> blendShapeWeights_;
    AABB storedBounds_{};
    int32_t influenceSetting_ = 0;
    uint8_t updateBoundsFromBones_ = 0;
    uint8_t keepPreviousDeformation_ = 1;
    uint8_t storedBoundsStale_ = 1;
    uint8_t entityVisible_ = 0;
    DeformedBufferHolder* deformedBuffers_ = nullptr;
    DeformedBufferHolder* previousDeformedBuffers_ = nullptr;
    // The usage the output buffer was last specified with (0 = never).
    int32_t deformedUsage_ = 0;
    DynamicArray<uint8_t> cpuDeformed_ = DynamicArray<uint8_t>(kMemSmallArray);
    uint32_t vertexChannelMask_ = 0;
    uint8_t deformationStale_ = 0;
    int32_t externalConsumerHandle_ = 0;
    DeviceSkinningStore* skinningResource_ = nullptr;
    MeshUserNode meshUserNode_;
    DeformListNode deformListNode_;
};

// The two draw callbacks of deformable nodes: the deformed vertices replace
// stream 0; the second also binds the previous frame's as an extra stream.
bool drawDeformedNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh);
bool drawDeformedNodePrevious(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh);

// R × B_i × P_i for each bone.
void computeSkinningMatrices(const Matrix4x4& root, const Matrix4x4* world, const Matrix4x4* bindPoses,
                             Matrix4x4* out, int32_t count);

// The renderers on the deform list, in joining order (tests and statistics).
int32_t deformListLength();

void registerDeformableMeshRendererClass();

}  // namespace engine
