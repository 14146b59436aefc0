#pragma once
// The cube-map texture asset (class 89): a flat texture whose pixel store
// holds six square power-of-two faces (+X, -X, +Y, -Y, +Z, -Z), each with its
// own mip chain, uploaded as one device cube map. It also keeps a stored list
// of six source-texture references that the engine carries but never reads.
//
// Main thread only. Edge smoothing and the mip rebuild change the pixels only;
// callers upload afterwards. A texture without a readable copy drops its
// pixels at upload, after which both have nothing to work on.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/textures/FlatTexture.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

constexpr int32_t kCubeFaceCount = 6;

class CubemapTexture : public FlatTexture {
public:
    CubemapTexture(MemoryLabel label, int32_t mode);
    ~CubemapTexture() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;
    static void registerClass();

    // Square power-of-two sides only (else an error and false); always six
    // images, whatever the count asked for.
    bool create(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount, int32_t mipCount,
                void* nativeTexture) override;
    // Levels 1 and up of each face from its level 0; an error for a
    // block-compressed format or a store that does not hold six images.
    void rebuildMipChains();
    // A store of fewer than six faces is reported and not uploaded; a
    // non-square one is reported and uploaded. A failed upload is reported
    // with the instance id and leaves the texture not uploaded.
    void uploadToGpu() override;
    // Averages the seams between faces at every mip level, `width` texels in
    // from each edge; sRGB colour is smoothed in linear space.
    void smoothEdges(int32_t width);
    // A background upload of the six faces as one image of six face strides,
    // clamped, with no converted sets and no second texture.
    void fillStreamedUploadRequest(TextureUploadRequest& request) override;

    DynamicArray<ObjectReference>& sourceTextures() { return sourceTextures_; }

    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    DynamicArray<ObjectReference> sourceTextures_;
};

// One cube-map upload, shared with the background upload path. Crunched data
// (formats 28 and 29) is decoded for six faces first: the format, byte count
// and bytes per face become the decoded ones and bit 0 of the flags is
// cleared. False (after the decoder's report) when decoding fails.
bool uploadCubemapData(TextureId texture, const void* pixels, int32_t byteCount, int32_t bytesPerFace,
                       int32_t faceSize, int32_t faceHeight, int32_t mipCount, int32_t format, uint32_t uploadFlags,
                       int32_t srgb, GraphicsDevice* device);

void registerCubemapTextureClass();
ReflectedObject* createCubemapTexture(MemoryLabel label, int32_t mode);

}  // namespace engine
