// Turning deformable renderers into deformed vertices: one skinning job per
// renderer, prepared on the main thread; the device runs CPU jobs inside its
// buffer fills straight into each renderer's vertex buffer, skins on its own
// when no blend shape is active and it can, and renderers handed to an
// outside consumer are deformed on job workers into a CPU array.

#include <cstddef>
#include <cstring>

#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/GeometryJobs.h"
#include "gfx/meshes/SkinnedMeshUpdate.h"
#include "gfx/meshes/SkinningJob.h"
#include "math/Bounds.h"
#include "objects/transform/TransformComponent.h"
#include "renderers/DeformableMeshRenderer.h"
#include "renderers/DeformableMeshScratch.h"
#include "renderers/MeshDrawData.h"

namespace engine {

namespace {

// Request arrays below this many bytes live on the stack.
constexpr size_t kStackRequestBytes = 2000;

// The device's buffer fill hands each job its target, whose first word (the
// mapped vertex pointer) is where the job's geometry request keeps its
// destination.
static_assert(offsetof(SkinningJob, geometryRequest) == 0);
static_assert(offsetof(SkinningGeometryRequest, mappedDestination) == offsetof(BufferWriteTarget, vertexPointer));
// The device treats the start of the job as a whole BufferWriteTarget, so the geometry request
// must be at least that large, or the fill would write into the job fields behind it.
static_assert(sizeof(SkinningGeometryRequest) >= sizeof(BufferWriteTarget));

// The cast relies on the layout checks above: a vertex pointer stored through the result lands in
// the job's mappedDestination.
BufferWriteTarget* fillTargetOf(SkinningJob* job) { return reinterpret_cast<BufferWriteTarget*>(job); }

// Without a quality manager the answer is four influences, the most accurate choice.
int32_t qualityInfluences() {
    const QualityLevelManager* quality = getQualityLevelManager();
    return quality != nullptr ? quality->skinWeightCount() : kSkinFourBones;
}

// 1, 2 or 4; any other stored value reads as 4.
int32_t supportedInfluences(int32_t influences) {
    return influences == kSkinOneBone || influences == kSkinTwoBones ? influences : kSkinFourBones;
}

// Leaving the root's scale out of the inverse keeps it in the result. With the root at x = 10 and
// scale 2, a child bone at local x = 1 stands at world x = 12 and comes out at 2, not 1. A null
// root gives identity, so results stay in world space.
Matrix4x4 rigidWorldToLocal(const TransformComponent* root) {
    return root != nullptr ? root->computeWorldToLocalRigid() : Matrix4x4::identity();
}

// The root's world rotation and scale, without translation.
Matrix4x4 rotationScaleOf(const TransformComponent* root) {
    Matrix4x4 matrix = root != nullptr ? root->computeLocalToWorld() : Matrix4x4::identity();
    // These three elements hold the translation; the upper 3×3 part keeps rotation and scale.
    matrix.m[12] = matrix.m[13] = matrix.m[14] = 0.0f;
    return matrix;
}

// The kernels read float positions at the start of stream 0, float normals
// and float four-component tangents inside it.
bool isFloatChannelInStream0(const VertexData& vertices, int32_t channel, uint32_t dimension) {
    // A larger dimension passes, but another format or stream does not. For normals and tangents a
    // failure only means that the job leaves them undeformed; for positions it means no job at
    // all.
    const ChannelInfo& info = vertices.channel(channel);
    return info.dimension >= dimension && info.stream == 0 && info.format == kVertexFormatFloat32;
}

// Runs as a job and owns the request: it is freed here whether or not the module supplies a
// function, so the scheduling side must not touch it after handing it over.
void runBoneMatrixRequest(void* request) {
    if (BoneMatrixFunction function = getModuleBoneMatrixFunction()) function(request);
    memFree(request, kMemFrame);
}

// Pairs a job with its renderer, because submission needs both and the renderer is still needed
// for the output list after the job may have been freed.
struct PreparedJob {
    DeformableMeshRenderer* renderer;
    SkinningJob* job;
};

// A zeroed array of `count` records on the stack below the limit, else kMemScratch.
template <typename T>
class ScratchArray {
public:
    // The choice is by total bytes. With 16-byte records, 124 of them take 1984 bytes and stay on
    // the stack, while 125 take 2000 and go to the heap. A count of 0 or less leaves data() null,
    // as does a failed allocation, so callers must test it.
    explicit ScratchArray(int32_t count) {
        const size_t bytes = size_t(count) * sizeof(T);
        if (count <= 0) return;
        data_ = bytes + 3 < kStackRequestBytes ? reinterpret_cast<T*>(stack_)
                                               : static_cast<T*>(memAllocate(bytes, 16, kMemScratch, 0,
                                                                             ENGINE_MEM_SITE));
        // This is also true after a failed allocation, which is why the destructor tests the
        // pointer as well.
        heap_ = data_ != reinterpret_cast<T*>(stack_);
        if (data_ != nullptr) {
            for (int32_t i = 0; i < count; ++i) new (&data_[i]) T();
        }
    }
    // Only the memory is released; no element destructors run, so T must not own anything that
    // needs one.
    ~ScratchArray() {
        if (heap_ && data_ != nullptr) memFree(data_, kMemScratch);
    }
    // Copying is ruled out because data_ can point into this object's own stack_, and a heap block
    // would be freed twice.
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    T* data() const { return data_; }

private:
    alignas(16) unsigned char stack_[kStackRequestBytes];
    T* data_ = nullptr;
    bool heap_ = false;
};

}  // namespace

// A renderer with an outside consumer never qualifies, since the consumer is handed vertices in
// CPU memory. The other conditions are a skinning resource, the application setting and the device
// capability. Active blend shapes are checked separately in prepareSkinningJob.
bool DeformableMeshRenderer::canSkinOnDevice() const {
    const ApplicationSettings* settings = getApplicationSettings();
    return externalConsumerHandle_ == 0 && skinningResource_ != nullptr && settings != nullptr &&
           settings->gpuSkinning != 0 && getGpuCaps()->supportsGpuSkinning;
}

// Builds the job that deforms stream 0, or returns null when the renderer cannot be deformed. The
// caller owns the result and must run, submit or free it. The flags decide whether the device
// buffer is made ready, whether the output goes to cpuDeformed_ and whether the device may skin.
// With a batch, a module bone job is added to it and needs the caller's kick; without one it is
// scheduled at once.
SkinningJob* DeformableMeshRenderer::prepareSkinningJob(uint32_t flags, JobBatch* batch) {
    // Cleared before the checks, so the flag reads 0 even when no job comes out.
    deformationStale_ = 0;
    if (mesh_ == nullptr || mesh_->getSubMeshCount() == 0 || mesh_->sharedData() == nullptr) return nullptr;
    MeshSharedData& shared = *mesh_->sharedData();
    const VertexData& vertices = shared.vertexData;
    if (vertices.vertexCount() == 0 || !isFloatChannelInStream0(vertices, kChannelPosition, 3) ||
        vertices.channel(kChannelPosition).offset != 0) {
        return nullptr;
    }
    if (vertices.data() == nullptr) {
        // An unreadable mesh without bone weights and blend shapes gave its
        // CPU vertices up after the upload; there is nothing to deform from.
        reportOnce("The renderer's mesh is not readable and kept no vertices after its upload; the renderer is not "
                   "deformed",
                   kReportError, getInstanceId());
        return nullptr;
    }
    int32_t boneCount = shared.skin.bindPoses.size();
    const int32_t activeWeights = activeBlendShapeCount();
    // Bone indices select entries of boneMatrices, which has exactly boneCount of them: with 20
    // bind poses only 0 to 19 are valid. A mesh that breaks this is refused before a job exists.
    if (boneCount > 0 && !mesh_->boneIndicesBelow(boneCount)) {
        const StdString text = formatString(
            "A bone weight of the mesh names a bone that is negative or not below its %d bind poses; the renderer "
            "is not deformed",
            boneCount);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return nullptr;
    }
    // Module-driven bones also need a non-empty index map. Without one, or without weights or bind
    // poses, the job still goes ahead with blend shapes alone or as a plain copy of the source
    // pose.
    const bool skinning = boneCount > 0 && shared.skin.boneWeights.size() > 0 &&
                          (!bonesFromModule() || getBoneIndexMap().size() != 0);
    bool onDevice = false;
    if (skinning) {
        // One active blend shape is enough to keep the work on the CPU, because the device path
        // passes only matrices and skin weights.
        onDevice = activeWeights == 0 && (flags & kDeformAllowDeviceSkinning) != 0 && canSkinOnDevice();
    } else {
        // The zero carries through allocation and the job, so nothing later expects matrices for
        // an unskinned mesh.
        boneCount = 0;
    }
    vertexChannelMask_ = vertices.channelMask();

    SkinningJob* job =
        SkinningJob::allocate(boneCount, activeWeights, activeWeights == 0 || externalConsumerHandle_ != 0);
    if (job == nullptr) return nullptr;
    job->boneCount = boneCount;
    job->blendWeightCount = activeWeights;
    job->vertexCount = static_cast<int32_t>(vertices.vertexCount());
    job->gpuSkinning = onDevice ? 1 : 0;

    TransformComponent* root = getRootTransform();
    if (skinning) {
        // A renderer setting of 0 defers to the quality level. For example, 0 with a quality count
        // of 2 gives 2, while a setting of 3 gives 4 whatever the quality.
        const int32_t influences = supportedInfluences(influenceSetting_ != 0 ? influenceSetting_ : qualityInfluences());
        job->influences = influences;
        job->skinData = mesh_->getSkinWeights(influences);
        const Matrix4x4 rootMatrix = rigidWorldToLocal(root);
        // Missing skin weights count as a matrix failure, so no bone job is started and the
        // skinning job is freed below.
        bool matrices = job->skinData != nullptr;
        if (matrices && bonesFromModule()) {
            // The request writes straight into the job's own matrix array, possibly on a worker
            // after this method has returned, so the matrices must not be read before boneJobFence
            // is done.
            BoneMatrixRequest* request = createBoneMatrixRequest(job->boneMatrices, boneCount, true, 0);
            MeshModuleInterface* module = getMeshModuleInterface();
            if (request == nullptr || module == nullptr) {
                // Normally runBoneMatrixRequest frees the request; one that is never scheduled has
                // to be freed here.
                if (request != nullptr) memFree(request, kMemFrame);
                matrices = false;
            } else {
                // The module's record carries the fence forward, so that this
                // renderer's bone jobs run one after another.
                auto* record = static_cast<JobFence*>(module->getRendererRecord(moduleBinding_, this));
                const JobFence dependency = record != nullptr ? *record : JobFence();
                if (batch != nullptr) {
                    batch->addJob(boneJobFence_, &runBoneMatrixRequest, request, dependency);
                } else {
                    scheduleJobWithDependency(boneJobFence_, &runBoneMatrixRequest, request, dependency);
                }
                // Stored after scheduling, once boneJobFence_ identifies the new job, so that the
                // next bone job of this renderer depends on this one.
                if (record != nullptr) *record = boneJobFence_;
                // The job takes its own copy of the fence, so whoever uses the matrices can wait
                // without going through the renderer.
                job->boneJobFence = boneJobFence_;
            }
        } else if (matrices) {
            matrices = computeBoneSkinningMatrices(rootMatrix, job->boneMatrices, boneCount);
        }
        if (!matrices) {
            SkinningJob::free(job);
            return nullptr;
        }
    } else {
        // An outside consumer gets one matrix with the root's rotation and scale, since there are
        // no bones to bake them in. For the renderer's own drawing the pointer is cleared and the
        // vertices stay in mesh space.
        if (externalConsumerHandle_ != 0 && job->boneMatrices != nullptr) {
            job->boneMatrices[0] = rotationScaleOf(root);
        } else {
            job->boneMatrices = nullptr;
        }
        job->skinData = nullptr;
    }
    if (activeWeights > 0) {
        // The count is used as a prefix length: the first activeWeights entries are copied, so
        // later changes to the renderer's weights do not reach a job that is already prepared.
        std::memcpy(job->blendWeights, blendShapeWeights_.data(), size_t(activeWeights) * sizeof(float));
        job->blendShapes = &mesh_->blendShapes();
    }

    const StreamInfo& stream = vertices.stream(0);
    job->source = vertices.data() + stream.offset;
    job->sourceStride = stream.stride;
    // Source and destination share one stride because the output replaces stream 0 as a whole,
    // with the same layout. With a stride of 40 and 1000 vertices, byteSize is 40000.
    job->destinationStride = stream.stride;
    const int32_t byteSize = int32_t(stream.stride) * job->vertexCount;

    if ((flags & kDeformKeepDeviceBuffers) == 0) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        // The holder may be shared, for instance when the previous frame's vertices are kept, so a
        // holder of this renderer's own is obtained before anything is written.
        DeformedBufferHolder* holder = device != nullptr ? DeformedBufferHolder::unshare(deformedBuffers_) : nullptr;
        // A different holder brings a different buffer, so the remembered usage no longer applies;
        // 0 matches no real usage and forces the buffer to be specified below.
        if (holder != deformedBuffers_) deformedUsage_ = 0;
        deformedBuffers_ = holder;
        if (holder == nullptr || holder->vertexBuffer == nullptr) {
            SkinningJob::free(job);
            return nullptr;
        }
        // Device skinning takes precedence. Otherwise the compute-readable usage is picked only if
        // both the device type and its capabilities allow it, and the plain CPU usage is the
        // fallback.
        const int32_t usage = onDevice ? kDeformedUsageDeviceSkinning
                              : isComputeCapableDeviceType(device->rendererKind()) &&
                                        getGpuCaps()->vertexBufferComputeAccess
                                  ? kDeformedUsageCpuCompute
                                  : kDeformedUsageCpu;
        DeviceBuffer* buffer = holder->vertexBuffer;
        // The buffer is specified again only when its usage or size changes or the device lost it,
        // so an unchanged mesh keeps its storage from frame to frame.
        if (usage != deformedUsage_ || buffer->isLost() || byteSize != buffer->capacity) {
            device->updateBuffer(buffer, usage, 0, byteSize, nullptr, 0);
            deformedUsage_ = usage;
        }
    }
    // The rest describes normals, tangents and a CPU destination, which only the CPU kernels use.
    if (onDevice) return job;

