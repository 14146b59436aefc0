#include <GL/glcorearb.h>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/gl/GlDevice.h"

namespace engine {

uint32_t linkGlslProgram(uint32_t kind, const char* source);

namespace {
// GPU-buffer type flags that carry a hidden counter.
constexpr uint32_t kGpuBufferAppend = 0x2;
constexpr uint32_t kGpuBufferCounter = 0x4;
// A random-write slot with this bit names a texture (an image unit).
constexpr uint32_t kRandomWriteTextureBit = 0x80000000u;
// Counters are atomic counters at this binding.
constexpr GLuint kCounterBinding = 0;
}  // namespace

GlDevice::GlGpuBuffer* GlDevice::findGpuBuffer(BufferId buffer) {
    return buffer > 0 && buffer < gpuBuffers_.size() && gpuBuffers_[buffer].name != 0 ? &gpuBuffers_[buffer] : nullptr;
}

ComputeKernelHandle GlDevice::createComputeProgram(const void* code, int32_t size) {
    if (code == nullptr || size <= 0) return 0;
    // The kernel code is GLSL text; it need not end in a zero.
    StdString source(static_cast<const char*>(code), size_t(size));
    const GLuint program = linkGlslProgram(GL_COMPUTE_SHADER, source.c_str());
    if (program == 0) return 0;
    computePrograms_.push_back(program);
    return ComputeKernelHandle(program);
}

void GlDevice::releaseComputeProgram(ComputeKernelHandle* kernelState) {
    if (kernelState == nullptr || *kernelState == 0) return;
    const GLuint program = GLuint(*kernelState);
    for (int32_t i = 0; i < computePrograms_.size(); ++i) {
        if (computePrograms_[i] != program) continue;
        computePrograms_[i] = computePrograms_.back();
        computePrograms_.pop_back();
        glDeleteProgram(program);
        if (activeKernel_ == program) activeKernel_ = 0;
        break;
    }
    *kernelState = 0;
}

void GlDevice::createComputeConstantBuffers(int32_t count, const int32_t* sizes,
                                            ComputeConstantBufferHandle* outHandles) {
    for (int32_t i = 0; i < count; ++i) {
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, sizes[i] > 0 ? sizes[i] : 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
        constantBuffers_.push_back(buffer);
        outHandles[i] = ComputeConstantBufferHandle(buffer);
    }
}

void GlDevice::releaseComputeConstantBuffers(int32_t count, ComputeConstantBufferHandle* handles) {
    for (int32_t i = 0; i < count; ++i) {
        const GLuint buffer = GLuint(handles[i]);
        handles[i] = 0;
        if (buffer == 0) continue;
        for (int32_t k = 0; k < constantBuffers_.size(); ++k) {
            if (constantBuffers_[k] != buffer) continue;
            constantBuffers_[k] = constantBuffers_.back();
            constantBuffers_.pop_back();
            glDeleteBuffers(1, &buffer);
            break;
        }
    }
}

void GlDevice::updateComputeConstantBuffers(const ComputeConstantUpload& upload) {
    const uint8_t* memory = static_cast<const uint8_t*>(upload.constantMemory);
    for (int32_t i = 0; i < upload.bufferCount; ++i) {
        const GLuint buffer = GLuint(upload.handles[i]);
        if (buffer == 0) continue;
        if ((upload.dirtyMask >> i) & 1) {
            if (int64_t(upload.offsets[i]) + upload.sizes[i] > upload.totalBytes) continue;
            glNamedBufferSubData(buffer, 0, upload.sizes[i], memory + upload.offsets[i]);
        }
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(upload.kernelSlots[i]), buffer);
    }
}

void GlDevice::createGpuBuffer(BufferId buffer, int32_t count, int32_t stride, uint32_t typeFlags) {
    if (buffer <= 0 || count <= 0 || stride <= 0 || int64_t(count) * stride > 0x7FFFFFFF) return;
    destroyGpuBuffer(buffer);
    if (buffer >= gpuBuffers_.size()) gpuBuffers_.resize(buffer + 1);
    GlGpuBuffer& slot = gpuBuffers_[buffer];
    slot.bytes = count * stride;
    glCreateBuffers(1, &slot.name);
    glNamedBufferStorage(slot.name, slot.bytes, nullptr, GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT);
    if (typeFlags & (kGpuBufferAppend | kGpuBufferCounter)) {
        const uint32_t zero = 0;
        glCreateBuffers(1, &slot.counter);
        glNamedBufferStorage(slot.counter, 4, &zero, GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT);
    }
    ++liveGpuBuffers_;
}

