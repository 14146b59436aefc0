#include "gfx/textures/TextureUploadQueue.h"

#include <new>

#include "app/settings/QualitySettings.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/FlatTexture.h"

namespace engine {

namespace {

// A plain object: the queue allocates nothing until uploads exist.
TextureUploadQueue processQueue;

// Every field but the link and the generation back to its start value.
void clearRequest(TextureUploadRequest& request) {
    request.textureId = 0;
    request.secondTextureId = 0;
    request.imageStride = 0;
    request.faceStride = 0;
    request.imageCount = 0;
    request.width = 0;
    request.height = 0;
    request.uploadFlags = 0;
    request.mipBias = 0.0f;
    request.format = 0;
    request.flags = 0;
    request.data = nullptr;
    request.decodedData = nullptr;
    request.secondarySet = TextureLevelsView{};
    request.primarySet = TextureLevelsView{};
    request.filePath = "";
    request.name = "";
    request.fileOffset = 0;
    request.fileSize = 0;
    request.ringBytes = 0;
    request.jobFence = JobFence{};
    request.jobStarted = 0;
}

}  // namespace

TextureUploadRequest* TextureUploadQueue::acquireRequest() {
    auto* request = static_cast<TextureUploadRequest*>(pool_.pop());
    if (request == nullptr) {
        void* memory = memAllocate(sizeof(TextureUploadRequest), alignof(TextureUploadRequest), kMemDeviceObjects, 0,
                                   __FILE__, __LINE__);
        request = new (memory) TextureUploadRequest();
    } else {
        clearRequest(*request);
    }
    int32_t unset = 0;
    request->generation.compare_exchange_strong(unset, 1, std::memory_order_acq_rel);
    return request;
}

UploadFence TextureUploadQueue::enqueue(TextureUploadRequest* request) {
    const UploadFence fence{request, request->generation.load(std::memory_order_acquire)};
    incoming_.push(request);
    enqueued_.fetch_add(1, std::memory_order_acq_rel);
    return fence;
}

bool TextureUploadQueue::isFencePassed(const UploadFence& fence) const {
    if (fence.request == nullptr) return true;
    return fence.request->generation.load(std::memory_order_acquire) != fence.generation;
}

TextureUploadRequest* TextureUploadQueue::takeIncoming() {
    // The list comes newest first: reverse it.
    void* node = incoming_.popAll();
    void* oldest = nullptr;
    while (node != nullptr) {
        void* following = getNext(node);
        setNext(node, oldest);
        oldest = node;
        node = following;
    }
    return static_cast<TextureUploadRequest*>(oldest);
}

void TextureUploadQueue::retireRequest(TextureUploadRequest* request) {
    if (request == nullptr) return;
    request->generation.fetch_add(1, std::memory_order_acq_rel);
    pool_.push(request);
}

TextureUploadQueue* getTextureUploadQueue() { return &processQueue; }

UploadFence getTextureUploadFence(const ReflectedObject* texture) {
    if (texture == nullptr || !texture->isDerivedFrom(*FlatTexture::staticDescriptor())) return {};
    return static_cast<const FlatTexture*>(texture)->getUploadFence();
}

void applyAsyncUploadSettings(TextureUploadQueue* queue) {
    if (queue == nullptr) {
        reportError("The upload settings were applied without a texture upload queue", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    const QualityLevelManager* quality = getQualityLevelManager();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (quality == nullptr || device == nullptr) return;
    if (quality->currentLevel() < 0 || quality->currentLevel() >= quality->levelCount()) return;
    const int32_t timeSlice = quality->uploadTimeSlice();
    const int32_t bufferSize = quality->uploadBufferSize();
    device->setAsyncUploadLimits(timeSlice, bufferSize, 0);
    queue->recordAppliedLimits(timeSlice, bufferSize);
}

}  // namespace engine