    // Offsets are relative to the start of a vertex, so they hold for source and destination
    // alike.
    if (isFloatChannelInStream0(vertices, kChannelNormal, 3)) {
        job->hasNormals = 1;
        job->normalOffset = vertices.channel(kChannelNormal).offset;
    }
    if (isFloatChannelInStream0(vertices, kChannelTangent, 4)) {
        job->hasTangents = 1;
        job->tangentOffset = vertices.channel(kChannelTangent).offset;
    }
    // Without this flag the destination stays open: a buffer fill supplies the mapped pointer, and
    // bakeMesh sets its own. The array belongs to the renderer, so its contents outlive the job.
    if ((flags & kDeformIntoCpuArray) != 0) {
        cpuDeformed_.resize(byteSize);
        job->destination = cpuDeformed_.data();
    }
    return job;
}

// Makes a job with bones, matrices and blend shapes filled in, but sets no source, strides or
// destination; the caller has to supply those and owns the result. Unlike prepareSkinningJob it
// takes the root matrix from the caller, computes bone matrices immediately and leaves the device
// buffers alone.
SkinningJob* DeformableMeshRenderer::createCpuSkinningJob(const Matrix4x4& rootWorldToLocal) {
    if (mesh_ == nullptr || mesh_->sharedData() == nullptr) return nullptr;
    MeshSharedData& shared = *mesh_->sharedData();
    int32_t boneCount = shared.skin.bindPoses.size();
    const int32_t activeWeights = activeBlendShapeCount();
    // The kernels trust every bone index of the records: check them here too.
    if (boneCount > 0 && !mesh_->boneIndicesBelow(boneCount)) {
        const StdString text = formatString(
            "A bone weight of the mesh names a bone that is negative or not below its %d bind poses; no skinning "
            "job is made",
            boneCount);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return nullptr;
    }
    const bool skinning = boneCount > 0 && shared.skin.boneWeights.size() > 0 &&
                          (!bonesFromModule() || getBoneIndexMap().size() != 0);
    // As in prepareSkinningJob, a mesh that cannot be skinned still gets a job, with no bones.
    if (!skinning) boneCount = 0;
    SkinningJob* job = SkinningJob::allocate(boneCount, activeWeights, activeWeights == 0);
    if (job == nullptr) return nullptr;
    job->boneCount = boneCount;
    job->blendWeightCount = activeWeights;
    job->vertexCount = static_cast<int32_t>(shared.vertexData.vertexCount());
    if (skinning) {
        const int32_t influences = supportedInfluences(influenceSetting_ != 0 ? influenceSetting_ : qualityInfluences());
        job->influences = influences;
        job->skinData = mesh_->getSkinWeights(influences);
        // Matrices that cannot be computed are left as the identity, never unwritten.
        if (!computeBoneSkinningMatrices(rootWorldToLocal, job->boneMatrices, boneCount)) {
            for (int32_t i = 0; i < boneCount; ++i) job->boneMatrices[i].setIdentity();
        }
    } else {
        if (externalConsumerHandle_ != 0 && job->boneMatrices != nullptr) {
            job->boneMatrices[0] = rotationScaleOf(getRootTransform());
        } else {
            job->boneMatrices = nullptr;
        }
    }
    if (activeWeights > 0) {
        std::memcpy(job->blendWeights, blendShapeWeights_.data(), size_t(activeWeights) * sizeof(float));
        job->blendShapes = &mesh_->blendShapes();
    }
    return job;
}

