/*
 * Manages one pixel buffer and the device texture made from it, leaving the upload itself to the
 * derived class through uploadToGpu. data_ and dataSize_ are cleared together, and uploaded_
 * records whether there is a device texture to delete; finishUpload sets it once an upload is
 * done.
 */
#include "gfx/textures/RawPixelTexture.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "objects/serialize/ArchiveReader.h"

namespace engine {

RawPixelTexture::~RawPixelTexture() {
    // The id is given back last, because deleteGpuTexture still needs it.
    freeData();
    deleteGpuTexture();
    releaseGpuTextureId();
}

bool RawPixelTexture::reportFailure(const StdString& text) const {
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    return false;
}

// A size of 0 still asks for one byte.
uint8_t* RawPixelTexture::allocatePixels(uint64_t size) {
    return static_cast<uint8_t*>(memAllocate(size == 0 ? 1 : size, 32, kMemTexture, 0, ENGINE_MEM_SITE));
}

void RawPixelTexture::deleteGpuTexture() {
    if (!uploaded_) return;
    if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) device->deleteTexture(gpuTextureId_);
    uploaded_ = false;
}

void RawPixelTexture::freeData() {
    if (data_ != nullptr) memFree(data_, kMemTexture);
    data_ = nullptr;
    dataSize_ = 0;
}

void RawPixelTexture::releaseData() {
    freeData();
    deleteGpuTexture();
}

void RawPixelTexture::releaseGpuTexture(bool force) {
    if (keepGpuTexture_ && !force) return;
    deleteGpuTexture();
}

void RawPixelTexture::reupload() {
    if (keepGpuTexture_) return;
    // Without pixels in memory the texture reads its file again (its set-up uploads).
    if (!reloadFromObjectFile(data_, readable_)) uploadToGpu();
}

void RawPixelTexture::finishSetup(int32_t mode) {
    // In the other modes uploadToGpu runs even without data, so an implementation has to cope with
    // a null data_.
    if ((mode == kSetupAfterCreation || mode == kSetupEntityByCode) && data_ == nullptr) return;
    uploadToGpu();
}

void RawPixelTexture::finishUpload(GraphicsDevice& device) {
    registerTextureGpuId(gpuTextureId_, this);
    applySamplerSettings();
    device.setTextureDebugName(gpuTextureId_, getName());
    uploaded_ = true;
}

void RawPixelTexture::updateTexelSize() {
    setTexelSize(width_ != 0 ? 1.0f / static_cast<float>(width_) : 1.0f,
                 height_ != 0 ? 1.0f / static_cast<float>(height_) : 1.0f);
}

void RawPixelTexture::readStoredBytes(ArchiveReader& transfer, uint32_t count, bool keep) {
    // A null destination makes the reader skip the bytes, so the stream still moves on. When
    // `keep` is true, data_ must already have room for `count` bytes.
    transfer.readBytesAligned(count, keep ? data_ : nullptr);
}

}  // namespace engine
