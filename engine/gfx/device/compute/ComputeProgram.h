#pragma once
// An asset of GPU compute kernels compiled ahead of time for several back ends:
// one ComputeVariant per renderer kind and API profile. Set-up picks the variant
// that suits the current device (the active one), creates one device program
// per kernel and lays out the variant's constant buffers in one CPU block;
// scripts then find kernels by name, write constants, bind textures and GPU
// buffers to a kernel's named slots and dispatch.
//
// Limits: the runtime tables hold 16 constant buffers and 16 entries per
// binding list; a variant past 16 constant buffers, or a kernel past 16
// entries in a list, is reported at build and the kernels concerned get no
// device program (dispatching them reports); so is a variant whose constant
// buffers add up to more than kMaxComputeConstantBytes. Such a variant lays out
// no constant buffers.
//
// Threads: everything runs on the thread that owns the current device.
// Memory: runtime records and the constant block with the object's label.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/compute/ComputeRecords.h"
#include "objects/entities/NamedAsset.h"

namespace engine {

constexpr int32_t kComputeTableSize = 16;
// The most constant-buffer bytes a variant may lay out (16 buffers of 64 KiB).
constexpr int32_t kMaxComputeConstantBytes = 1 << 20;
// The renderer kind findVariant takes for "the current device's".
constexpr int32_t kCurrentRendererKind = 22;
// Bit 31 of a random-write slot: the bound resource is a texture.
constexpr uint32_t kRandomWriteTextureBit = 0x80000000u;

struct ComputeKernelState {
    ComputeKernelHandle kernelHandle = 0;  // first: the device receives the record by this address
    int32_t constantBufferSlots[kComputeTableSize];
    int32_t textureSlots[kComputeTableSize];
    TextureId textureIds[kComputeTableSize];
    int32_t textureDimensions[kComputeTableSize];
    uint32_t samplerWords[kComputeTableSize];
    int32_t bufferSlots[kComputeTableSize];
    int32_t bufferParams[kComputeTableSize][2];
    BufferId bufferIds[kComputeTableSize];
    uint32_t randomWriteSlots[kComputeTableSize];
    int32_t randomWriteParams[kComputeTableSize][2];
    BufferId randomWriteBufferIds[kComputeTableSize];
    TextureId randomWriteTextureIds[kComputeTableSize];
    int32_t randomWriteTextureDimensions[kComputeTableSize];
    ComputeParameterList deviceParameters;

    ComputeKernelState();
};

class ComputeProgram : public NamedAsset {
public:
    ComputeProgram(MemoryLabel label, int32_t mode);
    ~ComputeProgram() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    void prepareForDestruction() override;
    void finishSetup(int32_t mode) override;

    // The variant of the kind (kCurrentRendererKind: the device's, with its API
    // profile and fallback to the best lower profile); appends an empty one when none fits.
    ComputeVariant& findVariant(int32_t rendererKind, int32_t apiProfile);
    void buildVariantData();
    void releaseDeviceState();
    void freeRuntimeData();

    int32_t findKernel(PropertyNameId nameId);
    bool hasKernel(PropertyNameId nameId);
    bool getThreadGroupSize(uint32_t kernel, uint32_t* x, uint32_t* y, uint32_t* z);
    bool setConstant(PropertyNameId nameId, int32_t byteSize, const void* data);
    bool setTexture(uint32_t kernel, PropertyNameId nameId, TextureId textureId, int32_t dimension);
    bool setBuffer(uint32_t kernel, PropertyNameId nameId, BufferId bufferId);
    bool prepareKernel(uint32_t kernel);
    bool dispatch(uint32_t kernel, int32_t x, int32_t y, int32_t z);
    bool dispatchIndirect(uint32_t kernel, BufferId argumentBuffer, int32_t offset);
    void clearKernelDirtyBits(uint32_t kernel);

    DynamicArray<ComputeVariant>& variants() { return variants_; }
    const ComputeKernelState* kernelState(int32_t k) const { return k >= 0 && k < kernelCount_ ? &kernelStates_[k] : nullptr; }
    int32_t kernelCount() const { return kernelCount_; }
    const uint8_t* constantMemory() const { return constantMemory_; }
    int32_t constantMemorySize() const { return constantMemorySize_; }
    uint32_t dirtyConstantBuffers() const { return dirtyConstantBuffers_; }
    const int32_t* constantBufferOffsets() const { return constantBufferOffsets_; }

    // The variants list (ComputeProgramTransfer.cpp); runtime data is never stored.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    void reportBadKernelIndex(uint32_t kernel);
    // Kernel k of the active variant when it was built; null otherwise.
    const ComputeKernel* builtKernel(uint32_t kernel);

    DynamicArray<ComputeVariant> variants_;
    ComputeKernelState* kernelStates_ = nullptr;
    int32_t kernelCount_ = 0;
    uint8_t* constantMemory_ = nullptr;
    int32_t constantMemorySize_ = 0;
    uint32_t dirtyConstantBuffers_ = 0;
    int32_t constantBufferOffsets_[kComputeTableSize] = {};
    int32_t constantBufferSizes_[kComputeTableSize] = {};
    ComputeConstantBufferHandle constantBufferHandles_[kComputeTableSize] = {};
    int32_t layoutBufferCount_ = 0;  // the constant buffers laid out (and created) by the last build
    bool reportedConstantOverflow_ = false;
};

void registerComputeProgramClass();

}  // namespace engine