// Consumes the job in one of two ways. A device-skinned job is issued and freed at once and leaves
// count unchanged. A CPU job becomes requests[count] and count grows by one, so the array needs
// room for one more entry; the caller must then schedule the requests, since nothing here starts
// them.
void DeformableMeshRenderer::submitSkinningJob(SkinningJob* job, bool isLast, GraphicsDevice& device,
                                               BufferWriteRequest* requests, int32_t& count) {
    // An earlier fill may still be writing the same vertex buffer, so it has to finish before the
    // buffer is skinned into or filled again.
    if (fillJobFence_ != 0) {
        device.finishGeometryJob(fillJobFence_);
        fillJobFence_ = 0;
    }
    if (job->gpuSkinning != 0) {
        // The bone job writes the matrices that the next call hands to the device, so this path
        // has to wait; a CPU job is queued without waiting here.
        if (job->boneJobFence.group != nullptr) waitForJobAndClear(job->boneJobFence);
        device.setSkinningMatrices(skinningResource_, job->boneMatrices, job->boneCount);
        // Only the channels of stream 0 are bound as input, because that is the stream the output
        // buffer replaces.
        const uint32_t streamMask = mesh_->sharedData()->vertexData.stream(0).channelMask;
        DrawStreamBindings streams;
        mesh_->getDrawStreams(streams, streamMask, nullptr, false);
        device.skinOnGpu(&streams, reinterpret_cast<intptr_t>(job->gpuSkinData), skinningResource_,
                         deformedBuffers_->vertexBuffer, job->vertexCount, job->influences,
                         static_cast<int32_t>(streamMask), isLast ? 1 : 0);
        FrameCounters& counters = device.statistics().counters;
        counters.primitives += job->vertexCount;
        counters.vertices += job->vertexCount;
        counters.processedVertices += job->vertexCount;
        counters.drawCalls += 1;
        counters.batches += 1;
        SkinningJob::free(job);
        return;
    }
    // The fill reads the mesh's vertices after this method returns, so the job holds a reference
    // to the shared data for that time.
    job->sharedDataReference = mesh_->acquireSharedData();
    // The same handle goes into the request and the renderer, which lets a later submission wait
    // for exactly this fill.
    fillJobFence_ = device.allocateGeometryJobHandle();
    DeviceBuffer* buffer = deformedBuffers_->vertexBuffer;
    BufferWriteRequest& request = requests[count];
    request = BufferWriteRequest{};
    request.slotId = fillJobFence_;
    request.target = fillTargetOf(job);
    request.vertexBuffer = buffer;
    // The capacity equals the job's byteSize, because prepareSkinningJob specified the buffer with
    // that size.
    request.vertexBytes = buffer->capacity;
    ++count;
}

