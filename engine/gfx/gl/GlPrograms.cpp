/*
 * Builds one-stage separable OpenGL programs from GLSL text, shares the linked result between
 * equal sources, binds the programs to the device's pipeline and feeds them their parameters. For
 * a pass, setGpuPrograms sorts the programs by stage, setProgramPipeline attaches those that
 * changed, and applyPackedParameters decodes a packed stream into uniforms, buffers and textures.
 * That decoding also records the built-in matrix locations and creates the uniform buffers, so
 * writeBuiltinProgramParameters and writeInstanceArrays have an effect only after it. The device's
 * stages_ and stageParameters_ arrays carry the bound state between these calls. All of it needs a
 * current OpenGL context.
 */
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/GpuProgramStages.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/gl/GlDevice.h"

namespace engine {
namespace {

// A program of one stage, separable, bound through the device's pipeline.
struct GlProgram : DeviceProgram {
    // The name may be shared with other GlProgram objects of the same kind and source, so it is
    // given back through releaseLinkedProgram and not deleted directly.
    GLuint program = 0;
    // Stays -1 when the program type names no OpenGL stage; otherwise it is the index into
    // stages_.
    int32_t stage = -1;
    // One uniform buffer per packed constant buffer, made on first use, and
    // the bytes it is written from.
    DynamicArray<GLuint> uniformBuffers = DynamicArray<GLuint>(kMemDeviceObjects);
    DynamicArray<uint8_t> staging = DynamicArray<uint8_t>(kMemDeviceObjects);
    // Where the program reads the built-in program parameters (-1: not at all).
    GLint builtinLocations[kProgramParameterCount] = {-1, -1, -1, -1, -1, -1};
    // True when at least one entry of builtinLocations is 0 or more, which lets the matrix writer
    // pass over the other programs quickly.
    bool readsBuiltins = false;
};

// Reads a packed stream, refusing to read past its end.
struct StreamReader {
    const uint8_t* at;
    const uint8_t* end;
    // Copies the bytes out, so the position in the stream need not be aligned for a 32-bit read.
    // On failure the position does not move.
    bool word(uint32_t* out) {
        if (end - at < 4) return false;
        std::memcpy(out, at, 4);
        at += 4;
        return true;
    }
    // Returns a pointer into the stream itself, valid as long as the stream is. Comparing the
    // remaining length, not a sum of pointers, keeps a huge size from wrapping.
    const uint8_t* take(int64_t bytes) {
        if (bytes < 0 || end - at < bytes) return nullptr;
        const uint8_t* start = at;
        at += bytes;
        return start;
    }
};

// Values are numbered scalars first, then vectors, then matrices. With 2 scalars and 3 vectors,
// indices 0-1 take 4 bytes, 2-4 take 16, and from 5 on 64.
int32_t valueBytes(const ValueListCounts& counts, int32_t index) {
    if (index < counts.scalars) return 4;
    return index < counts.scalars + counts.vectors ? 16 : 64;
}

constexpr int32_t kFirstStageType = 15;  // vertex; 16-19 the other stages in GlProgramStage order
constexpr int32_t kLastStageType = 19;

// Any number that is not one of the four named stages yields the evaluation shader, so the stage
// must be checked beforehand, as createGlProgram does with its type range.
GLenum shaderKind(int32_t stage) {
    switch (stage) {
        case kGlStageVertex: return GL_VERTEX_SHADER;
        case kGlStageFragment: return GL_FRAGMENT_SHADER;
        case kGlStageGeometry: return GL_GEOMETRY_SHADER;
        case kGlStageTessControl: return GL_TESS_CONTROL_SHADER;
        default: return GL_TESS_EVALUATION_SHADER;
    }
}

// Pipeline calls take these mask bits, which are different values from the shader kinds above and
// can't be swapped with them.
GLbitfield stageBit(int32_t stage) {
    switch (stage) {
        case kGlStageVertex: return GL_VERTEX_SHADER_BIT;
        case kGlStageFragment: return GL_FRAGMENT_SHADER_BIT;
        case kGlStageGeometry: return GL_GEOMETRY_SHADER_BIT;
        case kGlStageTessControl: return GL_TESS_CONTROL_SHADER_BIT;
        default: return GL_TESS_EVALUATION_SHADER_BIT;
    }
}

}  // namespace

// The programs are deleted as soon as they are linked, since only what the driver keeps matters.
// The vertex text redeclares gl_PerVertex because a separable program has to declare the built-in
// block it writes.
void warmUpGlslCompiler() {
    // The driver keeps part of what its first programs of these shapes need
    // (matrices at explicit uniform locations, an input, an output) for good.
    static const char* const kVertex =
        "#version 450\nlayout(location = 0) in vec4 p;\nlayout(location = 0) uniform mat4 a;\n"
        "layout(location = 4) uniform mat4 b;\nout gl_PerVertex { vec4 gl_Position; };\n"
        "void main() { gl_Position = b * (a * p); }\n";
    static const char* const kFragment =
        "#version 450\nlayout(location = 0) uniform vec4 u;\nlayout(location = 0) out vec4 c;\n"
        "void main() { c = u; }\n";
    for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, kVertex}, std::pair{GL_FRAGMENT_SHADER, kFragment}}) {
        const GLuint program = glCreateShaderProgramv(kind, 1, &source);
        if (program != 0) glDeleteProgram(program);
    }
}

