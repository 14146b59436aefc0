/*
 * Turns the stored variant that suits the current renderer into device kernels, constant buffers
 * and CPU-side binding tables, and dispatches from them. finishSetup discards the previous state
 * and builds the new one. The setters mostly just record: ids go into the per-kernel tables,
 * constants into one shared memory block with a dirty bit for each buffer. A dispatch selects the
 * kernel, uploads constants, binds the recorded resources, runs, and then clears the dirty bits of
 * the buffers that kernel uses. Device objects must be released before the runtime data is freed,
 * since the kernel handles live in that data.
 */
#include "gfx/device/compute/ComputeProgram.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gComputeProgramDescriptor;

// These renderer kinds also choose their variant by API profile. buildVariantData empties the
// variant's constant buffer list for them, so setConstant finds no parameter there and goes
// through the kernels' device parameters instead.
bool receivesConstantsByName(int32_t kind) { return kind == 8 || kind == 11 || kind == 17; }

// Without a device the kind is -1, which findVariant handles like any other kind: it looks for a
// variant stored under it and otherwise adds one.
int32_t deviceKind() {
    const GraphicsDevice* device = getCurrentGraphicsDevice();
    return device != nullptr ? device->rendererKind() : -1;
}

// Keeps loops over stored lists inside the fixed tables. It is still needed for kernels that
// kernelFitsTables rejects, because their state entries are filled as well, up to the table size.
int32_t cappedLength(int32_t length) { return length < kComputeTableSize ? length : kComputeTableSize; }

// One list over the limit rejects the whole kernel, so the device is not given a kernel of which
// only some bindings could be filled.
bool kernelFitsTables(const ComputeKernel& kernel) {
    return kernel.textureBindings.size() <= kComputeTableSize && kernel.samplers.size() <= kComputeTableSize &&
           kernel.bufferBindings.size() <= kComputeTableSize &&
           kernel.randomWriteBindings.size() <= kComputeTableSize &&
           kernel.constantBufferBindings.size() <= kComputeTableSize;
}

}  // namespace

const char* const kAbsentNameText = "\x01<absent>";

// Up to value class 1 a plain value takes 4 bytes for each of its count, while an array takes 16
// bytes per element whatever the count. Higher classes take 16 bytes for each of the count, times
// the array size if there is one. So class 0 with count 3 is 12 bytes, and 80 as an array of 5;
// class 2 with count 4 is 64 bytes, and 128 as an array of 2.
int32_t ComputeParameter::byteSize() const {
    // In 64 bits (the product of two stored int32 fits), saturating to int32.
    int64_t units;
    int64_t unitBytes;
    if (valueClass <= 1) {
        units = arraySize >= 1 ? arraySize : count;
        unitBytes = arraySize >= 1 ? 16 : 4;
    } else {
        units = arraySize >= 1 ? int64_t(arraySize) * count : int64_t(count);
        unitBytes = 16;
    }
    // Compared before multiplying, because units can be near 2^62 in magnitude and 16 times that
    // would overflow even 64 bits. At 16 bytes a unit, 134217727 units still fit and 134217728
    // return INT32_MAX.
    if (units > INT32_MAX / unitBytes) return INT32_MAX;
    if (units < INT32_MIN / unitBytes) return INT32_MIN;
    return static_cast<int32_t>(units * unitBytes);
}

// The new record starts at the old end of the byte storage and is entrySize bytes long. Growing
// the storage can move it, so finish with the returned pointer before appending again.
ComputeDeviceParameter* ComputeParameterList::append() {
    const int32_t at = storage.size();
    storage.resizeZeroed(at + entrySize, storage.label());
    ++count;
    return reinterpret_cast<ComputeDeviceParameter*>(storage.data() + at);
}