// Deforms this one renderer outside the frame pass. True means that the work was issued, not that
// it is finished: a CPU fill may still be running behind fillJobFence_.
bool DeformableMeshRenderer::skinNow() {
    SkinningJob* job = prepareSkinningJob(kDeformAllowDeviceSkinning, nullptr);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (job == nullptr) return false;
    if (device == nullptr) {
        SkinningJob::free(job);
        return false;
    }
    if (job->gpuSkinning != 0) job->gpuSkinData = mesh_->getSkinWeightBuffer(job->influences);
    BufferWriteRequest request;
    int32_t count = 0;
    submitSkinningJob(job, true, *device, &request, count);
    // The count stays 0 when the device did the skinning, and then there is no fill to schedule.
    if (count == 1) device->scheduleBufferWriteJob(&runSkinningJobCallback, &request, 1);
    return true;
}

// Deforms on the calling thread into cpuDeformed_ and hands the result to the consumer
// immediately, without touching the device buffers. Normals and tangents are passed as null when
// the job did not deform them; otherwise their pointers address the first vertex's value and
// advance by the same stride as the positions.
void DeformableMeshRenderer::syncExternalConsumer() {
    if (externalConsumerHandle_ == 0) return;
    SkinningJob* job = prepareSkinningJob(kDeformKeepDeviceBuffers | kDeformIntoCpuArray, nullptr);
    if (job == nullptr) return;
    SkinningJob::run(job);
    if (DeformationConsumerInterface* consumer = getDeformationConsumerInterface()) {
        consumer->receiveDeformedVertices(externalConsumerHandle_, job->destination,
                                          job->hasNormals != 0 ? job->destination + job->normalOffset : nullptr,
                                          job->hasTangents != 0 ? job->destination + job->tangentOffset : nullptr,
                                          static_cast<uint32_t>(job->destinationStride), 1);
    }
    SkinningJob::free(job);
}