// Links GLSL text as one separable program of `kind`; 0 (the info log reported
// once) when it does not compile or link.
uint32_t linkGlslProgram(uint32_t kind, const char* source) {
    // This one call compiles, links as separable and drops the shader object. A compile error
    // still returns a non-zero name, with the link status false and the compiler's messages in the
    // program's log, so the status has to be queried.
    const GLuint program = glCreateShaderProgramv(kind, 1, &source);
    GLint linked = GL_FALSE;
    if (program != 0) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    // Longer logs are cut to 1023 characters and the terminator.
    char log[1024] = "";
    if (program != 0) glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    StdString text = formatString("An OpenGL program does not compile or link: %s", log);
    reportOnce(text.c_str(), kReportError, 0);
    if (program != 0) glDeleteProgram(program);
    return 0;
}

// Programs are counted by user: an equal request raises the count and returns the same name, and
// each successful call needs one releaseLinkedProgram. A failed link is not remembered, so asking
// again compiles again.
uint32_t GlDevice::acquireLinkedProgram(uint32_t kind, const char* source) {
    // The key starts with the raw bytes of the kind, which keeps the same text linked for two
    // stages apart. The explicit length matters because those bytes can include zeros.
    StdString key(reinterpret_cast<const char*>(&kind), sizeof(kind));
    key.append(source);
    auto found = linkedPrograms_.find(key);
    if (found != linkedPrograms_.end()) {
        ++found->second.users;
        return found->second.name;
    }
    const uint32_t name = linkGlslProgram(kind, source);
    if (name == 0) return 0;
    const auto entered = linkedPrograms_.emplace(std::move(key), LinkedProgram{name, 1}).first;
    // The reverse map points at the key stored inside linkedPrograms_, so that container must keep
    // its elements at fixed addresses while others come and go.
    linkedProgramKeys_.emplace(name, &entered->first);
    return name;
}

// With two users the first release only lowers the count to 1; the second removes both entries and
// deletes the program. A name not in the map is ignored.
void GlDevice::releaseLinkedProgram(uint32_t name) {
    auto key = linkedProgramKeys_.find(name);
    if (key == linkedProgramKeys_.end()) return;
    auto linked = linkedPrograms_.find(*key->second);
    if (linked != linkedPrograms_.end() && --linked->second.users > 0) return;
    // The reverse entry's pointer refers to the key being destroyed here, so it is followed before
    // this erase and not after. The reverse entry is then removed by iterator, without reading
    // that pointer.
    if (linked != linkedPrograms_.end()) linkedPrograms_.erase(linked);
    linkedProgramKeys_.erase(key);
    glDeleteProgram(name);
}

