/*
 * Runs compute kernels on OpenGL: it links them, lists their settable uniforms, uploads constants,
 * manages GPU buffers with optional counters, binds resources and dispatches.
 * setupComputeKernelParameters records the location, type and array size of each usable uniform,
 * and setComputeConstant later relies on that record to write values. GPU buffers live in a table
 * indexed by BufferId, and the buffer methods reach existing ones through findGpuBuffer, which
 * turns unknown or released ids into null. Uploads name their program or buffer directly and so
 * need no binding, whereas a dispatch binds its program and then unbinds it.
 */
#include <GL/glcorearb.h>

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/compute/ComputeRecords.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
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

// A kernel's device parameter: one loose uniform (outside any block).
struct GlComputeParameter : ComputeDeviceParameter {
    GLint location;
    GLenum type;
    // Elements in the uniform, at least 1; setComputeConstant never writes more than this.
    GLint arraySize;
};

// The uniform types setComputeConstant writes: components and their kind.
struct UniformShape {
    int32_t components;  // 0: not a value uniform (samplers, images, counters)
    char kind;           // 'f' float, 'i' int, 'u' unsigned or bool, 'm' float matrix
};

// Maps a uniform type to the glProgramUniform call that can write it. Bools share the unsigned
// kind, as OpenGL accepts unsigned values for them. Among matrices only the 4x4 float one is
// covered; a type that falls to the default never becomes a kernel parameter.
UniformShape uniformShape(GLenum type) {
    switch (type) {
        case GL_FLOAT: return {1, 'f'};
        case GL_FLOAT_VEC2: return {2, 'f'};
        case GL_FLOAT_VEC3: return {3, 'f'};
        case GL_FLOAT_VEC4: return {4, 'f'};
        case GL_INT: return {1, 'i'};
        case GL_INT_VEC2: return {2, 'i'};
        case GL_INT_VEC3: return {3, 'i'};
        case GL_INT_VEC4: return {4, 'i'};
        case GL_UNSIGNED_INT:
        case GL_BOOL: return {1, 'u'};
        case GL_UNSIGNED_INT_VEC2:
        case GL_BOOL_VEC2: return {2, 'u'};
        case GL_UNSIGNED_INT_VEC3:
        case GL_BOOL_VEC3: return {3, 'u'};
        case GL_UNSIGNED_INT_VEC4:
        case GL_BOOL_VEC4: return {4, 'u'};
        case GL_FLOAT_MAT4: return {16, 'm'};
        default: return {0, 0};
    }
}

// Writes count whole elements, not bytes. The caller has already turned away types with zero
// components and limited the count to the array size.
void writeUniform(GLuint program, const GlComputeParameter& parameter, GLsizei count, const void* data) {
    const UniformShape shape = uniformShape(parameter.type);
    const GLint at = parameter.location;
    if (shape.kind == 'm') {
        // GL_FALSE means no transposition, so the 16 floats of each matrix are read column by
        // column.
        glProgramUniformMatrix4fv(program, at, count, GL_FALSE, static_cast<const GLfloat*>(data));
        return;
    }
    const GLfloat* f = static_cast<const GLfloat*>(data);
    const GLint* i = static_cast<const GLint*>(data);
    const GLuint* u = static_cast<const GLuint*>(data);
    // Packs kind and component count into one switch key. Components here are at most 4, below the
    // factor 8, so two kinds cannot collide: a three-component float vector gives 102 * 8 + 3 =
    // 819.
    switch (shape.kind * 8 + shape.components) {
        case 'f' * 8 + 1: glProgramUniform1fv(program, at, count, f); break;
        case 'f' * 8 + 2: glProgramUniform2fv(program, at, count, f); break;
        case 'f' * 8 + 3: glProgramUniform3fv(program, at, count, f); break;
        case 'f' * 8 + 4: glProgramUniform4fv(program, at, count, f); break;
        case 'i' * 8 + 1: glProgramUniform1iv(program, at, count, i); break;
        case 'i' * 8 + 2: glProgramUniform2iv(program, at, count, i); break;
        case 'i' * 8 + 3: glProgramUniform3iv(program, at, count, i); break;
        case 'i' * 8 + 4: glProgramUniform4iv(program, at, count, i); break;
        case 'u' * 8 + 1: glProgramUniform1uiv(program, at, count, u); break;
        case 'u' * 8 + 2: glProgramUniform2uiv(program, at, count, u); break;
        case 'u' * 8 + 3: glProgramUniform3uiv(program, at, count, u); break;
        // Only the four-component unsigned case is left for the default, because the other shapes
        // are handled above.
        default: glProgramUniform4uiv(program, at, count, u); break;
    }
}

}  // namespace

