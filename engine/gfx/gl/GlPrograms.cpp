#include <GL/glcorearb.h>

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/gl/GlDevice.h"

namespace engine {
namespace {

// A program of one stage, separable, bound through the device's pipeline.
struct GlProgram : DeviceProgram {
    GLuint program = 0;
    int32_t stage = -1;
};

constexpr int32_t kFirstStageType = 15;  // vertex; 16-19 the other stages in GlProgramStage order
constexpr int32_t kLastStageType = 19;

GLenum shaderKind(int32_t stage) {
    switch (stage) {
        case kGlStageVertex: return GL_VERTEX_SHADER;
        case kGlStageFragment: return GL_FRAGMENT_SHADER;
        case kGlStageGeometry: return GL_GEOMETRY_SHADER;
        case kGlStageTessControl: return GL_TESS_CONTROL_SHADER;
        default: return GL_TESS_EVALUATION_SHADER;
    }
}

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

// Links GLSL text as one separable program of `kind`; 0 (the info log reported
// once) when it does not compile or link.
uint32_t linkGlslProgram(uint32_t kind, const char* source) {
    const GLuint program = glCreateShaderProgramv(kind, 1, &source);
    GLint linked = GL_FALSE;
    if (program != 0) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    char log[1024] = "";
    if (program != 0) glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    StdString text = formatString("An OpenGL program does not compile or link: %s", log);
    reportOnce(text.c_str(), kReportError, 0);
    if (program != 0) glDeleteProgram(program);
    return 0;
}

DeviceProgram* createGlProgram(GraphicsDevice* device, int32_t programType, const void* code, ParameterBuilder*) {
    if (device == nullptr || device->rendererKind() != kGlRendererKind) return nullptr;
    GlDevice* gl = static_cast<GlDevice*>(device);
    void* memory = memAllocate(sizeof(GlProgram), alignof(GlProgram), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    GlProgram* program = new (memory) GlProgram();
    program->programType = programType;
    program->state = 1;  // invalid until it links
    if (programType >= kFirstStageType && programType <= kLastStageType && code != nullptr) {
        program->stage = programType - kFirstStageType;
        program->program = linkGlslProgram(shaderKind(program->stage), static_cast<const char*>(code));
        if (program->program != 0) program->state = 0;
    }
    gl->countPrograms(1);
    return program;
}

void GlDevice::releaseProgramSet(DeviceProgram* program) {
    if (program == nullptr) return;
    GlProgram* own = static_cast<GlProgram*>(program);
    for (DeviceProgram*& stage : stages_) {
        if (stage == program) {
            glUseProgramStages(pipeline_, stageBit(own->stage), 0);
            stage = nullptr;
        }
    }
    if (own->program != 0) glDeleteProgram(own->program);
    own->~GlProgram();
    memFree(own, kMemDeviceObjects);
    --livePrograms_;
}

void GlDevice::setProgramPipeline(DeviceProgram* const stages[kGlStageCount]) {
    for (int32_t stage = 0; stage < kGlStageCount; ++stage) {
        const GlProgram* program = static_cast<const GlProgram*>(stages[stage]);
        const GLuint name = program != nullptr && program->isValid() && program->stage == stage ? program->program : 0;
        if (stages_[stage] == stages[stage] && (name != 0 || stages_[stage] == nullptr)) continue;
        glUseProgramStages(pipeline_, stageBit(stage), name);
        stages_[stage] = name != 0 ? stages[stage] : nullptr;
    }
}

}  // namespace engine