// Null comes back only for a missing device or one of another back end. A wrong type, null code or
// failed link still yields an object, left in the invalid state. The code is read as
// zero-terminated GLSL text.
DeviceProgram* createGlProgram(GraphicsDevice* device, int32_t programType, const void* code, ParameterBuilder*) {
    if (device == nullptr || device->rendererKind() != kGlRendererKind) return nullptr;
    GlDevice* gl = static_cast<GlDevice*>(device);
    // Placement construction in engine memory means the object can't be freed with delete;
    // releaseProgramSet runs the destructor and frees with the same memory label.
    void* memory = memAllocate(sizeof(GlProgram), alignof(GlProgram), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    GlProgram* program = new (memory) GlProgram();
    program->programType = programType;
    program->state = 1;  // invalid until it links
    if (programType >= kFirstStageType && programType <= kLastStageType && code != nullptr) {
        program->stage = programType - kFirstStageType;
        program->program = gl->acquireLinkedProgram(shaderKind(program->stage), static_cast<const char*>(code));
        if (program->program != 0) program->state = 0;
    }
    // Invalid programs are counted too, because releaseProgramSet lowers the live count for every
    // object it frees.
    gl->countPrograms(1);
    return program;
}

void GlDevice::releaseProgramSet(DeviceProgram* program) {
    if (program == nullptr) return;
    GlProgram* own = static_cast<GlProgram*>(program);
    // Detaches the program first, so that neither the pipeline nor stages_ refers to it once the
    // object is freed.
    for (DeviceProgram*& stage : stages_) {
        if (stage == program) {
            glUseProgramStages(pipeline_, stageBit(own->stage), 0);
            stage = nullptr;
        }
    }
    if (own->program != 0) releaseLinkedProgram(own->program);
    // Unlike the linked program, these buffers belong to this object alone. A zero entry is a
    // buffer that was never created, such as one of the built-in kind.
    for (GLuint buffer : own->uniformBuffers) {
        if (buffer != 0) glDeleteBuffers(1, &buffer);
    }
    own->~GlProgram();
    memFree(own, kMemDeviceObjects);
    --livePrograms_;
}

// The stream holds, in order, the default block's entries, one list per constant buffer, the
// counted texture bindings, and pairs of buffer index and handle. This order must match what
// packForPass writes. A false return can come midway, and whatever was applied before it stays
// applied.
bool GlDevice::applyPackedParameters(DeviceProgram* program, const GpuProgramParameters& parameters,
                                     const void* stream, int32_t size) {
    GlProgram* own = static_cast<GlProgram*>(program);
    if (own == nullptr || !own->isValid() || stream == nullptr || size < 0) return false;
    StreamReader reader{static_cast<const uint8_t*>(stream), static_cast<const uint8_t*>(stream) + size};
    const GLuint name = own->program;
    own->readsBuiltins = false;
    for (int32_t i = 0; i < kProgramParameterCount; ++i) {
        own->builtinLocations[i] = parameters.builtinMatrixSlots()[i].location;
        own->readsBuiltins |= own->builtinLocations[i] >= 0;
    }

    // The default block: each entry to its location.
    const DynamicArray<ValueParameter>& values = parameters.values();
    // A header carries the index in its low 16 bits and the count in its high 16. For example,
    // 0x00020003 means two values from index 3, followed by 32 bytes if that index is a vector.
    // The end marker is tested before the header is split.
    for (uint32_t header = 0;;) {
        if (!reader.word(&header)) return false;
        if (header == kPackedListEnd) break;
        const int32_t index = int32_t(header & 0xFFFFu);
        const int32_t count = int32_t(header >> 16);
        if (index >= values.size()) return false;
        const int32_t bytes = valueBytes(parameters.counts(), index);
        const float* data = reinterpret_cast<const float*>(reader.take(int64_t(count) * bytes));
        if (data == nullptr) return false;
        // A location of -1 needs no check, as OpenGL silently ignores uniform writes to it.
        const GLint location = values[index].location;
        if (bytes == 4) {
            glProgramUniform1fv(name, location, count, data);
        } else if (bytes == 16) {
            glProgramUniform4fv(name, location, count, data);
        } else {
            glProgramUniformMatrix4fv(name, location, count, GL_FALSE, data);
        }
    }

    // Constant buffers: packed ones written member by member at their byte offsets.
    const DynamicArray<ConstantBufferParameter>& buffers = parameters.constantBuffers();
    // The array only grows, and its index is the constant buffer's index, which
    // writeInstanceArrays relies on. New entries are 0, meaning not created yet.
    if (own->uniformBuffers.size() < buffers.size()) own->uniformBuffers.resize(buffers.size(), 0);
    for (int32_t b = 0; b < buffers.size(); ++b) {
        const ConstantBufferParameter& buffer = buffers[b];
        // A built-in buffer has no values in the stream, just its end marker, which must still be
        // consumed. It binds the device's own buffer instead of one owned by the program.
        if (buffer.kind == kConstantBufferBuiltin) {
            uint32_t end = 0;
            if (!reader.word(&end) || end != kPackedListEnd) return false;
            if (buffer.bindPoint >= 0) glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(buffer.bindPoint), builtinBuffer_);
            continue;
        }
        own->staging.resize(buffer.size);
        bool wrote = false;
        for (uint32_t header = 0;;) {
            if (!reader.word(&header)) return false;
            if (header == kPackedListEnd) break;
            const int32_t index = int32_t(header & 0xFFFFu);
            const int32_t count = int32_t(header >> 16);
            if (index >= buffer.values.size()) return false;
            const int32_t bytes = valueBytes(buffer.counts, index);
            const uint8_t* data = reader.take(int64_t(count) * bytes);
            const int32_t offset = buffer.values[index].location;
            // The sum is made in 64 bits so a large offset can't wrap past the check. In a 64-byte
            // buffer a vector at offset 48 ends at 64 and fits; at 52 it would not.
            if (data == nullptr || offset < 0 || int64_t(offset) + int64_t(count) * bytes > buffer.size) return false;
            std::memcpy(own->staging.data() + offset, data, size_t(count) * size_t(bytes));
            wrote = true;
        }
        // Skipping comes only after the list has been read, since the next buffer's list starts
        // where this one ends.
        if (buffer.bindPoint < 0 || buffer.size <= 0) continue;
        GLuint& uniforms = own->uniformBuffers[b];
        if (uniforms == 0) {
            glCreateBuffers(1, &uniforms);
            // This storage is immutable, so its size is fixed at first use. The dynamic flag is
            // what permits the later glNamedBufferSubData calls here and in writeInstanceArrays.
            glNamedBufferStorage(uniforms, buffer.size, own->staging.data(), GL_DYNAMIC_STORAGE_BIT);
        } else if (wrote) {
            glNamedBufferSubData(uniforms, 0, buffer.size, own->staging.data());
        }
        // Indexed binding points belong to the context and not to the program, so the buffer is
        // bound again even when its contents did not change.
        glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(buffer.bindPoint), uniforms);
    }

    // Textures, then buffers as storage buffers.
    uint32_t textureCount = 0;
    if (!reader.word(&textureCount)) return false;
    const uint8_t* bindings = reader.take(int64_t(textureCount) * int64_t(sizeof(TextureBinding)));
    if (bindings == nullptr) return false;
    for (uint32_t i = 0; i < textureCount; ++i) {
        TextureBinding binding;
        // Copied into a local because the bindings in the stream may not be aligned for the
        // struct.
        std::memcpy(&binding, bindings + i * sizeof(TextureBinding), sizeof(binding));
        setTextureBindings(own->stage, 1, &binding);
    }
    const DynamicArray<BufferParameter>& storage = parameters.buffers();
    for (uint32_t index = 0;;) {
        if (!reader.word(&index)) return false;
        if (int32_t(index) == kPackedBuffersEnd) break;
        uint32_t handle = 0;
        if (!reader.word(&handle) || int32_t(index) >= storage.size()) return false;
        // A handle that finds no buffer is passed over, which leaves the slot with whatever was
        // bound to it before.
        if (GlGpuBuffer* buffer = findGpuBuffer(BufferId(handle))) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(storage[int32_t(index)].slot), buffer->name);
        }
    }
    return true;
}