GlDevice::GlGpuBuffer* GlDevice::findGpuBuffer(BufferId buffer) {
    // Id 0 and negative ids are never valid, and a name of 0 marks a free slot. The result points
    // into gpuBuffers_, so it must not be kept across createGpuBuffer, whose resize may move the
    // table.
    return buffer > 0 && buffer < gpuBuffers_.size() && gpuBuffers_[buffer].name != 0 ? &gpuBuffers_[buffer] : nullptr;
}

ComputeKernelHandle GlDevice::createComputeProgram(const void* code, int32_t size) {
    if (code == nullptr || size <= 0) return 0;
    // The kernel code is GLSL text; it need not end in a zero.
    StdString source(static_cast<const char*>(code), size_t(size));
    // The handle given out is the program's OpenGL name, so 0 can stand for a failed link. The
    // name is also listed in computePrograms_, which is how releaseComputeProgram recognises it.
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
        // The last entry fills the gap, so removal needs no shifting; the list's order carries no
        // meaning.
        computePrograms_[i] = computePrograms_.back();
        computePrograms_.pop_back();
        glDeleteProgram(program);
        // OpenGL may give a deleted name to a later program, so the record of the active kernel
        // must not keep it.
        if (activeKernel_ == program) activeKernel_ = 0;
        break;
    }
    *kernelState = 0;
}

void GlDevice::setupComputeKernelParameters(ComputeKernelHandle kernel, const ComputeKernelDescription*,
                                            const DynamicArray<ComputeConstantBuffer>*,
                                            ComputeParameterList* parameters, int32_t) {
    if (parameters == nullptr) return;
    // Cleared before the kernel check, so a kernel that failed to link ends with an empty list and
    // not the parameters of an earlier one.
    parameters->clear();
    // append hands out raw room that is filled as a GlComputeParameter, so the entry size must be
    // that of the derived type before the first append.
    parameters->entrySize = int32_t(sizeof(GlComputeParameter));
    if (kernel == 0) return;
    const GLuint program = GLuint(kernel);
    GLint uniforms = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
    for (GLint index = 0; index < uniforms; ++index) {
        const GLenum properties[4] = {GL_BLOCK_INDEX, GL_LOCATION, GL_TYPE, GL_ARRAY_SIZE};
        GLint values[4] = {-1, -1, 0, 0};
        glGetProgramResourceiv(program, GL_UNIFORM, GLuint(index), 4, properties, 4, nullptr, values);
        // Keeps loose uniforms only. A block index other than -1 means the value lives in a
        // uniform block, a negative location cannot be written by glProgramUniform calls, and zero
        // components marks samplers, images and other types that writeUniform cannot set.
        if (values[0] != -1 || values[1] < 0 || uniformShape(GLenum(values[2])).components == 0) continue;
        char name[256] = "";
        glGetProgramResourceName(program, GL_UNIFORM, GLuint(index), sizeof(name), nullptr, name);
        // An array is named by its first element.
        if (char* bracket = std::strchr(name, '[')) *bracket = 0;
        const PropertyNameId id = propertyIdOf(name);
        if (id == kNoPropertyId) continue;
        GlComputeParameter* entry = static_cast<GlComputeParameter*>(parameters->append());
        entry->nameId = id;
        entry->location = values[1];
        entry->type = GLenum(values[2]);
        entry->arraySize = values[3] > 0 ? values[3] : 1;
    }
}

void GlDevice::setComputeConstant(ComputeKernelHandle kernel, const ComputeDeviceParameter* parameter, int32_t bytes,
                                  const void* data) {
    if (kernel == 0 || parameter == nullptr || data == nullptr || bytes <= 0) return;
    const GlComputeParameter& own = *static_cast<const GlComputeParameter*>(parameter);
    // Each component takes 4 bytes and elements are tightly packed, so a three-component vector
    // takes 12 bytes without padding. For an array of 2 such vectors, 40 bytes give 40 / 12 = 3
    // elements, cut to 2 below; 8 bytes give 0 and nothing is written.
    const int32_t elementBytes = uniformShape(own.type).components * 4;
    if (elementBytes == 0) return;
    // Whole elements only, and never past the array.
    int32_t count = bytes / elementBytes;
    if (count > own.arraySize) count = own.arraySize;
    if (count == 0) return;
    writeUniform(GLuint(kernel), own, count, data);
    checkGlErrors("setting a compute constant");
}