ComputeKernelState::ComputeKernelState() {
    for (int32_t i = 0; i < kComputeTableSize; ++i) {
        // -1 means the kernel does not use that constant buffer. Zero would not do, since it is a
        // valid bind point and clearKernelDirtyBits takes any value from 0 up as used.
        constantBufferSlots[i] = -1;
        textureSlots[i] = 0;
        textureIds[i] = 0;
        textureDimensions[i] = kTextureDimension2D;
        samplerWords[i] = 0;
        bufferSlots[i] = 0;
        bufferParams[i][0] = bufferParams[i][1] = 0;
        bufferIds[i] = 0;
        randomWriteSlots[i] = 0;
        randomWriteParams[i][0] = randomWriteParams[i][1] = 0;
        randomWriteBufferIds[i] = 0;
        randomWriteTextureIds[i] = 0;
        randomWriteTextureDimensions[i] = kTextureDimension2D;
    }
}

ComputeProgram::ComputeProgram(MemoryLabel label, int32_t mode) : NamedAsset(label, mode), variants_(label) {}

ComputeProgram::~ComputeProgram() { freeRuntimeData(); }

ClassDescriptor* ComputeProgram::staticDescriptor() { return &gComputeProgramDescriptor; }
const ClassDescriptor* ComputeProgram::classDescriptor() const { return &gComputeProgramDescriptor; }

// The destructor only frees memory, so the device kernels and constant buffers have to be released
// here, while the handles still exist.
void ComputeProgram::prepareForDestruction() {
    releaseDeviceState();
    NamedAsset::prepareForDestruction();
}

// The order matters: the release reads the handles in kernelStates_, the free then drops that
// memory, and the build overwrites the pointers without freeing what they held.
void ComputeProgram::finishSetup(int32_t) {
    releaseDeviceState();
    freeRuntimeData();
    buildVariantData();
}

// An explicit kind and profile need an exact match; only a request for the current renderer may
// fall back to a lower profile. The result refers into variants_, and a lookup without a match
// appends to that array, so do not keep an earlier reference across a later lookup that might add
// one.
ComputeVariant& ComputeProgram::findVariant(int32_t kind, int32_t profile) {
    bool fallback = false;
    bool lowFamily = false;
    if (kind == kCurrentRendererKind) {
        kind = deviceKind();
        fallback = true;
        if (receivesConstantsByName(kind)) {
            profile = getGpuCaps()->renderer.apiProfile;
            // Profiles 1 to 4 and 5 to 12 form two families, and the fallback searches only the
            // one chosen here.
            lowFamily = profile >= 1 && profile <= 4;
        }
    }
    if (receivesConstantsByName(kind)) {
        int32_t best = -1;
        int32_t bestProfile = -1;
        for (int32_t i = 0; i < variants_.size(); ++i) {
            const ComputeVariant& v = variants_[i];
            if (v.rendererKind != kind) continue;
            if (v.apiProfile == profile) return variants_[i];
            const bool inFamily = lowFamily ? (v.apiProfile >= 1 && v.apiProfile <= 4)
                                            : (v.apiProfile >= 5 && v.apiProfile <= 12);
            // Keeps the highest profile below the wanted one. With 5, 7 and 9 stored and a wanted
            // profile of 8, 5 is taken first, 7 replaces it and 9 is passed over.
            if (fallback && inFamily && v.apiProfile < profile && v.apiProfile > bestProfile) {
                best = i;
                bestProfile = v.apiProfile;
            }
        }
        if (best >= 0) return variants_[best];
    } else {
        for (ComputeVariant& v : variants_) {
            if (v.rendererKind == kind) return v;
        }
    }
    // The caller gets a variant in every case. The added one carries the requested kind and
    // profile, so the same request finds it next time instead of adding another.
    ComputeVariant& added = variants_.emplace_back();
    added.rendererKind = kind;
    added.apiProfile = profile;
    return added;
}

