#pragma once
// What the GI library knows of the objects through which the engine hands it
// the textures to fill: a descriptor (kind, a pitch or GPU id word, size, the
// engine's destination, colour space, format word, output index) and a holder
// that owns one. The engine derives its output descriptor and holder from
// these (gi/outputs/GIOutputs.h); the library reads the fields and gives the
// objects back through release().

#include <cstdint>

namespace engine::gi {

class GIOutputDescriptorBase {
public:
    // Runs the destructor and frees the object with the library's allocator.
    virtual void release() = 0;
    virtual ~GIOutputDescriptorBase() = default;

    int32_t kind_ = 0;
    int32_t gpuTextureId_ = 0;  // the destination's row pitch for system outputs
    int32_t width_ = 0;
    int32_t height_ = 0;
    void* outputHandle_ = nullptr;  // the first texel the library writes
    int32_t colorSpace_ = 0;
    int32_t formatWord_ = 0;
    int32_t outputIndex_ = 0;
};

class GIOutputHolderBase {
public:
    // Releases the descriptor, then the holder itself.
    virtual void release() = 0;
    virtual ~GIOutputHolderBase() = default;

    GIOutputDescriptorBase* descriptorBase() const { return descriptor_; }

protected:
    explicit GIOutputHolderBase(GIOutputDescriptorBase* descriptor) : descriptor_(descriptor) {}
    GIOutputDescriptorBase* descriptor_;
};

}  // namespace engine::gi