void GlDevice::createComputeConstantBuffers(int32_t count, const int32_t* sizes,
                                            ComputeConstantBufferHandle* outHandles) {
    for (int32_t i = 0; i < count; ++i) {
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        // Immutable storage cannot have size 0, so an empty request gets 16 bytes. The dynamic
        // storage bit is what permits the later glNamedBufferSubData uploads.
        glNamedBufferStorage(buffer, sizes[i] > 0 ? sizes[i] : 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
        constantBuffers_.push_back(buffer);
        outHandles[i] = ComputeConstantBufferHandle(buffer);
    }
}

void GlDevice::releaseComputeConstantBuffers(int32_t count, ComputeConstantBufferHandle* handles) {
    for (int32_t i = 0; i < count; ++i) {
        const GLuint buffer = GLuint(handles[i]);
        // The caller's handle is cleared even when the buffer is not in the list; only listed
        // buffers are deleted.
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

// Uploads the buffers whose dirty bit is set, then binds them. A buffer with a clear bit skips the
// upload but is still bound, since another kernel may have used its binding point meanwhile.
void GlDevice::updateComputeConstantBuffers(const ComputeConstantUpload& upload) {
    const uint8_t* memory = static_cast<const uint8_t*>(upload.constantMemory);
    for (int32_t i = 0; i < upload.bufferCount; ++i) {
        const GLuint buffer = GLuint(upload.handles[i]);
        if (buffer == 0) continue;
        if ((upload.dirtyMask >> i) & 1) {
            // The sum is formed in 64 bits so that it cannot wrap. Offset 48 with size 32 ends at
            // 80, so with 64 total bytes the buffer is neither updated nor bound.
            if (int64_t(upload.offsets[i]) + upload.sizes[i] > upload.totalBytes) continue;
            glNamedBufferSubData(buffer, 0, upload.sizes[i], memory + upload.offsets[i]);
        }
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(upload.kernelSlots[i]), buffer);
    }
}

void GlDevice::createGpuBuffer(BufferId buffer, int32_t count, int32_t stride, uint32_t typeFlags) {
    // The product is formed in 64 bits and must fit the int32 byte size of the slot: 50,000
    // elements of 50,000 bytes make 2,500,000,000, above 2,147,483,647, and are refused. A refused
    // request leaves an existing buffer under the same id alone.
    if (buffer <= 0 || count <= 0 || stride <= 0 || int64_t(count) * stride > 0x7FFFFFFF) return;
    // Storage is immutable, so an id in use gets a new buffer. Destroying the old one first also
    // frees its counter and keeps liveGpuBuffers_ right.
    destroyGpuBuffer(buffer);
    if (buffer >= gpuBuffers_.size()) gpuBuffers_.resize(buffer + 1);
    // Taken after the resize, which may move the slots.
    GlGpuBuffer& slot = gpuBuffers_[buffer];
    slot.bytes = count * stride;
    glCreateBuffers(1, &slot.name);
    // With null data the contents start undefined; setBufferData or a kernel has to fill them.
    glNamedBufferStorage(slot.name, slot.bytes, nullptr, GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT);
    // Either flag is enough, and both together still make one counter. It is a separate 4-byte
    // buffer starting at 0, so slot.bytes covers the elements alone.
    if (typeFlags & (kGpuBufferAppend | kGpuBufferCounter)) {
        const uint32_t zero = 0;
        glCreateBuffers(1, &slot.counter);
        glNamedBufferStorage(slot.counter, 4, &zero, GL_DYNAMIC_STORAGE_BIT | GL_MAP_READ_BIT);
    }
    ++liveGpuBuffers_;
}

void GlDevice::destroyGpuBuffer(BufferId buffer) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    // An id without a buffer returns here, so the live count drops only for a buffer that existed.
    if (slot == nullptr) return;
    glDeleteBuffers(1, &slot->name);
    if (slot->counter != 0) glDeleteBuffers(1, &slot->counter);
    *slot = GlGpuBuffer();
    --liveGpuBuffers_;
}

void GlDevice::setBufferData(BufferId buffer, const void* data, int32_t bytes) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr || data == nullptr || bytes <= 0) return;
    // Larger requests are cut to the buffer's size: 100 bytes sent to a 64-byte buffer write the
    // first 64.
    glNamedBufferSubData(slot->name, 0, bytes < slot->bytes ? bytes : slot->bytes, data);
}

void GlDevice::getBufferData(BufferId buffer, void* out, int32_t bytes) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr || out == nullptr || bytes <= 0) return;
    // Shader writes to storage buffers are not ordered with buffer reads by themselves; the
    // barrier makes them visible to the read below.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glGetNamedBufferSubData(slot->name, 0, bytes < slot->bytes ? bytes : slot->bytes, out);
}