// Expects that freeRuntimeData has already run. A program that breaks a limit is reported and
// still gets its kernel state entries, but no device kernels.
void ComputeProgram::buildVariantData() {
    ComputeVariant& variant = findVariant(kCurrentRendererKind, 0);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // This empties the stored variant itself, not a copy. As a result no constant memory is
    // allocated for these kinds.
    if (receivesConstantsByName(deviceKind())) variant.constantBuffers.clear();

    // Summed in 64 bits so that large stored sizes cannot wrap around and slip under the limit.
    // Negative sizes count as zero, as they do when the offsets are laid out below.
    int64_t layoutBytes = 0;
    for (const ComputeConstantBuffer& buffer : variant.constantBuffers) {
        if (buffer.byteSize > 0) layoutBytes += buffer.byteSize;
    }
    const bool buffersFit = variant.constantBuffers.size() <= kComputeTableSize && layoutBytes <= kMaxComputeConstantBytes;
    if (layoutBytes > kMaxComputeConstantBytes) {
        StdString text = formatString("Compute program %s asks for %lld bytes of constant buffers; at most %d can be "
                                      "used; its kernels are not created",
                                      getName(), static_cast<long long>(layoutBytes), kMaxComputeConstantBytes);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    } else if (!buffersFit) {
        StdString text = formatString("Compute program %s has %d constant buffers; at most %d can be used; its "
                                      "kernels are not created",
                                      getName(), variant.constantBuffers.size(), kComputeTableSize);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    }

    kernelCount_ = variant.kernels.size();
    kernelStates_ = nullptr;
    if (kernelCount_ > 0) {
        void* block = memAllocate(sizeof(ComputeKernelState) * kernelCount_, 16, kMemShaderRuntime, 0, ENGINE_MEM_SITE);
        kernelStates_ = static_cast<ComputeKernelState*>(block);
        // The block is raw memory, so each state is constructed in place; freeRuntimeData runs the
        // matching destructors by hand.
        for (int32_t k = 0; k < kernelCount_; ++k) new (&kernelStates_[k]) ComputeKernelState();
    }
    for (int32_t k = 0; k < kernelCount_; ++k) {
        const ComputeKernel& kernel = variant.kernels[k];
        ComputeKernelState& state = kernelStates_[k];
        const bool fits = buffersFit && kernelFitsTables(kernel);
        // Skipped when the constant buffers did not fit, since that was already reported once for
        // the whole program.
        if (buffersFit && !fits) {
            StdString text = formatString("Compute kernel %s of %s has more than %d entries in a binding list; it "
                                          "is not created",
                                          propertyIdToName(kernel.nameId), getName(), kComputeTableSize);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        }
        // A kernel that is not created keeps its state entry, so an index means the same kernel in
        // kernelStates_ and in the variant. prepareKernel later refuses any kernel whose handle is
        // 0.
        if (fits && device != nullptr) {
            state.kernelHandle = device->createComputeProgram(kernel.code.data(), kernel.code.size());
            device->setupComputeKernelParameters(state.kernelHandle, &kernel, &variant.constantBuffers,
                                                 &state.deviceParameters, variant.deviceFlag);
        }
        // The slot table is indexed by the buffer's place in the variant's list, not by its place
        // in the kernel's own bindings, so the two are matched by name. If a kernel binds the
        // variant's buffer 2 at bind point 0, entry 2 becomes 0 and unmatched entries stay -1.
        // With duplicate names the first buffer wins.
        for (const ComputeBinding& binding : kernel.constantBufferBindings) {
            const int32_t buffers = cappedLength(variant.constantBuffers.size());
            for (int32_t j = 0; j < buffers; ++j) {
                if (variant.constantBuffers[j].nameId != binding.nameId) continue;
                state.constantBufferSlots[j] = static_cast<int32_t>(binding.bindPoint);
                break;
            }
        }
        for (int32_t i = 0; i < cappedLength(kernel.textureBindings.size()); ++i) {
            state.textureSlots[i] = static_cast<int32_t>(kernel.textureBindings[i].bindPoint);
        }
        for (int32_t i = 0; i < cappedLength(kernel.samplers.size()); ++i) {
            // The sampler goes in the upper 16 bits and the bind point in the lower: sampler 3 at
            // bind point 2 gives 0x30002. A bind point of 65536 or more would run into the sampler
            // bits.
            state.samplerWords[i] = kernel.samplers[i].sampler << 16 | kernel.samplers[i].bindPoint;
        }
        for (int32_t i = 0; i < cappedLength(kernel.bufferBindings.size()); ++i) {
            const ComputeBinding& binding = kernel.bufferBindings[i];
            state.bufferSlots[i] = static_cast<int32_t>(binding.bindPoint);
            state.bufferParams[i][0] = static_cast<int32_t>(binding.params.param0);
            state.bufferParams[i][1] = static_cast<int32_t>(binding.params.param1);
        }
        for (int32_t i = 0; i < cappedLength(kernel.randomWriteBindings.size()); ++i) {
            const ComputeBinding& binding = kernel.randomWriteBindings[i];
            // Starts as the plain bind point. setTexture later adds kRandomWriteTextureBit to this
            // word and setBuffer removes it.
            state.randomWriteSlots[i] = binding.bindPoint;
            state.randomWriteParams[i][0] = static_cast<int32_t>(binding.params.param0);
            state.randomWriteParams[i][1] = static_cast<int32_t>(binding.params.param1);
        }
    }

    dirtyConstantBuffers_ = 0;
    constantMemorySize_ = 0;
    // Zero when the buffers do not fit, which keeps the loop below inside the fixed size and
    // offset arrays and leaves the constant memory unallocated.
    const int32_t buffers = buffersFit ? variant.constantBuffers.size() : 0;
    layoutBufferCount_ = buffers;
    // Packs the buffers one after another into a single block: sizes 64, 0 and 32 get offsets 0,
    // 64 and 64, with 96 bytes in total. The int32 sum cannot overflow because the total was
    // checked against kMaxComputeConstantBytes above.
    for (int32_t j = 0; j < buffers; ++j) {
        const int32_t size = variant.constantBuffers[j].byteSize > 0 ? variant.constantBuffers[j].byteSize : 0;
        constantBufferSizes_[j] = size;
        constantBufferOffsets_[j] = constantMemorySize_;
        constantMemorySize_ += size;
    }
    if (constantMemorySize_ > 0) {
        constantMemory_ = static_cast<uint8_t*>(
            memAllocate(static_cast<size_t>(constantMemorySize_), 16, kMemShaderRuntime, 0, ENGINE_MEM_SITE));
        std::memset(constantMemory_, 0, static_cast<size_t>(constantMemorySize_));
    }
    if (device != nullptr && buffersFit) {
        device->createComputeConstantBuffers(buffers, constantBufferSizes_, constantBufferHandles_);
    }
}

