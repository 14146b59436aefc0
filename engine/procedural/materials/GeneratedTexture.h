#pragma once
// The texture that shows one output of a generated material (class 186).
// Its pixels come from a generation pass (uploadGenerated, from the
// manager's frame step), from pixels stored with the object
// (uploadStoredPixels) or, until either arrives, from a one-pixel opaque red
// placeholder. It keeps a copy of its output's OutputRecord, whose state
// word tells which of the three the device texture holds (0 none,
// 1 placeholder, 3 stored pixels, 4 generated pixels).
//
// Stored after the texture's name: owner (reference), uid (u64), outputId,
// alphaSourceId (int32), alphaUid (u64), alphaFromChannel0, invertedRanges
// (bytes, padded), sourceUid, imageKind (int32), the sampler settings, the
// stored pixels (byte array, padded), current info and uploaded info (four
// int32 each), usage mode and colour-space flag (int32). An imageKind
// outside 0..3 reads as 0.
//
// Main thread only.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/textures/TextureBase.h"
#include "objects/serialize/ObjectReference.h"
#include "procedural/materials/GeneratedMaterial.h"

namespace engine {

// The texture format that marks an image info as empty.
constexpr int32_t kImageInfoNoFormat = 62;

// Size, mip count and texture format of one upload.
struct ImageInfo {
    static constexpr const char* kTypeName = "ImageInfo";
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 0;
    int32_t format = kImageInfoNoFormat;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("width", width);
        kind.field("height", height);
        kind.field("mipCount", mipCount);
        kind.field("format", format);
    }
    bool operator==(const ImageInfo&) const = default;
};

// States of OutputRecord::state.
constexpr int32_t kOutputStateNone = 0;
constexpr int32_t kOutputStatePlaceholder = 1;
constexpr int32_t kOutputStateStoredPixels = 3;
constexpr int32_t kOutputStateGenerated = 4;

// Cleared on a replacement texture.
constexpr uint32_t kOutputReplacementCleared = 0x8;

// The library's image format codes to texture formats: 0 -> 4, 1 -> 10,
// 7 -> 33, 11 -> 34, 17 -> 12; any other code is reported and gives 4.
int32_t textureFormatFromLibraryFormat(int32_t code);
// The same mapping without the report: -1 for an unknown code.
int32_t textureFormatOfLibraryCode(int32_t code);
// Image kinds to texture formats: 0 -> 12, 1 -> 4, 2 -> 10, any other -> 4.
int32_t textureFormatForImageKind(int32_t kind);

class GeneratedTexture final : public TextureBase {
public:
    GeneratedTexture(MemoryLabel label, int32_t mode);
    ~GeneratedTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // TextureBase. The size is the last upload's, else the stored pixels'.
    int32_t getWidth() const override { return sizeInfo().width; }
    int32_t getHeight() const override { return sizeInfo().height; }
    bool hasMipmaps() const override { return hasMipMaps(); }
    bool canReupload() const override { return true; }
    int32_t getDimensionKind() const override { return kTextureDimension2D; }
    // Frees the device texture (the flag is not used).
    void releaseGpuTexture(bool force) override;
    // Stored pixels go up again; without them the object file is read again.
    void reupload() override;
    void finishSetup(int32_t mode) override;

    // Uploads: the image's pixels stay with the caller.
    void uploadGenerated(const GeneratedImage& image);
    void uploadStoredPixels();
    void uploadPlaceholder();
    // Frees the device texture when one is held; state 0.
    void releaseDeviceTexture();

    // Only for image kind 1 of a readable owner: the stored RGBA pixels into `destination`.
    bool readStoredPixels(void* destination);
    // The stored pixels into an image of any size and format (blitted with
    // the mode unless it is RGBA of the texture's size); false, reported,
    // when there are none to read.
    bool readPixelsInto(const ImageRef& image, int32_t blitMode);
    // The uploaded info's mip count differs from 1.
    bool hasMipMaps() const { return uploadedInfo_.mipCount != 1; }

    // A new texture (label 50) taking over the old one's record, name and usage.
    static GeneratedTexture* createReplacement(GeneratedTexture& old, GeneratedMaterial& material);

    // The material's output handling.
    void applyOutputRecord(const OutputRecord& record);
    void setOwnerIfUnset(GeneratedMaterial& material);
    void invalidateData() { uploadedInfoValid_ = 0; }
    void refreshFormat();
    void rebindInMaterial();
    // The uploaded-info-valid byte is set and the width is not 0.
    bool holdsGeneratedData() const { return uploadedInfoValid_ != 0 && getWidth() != 0; }

    OutputRecord& outputRecord() { return record_; }
    const OutputRecord& outputRecord() const { return record_; }
    ObjectReference& owner() { return owner_; }
    GeneratedMaterial* ownerMaterial() const { return ownerMaterial_; }
    const ImageInfo& uploadedInfo() const { return uploadedInfo_; }
    const ImageInfo& currentInfo() const { return currentInfo_; }
    bool uploadedInfoValid() const { return uploadedInfoValid_ != 0; }
    DynamicArray<uint8_t>& storedPixels() { return storedPixels_; }
    void setCurrentInfo(const ImageInfo& info) { currentInfo_ = info; }
    TextureId previousDeviceTexture() const { return previousDeviceTexture_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    enum class TransferKind { Schema, Converting, Streamed, Write, Remap };
    template <TransferKind K, typename Kind>
    void transferFields(Kind& kind);
    const ImageInfo& sizeInfo() const { return uploadedInfoValid_ ? uploadedInfo_ : currentInfo_; }
    void resolveOwner();
    // The device-texture map, flag 0x2 and the sampler settings after an upload.
    void finishDeviceUpload(bool hasMips, int32_t colorValue);

    ObjectReference owner_;
    GeneratedMaterial* ownerMaterial_ = nullptr;
    ImageInfo uploadedInfo_;
    DynamicArray<uint8_t> storedPixels_ = DynamicArray<uint8_t>(kMemProcedural);
    DynamicArray<uint8_t> spareBytes_ = DynamicArray<uint8_t>(kMemProcedural);
    ImageInfo currentInfo_;
    TextureId previousDeviceTexture_ = 0;
    OutputRecord record_;
    uint8_t uploadedInfoValid_ = 0;
};

void registerGeneratedTextureClass();

}  // namespace engine