// Writes the current pose into target as an ordinary mesh without bone weights. Baking into the
// renderer's own mesh is refused, as it would overwrite the source while reading it.
void DeformableMeshRenderer::bakeMesh(MeshAsset* target) {
    if (mesh_ == nullptr || target == nullptr || target == mesh_) return;
    const ObjectReference savedRoot = rootBoneReference_;
    // The root bone is set aside so that getRootTransform answers as if none were assigned. It
    // must stay cleared until the bounds are computed, so that vertices and bounds share one
    // frame, and each exit past this point has to restore it.
    rootBoneReference_ = ObjectReference{};
    // Device skinning is not allowed by these flags, so the job can run here on the CPU.
    SkinningJob* job = prepareSkinningJob(kDeformKeepDeviceBuffers, nullptr);
    if (job == nullptr) {
        rootBoneReference_ = savedRoot;
        return;
    }
    MeshSharedData* source = mesh_->sharedData();
    target->setBoneWeights(nullptr, 0);
    // Meshes may share their data, so target gets its own copy before it is resized and
    // overwritten.
    target->unshareSharedData();
    MeshSharedData* destination = target->sharedData();
    uint32_t streamMasks[kVertexStreamCount];
    ChannelFormat formats[kVertexChannelCount];
    source->vertexData.getStreamMasks(streamMasks);
    source->vertexData.getChannelFormats(formats);
    // Target takes over the source's streams and formats, because the job writes stream 0 with the
    // source's stride and offsets.
    destination->vertexData.resize(static_cast<uint32_t>(job->vertexCount), vertexChannelMask_, ~vertexChannelMask_,
                                   streamMasks, formats);
    job->destination = destination->vertexData.data() + destination->vertexData.stream(0).offset;
    SkinningJob::run(job);
    const uint32_t written = source->vertexData.stream(0).channelMask;
    // Stream 0 is left out, since copying it would undo the deformation. If it holds positions and
    // normals and another stream holds texture coordinates, only the texture coordinates are
    // copied.
    copyVertexChannels(static_cast<uint32_t>(job->vertexCount), vertexChannelMask_ & ~written, source->vertexData,
                       destination->vertexData);
    SkinningJob::free(job);

    destination->indexBytes = source->indexBytes;
    destination->subMeshes = source->subMeshes;
    // Vertex colours are copied byte for byte, so the flag that tells their order has to follow
    // the source.
    target->setStateFlags((target->stateFlags() & ~kMeshColoursInDeviceOrder) |
                          (mesh_->stateFlags() & kMeshColoursInDeviceOrder));
    target->markChanged(channelBit(kChannelPosition), true);

    const int32_t boneCount = source->skin.bindPoses.size();
    MatrixScratch matrices(boneCount);
    Vector3 low;
    Vector3 high;
    if (matrices.data() != nullptr &&
        getBoneMatricesRelativeTo(rigidWorldToLocal(getRootTransform()), matrices.data(), boneCount) &&
        computeBoneBounds(matrices.data(), boneCount, low, high)) {
        // Bounds are given as centre and half size: corners (-1, 0, 0) and (3, 2, 2) give centre
        // (1, 1, 1) and half size (2, 1, 1). Without bones, or if a step fails, this call is
        // skipped.
        target->setBounds((low + high) * 0.5f, (high - low) * 0.5f);
    }
    rootBoneReference_ = savedRoot;
}

