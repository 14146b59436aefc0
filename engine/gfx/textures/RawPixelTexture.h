#pragma once
// What the texture array and the volume texture share: one raw buffer of
// pixels under memory label 19 (alignment 32), its size, the upload state and
// the readable and keep-GPU flags, and the device texture's life around them.
// Not a class of its own in the type registry.
//
// Main thread only.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "gfx/textures/TextureBase.h"

namespace engine {

class ArchiveReader;

class RawPixelTexture : public TextureBase {
public:
    RawPixelTexture(MemoryLabel label, int32_t mode) : TextureBase(label, mode) {}
    // Frees the data, deletes the GPU texture and gives its id back.
    ~RawPixelTexture() override;

    // TextureBase.
    int32_t getWidth() const override { return width_; }
    int32_t getHeight() const override { return height_; }
    int32_t getDataWidth() const override { return width_; }
    int32_t getDataHeight() const override { return height_; }
    bool hasMipmaps() const override { return mipCount_ > 1; }
    bool canReupload() const override { return data_ != nullptr || hasStoredSource(); }
    // A kept GPU texture goes only when forced.
    void releaseGpuTexture(bool force) override;
    // Nothing while the GPU texture is kept.
    void reupload() override;
    // Uploads unless the mode is 0 or 4 and there is no data.
    void finishSetup(int32_t mode) override;

    virtual void uploadToGpu() = 0;
    // Frees the data and deletes the GPU texture.
    void releaseData();

    int32_t getFormat() const { return format_; }
    const uint8_t* data() const { return data_; }
    uint8_t* writableData() { return data_; }
    uint32_t dataSize() const { return dataSize_; }
    bool isUploaded() const { return uploaded_; }
    bool isReadable() const { return readable_; }
    void setReadable(bool readable) { readable_ = readable; }
    bool keepsGpuTexture() const { return keepGpuTexture_; }
    void setKeepGpuTexture(bool keep) { keepGpuTexture_ = keep; }

protected:
    // Reports with the instance id; false, for `return reportFailure(...)`.
    bool reportFailure(const StdString& text) const;
    // A new buffer; null when memory fails.
    static uint8_t* allocatePixels(uint64_t size);
    void deleteGpuTexture();
    void freeData();
    // After the device took the pixels: the id map, the sampler, the name.
    void finishUpload(GraphicsDevice& device);
    // 1 / width, 1 / height; 1 for a side of 0.
    void updateTexelSize();
    // The stored bytes of `count`: into data_ when `keep`, else skipped.
    void readStoredBytes(ArchiveReader& transfer, uint32_t count, bool keep);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t format_ = 5;
    uint8_t* data_ = nullptr;
    uint32_t dataSize_ = 0;
    bool uploaded_ = false;
    bool readable_ = true;
    bool keepGpuTexture_ = false;
};

}  // namespace engine