// Without a device the handles are left alone, but the parameter lists are still cleared. The
// states, counts and constant memory stay, for freeRuntimeData to drop.
void ComputeProgram::releaseDeviceState() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    for (int32_t k = 0; k < kernelCount_; ++k) {
        if (device != nullptr) device->releaseComputeProgram(&kernelStates_[k].kernelHandle);
        kernelStates_[k].deviceParameters.clear();
    }
    if (device != nullptr) {
        device->releaseComputeConstantBuffers(layoutBufferCount_, constantBufferHandles_);
    }
}

// Resetting the pointers and counts allows a later call, such as the destructor's after
// finishSetup, without destroying the states twice.
void ComputeProgram::freeRuntimeData() {
    for (int32_t k = kernelCount_ - 1; k >= 0; --k) kernelStates_[k].~ComputeKernelState();
    memFree(kernelStates_, kMemShaderRuntime);
    kernelStates_ = nullptr;
    kernelCount_ = 0;
    memFree(constantMemory_, kMemShaderRuntime);
    constantMemory_ = nullptr;
    constantMemorySize_ = 0;
    dirtyConstantBuffers_ = 0;
    layoutBufferCount_ = 0;
}

// The returned index is the one the setters and dispatch calls take. A missing name is reported as
// an error and gives -1; hasKernel asks the same question without a report.
int32_t ComputeProgram::findKernel(PropertyNameId nameId) {
    const ComputeVariant& variant = findVariant(kCurrentRendererKind, 0);
    for (int32_t k = 0; k < variant.kernels.size(); ++k) {
        if (variant.kernels[k].nameId == nameId) return k;
    }
    StdString text = formatString("Compute program %s has no kernel %s", getName(), propertyIdToName(nameId));
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    return -1;
}