// Writes matrices into the bound programs that read them, at the locations recorded by
// applyPackedParameters. Programs that do not read them are skipped.
void GlDevice::writeBuiltinProgramParameters(const Matrix4x4 values[kGlBuiltinMatrixCount]) {
    Matrix4x4 worldToObject;
    Matrix4x4 viewInverseTranspose;
    bool inversesMade = false;
    for (DeviceProgram* stage : stages_) {
        const GlProgram* program = static_cast<const GlProgram*>(stage);
        if (program == nullptr || !program->readsBuiltins) continue;
        // The inverses are made at most once per call, and only when some bound program reads
        // built-ins. A matrix that can't be inverted is replaced by the identity.
        if (!inversesMade) {
            if (!Matrix4x4::invert(values[1], worldToObject)) worldToObject = Matrix4x4::identity();
            if (!Matrix4x4::invert(values[5], viewInverseTranspose)) viewInverseTranspose = Matrix4x4::identity();
            viewInverseTranspose.transpose();
            inversesMade = true;
        }
        // The order follows the built-in parameter slots, as index i here pairs with
        // builtinLocations[i]. The null entry marks a slot this method does not write.
        const Matrix4x4* matrices[kProgramParameterCount] = {&values[1], &worldToObject, &values[0],
                                                             &values[5], &viewInverseTranspose, nullptr};
        for (int32_t i = 0; i < kProgramParameterCount; ++i) {
            const GLint location = program->builtinLocations[i];
            if (location < 0 || matrices[i] == nullptr) continue;
            glProgramUniformMatrix4fv(program->program, location, 1, GL_FALSE,
                                      reinterpret_cast<const float*>(matrices[i]));
        }
    }
}

