#pragma once
// The engine textures that hold GI outputs and inputs, and the small objects
// through which the GI library receives the textures it fills: an output
// descriptor (kind, GPU texture id, size, the GI manager's output record,
// colour space, format word, output index) and a holder that owns one.
//
// Descriptors and holders are the library's interface objects: allocated with
// the library's allocator and released by the library through release().
// Main thread only.

#include <cstdint>

#include "gfx/textures/FlatTexture.h"
#include "gi/library/GIOutputTarget.h"

namespace engine::gi {

enum class GIOutputKind : int32_t {
    None = 0,  // sized like Output0, no texture of its own
    Albedo = 1,
    Emission = 2,
    Output0 = 3,
    Output1 = 4,
    Clusters = 7,
};

// A texture of width x height texels in texture format 4 (RGBA, 8 bits per
// channel), one image without mips, zeroed and uploaded, hidden (flags 61).
// Kinds 2 and 3 hold linear data (usage mode 2, colour-space flag off); every
// other kind is colour (usage mode 0, flag on). Kinds 0, 1, 2 and 7 sample
// with point filtering; the others keep the default filter. Null, with a
// report, when the texture cannot be made at that size.
FlatTexture* createGITexture(int32_t width, int32_t height, GIOutputKind kind, const char* name);

class GIOutputDescriptor final : public GIOutputDescriptorBase {
public:
    void release() override;

    void* outputHandle() const { return outputHandle_; }
    bool isKind(int32_t kind) const { return kind_ == kind; }

private:
    friend GIOutputDescriptor* createGIOutputDescriptor(int32_t, int32_t, void*, int32_t, int32_t, int32_t, int32_t,
                                                        int32_t);
    GIOutputDescriptor(int32_t kind, int32_t gpuTextureId, void* outputHandle, int32_t width, int32_t height,
                       int32_t colorSpace, int32_t formatWord, int32_t outputIndex);
};

class GIOutputHolder final : public GIOutputHolderBase {
public:
    // Releases the descriptor, then frees the holder.
    void release() override;

    GIOutputDescriptor* descriptor() const { return static_cast<GIOutputDescriptor*>(descriptor_); }

private:
    friend GIOutputHolder* createGIOutputHolder(GIOutputDescriptor* descriptor);
    explicit GIOutputHolder(GIOutputDescriptor* descriptor) : GIOutputHolderBase(descriptor) {}
};

// Null when the library's allocator refuses.
GIOutputDescriptor* createGIOutputDescriptor(int32_t kind, int32_t gpuTextureId, void* outputHandle, int32_t width,
                                             int32_t height, int32_t colorSpace, int32_t formatWord,
                                             int32_t outputIndex);
// Null when the descriptor is null or the allocator refuses.
GIOutputHolder* createGIOutputHolder(GIOutputDescriptor* descriptor);

}  // namespace engine::gi
