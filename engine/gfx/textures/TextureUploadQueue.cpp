#include "gfx/textures/TextureUploadQueue.h"

#include "app/settings/QualitySettings.h"
#include "core/log/Report.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace {

// A plain object: the queue allocates nothing until uploads exist.
TextureUploadQueue processQueue;

}  // namespace

TextureUploadQueue* getTextureUploadQueue() { return &processQueue; }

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