// One call serves one group: renderers without a consumer when forDevice is true, those with one
// otherwise. All jobs are prepared first, then submitted or run, so the bone jobs can work in
// parallel meanwhile. Renderers that produced a job are appended to outList, which may be null.
void updateDeformableRenderers(bool forDevice, DynamicArray<DeformableMeshRenderer*>* outList) {
    const uint32_t flags = forDevice ? kDeformAllowDeviceSkinning : kDeformIntoCpuArray;
    const int32_t members = deformListLength();
    if (members == 0) return;
    JobBatch batch(0, -1);
    ScratchArray<PreparedJob> prepared(members);
    if (prepared.data() == nullptr) return;
    int32_t count = 0;
    SkinningJob* lastDeviceJob = nullptr;
    for (DeformableMeshRenderer* renderer = oldestDeformListMember(); renderer != nullptr;
         renderer = nextDeformListMember(renderer->deformListNode())) {
        if ((renderer->externalConsumerHandle_ == 0) != forDevice) continue;
        SkinningJob* job = renderer->prepareSkinningJob(flags, &batch);
        if (job == nullptr) continue;
        if (job->gpuSkinning != 0) {
            job->gpuSkinData = renderer->mesh_->getSkinWeightBuffer(job->influences);
            // Submission keeps this order, so the job remembered last is also the last device job
            // to be issued, and submitSkinningJob can flag it as such.
            lastDeviceJob = job;
        }
        // Device fills free their job when it has run. Consumer jobs must survive that, because
        // their destination and offsets are read afterwards and the loop below frees them.
        job->freeAfterRun = renderer->externalConsumerHandle_ == 0 ? 1 : 0;
        prepared.data()[count++] = PreparedJob{renderer, job};
    }
    // Starts the bone jobs collected so far; it has to come before submission, which may wait for
    // them.
    batch.kick();
    if (count == 0) return;

    if (forDevice) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        ScratchArray<BufferWriteRequest> requests(count);
        int32_t requestCount = 0;
        for (int32_t i = 0; i < count; ++i) {
            const PreparedJob& entry = prepared.data()[i];
            if (device == nullptr || requests.data() == nullptr) {
                // With nowhere to put the requests, each job is freed here because nothing else
                // will take it over.
                SkinningJob::free(entry.job);
                continue;
            }
            entry.renderer->submitSkinningJob(entry.job, entry.job == lastDeviceJob, *device, requests.data(),
                                              requestCount);
        }
        if (device != nullptr && requests.data() != nullptr) {
            device->scheduleBufferWriteJob(&runSkinningJobCallback, requests.data(), requestCount);
        }
    } else {
        // If the fences cannot be allocated, the jobs run one by one on this thread in the loop
        // below, with the same result.
        ScratchArray<JobFence> fences(count);
        if (fences.data() != nullptr) {
            for (int32_t i = 0; i < count; ++i) {
                batch.addJob(fences.data()[i], &runSkinningJobCallback, prepared.data()[i].job);
            }
            batch.kick();
        }
        DeformationConsumerInterface* consumer = getDeformationConsumerInterface();
        for (int32_t i = 0; i < count; ++i) {
            const PreparedJob& entry = prepared.data()[i];
            SkinningJob* job = entry.job;
            if (fences.data() == nullptr) {
                SkinningJob::run(job);
            } else if (fences.data()[i].group != nullptr) {
                // The consumer may see the vertices only once the worker has written them. Waiting
                // in list order also makes the consumer calls follow the order of the deform list.
                waitForJobAndClear(fences.data()[i]);
            }
            if (consumer != nullptr) {
                consumer->receiveDeformedVertices(
                    entry.renderer->externalConsumerHandle_, job->destination,
                    job->hasNormals != 0 ? job->destination + job->normalOffset : nullptr,
                    job->hasTangents != 0 ? job->destination + job->tangentOffset : nullptr,
                    static_cast<uint32_t>(job->destinationStride), 0);
            }
            SkinningJob::free(job);
        }
    }
    if (outList != nullptr) {
        for (int32_t i = 0; i < count; ++i) outList->push_back(prepared.data()[i].renderer);
    }
    batch.kick();
}