bool ComputeProgram::hasKernel(PropertyNameId nameId) {
    const ComputeVariant& variant = findVariant(kCurrentRendererKind, 0);
    for (const ComputeKernel& kernel : variant.kernels) {
        if (kernel.nameId == nameId) return true;
    }
    return false;
}

// Reads the variant rather than the built states, so it also answers for a kernel that has no
// device program. On false the three outputs are left untouched.
bool ComputeProgram::getThreadGroupSize(uint32_t k, uint32_t* x, uint32_t* y, uint32_t* z) {
    const ComputeVariant& variant = findVariant(kCurrentRendererKind, 0);
    if (k >= static_cast<uint32_t>(variant.kernels.size())) return false;
    const int32_t* size = variant.kernels[k].threadGroupSize.values;
    *x = static_cast<uint32_t>(size[0]);
    *y = static_cast<uint32_t>(size[1]);
    *z = static_cast<uint32_t>(size[2]);
    return true;
}

// Returns true on every path, so the result does not tell whether the name was found or anything
// was written. The first matching parameter in a constant buffer ends the search; only a name
// found in no buffer goes on to the kernels' device parameters.
bool ComputeProgram::setConstant(PropertyNameId nameId, int32_t byteSize, const void* data) {
    const ComputeVariant& variant = findVariant(kCurrentRendererKind, 0);
    // The variant is looked up anew and may differ from the built one after a change of device, so
    // only buffers present in both are searched.
    const int32_t buffers = variant.constantBuffers.size() < layoutBufferCount_ ? variant.constantBuffers.size()
                                                                                : layoutBufferCount_;
    for (int32_t i = 0; i < buffers; ++i) {
        for (const ComputeParameter& parameter : variant.constantBuffers[i].parameters) {
            if (parameter.nameId != nameId) continue;
            const int32_t size = parameter.byteSize();
            // The smaller size wins: 16 bytes given for a 12-byte parameter copy 12, and 4 bytes
            // given copy 4 and leave the other 8 as they were.
            const int64_t n = size < byteSize ? size : byteSize;
            if (n <= 0 || data == nullptr) return true;
            // The stored offset is outside data: the copy must stay inside its buffer.
            if (parameter.offset < 0 || int64_t(parameter.offset) + n > constantBufferSizes_[i]) {
                StdString text =
                    formatString("Compute program %s: parameter %s at offset %d (%d bytes) lies outside its "
                                 "constant buffer of %d bytes",
                                 getName(), propertyIdToName(nameId), parameter.offset, static_cast<int32_t>(n),
                                 constantBufferSizes_[i]);
                reportOnce(text.c_str(), kReportError, getInstanceId());
                return true;
            }
            // Bit i stands for buffer i of the layout. Only CPU memory changes here; the next
            // prepareKernel hands the mask and the memory to the device.
            dirtyConstantBuffers_ |= 1u << i;
            std::memcpy(constantMemory_ + constantBufferOffsets_[i] + parameter.offset, data, static_cast<size_t>(n));
            return true;
        }
    }
    // These values go straight to the device and are not recorded here, so a value set while there
    // is no device is lost. Every kernel that lists the name receives it.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return true;
    for (int32_t k = 0; k < kernelCount_; ++k) {
        const ComputeKernelState& state = kernelStates_[k];
        for (int32_t e = 0; e < state.deviceParameters.count; ++e) {
            const ComputeDeviceParameter* entry = state.deviceParameters.at(e);
            if (entry->nameId == nameId) device->setComputeConstant(state.kernelHandle, entry, byteSize, data);
        }
    }
    return true;
}