// Passing null stages unbinds everything. Programs are first gathered by stage, then bound, then
// given their parameters.
void GlDevice::setGpuPrograms(const GpuProgramStages* stages, PropertyTable* passProperties,
                              PropertyTable* contextProperties) {
    DeviceProgram* bound[kGlStageCount] = {};
    GpuProgram* sources[kGlStageCount] = {};
    if (stages != nullptr) {
        for (GpuProgram* program : stages->programs) {
            if (program == nullptr) continue;
            program->ensureCreated();
            // Each program goes to the GL stage its type names; one of another
            // back end or of no stage binds nothing.
            GlProgram* own = static_cast<GlProgram*>(program->deviceProgram());
            if (own == nullptr || !own->isValid() || own->stage < 0 || own->stage >= kGlStageCount ||
                program->programType < kFirstStageType || program->programType > kLastStageType) {
                continue;
            }
            // If two programs name the same stage, the later one in the list wins, and its source
            // is replaced along with it.
            bound[own->stage] = own;
            sources[own->stage] = program;
        }
    }
    // Binding has to come before the loop below, because it clears stageParameters_ for each stage
    // it changes and the loop then sets them.
    setProgramPipeline(bound);
    for (int32_t stage = 0; stage < kGlStageCount; ++stage) {
        const GpuProgram* program = sources[stage];
        if (program == nullptr || program->parameters == nullptr || stages_[stage] == nullptr) continue;
        // Just the pointer is kept, for writeInstanceArrays to read at a later time, so the
        // parameters must outlive their use there.
        stageParameters_[stage] = program->parameters;
        packedParameters_.clear();
        program->parameters->packForPass(passProperties, contextProperties, packedParameters_, 0, nullptr, nullptr);
        // A mismatch is reported but does not unbind the program.
        if (!applyPackedParameters(bound[stage], *program->parameters, packedParameters_.data(),
                                   packedParameters_.size())) {
            StdString text = formatString("The parameters of an OpenGL program of type %d do not match it",
                                          program->programType);
            reportOnce(text.c_str(), kReportError, 0);
        }
    }
}