// Takes the consumer's finished vertices from cpuDeformed_ into each renderer's device buffer and
// adopts the consumer's bounds. Null entries and renderers without CPU vertices are skipped.
void completeExternalDeformation(DeformableMeshRenderer* const* renderers, int32_t count) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    DeformationConsumerInterface* consumer = getDeformationConsumerInterface();
    for (int32_t i = 0; i < count; ++i) {
        DeformableMeshRenderer* renderer = renderers[i];
        if (renderer == nullptr || renderer->cpuDeformed_.size() == 0 || device == nullptr) continue;
        DeformedBufferHolder* holder = DeformedBufferHolder::unshare(renderer->deformedBuffers_);
        if (holder != renderer->deformedBuffers_) renderer->deformedUsage_ = 0;
        renderer->deformedBuffers_ = holder;
        if (holder == nullptr || holder->vertexBuffer == nullptr) continue;
        const int32_t bytes = renderer->cpuDeformed_.size();
        // The size comes from the CPU array, so the copy below fits the buffer exactly.
        if (holder->vertexBuffer->capacity != bytes) {
            device->updateBuffer(holder->vertexBuffer, kDeformedUsageCpu, 0, bytes, nullptr, 0);
            renderer->deformedUsage_ = kDeformedUsageCpu;
        }
        if (void* mapped = device->mapBuffer(holder->vertexBuffer, 0, bytes)) {
            std::memcpy(mapped, renderer->cpuDeformed_.data(), size_t(bytes));
            device->unmapBuffer(holder->vertexBuffer, bytes);
        }
        const float* box = consumer != nullptr ? consumer->worldBox(renderer->externalConsumerHandle_) : nullptr;
        if (box != nullptr) {
            const AABB world{{box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
            TransformComponent* root = renderer->getRootTransform();
            // The consumer reports its box in world space, while the stored bounds are relative to
            // the root; without a root the box is kept as it is.
            const Matrix4x4 worldToLocal = root != nullptr ? root->computeWorldToLocal() : Matrix4x4::identity();
            transformAABB(world, worldToLocal, renderer->storedBounds_);
            renderer->storedBoundsStale_ = 0;
        }
        // Reached even when no box was supplied, since the vertices alone may have changed.
        renderer->markDirtyInScene();
    }
}

}  // namespace engine