void GlDevice::setBufferCounter(BufferId buffer, int32_t value) {
    GlGpuBuffer* slot = findGpuBuffer(buffer);
    if (slot == nullptr || slot->counter == 0) return;
    glNamedBufferSubData(slot->counter, 0, 4, &value);
}

void GlDevice::copyBufferCounter(BufferId source, BufferId destination, int32_t destinationOffset) {
    const GlGpuBuffer* from = findGpuBuffer(source);
    const GlGpuBuffer* to = findGpuBuffer(destination);
    if (from == nullptr || to == nullptr || from->counter == 0) return;
    // The counter is one 4-byte value, so the offset must be a multiple of 4 with four bytes left
    // after it. A 16-byte destination takes offsets 0, 4, 8 and 12; offset 16 would end at 20 and
    // is reported.
    if (destinationOffset < 0 || (destinationOffset & 3) != 0 || int64_t(destinationOffset) + 4 > to->bytes) {
        StdString text = formatString("A buffer counter cannot be copied to byte %d of a buffer of %d bytes",
                                      destinationOffset, to->bytes);
        reportOnce(text.c_str(), kReportError, 0);
        return;
    }
    glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT);
    glCopyNamedBufferSubData(from->counter, to->name, 0, destinationOffset, 4);
}

void GlDevice::setRandomWriteBuffer(int32_t slot, BufferId buffer) {
    GlGpuBuffer* found = findGpuBuffer(buffer);
    if (found == nullptr || slot < 0) return;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(slot), found->name);
    // A buffer without a counter leaves the counter binding as it was.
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
    // These buffers share the storage-buffer binding points with the random-write buffers bound
    // below, so a random-write buffer with the same slot number replaces the one bound here.
    for (int32_t i = 0; i < bindings.bufferCount; ++i) {
        if (GlGpuBuffer* buffer = findGpuBuffer(bindings.bufferIds[i])) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(bindings.bufferSlots[i]), buffer->name);
        }
    }
    for (int32_t i = 0; i < bindings.randomWriteCount; ++i) {
        const uint32_t slot = uint32_t(bindings.randomWriteSlots[i]);
        // The top bit picks the kind and the remaining bits the unit: 0x80000003 binds a texture
        // to image unit 3, while 3 binds a buffer to storage binding 3.
        if (slot & kRandomWriteTextureBit) {
            const GlTexture* texture = findTexture(bindings.randomWriteTextureIds[i]);
            if (texture == nullptr) continue;
            GLint internal = GL_RGBA8;
            // The image format has to be compatible with the texture's own, so it is asked of
            // level 0; the preset value remains if the query writes nothing.
            glGetTextureLevelParameteriv(texture->name, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            // GL_TRUE binds all layers of level 0, so a kernel can address a whole array, cube or
            // 3D texture.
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

// Uses the kernel it is given, not activeKernel_, and leaves no program bound afterwards.
void GlDevice::dispatchCompute(ComputeKernelHandle kernel, int32_t x, int32_t y, int32_t z) {
    if (kernel == 0 || x <= 0 || y <= 0 || z <= 0) return;
    glUseProgram(GLuint(kernel));
    glDispatchCompute(GLuint(x), GLuint(y), GLuint(z));
    // Kernel writes are unordered with later commands, and what reads them next is unknown here,
    // so every kind of access is covered.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glUseProgram(0);  // draws run through the pipeline
    checkGlErrors("dispatching a compute kernel");
}

void GlDevice::dispatchComputeIndirect(ComputeKernelHandle kernel, BufferId arguments, int32_t offset) {
    GlGpuBuffer* buffer = findGpuBuffer(arguments);
    // The arguments are three 4-byte group counts, 12 bytes in all. In a 16-byte buffer offset 4
    // ends at 16 and passes, while offset 8 ends at 20 and is reported. The null test stands
    // before the size test, which reads through the pointer.
    if (kernel == 0 || buffer == nullptr || offset < 0 || (offset & 3) != 0 || int64_t(offset) + 12 > buffer->bytes) {
        reportOnce("An indirect dispatch names no argument buffer large enough", kReportError, 0);
        return;
    }
    glUseProgram(GLuint(kernel));
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffer->name);
    // The offset counts bytes into the buffer bound just above; without that binding the call has
    // no arguments to read.
    glDispatchComputeIndirect(offset);
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    glUseProgram(0);
    checkGlErrors("dispatching a compute kernel");
}

}  // namespace engine