// A non-null result means that k is valid both for kernelStates_ and for the current variant's
// kernels, so callers can index the state without another check.
const ComputeKernel* ComputeProgram::builtKernel(uint32_t k) {
    if (k >= static_cast<uint32_t>(kernelCount_)) return nullptr;
    // The active variant is looked up anew; after a change of device it may hold fewer kernels than were built.
    const ComputeVariant& variant = findVariant(kCurrentRendererKind, 0);
    return k < static_cast<uint32_t>(variant.kernels.size()) ? &variant.kernels[k] : nullptr;
}

// Only records the id; binding happens in prepareKernel. False means a bad kernel index, which is
// not reported here, while a name the kernel does not bind still gives true.
bool ComputeProgram::setTexture(uint32_t k, PropertyNameId nameId, TextureId textureId, int32_t dimension) {
    const ComputeKernel* built = builtKernel(k);
    if (built == nullptr) return false;
    const ComputeKernel& kernel = *built;
    ComputeKernelState& state = kernelStates_[k];
    // There is no early exit here, so every texture binding with this name receives the texture.
    // The random-write loop below stops at its first match.
    for (int32_t i = 0; i < cappedLength(kernel.textureBindings.size()); ++i) {
        if (kernel.textureBindings[i].nameId != nameId) continue;
        state.textureIds[i] = textureId;
        state.textureDimensions[i] = dimension;
    }
    for (int32_t i = 0; i < cappedLength(kernel.randomWriteBindings.size()); ++i) {
        if (kernel.randomWriteBindings[i].nameId != nameId) continue;
        state.randomWriteTextureIds[i] = textureId;
        // Marks the entry as last set by a texture. A buffer id from an earlier setBuffer stays in
        // its own table, so this bit is what tells the two apart.
        state.randomWriteSlots[i] |= kRandomWriteTextureBit;
        state.randomWriteTextureDimensions[i] = dimension;
        break;
    }
    return true;
}

void ComputeProgram::reportBadKernelIndex(uint32_t k) {
    StdString text = formatString("Compute program %s has no kernel with index %u", getName(), k);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
}

// Unlike setTexture, this reports a bad kernel index itself. In both binding lists only the first
// entry with the name is set.
bool ComputeProgram::setBuffer(uint32_t k, PropertyNameId nameId, BufferId bufferId) {
    const ComputeKernel* built = builtKernel(k);
    if (built == nullptr) {
        reportBadKernelIndex(k);
        return false;
    }
    const ComputeKernel& kernel = *built;
    ComputeKernelState& state = kernelStates_[k];
    for (int32_t i = 0; i < cappedLength(kernel.bufferBindings.size()); ++i) {
        if (kernel.bufferBindings[i].nameId != nameId) continue;
        state.bufferIds[i] = bufferId;
        break;
    }
    for (int32_t i = 0; i < cappedLength(kernel.randomWriteBindings.size()); ++i) {
        if (kernel.randomWriteBindings[i].nameId != nameId) continue;
        state.randomWriteBufferIds[i] = bufferId;
        // The entry now counts as a buffer again, although an earlier texture id remains in its
        // table.
        state.randomWriteSlots[i] &= ~kRandomWriteTextureBit;
        break;
    }
    return true;
}

