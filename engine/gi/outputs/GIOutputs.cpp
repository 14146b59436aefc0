/*
 * Creates the textures that carry GI data and the descriptor and holder objects that present them
 * to the GI library. A texture is configured by its output kind, cleared and uploaded before it is
 * returned. Descriptors and holders are built in memory from the library's allocator, so each must
 * end through its own release() and never through delete. Releasing a holder also releases the
 * descriptor it was given.
 */
#include "gi/outputs/GIOutputs.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gi/library/GILibrary.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::gi {
namespace {

constexpr uint32_t kGITextureHideFlags = 61;
constexpr int32_t kLinearUsageMode = 2;
constexpr int32_t kColorUsageMode = 0;
constexpr int32_t kPointFilter = 0;

bool isLinear(GIOutputKind kind) { return kind == GIOutputKind::Emission || kind == GIOutputKind::Output0; }

bool samplesByPoint(GIOutputKind kind) {
    return kind == GIOutputKind::None || kind == GIOutputKind::Albedo || kind == GIOutputKind::Emission ||
           kind == GIOutputKind::Clusters;
}

}  // namespace

FlatTexture* createGITexture(int32_t width, int32_t height, GIOutputKind kind, const char* name) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    if (texture == nullptr) return nullptr;
    texture->resetToDefaults();
    texture->finishSetup(kSetupEntityByCode);
    texture->setAuxFlags(kGITextureHideFlags);
    // A failed creation destroys the half-built object here, so the caller has nothing to clean up
    // after a null result.
    if (!texture->create(width, height, kTexFormatRGBA32, 0, 1, -1, nullptr)) {
        StdString text = formatString("GI texture '%s' cannot be made at %d x %d", name ? name : "", width, height);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        destroyObject(texture);
        return nullptr;
    }
    if (name) texture->setName(name);
    // The usage mode and the colour-space flag both follow from isLinear and must agree, so a new
    // linear kind is added there and not at either call.
    texture->setUsageMode(isLinear(kind) ? kLinearUsageMode : kColorUsageMode);
    texture->setColorSpaceFlagNoApply(isLinear(kind) ? 0 : 1);
    texture->unshareImageData();
    if (TextureImageData* image = texture->imageData()) {
        if (uint8_t* pixels = image->mipData(0, 0)) {
            // Four bytes per texel, so 64 x 32 texels clear 8192 bytes. The widths are converted
            // before multiplying, which keeps the product out of 32-bit int arithmetic. Clearing
            // has to come before apply, or the upload would carry whatever the memory held.
            std::memset(pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
        }
    }
    texture->apply(false, false);
    if (samplesByPoint(kind)) {
        texture->setFilterMode(kPointFilter);
        texture->applySamplerSettings();
    }
    return texture;
}

GIOutputDescriptor::GIOutputDescriptor(int32_t kind, int32_t gpuTextureId, void* outputHandle, int32_t width,
                                       int32_t height, int32_t colorSpace, int32_t formatWord, int32_t outputIndex)
{
    // The fields belong to the base class, so they are assigned in the body; a derived class
    // cannot name them in its initializer list.
    kind_ = kind;
    gpuTextureId_ = gpuTextureId;
    width_ = width;
    height_ = height;
    outputHandle_ = outputHandle;
    colorSpace_ = colorSpace;
    formatWord_ = formatWord;
    outputIndex_ = outputIndex;
}

void GIOutputDescriptor::release() {
    // Placement new built the object, so the destructor is called by hand before the memory goes
    // back to the library. Nothing may touch the object after this call.
    this->~GIOutputDescriptor();
    giLibraryFree(this, __FILE__, __LINE__, "GI output descriptor");
}

void GIOutputHolder::release() {
    // The descriptor goes first, while the holder's pointer to it is still readable.
    if (descriptor_) descriptor_->release();
    descriptor_ = nullptr;
    this->~GIOutputHolder();
    giLibraryFree(this, __FILE__, __LINE__, "GI output holder");
}

GIOutputDescriptor* createGIOutputDescriptor(int32_t kind, int32_t gpuTextureId, void* outputHandle, int32_t width,
                                             int32_t height, int32_t colorSpace, int32_t formatWord,
                                             int32_t outputIndex) {
    void* memory = giLibraryAllocate(sizeof(GIOutputDescriptor), alignof(GIOutputDescriptor), __FILE__, __LINE__,
                                     "GI output descriptor");
    if (!memory) return nullptr;
    return new (memory)
        GIOutputDescriptor(kind, gpuTextureId, outputHandle, width, height, colorSpace, formatWord, outputIndex);
}

GIOutputHolder* createGIOutputHolder(GIOutputDescriptor* descriptor) {
    if (!descriptor) return nullptr;
    void* memory =
        giLibraryAllocate(sizeof(GIOutputHolder), alignof(GIOutputHolder), __FILE__, __LINE__, "GI output holder");
    // On this failure the descriptor is not released; it stays with the caller, and passes to the
    // holder only when one is returned.
    if (!memory) return nullptr;
    return new (memory) GIOutputHolder(descriptor);
}

}  // namespace engine::gi
