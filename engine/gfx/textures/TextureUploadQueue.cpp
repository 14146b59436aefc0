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

// The request a list node is, and the node a request is.
TextureUploadRequest* requestOf(void* node) {
    return node != nullptr ? static_cast<TextureUploadRequest*>(static_cast<TextureUploadLink*>(node)) : nullptr;
}
void* nodeOf(TextureUploadRequest* request) { return static_cast<TextureUploadLink*>(request); }

}  // namespace

TextureUploadRequest* TextureUploadQueue::acquireRequest() {
    TextureUploadRequest* request = requestOf(pool_.pop());
    if (request == nullptr) {
        void* memory = memAllocate(sizeof(TextureUploadRequest), alignof(TextureUploadRequest), kMemDeviceObjects, 0,
                                   __FILE__, __LINE__);
        request = new (memory) TextureUploadRequest();
    } else {
        static_cast<TextureUploadFields&>(*request) = TextureUploadFields();
    }
    int32_t unset = 0;
    request->generation.compare_exchange_strong(unset, 1, std::memory_order_acq_rel);
    return request;
}

UploadFence TextureUploadQueue::enqueue(TextureUploadRequest* request) {
    const UploadFence fence{request, request->generation.load(std::memory_order_acquire)};
    incoming_.push(nodeOf(request));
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
    return requestOf(oldest);
}

TextureUploadRequest* TextureUploadQueue::followingRequest(const TextureUploadRequest* request) {
    return request != nullptr ? requestOf(getNext(static_cast<const TextureUploadLink*>(request))) : nullptr;
}

void TextureUploadQueue::retireRequest(TextureUploadRequest* request) {
    if (request == nullptr) return;
    request->generation.fetch_add(1, std::memory_order_acq_rel);
    pool_.push(nodeOf(request));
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