void GlDevice::destroyGpuBuffer(BufferId buffer) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr) return;
    glDeleteBuffers(1, &slot->name);
    if (slot->counter != 0) glDeleteBuffers(1, &slot->counter);
    *slot = GlGpuBuffer();
    --liveGpuBuffers_;
}

void GlDevice::setBufferData(BufferId buffer, const void* data, int32_t bytes) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr || data == nullptr || bytes <= 0) return;
    glNamedBufferSubData(slot->name, 0, bytes < slot->bytes ? bytes : slot->bytes, data);
}

void GlDevice::getBufferData(BufferId buffer, void* out, int32_t bytes) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr || out == nullptr || bytes <= 0) return;
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glGetNamedBufferSubData(slot->name, 0, bytes < slot->bytes ? bytes : slot->bytes, out);
}

void GlDevice::setBufferCounter(BufferId buffer, int32_t value) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr || slot->counter == 0) return;
    glNamedBufferSubData(slot->counter, 0, 4, &value);
}

void GlDevice::setRandomWriteBuffer(int32_t slot, BufferId buffer) {
    GlGpuBuffer* found = findGpuBuffer(buffer);
    if (found == nullptr || slot < 0) return;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(slot), found->name);
    if (found->counter != 0) glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, kCounterBinding, found->counter);
}

void GlDevice::setRandomWriteTexture(int32_t slot, TextureId texture) {
    const GlTexture* found = findTexture(texture);
    if (found == nullptr || slot < 0) return;
    glBindImageTexture(GLuint(slot), found->name, 0, GL_TRUE, 0, GL_READ_WRITE, GL_RGBA8);
}

void GlDevice::bindComputeResources(const ComputeResourceBindings& bindings) {
    for (int32_t i = 0; i < bindings.textureCount; ++i) {
        glBindTextureUnit(GLuint(bindings.textureSlots[i]), glTextureName(bindings.textureIds[i]));
    }
    for (int32_t i = 0; i < bindings.bufferCount; ++i) {
        if (GlGpuBuffer* buffer = findGpuBuffer(bindings.bufferIds[i])) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(bindings.bufferSlots[i]), buffer->name);
        }
    }
    for (int32_t i = 0; i < bindings.randomWriteCount; ++i) {
        const uint32_t slot = uint32_t(bindings.randomWriteSlots[i]);
        if (slot & kRandomWriteTextureBit) {
            const GlTexture* texture = findTexture(bindings.randomWriteTextureIds[i]);
            if (texture == nullptr) continue;
            GLint internal = GL_RGBA8;
            glGetTextureLevelParameteriv(texture->name, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            glBindImageTexture(slot & ~kRandomWriteTextureBit, texture->name, 0, GL_TRUE, 0, GL_READ_WRITE,
                               GLenum(internal));
        } else {
            setRandomWriteBuffer(int32_t(slot), bindings.randomWriteBufferIds[i]);
        }
    }
}

void GlDevice::setComputeKernel(ComputeKernelHandle kernel) {
    activeKernel_ = GLuint(kernel);
    glUseProgram(activeKernel_);
}

void GlDevice::dispatchCompute(ComputeKernelHandle kernel, int32_t x, int32_t y, int32_t z) {
    if (kernel == 0 || x <= 0 || y <= 0 || z <= 0) return;
    glUseProgram(GLuint(kernel));
    glDispatchCompute(GLuint(x), GLuint(y), GLuint(z));
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glUseProgram(0);  // draws run through the pipeline
    checkGlErrors("dispatching a compute kernel");
}

void GlDevice::dispatchComputeIndirect(ComputeKernelHandle kernel, BufferId arguments, int32_t offset) {
    GlGpuBuffer* buffer = findGpuBuffer(arguments);
    if (kernel == 0 || buffer == nullptr || offset < 0 || (offset & 3) != 0 || int64_t(offset) + 12 > buffer->bytes) {
        reportOnce("An indirect dispatch names no argument buffer large enough", kReportError, 0);
        return;
    }
    glUseProgram(GLuint(kernel));
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffer->name);
    glDispatchComputeIndirect(offset);
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glUseProgram(0);
    checkGlErrors("dispatching a compute kernel");
}

}  // namespace engine
