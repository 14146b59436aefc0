#include "gfx/gl/GlDevice.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <new>

#include "core/log/Log.h"
#include "core/memory/GlobalAllocator.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlFormats.h"
#include "platform/GlContext.h"

namespace engine {

namespace {

// The surface record's OpenGL side: a texture (kept under the record's texture
// id, so that id samples it) or a renderbuffer.
struct GlSurface : SurfaceRecord {
    GLuint texture;
    GLuint renderbuffer;
    GLenum target;
    GLenum internalFormat;
};

struct GlOwnedObject : DeviceGeometryBufferSet, DeviceVertexDeclaration, DeviceSkinningStore {};

template <typename T>
T* allocateObject() {
    void* memory = memAllocate(sizeof(T), alignof(T), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    return new (memory) T();
}

template <typename T>
void freeObject(T* object) {
    object->~T();
    memFree(object, kMemDeviceObjects);
}

GLenum blendFactor(uint8_t number) {
    switch (number) {
#define ENGINE_GL_BLEND_FACTOR(n, value, text) \
    case n:                                    \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_ONE;
    }
}

GLenum blendEquation(uint8_t number) {
    switch (number) {
#define ENGINE_GL_BLEND_OPERATION(n, value, text) \
    case n:                                       \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_FUNC_ADD;
    }
}

GLenum logicOperation(uint8_t number) {
    switch (number) {
#define ENGINE_GL_LOGIC_OPERATION(n, value, text) \
    case n:                                       \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_COPY;
    }
}

GLenum compareFunction(uint8_t number) {
    switch (number) {
#define ENGINE_GL_COMPARE(n, value, text) \
    case n:                               \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_ALWAYS;
    }
}

GLenum cullFace(int32_t number) {
    switch (number) {
#define ENGINE_GL_CULL(n, value, text) \
    case n:                            \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_BACK;
    }
}

GLenum stencilOperation(uint8_t number) {
    switch (number) {
#define ENGINE_GL_STENCIL_OPERATION(n, value, text) \
    case n:                                         \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_KEEP;
    }
}

GLenum topologyMode(int32_t topology) {
    switch (topology) {
        case 1: return GL_TRIANGLE_STRIP;
        case 3: return GL_LINES;
        case 4: return GL_LINE_STRIP;
        case 5: return GL_POINTS;
        default: return GL_TRIANGLES;  // quads arrive as triangles
    }
}

GLenum textureTarget(int32_t dimension, int32_t samples) {
    switch (dimension) {
        case kTextureDimension3D: return GL_TEXTURE_3D;
        case kTextureDimensionCube: return GL_TEXTURE_CUBE_MAP;
        case kTextureDimension2DArray: return samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
        case kTextureDimensionCubeArray: return GL_TEXTURE_CUBE_MAP_ARRAY;
        default: return samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    }
}

int32_t mipLevelsFor(int32_t width, int32_t height) {
    int32_t levels = 1;
    int32_t size = width > height ? width : height;
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    return levels;
}

const char* glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

int32_t getInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

int32_t gDeferredQualifier = 450;
int32_t deferredQualifier() { return gDeferredQualifier; }

// Surface flags.
constexpr uint32_t kColorMips = 0x2;
constexpr uint32_t kColorSrgb = 0x4;
constexpr uint32_t kColorRandomWrite = 0x10;
constexpr uint32_t kColorNoTexture = 0x40;
constexpr uint32_t kColorAutomaticMips = 0x80;
constexpr uint32_t kDepthCompareMode = 0x8;
constexpr uint32_t kDepthNone = 0x1000;

}  // namespace

const char* const kGlBuiltinBlockSource =
    "layout(std140, binding = 15) uniform EngineBuiltins {\n"
    "    mat4 engine_WorldViewProjection;\n"
    "    mat4 engine_World;\n"
    "    mat4 engine_View;\n"
    "    mat4 engine_Projection;\n"
    "    mat4 engine_ViewProjection;\n"
    "    mat4 engine_WorldView;\n"
    "};\n";

GlDevice::GlDevice(platform::GlContext* context, uint32_t flags, int32_t width, int32_t height)
    : GraphicsDevice(kGlRendererKind), context_(context), creationFlags_(flags), backWidth_(width),
      backHeight_(height) {
    queryCapabilities();
    setDeferredQualifierQuery(&deferredQualifier);
    if (platform::isHeadlessGlContext(context_)) createBackBuffer();
    glCreateVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glCreateProgramPipelines(1, &pipeline_);
    glBindProgramPipeline(pipeline_);
    glCreateBuffers(1, &builtinBuffer_);
    glNamedBufferStorage(builtinBuffer_, kGlBuiltinMatrixCount * 64, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, kGlBuiltinBlockBinding, builtinBuffer_);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Upload rows and read-back rows are packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    GlSurface color{};
    color.kind = kSurfaceColor;
    color.width = backWidth_;
    color.height = backHeight_;
    color.samples = 1;
    color.dimension = kTextureDimension2D;
    color.renderbuffer = backColor_;
    GlSurface depth = color;
    depth.kind = kSurfaceDepth;
    depth.renderbuffer = backDepth_;
    setBackBufferSurfaces(&color, &depth);
    getBackBufferColorSurface(&activeColors_[0]);
    getBackBufferDepthSurface(&activeDepth_);
    activeColorCount_ = 1;
    currentFramebuffer_ = backFramebuffer_;
    targetHeight_ = backHeight_;
    glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer_);
    viewport_[2] = backWidth_;
    viewport_[3] = backHeight_;
    glViewport(0, 0, backWidth_, backHeight_);
    statistics().setBackBufferDescription(backWidth_, backHeight_, 4, 4, 4, 1);
    checkGlErrors("creating the device");
}

GlDevice::~GlDevice() {
    releaseBaseResources();
    for (GlBuffer* buffer : buffers_) {
        glDeleteBuffers(1, &buffer->name);
        freeObject(buffer);
    }
    for (void* object : ownedObjects_) freeObject(static_cast<GlOwnedObject*>(object));
    for (GlTexture& texture : textures_) releaseTexture(texture);
    for (GlGpuBuffer& buffer : gpuBuffers_) {
        if (buffer.name != 0) glDeleteBuffers(1, &buffer.name);
        if (buffer.counter != 0) glDeleteBuffers(1, &buffer.counter);
    }
    for (CachedFramebuffer& framebuffer : framebuffers_) glDeleteFramebuffers(1, &framebuffer.name);
    for (uint32_t program : computePrograms_) glDeleteProgram(program);
    for (uint32_t buffer : constantBuffers_) glDeleteBuffers(1, &buffer);
    glDeleteBuffers(1, &builtinBuffer_);
    glDeleteProgramPipelines(1, &pipeline_);
    glDeleteVertexArrays(1, &vertexArray_);
    if (backFramebuffer_ != 0) {
        glDeleteFramebuffers(1, &backFramebuffer_);
        glDeleteRenderbuffers(1, &backColor_);
        glDeleteRenderbuffers(1, &backDepth_);
    }
    if (livePrograms_ != 0) {
        StdString text = formatString("The OpenGL device is destroyed with %d programs still alive", livePrograms_);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    setDeferredQualifierQuery(nullptr);
    glFinish();
    const int64_t before = GlobalAllocator::instance().totalUsedBytes();
    platform::destroyGlContext(context_);
    addGlDriverBytes(int64_t(GlobalAllocator::instance().totalUsedBytes()) - before);
}

void GlDevice::queryCapabilities() {
    GpuCaps& caps = *getGpuCaps();
    caps.resetToDefaults();
    caps.deviceName = glString(GL_RENDERER);
    caps.deviceText1 = glString(GL_VENDOR);
    caps.deviceText3 = glString(GL_VERSION);
    caps.apiMajorVersion = 3;
    caps.shaderLevel = 50;
    caps.maxTextureSize = getInteger(GL_MAX_TEXTURE_SIZE);
    caps.maxCubemapSize = getInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    caps.maxRenderTextureSize = getInteger(GL_MAX_RENDERBUFFER_SIZE);
    caps.maxTextureArraySlices = getInteger(GL_MAX_ARRAY_TEXTURE_LAYERS);
    const int32_t drawBuffers = getInteger(GL_MAX_DRAW_BUFFERS);
    caps.maxRenderTargets = drawBuffers < kMaxColorTargets ? drawBuffers : kMaxColorTargets;
    caps.maxTextureUnits = getInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    const int32_t imageUnits = getInteger(GL_MAX_IMAGE_UNITS);
    caps.maxRandomWriteTargets = imageUnits < 8 ? imageUnits : 8;
    caps.supportsMultisampling = getInteger(GL_MAX_SAMPLES) > 1;
    caps.msaaTexturesSampleable = true;
    caps.supportsMsaaRenderTextures = caps.supportsMultisampling;
    caps.needsMsaaResolveStep = true;
    caps.supports32BitIndices = true;
    caps.supportsComputeShaders = true;
    caps.supportsInstancing = true;
    caps.supportsLinearColorSpace = true;
    caps.supportsTextureArrays = true;
    caps.supportsCubemapArrays = true;
    caps.supportsVolumeTextures = true;
    caps.supportsVolumeRenderTextures = true;
    caps.readsTargetsDirectly = true;
    caps.supportsSeparateAlphaBlend = true;
    caps.supportsPerTargetBlend = true;
    caps.supportsBlendSubtract = true;
    caps.supportsBlendMinMax = true;
    caps.supportsBlendLogicOps = true;
    caps.supportsRenderTextureMips = true;
    caps.supportsDepthRenderTextures = true;
    caps.canSampleDepthBuffer = true;
    caps.supportsHdrDeferredShading = true;
    caps.npotSupport = 2;
    caps.renderTextureSupport = 1;
    caps.textureOriginTop = false;
    for (int32_t code = 0; code < kTextureFormatTableSize; ++code) {
        const GlTextureFormat& format = glTextureFormat(code);
        GLint supported = 0;
        if (format.internalFormat != 0) {
            glGetInternalformativ(GL_TEXTURE_2D, format.internalFormat, GL_INTERNALFORMAT_SUPPORTED, 1, &supported);
        }
        caps.textureFormatSupported[code] = supported == GL_TRUE;
    }
    for (int32_t code = 0; code < kGlRenderFormatCount && code < kRenderTextureFormatTableSize; ++code) {
        const GlRenderFormat& format = glRenderFormat(code);
        GLint renderable = GL_NONE;
        glGetInternalformativ(GL_TEXTURE_2D, format.internalFormat, GL_FRAMEBUFFER_RENDERABLE, 1, &renderable);
        caps.renderTextureFormatSupported[code] = renderable == GL_FULL_SUPPORT;
        GLint image = GL_NONE;
        glGetInternalformativ(GL_TEXTURE_2D, format.internalFormat, GL_SHADER_IMAGE_LOAD, 1, &image);
        caps.renderTextureFormatRandomWrite[code] = image == GL_FULL_SUPPORT;
        // Bit n: n samples; 1 sample always.
        GLint count = 0;
        glGetInternalformativ(GL_RENDERBUFFER, format.internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
        GLint samples[16] = {};
        if (count > 16) count = 16;
        if (count > 0) glGetInternalformativ(GL_RENDERBUFFER, format.internalFormat, GL_SAMPLES, count, samples);
        int32_t mask = 0x2;
        for (GLint i = 0; i < count; ++i) {
            if (samples[i] > 0 && samples[i] < 31) mask |= 1 << samples[i];
        }
        caps.renderTextureSampleMasks[code] = mask;
        caps.renderTextureSampleMasksAlt[code] = mask;
    }
    const GLenum depthFormats[kDepthBufferFormatCount] = {GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT16,
                                                          GL_DEPTH24_STENCIL8};
    for (int32_t i = 0; i < kDepthBufferFormatCount; ++i) {
        GLint count = 0;
        glGetInternalformativ(GL_RENDERBUFFER, depthFormats[i], GL_NUM_SAMPLE_COUNTS, 1, &count);
        GLint samples[16] = {};
        if (count > 16) count = 16;
        if (count > 0) glGetInternalformativ(GL_RENDERBUFFER, depthFormats[i], GL_SAMPLES, count, samples);
        int32_t mask = 0x2;
        for (GLint s = 0; s < count; ++s) {
            if (samples[s] > 0 && samples[s] < 31) mask |= 1 << samples[s];
        }
        caps.depthBufferSampleMasks[i] = mask;
    }
}

void GlDevice::createBackBuffer() {
    glCreateRenderbuffers(1, &backColor_);
    glNamedRenderbufferStorage(backColor_, GL_RGBA8, backWidth_, backHeight_);
    glCreateRenderbuffers(1, &backDepth_);
    glNamedRenderbufferStorage(backDepth_, GL_DEPTH24_STENCIL8, backWidth_, backHeight_);
    glCreateFramebuffers(1, &backFramebuffer_);
    glNamedFramebufferRenderbuffer(backFramebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
    glNamedFramebufferRenderbuffer(backFramebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepth_);
}

GlLiveCounts GlDevice::liveCounts() const {
    return {buffers_.size(),    liveTextures_,           liveSurfaces_, framebuffers_.size(),
            livePrograms_,      computePrograms_.size(), constantBuffers_.size(), liveGpuBuffers_};
}

void GlDevice::checkGlErrors(const char* operation) {
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        StdString text = formatString("OpenGL reported error 0x%04x while %s", unsigned(error), operation);
        reportOnce(text.c_str(), kReportError, 0);
    }
}

// --- State ----------------------------------------------------------------------------

void GlDevice::invalidateState() {
    blend_ = nullptr;
    depth_ = nullptr;
    stencil_ = nullptr;
    raster_ = nullptr;
}

void GlDevice::clear(uint32_t flags, const float color[4], float depth, int32_t stencil) {
    GLbitfield mask = 0;
    if ((flags & kClearColor) && color != nullptr) {
        glClearColor(color[0], color[1], color[2], color[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kClearDepth) {
        glClearDepthf(depth);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kClearStencil) {
        glClearStencil(stencil);
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask == 0) return;
    glClear(mask);
    // The masks changed for the clear: the next state set applies again.
    blend_ = nullptr;
    depth_ = nullptr;
    stencil_ = nullptr;
}

BlendStateHandle GlDevice::createBlendState(const BlendDescriptor* description) {
    return blendStates_.findOrInsert(*description, nullptr);
}

DepthStateHandle GlDevice::createDepthState(const DepthDescriptor* description) {
    return depthStates_.findOrInsert(*description, nullptr);
}

StencilStateHandle GlDevice::createStencilState(const StencilDescriptor* description) {
    return stencilStates_.findOrInsert(*description, nullptr);
}

RasterStateHandle GlDevice::createRasterState(const RasterDescriptor* description) {
    return rasterStates_.findOrInsert(*description, nullptr);
}

void GlDevice::setBlendState(BlendStateHandle state) {
    if (state == nullptr || state == blend_) return;
    blend_ = state;
    const BlendDescriptor& d = state->description;
    const int32_t targets = (d.flags & kBlendPerTarget) ? kMaxColorTargets : 1;
    bool logic = false;
    for (int32_t i = 0; i < targets; ++i) {
        const BlendTargetDescriptor& t = d.targets[i];
        const GLuint index = GLuint(i);
        if (t.colorOperation >= 5) {
            logic = true;
            glLogicOp(logicOperation(t.colorOperation));
        }
        const bool opaque = t.sourceColor == 1 && t.destinationColor == 0 && t.sourceAlpha == 1 &&
                            t.destinationAlpha == 0 && t.colorOperation == 0 && t.alphaOperation == 0;
        if (targets == 1) {
            if (opaque) {
                glDisable(GL_BLEND);
            } else {
                glEnable(GL_BLEND);
                glBlendFuncSeparate(blendFactor(t.sourceColor), blendFactor(t.destinationColor),
                                    blendFactor(t.sourceAlpha), blendFactor(t.destinationAlpha));
                glBlendEquationSeparate(blendEquation(t.colorOperation), blendEquation(t.alphaOperation));
            }
            glColorMask(t.writeMask & 1 ? GL_TRUE : GL_FALSE, t.writeMask & 2 ? GL_TRUE : GL_FALSE,
                        t.writeMask & 4 ? GL_TRUE : GL_FALSE, t.writeMask & 8 ? GL_TRUE : GL_FALSE);
        } else {
            if (opaque) {
                glDisablei(GL_BLEND, index);
            } else {
                glEnablei(GL_BLEND, index);
                glBlendFuncSeparatei(index, blendFactor(t.sourceColor), blendFactor(t.destinationColor),
                                     blendFactor(t.sourceAlpha), blendFactor(t.destinationAlpha));
                glBlendEquationSeparatei(index, blendEquation(t.colorOperation), blendEquation(t.alphaOperation));
            }
            glColorMaski(index, t.writeMask & 1 ? GL_TRUE : GL_FALSE, t.writeMask & 2 ? GL_TRUE : GL_FALSE,
                         t.writeMask & 4 ? GL_TRUE : GL_FALSE, t.writeMask & 8 ? GL_TRUE : GL_FALSE);
        }
    }
    if (logic) {
        glEnable(GL_COLOR_LOGIC_OP);
    } else {
        glDisable(GL_COLOR_LOGIC_OP);
    }
    if (d.flags & kBlendAlphaToCoverage) {
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
}

void GlDevice::setDepthState(DepthStateHandle state) {
    if (state == nullptr || state == depth_) return;
    depth_ = state;
    const DepthDescriptor& d = state->description;
    if (d.compareFunction == 0 && d.writeEnabled == 0) {
        glDisable(GL_DEPTH_TEST);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compareFunction(d.compareFunction));
    }
    glDepthMask(d.writeEnabled != 0 ? GL_TRUE : GL_FALSE);
}

void GlDevice::setStencilState(StencilStateHandle state, int32_t reference) {
    stencilReference_ = reference;
    if (state == nullptr) return;
    stencil_ = state;
    const StencilDescriptor& d = state->description;
    if (d.enabled == 0) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT, compareFunction(d.front.compare), reference, d.readMask);
    glStencilFuncSeparate(GL_BACK, compareFunction(d.back.compare), reference, d.readMask);
    glStencilOpSeparate(GL_FRONT, stencilOperation(d.front.failOperation), stencilOperation(d.front.depthFailOperation),
                        stencilOperation(d.front.passOperation));
    glStencilOpSeparate(GL_BACK, stencilOperation(d.back.failOperation), stencilOperation(d.back.depthFailOperation),
                        stencilOperation(d.back.passOperation));
    glStencilMask(d.writeMask);
}

void GlDevice::setStencilReference(int32_t reference) {
    if (reference == stencilReference_) return;
    StencilStateHandle state = stencil_;
    stencil_ = nullptr;
    setStencilState(state, reference);
}

void GlDevice::setRasterState(RasterStateHandle state) {
    if (state == nullptr || state == raster_) return;
    raster_ = state;
    const RasterDescriptor& d = state->description;
    if (d.cullMode == 0) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(cullFace(d.cullMode));
    }
    if (d.depthBias != 0 || d.slopeBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(d.slopeBias, float(d.depthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

void GlDevice::setSrgbWrite(bool enabled) {
    srgbWrite_ = enabled;
    if (enabled) {
        glEnable(GL_FRAMEBUFFER_SRGB);
    } else {
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
}

void GlDevice::setInvertCulling(bool invert) {
    invertCulling_ = invert;
    glFrontFace(invert ? GL_CW : GL_CCW);
}

void GlDevice::setViewport(const int32_t rect[4]) {
    std::memcpy(viewport_, rect, sizeof(viewport_));
    glViewport(rect[0], rect[1], rect[2], rect[3]);
}

int32_t* GlDevice::getViewport(int32_t out[4]) {
    std::memcpy(out, viewport_, sizeof(viewport_));
    return out;
}

void GlDevice::setScissorRect(const int32_t rect[4]) {
    std::memcpy(scissor_, rect, sizeof(scissor_));
    scissorEnabled_ = true;
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect[0], rect[1], rect[2], rect[3]);
}

void GlDevice::disableScissor() {
    scissorEnabled_ = false;
    glDisable(GL_SCISSOR_TEST);
}

int32_t* GlDevice::getScissorRect(int32_t out[4]) {
    std::memcpy(out, scissor_, sizeof(scissor_));
    return out;
}

// --- Programs -------------------------------------------------------------------------

void GlDevice::setGpuPrograms(const GpuProgramStages* stages, PropertyTable*, PropertyTable*) {
    if (stages == nullptr) {
        DeviceProgram* none[kGlStageCount] = {};
        setProgramPipeline(none);
    }
}

bool GlDevice::isProgramStageActive(int32_t stage) {
    return stage >= 0 && stage < kGlStageCount && stages_[stage] != nullptr;
}

// --- Buffers and draws ----------------------------------------------------------------

DeviceGeometryBufferSet* GlDevice::createGeometryBufferSet() {
    GlOwnedObject* object = allocateObject<GlOwnedObject>();
    ownedObjects_.push_back(object);
    return object;
}

DeviceVertexDeclaration* GlDevice::createVertexDeclaration(const VertexLayout*) {
    GlOwnedObject* object = allocateObject<GlOwnedObject>();
    ownedObjects_.push_back(object);
    return object;
}

DeviceSkinningStore* GlDevice::createSkinningStore() {
    GlOwnedObject* object = allocateObject<GlOwnedObject>();
    ownedObjects_.push_back(object);
    return object;
}

void GlDevice::releaseSkinningStore(DeviceSkinningStore* store) {
    if (store == nullptr) return;
    GlOwnedObject* own = static_cast<GlOwnedObject*>(store);
    for (int32_t i = 0; i < ownedObjects_.size(); ++i) {
        if (ownedObjects_[i] == static_cast<void*>(own)) {
            ownedObjects_[i] = ownedObjects_.back();
            ownedObjects_.pop_back();
            freeObject(own);
            return;
        }
    }
}

DeviceBuffer* GlDevice::createBuffer() {
    GlBuffer* buffer = allocateObject<GlBuffer>();
    glCreateBuffers(1, &buffer->name);
    buffers_.push_back(buffer);
    return buffer;
}

void GlDevice::updateBuffer(DeviceBuffer* buffer, int32_t, int32_t, int32_t bytes, const void* data, int32_t usage) {
    if (buffer == nullptr || bytes < 0) return;
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    if (own->mapped != nullptr) unmapBuffer(buffer, 0);
    if (bytes == own->bytes && data != nullptr && bytes > 0) {
        glNamedBufferSubData(own->name, 0, bytes, data);
    } else {
        glNamedBufferData(own->name, bytes, data, usage == 0 ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        own->bytes = bytes;
    }
}

void* GlDevice::mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) {
    if (buffer == nullptr || offset < 0 || bytes < 0) return nullptr;
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    if (offset == 0 && bytes == 0) bytes = own->bytes;
    if (int64_t(offset) + bytes > own->bytes || bytes == 0) {
        StdString text = formatString("A buffer of %d bytes cannot be mapped at %d for %d bytes", own->bytes, offset,
                                      bytes);
        reportOnce(text.c_str(), kReportError, 0);
        return nullptr;
    }
    if (own->mapped != nullptr) unmapBuffer(buffer, 0);
    own->mapped = glMapNamedBufferRange(own->name, offset, bytes,
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    return own->mapped;
}

void GlDevice::unmapBuffer(DeviceBuffer* buffer, int32_t) {
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    if (own == nullptr || own->mapped == nullptr) return;
    glUnmapNamedBuffer(own->name);
    own->mapped = nullptr;
}

void GlDevice::destroyBuffer(DeviceBuffer* buffer) {
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    if (own == nullptr) return;
    for (int32_t i = 0; i < buffers_.size(); ++i) {
        if (buffers_[i] != own) continue;
        buffers_[i] = buffers_.back();
        buffers_.pop_back();
        glDeleteBuffers(1, &own->name);
        freeObject(own);
        return;
    }
}

void GlDevice::drawBuffers(DeviceBuffer*, const DrawStreamBindings::Stream*, int32_t, const DrawRange*, int32_t,
                           DeviceVertexDeclaration*, const uint32_t*) {
    unsupportedOperation("drawBuffers");
}

void GlDevice::writeBuiltinValues() {
    alignas(16) Matrix4x4 values[kGlBuiltinMatrixCount];
    const Matrix4x4* viewProjection = getViewProjectionMatrix();
    multiplyMatrix4x4(*viewProjection, *getWorldMatrix(), values[0]);
    values[1] = *getWorldMatrix();
    values[2] = *getViewMatrix();
    values[3] = *getGpuProjectionMatrix();
    values[4] = *viewProjection;
    values[5] = *getWorldViewMatrix();
    glNamedBufferSubData(builtinBuffer_, 0, sizeof(values), values);
    writeBuiltinProgramParameters(values);
}

void GlDevice::prepareDraw() {
    writeBuiltinValues();
}

void GlDevice::drawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
    if (vertexCount <= 0) return;
    prepareDraw();
    glDrawArraysInstanced(topologyMode(topology), 0, vertexCount, instanceCount < 1 ? 1 : instanceCount);
}

void GlDevice::drawProceduralIndirect(int32_t topology, BufferId arguments, int32_t offset) {
    GlGpuBuffer* buffer = findGpuBuffer(arguments);
    if (buffer == nullptr || offset < 0 || int64_t(offset) + 16 > buffer->bytes) {
        reportOnce("An indirect draw names no argument buffer large enough", kReportError, 0);
        return;
    }
    prepareDraw();
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer->name);
    glDrawArraysIndirect(topologyMode(topology), reinterpret_cast<const void*>(intptr_t(offset)));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
}

// --- Surfaces -------------------------------------------------------------------------

int32_t GlDevice::getSurfaceRecordSize(int32_t) { return static_cast<int32_t>(sizeof(GlSurface)); }

bool GlDevice::createColorSurfaceObject(SurfaceRecord* record, int32_t format) {
    GlSurface* surface = static_cast<GlSurface*>(record);
    surface->texture = 0;
    surface->renderbuffer = 0;
    const GlRenderFormat& renderFormat = glRenderFormat(format);
    GLenum internal = (record->flags & kColorSrgb) && renderFormat.srgbInternalFormat != 0
                          ? renderFormat.srgbInternalFormat
                          : renderFormat.internalFormat;
    if (internal == 0 || record->width <= 0 || record->height <= 0 ||
        record->width > getGpuCaps()->maxRenderTextureSize || record->height > getGpuCaps()->maxRenderTextureSize) {
        return false;
    }
    const int32_t samples = record->samples > 1 ? record->samples : 1;
    surface->internalFormat = internal;
    const bool stereo = (record->flags & 0x400) != 0;
    if ((record->flags & kColorNoTexture) || record->textureId == 0) {
        glCreateRenderbuffers(1, &surface->renderbuffer);
        if (samples > 1) {
            glNamedRenderbufferStorageMultisample(surface->renderbuffer, samples, internal, record->width, record->height);
        } else {
            glNamedRenderbufferStorage(surface->renderbuffer, internal, record->width, record->height);
        }
    } else {
        const int32_t dimension = stereo ? kTextureDimension2DArray : record->dimension;
        const GLenum target = textureTarget(dimension, samples);
        const bool mips = (record->flags & (kColorMips | kColorAutomaticMips)) != 0 && samples == 1;
        const int32_t levels = mips ? mipLevelsFor(record->width, record->height) : 1;
        glCreateTextures(target, 1, &surface->texture);
        switch (target) {
            case GL_TEXTURE_2D_MULTISAMPLE:
                glTextureStorage2DMultisample(surface->texture, samples, internal, record->width, record->height, GL_TRUE);
                break;
            case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
                glTextureStorage3DMultisample(surface->texture, samples, internal, record->width, record->height,
                                              stereo ? 2 : record->volumeDepth, GL_TRUE);
                break;
            case GL_TEXTURE_3D:
            case GL_TEXTURE_2D_ARRAY:
                glTextureStorage3D(surface->texture, levels, internal, record->width, record->height,
                                   stereo ? 2 : (record->volumeDepth > 0 ? record->volumeDepth : 1));
                break;
            case GL_TEXTURE_CUBE_MAP_ARRAY:
                glTextureStorage3D(surface->texture, levels, internal, record->width, record->height,
                                   6 * (record->volumeDepth > 0 ? record->volumeDepth : 1));
                break;
            default:
                glTextureStorage2D(surface->texture, levels, internal, record->width, record->height);
                break;
        }
        if (samples == 1) {
            glTextureParameteri(surface->texture, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTextureParameteri(surface->texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTextureParameteri(surface->texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(surface->texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        surface->target = target;
        GlTexture& slot = textureSlot(record->textureId);
        releaseTexture(slot);
        slot.name = surface->texture;
        slot.target = target;
        slot.width = record->width;
        slot.height = record->height;
        slot.mipCount = levels;
        slot.owned = false;  // the surface owns it
    }
    checkGlErrors("creating a colour surface");
    ++liveSurfaces_;
    return true;
}

bool GlDevice::createDepthSurfaceObject(SurfaceRecord* record, int32_t depthMode) {
    GlSurface* surface = static_cast<GlSurface*>(record);
    surface->texture = 0;
    surface->renderbuffer = 0;
    if (record->flags & kDepthNone) {
        ++liveSurfaces_;
        return true;  // a colour-only target: no depth object
    }
    if (record->width <= 0 || record->height <= 0) return false;
    const GLenum internal = depthMode == 1 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
    surface->internalFormat = internal;
    const int32_t samples = record->samples > 1 ? record->samples : 1;
    if (record->textureId == 0) {
        glCreateRenderbuffers(1, &surface->renderbuffer);
        if (samples > 1) {
            glNamedRenderbufferStorageMultisample(surface->renderbuffer, samples, internal, record->width, record->height);
        } else {
            glNamedRenderbufferStorage(surface->renderbuffer, internal, record->width, record->height);
        }
    } else {
        const GLenum target = textureTarget(record->dimension, samples);
        glCreateTextures(target, 1, &surface->texture);
        if (samples > 1) {
            glTextureStorage2DMultisample(surface->texture, samples, internal, record->width, record->height, GL_TRUE);
        } else if (target == GL_TEXTURE_2D_ARRAY) {
            glTextureStorage3D(surface->texture, 1, internal, record->width, record->height, record->volumeDepth);
        } else {
            glTextureStorage2D(surface->texture, 1, internal, record->width, record->height);
        }
        if (samples == 1) {
            glTextureParameteri(surface->texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(surface->texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            if (record->flags & kDepthCompareMode) {
                glTextureParameteri(surface->texture, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                glTextureParameteri(surface->texture, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            }
        }
        surface->target = target;
        GlTexture& slot = textureSlot(record->textureId);
        releaseTexture(slot);
        slot.name = surface->texture;
        slot.target = target;
        slot.width = record->width;
        slot.height = record->height;
        slot.mipCount = 1;
        slot.owned = false;
    }
    checkGlErrors("creating a depth surface");
    ++liveSurfaces_;
    return true;
}

void GlDevice::destroySurfaceObject(SurfaceRecord* record) {
    GlSurface* surface = static_cast<GlSurface*>(record);
    if (record->builtIn != 0) return;
    forgetFramebuffersOf(surface->texture, surface->renderbuffer);
    for (int32_t i = 0; i < kMaxColorTargets; ++i) {
        if (activeColors_[i] == record) getBackBufferColorSurface(&activeColors_[i]);
    }
    if (activeDepth_ == record) getBackBufferDepthSurface(&activeDepth_);
    if (surface->texture != 0) {
        if (GlTexture* slot = findTexture(record->textureId); slot != nullptr && slot->name == surface->texture) {
            *slot = GlTexture();
        }
        glDeleteTextures(1, &surface->texture);
    }
    if (surface->renderbuffer != 0) glDeleteRenderbuffers(1, &surface->renderbuffer);
    const bool hadObject = surface->texture != 0 || surface->renderbuffer != 0 || (record->flags & kDepthNone) != 0;
    surface->texture = 0;
    surface->renderbuffer = 0;
    if (hadObject && (record->flags & kSurfaceCreationFailed) == 0) --liveSurfaces_;
}

void GlDevice::forgetFramebuffersOf(uint32_t texture, uint32_t renderbuffer) {
    for (int32_t i = 0; i < framebuffers_.size();) {
        const FramebufferKey& key = framebuffers_[i].key;
        bool uses = false;
        for (int32_t c = 0; c < key.colorCount && !uses; ++c) {
            const GlSurface* s = static_cast<const GlSurface*>(key.colors[c]);
            uses = s != nullptr && ((texture != 0 && s->texture == texture) ||
                                    (renderbuffer != 0 && s->renderbuffer == renderbuffer));
        }
        if (const GlSurface* d = static_cast<const GlSurface*>(key.depth); d != nullptr && !uses) {
            uses = (texture != 0 && d->texture == texture) || (renderbuffer != 0 && d->renderbuffer == renderbuffer);
        }
        if (!uses) {
            ++i;
            continue;
        }
        if (currentFramebuffer_ == framebuffers_[i].name) {
            currentFramebuffer_ = backFramebuffer_;
            glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer_);
        }
        glDeleteFramebuffers(1, &framebuffers_[i].name);
        framebuffers_[i] = framebuffers_.back();
        framebuffers_.pop_back();
    }
}

namespace {

void attachSurface(GLuint framebuffer, GLenum attachment, const GlSurface* surface, int32_t mip, int32_t face,
                   int32_t slice) {
    if (surface->renderbuffer != 0) {
        glNamedFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, surface->renderbuffer);
    } else if (surface->texture != 0) {
        const bool layered = surface->target == GL_TEXTURE_CUBE_MAP || surface->target == GL_TEXTURE_3D ||
                             surface->target == GL_TEXTURE_2D_ARRAY || surface->target == GL_TEXTURE_CUBE_MAP_ARRAY ||
                             surface->target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
        const int32_t level = surface->target == GL_TEXTURE_2D_MULTISAMPLE ? 0 : (mip < 0 ? 0 : mip);
        if (!layered) {
            glNamedFramebufferTexture(framebuffer, attachment, surface->texture, level);
        } else if (slice == -1) {
            glNamedFramebufferTexture(framebuffer, attachment, surface->texture, level);  // all layers
        } else {
            int32_t layer = slice < 0 ? 0 : slice;
            if (surface->target == GL_TEXTURE_CUBE_MAP) layer = face;
            if (surface->target == GL_TEXTURE_CUBE_MAP_ARRAY) layer = layer * 6 + face;
            glNamedFramebufferTextureLayer(framebuffer, attachment, surface->texture, level, layer);
        }
    }
}

GLenum depthAttachment(const GlSurface* surface) {
    return surface->internalFormat == GL_DEPTH_COMPONENT16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
}

}  // namespace

uint32_t GlDevice::framebufferFor(const FramebufferKey& key) {
    for (const CachedFramebuffer& cached : framebuffers_) {
        if (std::memcmp(&cached.key, &key, sizeof(FramebufferKey)) == 0) return cached.name;
    }
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum drawBuffers[kMaxColorTargets];
    for (int32_t i = 0; i < key.colorCount; ++i) {
        attachSurface(framebuffer, GL_COLOR_ATTACHMENT0 + GLenum(i), static_cast<const GlSurface*>(key.colors[i]),
                      key.mip, key.face, key.slice);
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + GLenum(i);
    }
    glNamedFramebufferDrawBuffers(framebuffer, key.colorCount, drawBuffers);
    if (key.colorCount > 0) glNamedFramebufferReadBuffer(framebuffer, GL_COLOR_ATTACHMENT0);
    if (const GlSurface* depth = static_cast<const GlSurface*>(key.depth);
        depth != nullptr && (depth->texture != 0 || depth->renderbuffer != 0)) {
        attachSurface(framebuffer, depthAttachment(depth), depth, 0, key.face, key.slice);
    }
    const GLenum status = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        StdString text = formatString("A render-target combination is not complete (status 0x%04x)", unsigned(status));
        reportOnce(text.c_str(), kReportError, 0);
    }
    CachedFramebuffer cached;
    cached.key = key;
    cached.name = framebuffer;
    framebuffers_.push_back(cached);
    return framebuffer;
}

void GlDevice::applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) {
    // Surfaces with automatic mips get them when they stop being drawn into.
    for (int32_t i = 0; i < activeColorCount_; ++i) {
        const GlSurface* previous = static_cast<const GlSurface*>(activeColors_[i]);
        if (previous == nullptr || (previous->flags & kColorAutomaticMips) == 0 || previous->texture == 0) continue;
        bool stays = false;
        for (int32_t k = 0; k < setup->colorCount && k < kMaxColorTargets; ++k) stays |= setup->colors[k] == previous;
        if (!stays && previous->samples <= 1) glGenerateTextureMipmap(previous->texture);
    }
    const int32_t count = setup->colorCount < 0 ? 0 : (setup->colorCount > kMaxColorTargets ? kMaxColorTargets
                                                                                             : setup->colorCount);
    for (int32_t i = 0; i < kMaxColorTargets; ++i) activeColors_[i] = i < count ? setup->colors[i] : nullptr;
    activeColorCount_ = count;
    activeDepth_ = setup->depth;
    const bool backBuffer = (count == 0 || (count == 1 && setup->colors[0] != nullptr && setup->colors[0]->builtIn)) &&
                            (setup->depth == nullptr || setup->depth->builtIn);
    GLuint framebuffer = backFramebuffer_;
    int32_t height = backHeight_;
    if (!backBuffer) {
        FramebufferKey key;
        std::memset(&key, 0, sizeof(key));
        for (int32_t i = 0; i < count; ++i) key.colors[i] = setup->colors[i];
        key.colorCount = count;
        key.depth = setup->depth != nullptr && !setup->depth->builtIn ? setup->depth : nullptr;
        key.mip = setup->mipLevel;
        key.face = setup->cubeFace;
        key.slice = setup->slice;
        framebuffer = framebufferFor(key);
        const SurfaceRecord* first = count > 0 ? setup->colors[0] : setup->depth;
        height = first != nullptr ? first->height : backHeight_;
    }
    targetHeight_ = height;
    if (framebuffer != currentFramebuffer_) {
        currentFramebuffer_ = framebuffer;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
}

SurfaceHandle* GlDevice::getActiveColorSurface(SurfaceHandle* out, int32_t index) {
    *out = index >= 0 && index < activeColorCount_ ? activeColors_[index] : nullptr;
    return out;
}

SurfaceHandle* GlDevice::getActiveDepthSurface(SurfaceHandle* out) {
    *out = activeDepth_;
    return out;
}

void GlDevice::resolveMultisampleSurface(SurfaceHandle source, SurfaceHandle destination) {
    if (source == nullptr || destination == nullptr) return;
    FramebufferKey key;
    std::memset(&key, 0, sizeof(key));
    key.colorCount = 1;
    key.colors[0] = source;
    const GLuint from = source->builtIn ? backFramebuffer_ : framebufferFor(key);
    key.colors[0] = destination;
    const GLuint to = destination->builtIn ? backFramebuffer_ : framebufferFor(key);
    glBlitNamedFramebuffer(from, to, 0, 0, source->width, source->height, 0, 0, destination->width,
                           destination->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    checkGlErrors("resolving a surface");
}

void GlDevice::discardSurfaceContents(SurfaceHandle* surface) {
    if (surface == nullptr || *surface == nullptr) return;
    const GlSurface* own = static_cast<const GlSurface*>(*surface);
    if (own->texture != 0) {
        glInvalidateTexImage(own->texture, 0);
    } else if ((*surface)->builtIn && backFramebuffer_ != 0) {
        const GLenum attachment = (*surface)->kind == kSurfaceColor ? GL_COLOR_ATTACHMENT0 : GL_DEPTH_STENCIL_ATTACHMENT;
        glInvalidateNamedFramebufferData(backFramebuffer_, 1, &attachment);
    }
}

void GlDevice::generateSurfaceMips(SurfaceHandle surface) {
    const GlSurface* own = static_cast<const GlSurface*>(surface);
    if (own != nullptr && own->texture != 0 && own->samples <= 1) glGenerateTextureMipmap(own->texture);
}

// --- Textures -------------------------------------------------------------------------

GlDevice::GlTexture* GlDevice::findTexture(TextureId texture) {
    return texture > 0 && texture < textures_.size() && textures_[texture].name != 0 ? &textures_[texture] : nullptr;
}

const GlDevice::GlTexture* GlDevice::findTexture(TextureId texture) const {
    return texture > 0 && texture < textures_.size() && textures_[texture].name != 0 ? &textures_[texture] : nullptr;
}

GlDevice::GlTexture& GlDevice::textureSlot(TextureId texture) {
    if (texture >= textures_.size()) textures_.resize(texture + 1);
    return textures_[texture];
}

void GlDevice::releaseTexture(GlTexture& texture) {
    if (texture.name != 0 && texture.owned) {
        glDeleteTextures(1, &texture.name);
        --liveTextures_;
    }
    texture = GlTexture();
}

uint32_t GlDevice::glTextureName(TextureId texture) const {
    const GlTexture* found = findTexture(texture);
    return found != nullptr ? found->name : 0;
}

void* GlDevice::getNativeTexturePointer(TextureId texture) {
    return reinterpret_cast<void*>(uintptr_t(glTextureName(texture)));
}

void GlDevice::attachNativeTexture(TextureId texture, void* nativeTexture, int32_t dimension) {
    if (texture <= 0) return;
    GlTexture& slot = textureSlot(texture);
    releaseTexture(slot);
    slot.name = GLuint(reinterpret_cast<uintptr_t>(nativeTexture));
    slot.target = textureTarget(dimension, 1);
    slot.owned = false;
}

GlDevice::GlTexture* GlDevice::prepareTexture(TextureId texture, uint32_t target, int32_t format, int32_t width,
                                              int32_t height, int32_t depth, int32_t mipCount, bool srgb) {
    const GlTextureFormat& f = glTextureFormat(format);
    if (texture <= 0 || f.internalFormat == 0 || width <= 0 || height <= 0 || depth <= 0) {
        StdString text = formatString("Texture %d of format %d at %d x %d cannot be uploaded", texture, format, width,
                                      height);
        reportOnce(text.c_str(), kReportError, 0);
        return nullptr;
    }
    const GLenum internal = srgb && f.srgbInternalFormat != 0 ? f.srgbInternalFormat : f.internalFormat;
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    GlTexture& slot = textureSlot(texture);
    // A new upload of the same shape rewrites the storage it has.
    if (slot.name != 0 && slot.owned && slot.target == target && slot.internalFormat == internal &&
        slot.format == format && slot.width == width && slot.height == height && slot.depth == depth &&
        slot.mipCount == levels) {
        return &slot;
    }
    releaseTexture(slot);
    glCreateTextures(target, 1, &slot.name);
    if (target == GL_TEXTURE_2D || target == GL_TEXTURE_CUBE_MAP) {
        glTextureStorage2D(slot.name, levels, internal, width, height);
    } else {
        glTextureStorage3D(slot.name, levels, internal, width, height, depth);
    }
    glTextureParameteri(slot.name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    if (f.swizzle[0] != 0) glTextureParameteriv(slot.name, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    slot.target = target;
    slot.internalFormat = internal;
    slot.format = format;
    slot.width = width;
    slot.height = height;
    slot.depth = depth;
    slot.mipCount = levels;
    slot.owned = true;
    ++liveTextures_;
    return &slot;
}

namespace {

// Uploads one level (one face, slice or the whole volume at `zOffset`).
void uploadLevel(GLuint name, GLenum target, int32_t format, int32_t level, int32_t width, int32_t height,
                 int32_t zOffset, int32_t depth, const uint8_t* data) {
    const GlTextureFormat& f = glTextureFormat(format);
    const GLsizei bytes = GLsizei(glLevelBytes(format, width, height) * depth);
    if (target == GL_TEXTURE_2D) {
        if (f.blockBytes != 0) {
            glCompressedTextureSubImage2D(name, level, 0, 0, width, height, f.internalFormat, bytes, data);
        } else {
            glTextureSubImage2D(name, level, 0, 0, width, height, f.format, f.type, data);
        }
    } else if (f.blockBytes != 0) {
        glCompressedTextureSubImage3D(name, level, 0, 0, zOffset, width, height, depth, f.internalFormat, bytes, data);
    } else {
        glTextureSubImage3D(name, level, 0, 0, zOffset, width, height, depth, f.format, f.type, data);
    }
}

}  // namespace

void GlDevice::uploadTexture(TextureId texture, int32_t dimension, const void* data, int32_t dataSize, int32_t width,
                             int32_t height, int32_t format, int32_t mipCount, uint32_t, int32_t, int32_t colorSpace) {
    if (dimension != kTextureDimension2D && dimension != kTextureDimensionAny) {
        unsupportedOperation("uploadTexture of a dimension other than 2D");
        return;
    }
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    if (data == nullptr || glMipChainBytes(format, width, height, levels) > dataSize) {
        reportOnce("A texture upload holds fewer bytes than its mip chain", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_2D, format, width, height, 1, levels, colorSpace == 1);
    if (slot == nullptr) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int32_t w = width;
    int32_t h = height;
    for (int32_t level = 0; level < levels; ++level) {
        uploadLevel(slot->name, GL_TEXTURE_2D, format, level, w, h, 0, 1, bytes);
        bytes += glLevelBytes(format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    checkGlErrors("uploading a texture");
}

void GlDevice::uploadCubemap(TextureId texture, const void* data, int32_t dataSize, int32_t faceBytes, int32_t width,
                             int32_t format, int32_t mipCount, uint32_t, int32_t srgb) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    const int64_t chain = glMipChainBytes(format, width, width, levels);
    if (data == nullptr || faceBytes < chain || int64_t(faceBytes) * 6 > dataSize) {
        reportOnce("A cube-map upload holds fewer bytes than six faces", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_CUBE_MAP, format, width, width, 1, levels, srgb != 0);
    if (slot == nullptr) return;
    // Faces in the order +X, -X, +Y, -Y, +Z, -Z, each a whole mip chain; with
    // direct state access a cube map's faces are layers 0 to 5 in that order.
    for (int32_t face = 0; face < 6; ++face) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data) + int64_t(face) * faceBytes;
        int32_t w = width;
        for (int32_t level = 0; level < levels; ++level) {
            uploadLevel(slot->name, GL_TEXTURE_CUBE_MAP, format, level, w, w, face, 1, bytes);
            bytes += glLevelBytes(format, w, w);
            w = w > 1 ? w / 2 : 1;
        }
    }
    checkGlErrors("uploading a cube map");
}

void GlDevice::uploadVolumeTexture(TextureId texture, const void* data, int32_t dataSize, int32_t width,
                                   int32_t height, int32_t depth, int32_t format, int32_t mipCount) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    int64_t total = 0;
    for (int32_t level = 0, w = width, h = height, d = depth; level < levels; ++level) {
        total += glLevelBytes(format, w, h) * d;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    if (data == nullptr || total > dataSize) {
        reportOnce("A volume-texture upload holds fewer bytes than its mip chain", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_3D, format, width, height, depth, levels, false);
    if (slot == nullptr) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int32_t level = 0, w = width, h = height, d = depth; level < levels; ++level) {
        uploadLevel(slot->name, GL_TEXTURE_3D, format, level, w, h, 0, d, bytes);
        bytes += glLevelBytes(format, w, h) * d;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    checkGlErrors("uploading a volume texture");
}

void GlDevice::uploadTextureArray(TextureId texture, const void* data, int32_t sliceSize, int32_t width,
                                  int32_t height, int32_t depth, int32_t format, int32_t mipCount, int32_t,
                                  int32_t srgb) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    const int64_t sliceBytes = glMipChainBytes(format, width, height, levels);
    if (data == nullptr || depth < 1 || sliceBytes > sliceSize) {
        reportOnce("A texture-array upload holds fewer bytes than its slices", kReportError, 0);
        return;
    }
    GlTexture* slot = prepareTexture(texture, GL_TEXTURE_2D_ARRAY, format, width, height, depth, levels, srgb != 0);
    if (slot == nullptr) return;
    for (int32_t slice = 0; slice < depth; ++slice) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data) + int64_t{sliceSize} * slice;
        for (int32_t level = 0, w = width, h = height; level < levels; ++level) {
            uploadLevel(slot->name, GL_TEXTURE_2D_ARRAY, format, level, w, h, slice, 1, bytes);
            bytes += glLevelBytes(format, w, h);
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    checkGlErrors("uploading a texture array");
}

void GlDevice::uploadCubemapArray(TextureId texture, const void* data, int32_t dataSize, int32_t width, int32_t count,
                                  int32_t format, int32_t mipCount, int32_t, int32_t srgb) {
    const int32_t levels = mipCount < 1 ? 1 : mipCount;
    const int64_t faceBytes = glMipChainBytes(format, width, width, levels);
    if (data == nullptr || count <= 0 || faceBytes * 6 * count > dataSize) {
        reportOnce("A cube-map-array upload holds fewer bytes than its faces", kReportError, 0);
        return;
    }
    GlTexture* slot =
        prepareTexture(texture, GL_TEXTURE_CUBE_MAP_ARRAY, format, width, width, 6 * count, levels, srgb != 0);
    if (slot == nullptr) return;
    for (int32_t layer = 0; layer < 6 * count; ++layer) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data) + faceBytes * layer;
        for (int32_t level = 0, w = width; level < levels; ++level) {
            uploadLevel(slot->name, GL_TEXTURE_CUBE_MAP_ARRAY, format, level, w, w, layer, 1, bytes);
            bytes += glLevelBytes(format, w, w);
            w = w > 1 ? w / 2 : 1;
        }
    }
    checkGlErrors("uploading a cube-map array");
}

void GlDevice::deleteTexture(TextureId texture) {
    if (GlTexture* slot = findTexture(texture)) releaseTexture(*slot);
}

void GlDevice::copyTexture(TextureId source, TextureId destination) {
    const GlTexture* from = findTexture(source);
    const GlTexture* to = findTexture(destination);
    if (from == nullptr || to == nullptr) return;
    const int32_t depth = from->target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    glCopyImageSubData(from->name, from->target, 0, 0, 0, 0, to->name, to->target, 0, 0, 0, 0, from->width,
                       from->height, depth);
    checkGlErrors("copying a texture");
}

namespace {

// A cube map's element is its face, an array's its slice; a plain texture has element 0 only.
int32_t firstLayer(GLenum target, int32_t element) {
    return target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE ? 0 : element;
}

}  // namespace

void GlDevice::copyTextureLevel(TextureId source, int32_t sourceElement, int32_t sourceMip, int32_t,
                                TextureId destination, int32_t destinationElement, int32_t destinationMip, int32_t) {
    const GlTexture* from = findTexture(source);
    const GlTexture* to = findTexture(destination);
    if (from == nullptr || to == nullptr || sourceMip < 0 || destinationMip < 0) return;
    const int32_t width = from->width >> sourceMip > 0 ? from->width >> sourceMip : 1;
    const int32_t height = from->height >> sourceMip > 0 ? from->height >> sourceMip : 1;
    glCopyImageSubData(from->name, from->target, sourceMip, 0, 0, firstLayer(from->target, sourceElement), to->name,
                       to->target, destinationMip, 0, 0, firstLayer(to->target, destinationElement), width, height, 1);
    checkGlErrors("copying a texture level");
}

void GlDevice::copyTextureRegion(const TextureRegionCopy& copy) {
    const GlTexture* from = findTexture(copy.source);
    const GlTexture* to = findTexture(copy.destination);
    if (from == nullptr || to == nullptr || copy.width <= 0 || copy.height <= 0) return;
    glCopyImageSubData(from->name, from->target, copy.sourceMip, copy.sourceX, copy.sourceY,
                       firstLayer(from->target, copy.sourceElement), to->name, to->target, copy.destinationMip,
                       copy.destinationX, copy.destinationY, firstLayer(to->target, copy.destinationElement),
                       copy.width, copy.height, 1);
    checkGlErrors("copying a texture region");
}

void GlDevice::setTextureSampler(TextureId texture, int32_t, int32_t filterMode, int32_t wrapMode, int32_t anisotropy,
                                 float mipBias, bool hasMipChain, bool, int32_t) {
    const GlTexture* found = findTexture(texture);
    if (found == nullptr) return;
    const GLuint name = found->name;
    GLint minFilter = GL_NEAREST;
    GLint magFilter = GL_NEAREST;
    if (filterMode == 0) {
        minFilter = hasMipChain ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    } else if (filterMode == 1) {
        magFilter = GL_LINEAR;
        minFilter = hasMipChain ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    } else {
        magFilter = GL_LINEAR;
        minFilter = hasMipChain ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    }
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, magFilter);
    const GLint wrap = wrapMode == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, wrap);
    glTextureParameteri(name, GL_TEXTURE_WRAP_R, wrap);
    glTextureParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(anisotropy < 1 ? 1 : anisotropy));
    glTextureParameterf(name, GL_TEXTURE_LOD_BIAS, mipBias);
}

void GlDevice::setTextureBindings(int32_t, int32_t count, const TextureBinding* bindings) {
    for (int32_t i = 0; i < count; ++i) {
        glBindTextureUnit(GLuint(bindings[i].unit), glTextureName(bindings[i].textureId));
    }
}

// --- Frames and read-back -------------------------------------------------------------

void GlDevice::beginFrame() { insideFrame_ = true; }

void GlDevice::endFrame() {
    insideFrame_ = false;
    checkGlErrors("rendering a frame");
}

void GlDevice::present() {
    GraphicsDevice::present();
    platform::swapGlBuffers(context_);
}

void GlDevice::flush() { glFlush(); }

bool GlDevice::readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width,
                          int32_t height, int32_t destinationX, int32_t destinationY) {
    GLenum type = GL_UNSIGNED_BYTE;
    GLenum layout = GL_RGBA;
    int32_t pixelBytes = 4;
    switch (destination.format) {
        case 3: layout = GL_RGB; pixelBytes = 3; break;
        case 4: case 5: break;
        case 17: type = GL_HALF_FLOAT; pixelBytes = 8; break;
        case 20: type = GL_FLOAT; pixelBytes = 16; break;
        default: return false;
    }
    if (destination.pixels == nullptr || width <= 0 || height <= 0 || destinationX < 0 || destinationY < 0 ||
        destinationX + int64_t{width} > destination.width || destinationY + int64_t{height} > destination.height ||
        destination.rowBytes % pixelBytes != 0)
        return false;
    uint8_t* first = static_cast<uint8_t*>(destination.pixels) + int64_t{destinationY} * destination.rowBytes +
                     int64_t{destinationX} * pixelBytes;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, currentFramebuffer_);
    // Pack alignment stays 1, as the device set it up.
    glPixelStorei(GL_PACK_ROW_LENGTH, destination.rowBytes / pixelBytes);
    glReadPixels(sourceX, sourceY, width, height, layout, type, first);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    checkGlErrors("reading pixels from the target");
    if (destination.format == 5) {
        // Read as red, green, blue, alpha; stored alpha first.
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* pixel = first + int64_t{y} * destination.rowBytes;
            for (int32_t x = 0; x < width; ++x, pixel += 4) {
                const uint8_t alpha = pixel[3];
                std::memmove(pixel + 1, pixel, 3);
                pixel[0] = alpha;
            }
        }
    }
    return true;
}

bool GlDevice::readBackForScreenshot(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* rgba) {
    if (rgba == nullptr || width <= 0 || height <= 0) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, currentFramebuffer_);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    checkGlErrors("reading the target back");
    return true;
}

}  // namespace engine