// A program that is invalid or belongs to a different stage counts as none, so its slot is
// emptied.
void GlDevice::setProgramPipeline(DeviceProgram* const stages[kGlStageCount]) {
    for (int32_t stage = 0; stage < kGlStageCount; ++stage) {
        const GlProgram* program = static_cast<const GlProgram*>(stages[stage]);
        const GLuint name = program != nullptr && program->isValid() && program->stage == stage ? program->program : 0;
        // An unchanged slot costs no OpenGL call and keeps its parameters. The test on the name
        // catches a program that is still the same object but is no longer valid, which must be
        // detached.
        if (stages_[stage] == stages[stage] && (name != 0 || stages_[stage] == nullptr)) continue;
        glUseProgramStages(pipeline_, stageBit(stage), name);
        stages_[stage] = name != 0 ? stages[stage] : nullptr;
        stageParameters_[stage] = nullptr;
    }
}

// Writes values from the draw's properties and the instance arrays into the engine-filled uniform
// buffers of the bound programs. It depends on setGpuPrograms having set stageParameters_ and
// created the buffers; stages or buffers without them are skipped.
void GlDevice::writeInstanceArrays() {
    if (instanceArrays_ == nullptr && drawProperties_ == nullptr) return;
    for (int32_t stage = 0; stage < kGlStageCount; ++stage) {
        GlProgram* own = static_cast<GlProgram*>(stages_[stage]);
        const GpuProgramParameters* parameters = stageParameters_[stage];
        if (own == nullptr || parameters == nullptr) continue;
        const DynamicArray<ConstantBufferParameter>& buffers = parameters->constantBuffers();
        for (int32_t b = 0; b < buffers.size() && b < own->uniformBuffers.size(); ++b) {
            const ConstantBufferParameter& buffer = buffers[b];
            const GLuint uniforms = own->uniformBuffers[b];
            if (buffer.kind != kConstantBufferEngineFilled || uniforms == 0 || buffer.size <= 0) continue;
            own->staging.resize(buffer.size);
            bool wrote = false;
            for (const ValueParameter& value : buffer.values) {
                const int32_t kind = value.isMatrix ? kPropertyMatrix : value.columns == 1 ? kPropertyFloat
                                                                                           : kPropertyVector;
                const PropertyTable* table = nullptr;
                int32_t position = -1;
                // The draw's own properties are searched first, so they win over an instance array
                // of the same name and kind.
                for (const PropertyTable* candidate : {drawProperties_, instanceArrays_}) {
                    position = candidate != nullptr ? candidate->findEntry(kind, value.nameId) : -1;
                    if (position >= 0) {
                        table = candidate;
                        break;
                    }
                }
                if (table == nullptr) continue;
                const PropertyArrayRef ref = table->getArrayAt(position);
                const int32_t held = ref.data != nullptr ? ref.count : 1;
                // The count is capped by the declared array: 500 held elements for an array of 128
                // write 128. A value that is not an array takes one element.
                const int32_t count = value.arraySize > 0 ? std::min(held, value.arraySize) : 1;
                const uint32_t bytes = propertyKindValueBytes(kind);
                // Uniform blocks are std140: every array element starts 16 bytes on.
                const int64_t stride = value.arraySize > 0 && bytes < 16 ? 16 : bytes;
                // The last element needs only its own bytes, not a full stride. Four floats at
                // offset 16 end at 16 + 3 * 16 + 4 = 68, which must not exceed the buffer's size.
                if (value.location < 0 || value.location + (count - 1) * stride + bytes > buffer.size) {
                    reportOnce("An instance array does not fit the uniform block it is written to; it is left out",
                               kReportError, 0);
                    continue;
                }
                const auto* source = static_cast<const uint8_t*>(table->valueAt(position));
                uint8_t* out = own->staging.data() + value.location;
                // The source is tightly packed while the block is strided, so elements are copied
                // one at a time: floats from bytes 0, 4 and 8 land at 0, 16 and 32.
                for (int32_t i = 0; i < count; ++i) std::memcpy(out + i * stride, source + size_t(i) * bytes, bytes);
                wrote = true;
            }
            if (wrote) glNamedBufferSubData(uniforms, 0, buffer.size, own->staging.data());
        }
    }
}

}  // namespace engine