// All checks come before the first device call that changes state, so a false result leaves the
// device's kernel and bindings as they were. After true, the current device exists and has kernel
// k selected with its constants and resources bound, ready for the dispatch call.
bool ComputeProgram::prepareKernel(uint32_t k) {
    if (!getGpuCaps()->supportsComputeShaders) {
        reportError("Compute programs are not supported on this device", 0, __FILE__, __LINE__, kReportError,
                    getInstanceId());
        return false;
    }
    const ComputeKernel* built = builtKernel(k);
    if (built == nullptr) {
        reportBadKernelIndex(k);
        return false;
    }
    ComputeKernelState& state = kernelStates_[k];
    if (state.kernelHandle == 0) {
        StdString text = formatString("Compute program %s: kernel %u has no device program", getName(), k);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    const ComputeKernel& kernel = *built;
    device->setComputeKernel(state.kernelHandle);
    const ComputeConstantUpload upload{layoutBufferCount_,
                                       constantBufferHandles_,
                                       dirtyConstantBuffers_,
                                       constantMemorySize_,
                                       constantMemory_,
                                       constantBufferSizes_,
                                       constantBufferOffsets_,
                                       state.constantBufferSlots};
    device->updateComputeConstantBuffers(upload);
    // The parameter pairs are passed as flat arrays: entry i has its two values at 2i and 2i + 1,
    // so entry 3 uses 6 and 7. For random writes both id tables go along, with the texture bit
    // inside the slot words.
    const ComputeResourceBindings resources{cappedLength(kernel.textureBindings.size()),
                                            state.textureIds,
                                            state.textureDimensions,
                                            state.textureSlots,
                                            cappedLength(kernel.samplers.size()),
                                            state.samplerWords,
                                            cappedLength(kernel.bufferBindings.size()),
                                            state.bufferIds,
                                            state.bufferSlots,
                                            &state.bufferParams[0][0],
                                            cappedLength(kernel.randomWriteBindings.size()),
                                            state.randomWriteBufferIds,
                                            state.randomWriteTextureIds,
                                            state.randomWriteTextureDimensions,
                                            reinterpret_cast<const int32_t*>(state.randomWriteSlots),
                                            &state.randomWriteParams[0][0]};
    device->bindComputeResources(resources);
    return true;
}

bool ComputeProgram::dispatch(uint32_t k, int32_t x, int32_t y, int32_t z) {
    if (!prepareKernel(k)) return false;
    // The device needs no null test here, because prepareKernel returns true only when there is
    // one.
    getCurrentGraphicsDevice()->dispatchCompute(kernelStates_[k].kernelHandle, x, y, z);
    clearKernelDirtyBits(k);
    return true;
}

// Takes the group counts from argumentBuffer at the given offset instead of from the caller;
// otherwise it follows the same steps as dispatch.
bool ComputeProgram::dispatchIndirect(uint32_t k, BufferId argumentBuffer, int32_t offset) {
    if (!prepareKernel(k)) return false;
    getCurrentGraphicsDevice()->dispatchComputeIndirect(kernelStates_[k].kernelHandle, argumentBuffer, offset);
    clearKernelDirtyBits(k);
    return true;
}

// Clears only the buffers this kernel has a slot for, so changes to the others stay pending for
// the kernels that use them. With buffers 1 and 2 dirty (mask 6) and a kernel that uses only
// buffer 1, the mask becomes 4.
void ComputeProgram::clearKernelDirtyBits(uint32_t k) {
    if (k >= static_cast<uint32_t>(kernelCount_)) return;
    for (int32_t j = 0; j < layoutBufferCount_; ++j) {
        if (kernelStates_[k].constantBufferSlots[j] >= 0) dirtyConstantBuffers_ &= ~(1u << j);
    }
}

// Ties the descriptor that staticDescriptor hands out to its NamedAsset base, the object factory,
// the class name and the class id.
void registerComputeProgramClass() {
    registerClassRecord(makeClassRegistration(&gComputeProgramDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<ComputeProgram>, kClassNameComputeProgram,
                                              kClassIdComputeProgram, sizeof(ComputeProgram), false));
}

}  // namespace engine
