// The OpenGL device's creation, capabilities, state, buffers, vertex declarations
// and draws, frames and read-back (surfaces and textures are in GlResources.cpp).

#include "gfx/gl/GlDevice.h"

#include <GL/glcorearb.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlFormats.h"
#include "gfx/gl/GlSurface.h"
#include "platform/GlContext.h"

namespace engine {

namespace {

// Turns an engine blend factor number into its GL value. The cases come from GlStateTable.inc,
// which is included inside the switch and expands the macro defined just before it, so the numbers
// stay in that one table. A number with no entry gives GL_ONE.
GLenum blendFactor(uint8_t number) {
    switch (number) {
#define ENGINE_GL_BLEND_FACTOR(n, value, text) \
    case n:                                    \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_ONE;
    }
}

// Built from the same table as blendFactor, through the blend operation macro. Logic operation
// numbers have their own table, so setBlendState sends those to logicOperation as well.
GLenum blendEquation(uint8_t number) {
    switch (number) {
#define ENGINE_GL_BLEND_OPERATION(n, value, text) \
    case n:                                       \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_FUNC_ADD;
    }
}

// setBlendState calls this for colour operations numbered 5 and up. GL_COPY, the fallback, writes
// the source colour as it is.
GLenum logicOperation(uint8_t number) {
    switch (number) {
#define ENGINE_GL_LOGIC_OPERATION(n, value, text) \
    case n:                                       \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_COPY;
    }
}

// Serves both the depth and the stencil tests. A number with no entry gives GL_ALWAYS, so the test
// then passes for everything.
GLenum compareFunction(uint8_t number) {
    switch (number) {
#define ENGINE_GL_COMPARE(n, value, text) \
    case n:                               \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_ALWAYS;
    }
}

// Cull mode 0 never reaches this function: setRasterState turns culling off for it.
GLenum cullFace(int32_t number) {
    switch (number) {
#define ENGINE_GL_CULL(n, value, text) \
    case n:                            \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_BACK;
    }
}

// GL_KEEP as the fallback leaves the stored stencil value unchanged for a number the table lacks.
GLenum stencilOperation(uint8_t number) {
    switch (number) {
#define ENGINE_GL_STENCIL_OPERATION(n, value, text) \
    case n:                                         \
        return value;
#include "gfx/gl/GlStateTable.inc"
        default: return GL_KEEP;
    }
}

// Any number without a case, 0 and 2 among them, draws as a triangle list.
GLenum topologyMode(int32_t topology) {
    switch (topology) {
        case 1: return GL_TRIANGLE_STRIP;
        case 3: return GL_LINES;
        case 4: return GL_LINE_STRIP;
        case 5: return GL_POINTS;
        default: return GL_TRIANGLES;  // quads arrive as triangles
    }
}

// glGetString returns null when the query fails, and the results are assigned to text fields of
// the capabilities, so null becomes an empty string here.
const char* glString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

int32_t getInteger(GLenum name) {
    // The value starts at 0 because a failed query leaves it untouched: an unknown limit then
    // reads as 0, not as garbage.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

int32_t gDeferredQualifier = 450;
// The constructor hands out this function's address through setDeferredQualifierQuery and the
// destructor takes it back by passing null.
int32_t deferredQualifier() { return gDeferredQualifier; }

}  // namespace

// The order of the matrices is a contract with writeBuiltinValues, which fills the buffer by
// position: values[0] is engine_WorldViewProjection and values[5] is engine_WorldView. Under
// std140 a mat4 takes 64 bytes with no padding between them, so the six lie at 0, 64, 128, 192,
// 256 and 320. The binding in the text has to agree with kGlBuiltinBlockBinding, where the
// constructor binds the buffer.
const char* const kGlBuiltinBlockSource =
    "layout(std140, binding = 15) uniform EngineBuiltins {\n"
    "    mat4 engine_WorldViewProjection;\n"
    "    mat4 engine_World;\n"
    "    mat4 engine_View;\n"
    "    mat4 engine_Projection;\n"
    "    mat4 engine_ViewProjection;\n"
    "    mat4 engine_WorldView;\n"
    "};\n";

// Expects the context to be current already, as the first thing it does is query GL. The order
// matters: capabilities first, then the back buffer storage, then its description, and only then
// the active surfaces that are fetched from that description.
GlDevice::GlDevice(platform::GlContext* context, uint32_t flags, int32_t width, int32_t height)
    : GraphicsDevice(kGlRendererKind), context_(context), creationFlags_(flags), backWidth_(width),
      backHeight_(height) {
    queryCapabilities();
    setDeferredQualifierQuery(&deferredQualifier);
    // Only a headless context needs a back buffer of its own; a context made on a window draws
    // into the window's drawable.
    if (platform::isHeadlessGlContext(context_)) createBackBuffer();
    // The core profile draws only with a vertex array bound. This one serves procedural draws and
    // buffer draws that come without a declaration.
    glCreateVertexArrays(1, &vertexArray_);
    bindVertexArray(vertexArray_);
    // Shader stages are attached to this one pipeline object, which stays bound, rather than
    // linked into one program for each combination.
    glCreateProgramPipelines(1, &pipeline_);
    glBindProgramPipeline(pipeline_);
    glCreateBuffers(1, &builtinBuffer_);
    // The storage is immutable, so GL_DYNAMIC_STORAGE_BIT is what allows writeBuiltinValues to
    // refill it with glNamedBufferSubData before each draw.
    glNamedBufferStorage(builtinBuffer_, kGlBuiltinMatrixCount * 64, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, kGlBuiltinBlockBinding, builtinBuffer_);
    // Lets filtering blend across the edges of cube map faces, so no seams show where two faces
    // meet.
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Upload rows and read-back rows are packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The read-back paths depend on this: with GL's default alignment of 4, a row of three-byte
    // pixels could be padded and the rows after it would land shifted.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    describeBackBuffer();
    // These calls read what describeBackBuffer has just registered, so they have to come after it.
    getBackBufferColorSurface(&activeColors_[0]);
    getBackBufferDepthSurface(&activeDepth_);
    activeColorCount_ = 1;
    // The device starts out drawing to the back buffer. currentFramebuffer_, targetHeight_ and the
    // viewport copy have to agree with what GL has bound, since later code reads the members and
    // does not ask GL.
    currentFramebuffer_ = backFramebuffer_;
    targetHeight_ = backHeight_;
    glBindFramebuffer(GL_FRAMEBUFFER, currentFramebuffer_);
    viewport_[2] = backWidth_;
    viewport_[3] = backHeight_;
    glViewport(0, 0, backWidth_, backHeight_);
    checkGlErrors("creating the device");
}

// Registers the back buffer's size and renderbuffers with the base device. The description holds
// the width and height, so it has to be made again after every resize, as resizeBackBuffer does.
void GlDevice::describeBackBuffer() {
    GlSurface color{};
    color.kind = kSurfaceColor;
    color.width = backWidth_;
    color.height = backHeight_;
    color.samples = 1;
    color.dimension = kTextureDimension2D;
    color.renderbuffer = backColor_;
    // Depth begins as a copy of colour, so size, sample count and dimension cannot differ between
    // the two; only the kind and the renderbuffer are replaced.
    GlSurface depth = color;
    depth.kind = kSurfaceDepth;
    depth.renderbuffer = backDepth_;
    setBackBufferSurfaces(&color, &depth);
    statistics().setBackBufferDescription(backWidth_, backHeight_, 4, 4, 4, 1);
}

// Everything that names a GL object goes before the context does, because the glDelete calls need
// a current context. The base class's resources are released first, while the pools and tables of
// this class still exist.
GlDevice::~GlDevice() {
    releaseBaseResources();
    // The GL names are stored in the pool's objects, so they are deleted before clear() destroys
    // those objects. The declarations follow the same order.
    for (GlBuffer* buffer : buffers_) glDeleteBuffers(1, &buffer->name);
    buffers_.clear();
    for (GlDeclaration* declaration : declarations_) glDeleteVertexArrays(1, &declaration->vertexArray);
    declarations_.clear();
    ownedObjects_.clear();
    for (GlTexture& texture : textures_) releaseTexture(texture);
    for (GlGpuBuffer& buffer : gpuBuffers_) {
        // Unlike the pooled buffers, entries in this table may hold no GL object, hence the tests
        // for name 0.
        if (buffer.name != 0) glDeleteBuffers(1, &buffer.name);
        if (buffer.counter != 0) glDeleteBuffers(1, &buffer.counter);
    }
    for (CachedFramebuffer& framebuffer : framebuffers_) glDeleteFramebuffers(1, &framebuffer.name);
    for (uint32_t program : computePrograms_) glDeleteProgram(program);
    for (uint32_t buffer : constantBuffers_) glDeleteBuffers(1, &buffer);
    glDeleteBuffers(1, &builtinBuffer_);
    glDeleteProgramPipelines(1, &pipeline_);
    glDeleteVertexArrays(1, &vertexArray_);
    // A non-zero framebuffer marks a back buffer the device created itself in createBackBuffer;
    // the framebuffer goes before the two renderbuffers attached to it.
    if (backFramebuffer_ != 0) {
        glDeleteFramebuffers(1, &backFramebuffer_);
        glDeleteRenderbuffers(1, &backColor_);
        glDeleteRenderbuffers(1, &backDepth_);
    }
    // Programs still counted here belong to someone who has not released them. They are reported,
    // not deleted.
    if (livePrograms_ != 0) {
        StdString text = formatString("The OpenGL device is destroyed with %d programs still alive", livePrograms_);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    setDeferredQualifierQuery(nullptr);
    // Waits for the GPU to complete all submitted work before the context is torn down.
    glFinish();
    // Measures how much the global allocator's total changes while the context is destroyed and
    // passes on the difference. Memory freed in between makes it negative: from 50 MB to 30 MB
    // adds -20 MB to the driver's count.
    const int64_t before = GlobalAllocator::instance().totalUsedBytes();
    platform::destroyGlContext(context_);
    addGlDriverBytes(int64_t(GlobalAllocator::instance().totalUsedBytes()) - before);
}

// Fills the shared GpuCaps record. Limits and format support are asked of the driver, while the
// features set to a plain true are taken as given for this device. The reset comes first so that
// no value from before remains in a field not set here.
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
    // Limited by both sides: the driver's draw buffers and kMaxColorTargets, the number of targets
    // setBlendState loops over.
    caps.maxRenderTargets = drawBuffers < kMaxColorTargets ? drawBuffers : kMaxColorTargets;
    caps.maxTextureUnits = getInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    const int32_t imageUnits = getInteger(GL_MAX_IMAGE_UNITS);
    caps.maxRandomWriteTargets = imageUnits < 8 ? imageUnits : 8;
    // A limit of 1 sample means no multisampling, so only more than 1 counts.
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
    caps.readsTargetsDirectly = true;
    caps.supportsVolumeRenderTextures = true;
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
    // GL puts the origin of a texture at its lower left corner.
    caps.textureOriginTop = false;
    // glClear ignores the viewport: a clear of part of a target is drawn.
    caps.clearsPartialTargets = false;
    for (int32_t code = 0; code < kTextureFormatTableSize; ++code) {
        const GlTextureFormat& format = glTextureFormat(code);
        // Starts as unsupported, so a code without a GL internal format, marked by 0, is recorded
        // as unsupported without asking the driver.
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
        // Only full support counts. A format the driver calls renderable with caveats is recorded
        // as not supported, and the same holds for image access below.
        caps.renderTextureFormatSupported[code] = renderable == GL_FULL_SUPPORT;
        GLint image = GL_NONE;
        glGetInternalformativ(GL_TEXTURE_2D, format.internalFormat, GL_SHADER_IMAGE_LOAD, 1, &image);
        caps.renderTextureFormatRandomWrite[code] = image == GL_FULL_SUPPORT;
        // Bit n: n samples; 1 sample always.
        GLint count = 0;
        glGetInternalformativ(GL_RENDERBUFFER, format.internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
        GLint samples[16] = {};
        // The array holds 16 entries, and the capped count is also what the next query receives as
        // its buffer size, so the driver cannot write past the end.
        if (count > 16) count = 16;
        if (count > 0) glGetInternalformativ(GL_RENDERBUFFER, format.internalFormat, GL_SAMPLES, count, samples);
        // For a driver that lists 8, 4 and 2 samples the mask becomes 0x2 | 0x100 | 0x10 | 0x4 =
        // 0x116. Counts outside 1 to 30 are skipped, which keeps the shift inside a positive
        // 32-bit integer.
        int32_t mask = 0x2;
        for (GLint i = 0; i < count; ++i) {
            if (samples[i] > 0 && samples[i] < 31) mask |= 1 << samples[i];
        }
        caps.renderTextureSampleMasks[code] = mask;
        caps.renderTextureSampleMasksAlt[code] = mask;
    }
    // Indexed by the engine's depth buffer format number; entries 0 and 2 share one GL format. The
    // masks below are built as they are for the colour formats.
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

// Storage is allocated through sizeBackBuffer so that creation and resizing use the same formats.
// The framebuffer refers to the renderbuffers by name, and a later resize can therefore keep the
// attachments.
void GlDevice::createBackBuffer() {
    glCreateRenderbuffers(1, &backColor_);
    glCreateRenderbuffers(1, &backDepth_);
    sizeBackBuffer();
    glCreateFramebuffers(1, &backFramebuffer_);
    glNamedFramebufferRenderbuffer(backFramebuffer_, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
    glNamedFramebufferRenderbuffer(backFramebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepth_);
}

// Gives both renderbuffers new storage at backWidth_ by backHeight_, so those members have to be
// set first. What the renderbuffers held before is lost.
void GlDevice::sizeBackBuffer() {
    glNamedRenderbufferStorage(backColor_, GL_RGBA8, backWidth_, backHeight_);
    glNamedRenderbufferStorage(backDepth_, GL_DEPTH24_STENCIL8, backWidth_, backHeight_);
}

// Chooses the window that present() copies the back buffer to, which only a headless device can
// do. Null detaches the window and leaves the back buffer at its current size.
void GlDevice::attachWindow(void* window) {
    if (!platform::isHeadlessGlContext(context_)) {
        if (window != nullptr) {
            reportOnce("An OpenGL device made on a window draws into that window only; another is not attached",
                       kReportWarning, 0);
        }
        return;
    }
    presentWindow_ = window;
    if (window != nullptr) fitBackBufferToWindow();
}

// Returns false only when the requested size is refused. When a window decides the size, the
// request is ignored and the answer is still true.
bool GlDevice::setBackBufferSize(int32_t width, int32_t height) {
    // A window's drawable, and a back buffer shown on a window, have the window's size.
    if (!platform::isHeadlessGlContext(context_) || presentWindow_ != nullptr) return true;
    // The limit is GL_MAX_RENDERBUFFER_SIZE as read by queryCapabilities, since the back buffer is
    // made of renderbuffers.
    const int32_t largest = getGpuCaps()->maxRenderTextureSize;
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        const StdString text = formatString(
            "The OpenGL device cannot draw a %d x %d back buffer (the largest side it has is %d); it keeps %d x %d",
            width, height, largest, backWidth_, backHeight_);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    resizeBackBuffer(width, height);
    return true;
}

void GlDevice::fitBackBufferToWindow() {
    int32_t width = 0;
    int32_t height = 0;
    platform::getWindowSize(presentWindow_, &width, &height);
    // A window may have no area, for instance while minimised. The back buffer then keeps its last
    // size, as renderbuffers of size zero could not be drawn to.
    if (width <= 0 || height <= 0) return;
    resizeBackBuffer(width, height);
}

// Reallocates the storage and then brings every copy of the size up to date: the surface
// description, the target height and the viewport. An unchanged size returns at once, which
// matters because present() comes through here each frame while a window is attached.
void GlDevice::resizeBackBuffer(int32_t width, int32_t height) {
    if (width == backWidth_ && height == backHeight_) return;
    // Has to be worked out before backWidth_ and backHeight_ change. A viewport of 0, 0, 800, 600
    // on an 800 x 600 back buffer follows a resize to 1024 x 768; one set to 0, 0, 400, 600 is the
    // caller's choice and stays.
    const bool wholeViewport = viewport_[0] == 0 && viewport_[1] == 0 && viewport_[2] == backWidth_ &&
                               viewport_[3] == backHeight_;
    backWidth_ = width;
    backHeight_ = height;
    sizeBackBuffer();
    describeBackBuffer();
    // If another framebuffer is bound, targetHeight_ describes that one and must not take the back
    // buffer's height.
    if (currentFramebuffer_ == backFramebuffer_) targetHeight_ = backHeight_;
    if (wholeViewport) {
        const int32_t whole[4] = {0, 0, backWidth_, backHeight_};
        setViewport(whole);
    }
    checkGlErrors("sizing the back buffer");
}

// The values are listed by position, so their order has to match the fields of GlLiveCounts. Some
// come from container sizes, the others from counters kept as objects are made and released.
GlLiveCounts GlDevice::liveCounts() const {
    return {buffers_.size(),    liveTextures_,           liveSurfaces_,   framebuffers_.size(),
            livePrograms_,      computePrograms_.size(), constantBuffers_.size(), liveGpuBuffers_,
            declarations_.size()};
}

// Errors stay recorded in GL until they are read, so one found here may come from any call since
// the last check, not only from the named operation. The loop is needed because more than one
// error flag can be pending.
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

// Clears the parts of the bound framebuffer named by the flags. Colour is skipped when no colour
// is given, even if its flag is set.
void GlDevice::clear(uint32_t flags, const float color[4], float depth, int32_t stencil) {
    GLbitfield mask = 0;
    if ((flags & kClearColor) && color != nullptr) {
        glClearColor(color[0], color[1], color[2], color[3]);
        // glClear obeys the write masks, so a state that had turned writing off would also block
        // the clear. Each mask is opened only for the part being cleared.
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
    // Without these resets, setting the same state object again would return early and leave the
    // masks opened for the clear in place.
    depth_ = nullptr;
    stencil_ = nullptr;
}

// Equal descriptions share one cached state object. The set functions rely on this when they
// compare handles instead of contents.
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

// Applies a cached blend state. Null and the state already applied are ignored, so clear() and
// invalidateState() have to reset blend_ when GL no longer matches it.
void GlDevice::setBlendState(BlendStateHandle state) {
    if (state == nullptr || state == blend_) return;
    blend_ = state;
    const BlendDescriptor& d = state->description;
    // Without the per-target flag only targets[0] is read, and it is applied through the calls
    // without an index, which set every draw buffer at once and so also replace earlier per-target
    // settings.
    const int32_t targets = (d.flags & kBlendPerTarget) ? kMaxColorTargets : 1;
    bool logic = false;
    for (int32_t i = 0; i < targets; ++i) {
        const BlendTargetDescriptor& t = d.targets[i];
        const GLuint index = GLuint(i);
        // Operations from 5 up are logic operations. GL has a single logic operation for the whole
        // context, so one target asking for it switches it on for all, and with several the last
        // one in the loop decides.
        if (t.colorOperation >= 5) {
            logic = true;
            glLogicOp(logicOperation(t.colorOperation));
        }
        // These factors and operations just replace what is in the target, so blending can be
        // turned off instead of being set up to do the same.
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
            // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 7 writes the
            // colour and leaves the stored alpha alone.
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
        // Switched off explicitly, as the state applied before may have left it on.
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
    // With the depth test disabled GL writes no depth either. The test is therefore turned off
    // only when the state does not write; a state with compare number 0 that writes keeps it on.
    if (d.compareFunction == 0 && d.writeEnabled == 0) {
        glDisable(GL_DEPTH_TEST);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compareFunction(d.compareFunction));
    }
    glDepthMask(d.writeEnabled != 0 ? GL_TRUE : GL_FALSE);
}

// The reference is stored even when the state is null. There is no early return for an unchanged
// state, because the same state may come with another reference, and GL takes the reference
// together with the compare function.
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
    // Front and back faces have their own compare function and operations but share the reference
    // and the read mask.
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
    // Sends the current state through setStencilState again with the new reference. After a clear
    // or invalidateState() stencil_ is null, and then only the number is stored until the next
    // state is set.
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
    // Polygon offset is enabled if either bias is non-zero. GL takes the slope factor first and
    // the constant units second, the reverse of the order tested here.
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

// Kept apart from the raster state, so setRasterState neither reads nor changes the polygon mode.
void GlDevice::setRenderModeFlag(bool wireframe) {
    if (wireframe == wireframe_) return;
    wireframe_ = wireframe;
    glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
}

void GlDevice::setInvertCulling(bool invert) {
    invertCulling_ = invert;
    applyFrontFace();
}

void GlDevice::setInvertProjection(bool invert) {
    // The base class call comes first because applyFrontFace reads the flag back through
    // invertProjection().
    GraphicsDevice::setInvertProjection(invert);
    applyFrontFace();
}

// Each inversion flips the winding, so two of them cancel out: clockwise is the front only when
// exactly one of the flags is set, and counter-clockwise when both or neither are.
void GlDevice::applyFrontFace() { glFrontFace(invertCulling_ != invertProjection() ? GL_CW : GL_CCW); }

// The rectangle is x, y, width, height. The copy lets getViewport answer without asking GL and
// lets resizeBackBuffer see whether the whole back buffer was covered.
void GlDevice::setViewport(const int32_t rect[4]) {
    std::memcpy(viewport_, rect, sizeof(viewport_));
    glViewport(rect[0], rect[1], rect[2], rect[3]);
}

int32_t* GlDevice::getViewport(int32_t out[4]) {
    std::memcpy(out, viewport_, sizeof(viewport_));
    return out;
}

// Setting a rectangle also switches the test on. disableScissor switches it off but keeps the
// rectangle, so getScissorRect then still returns the last one set.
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

bool GlDevice::isProgramStageActive(int32_t stage) {
    // The range is tested before the array is read, so a stage number outside it simply counts as
    // inactive.
    return stage >= 0 && stage < kGlStageCount && stages_[stage] != nullptr;
}

// --- Buffers and draws ----------------------------------------------------------------

DeviceGeometryBufferSet* GlDevice::createGeometryBufferSet() { return ownedObjects_.create(); }

DeviceSkinningStore* GlDevice::createSkinningStore() { return ownedObjects_.create(); }

void GlDevice::releaseSkinningStore(DeviceSkinningStore* store) {
    // The downcast is valid only for stores made by createSkinningStore, whose pool holds
    // GlOwnedObject.
    ownedObjects_.destroy(static_cast<GlOwnedObject*>(store));
}

// Creates only the name. The buffer has no storage until the first updateBuffer, so mapping it
// before that is refused.
DeviceBuffer* GlDevice::createBuffer() {
    GlBuffer* buffer = buffers_.create();
    glCreateBuffers(1, &buffer->name);
    return buffer;
}

// Replaces the whole content of the buffer. The unnamed parameters are ignored, and a null buffer
// or a negative size does nothing.
void GlDevice::updateBuffer(DeviceBuffer* buffer, int32_t, int32_t, int32_t bytes, const void* data, int32_t usage) {
    if (buffer == nullptr || bytes < 0) return;
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    // GL refuses to write into a mapped buffer, and new storage would leave own->mapped pointing
    // at memory that is gone.
    if (own->mapped != nullptr) unmapBuffer(buffer, 0);
    // The same size with data to copy reuses the storage. Anything else allocates it again: with
    // null data the new storage has undefined content, and a size of 0 empties the buffer.
    if (bytes == own->bytes && data != nullptr && bytes > 0) {
        glNamedBufferSubData(own->name, 0, bytes, data);
    } else {
        glNamedBufferData(own->name, bytes, data, usage == 0 ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        own->bytes = bytes;
        // The geometry pools size their chunks by the capacity every buffer reports.
        own->capacity = bytes;
    }
}

// Returns a pointer for writing only; the range's old content is given up, so the caller has to
// fill all of it. The pointer is valid until unmapBuffer, and null means the range was refused or
// GL could not map it.
void* GlDevice::mapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t bytes) {
    if (buffer == nullptr || offset < 0 || bytes < 0) return nullptr;
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    // Offset 0 with size 0 asks for the whole buffer. If the buffer is empty the size stays 0 and
    // is refused just below.
    if (offset == 0 && bytes == 0) bytes = own->bytes;
    // Added in 64 bits so that a large offset and size cannot wrap around. In a buffer of 1000
    // bytes, 500 bytes at offset 600 end at 1100 and are refused.
    if (int64_t(offset) + bytes > own->bytes || bytes == 0) {
        StdString text = formatString("A buffer of %d bytes cannot be mapped at %d for %d bytes", own->bytes, offset,
                                      bytes);
        reportOnce(text.c_str(), kReportError, 0);
        return nullptr;
    }
    if (own->mapped != nullptr) unmapBuffer(buffer, 0);
    // Mapped buffers are rewritten from their start every frame (the dynamic
    // geometry's chunks, deformed vertices) while the draws of the frame before
    // may still read them: the first map of a frame, which starts at 0, orphans
    // the storage so those draws keep theirs. Later maps in the frame write
    // ranges no draw has read yet, without waiting.
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    if (own->mappedFrame != deviceFrame_ && offset == 0) access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    own->mappedFrame = deviceFrame_;
    own->mapped = glMapNamedBufferRange(own->name, offset, bytes, access);
    return own->mapped;
}

// The counter tells mapBuffer whether a buffer was already mapped in this frame; the frame number
// passed in is not used.
void GlDevice::onFrameAdvanced(int32_t) { ++deviceFrame_; }

void GlDevice::unmapBuffer(DeviceBuffer* buffer, int32_t) {
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    // Unmapping a buffer that is not mapped does nothing, so callers need not keep track.
    if (own == nullptr || own->mapped == nullptr) return;
    glUnmapNamedBuffer(own->name);
    own->mapped = nullptr;
}

void GlDevice::destroyBuffer(DeviceBuffer* buffer) {
    GlBuffer* own = static_cast<GlBuffer*>(buffer);
    if (own == nullptr) return;
    // The name is copied first because own may not be read once the pool has destroyed it. The GL
    // buffer is deleted only if the pool accepted the object as its own.
    const GLuint name = own->name;
    if (buffers_.destroy(own)) glDeleteBuffers(1, &name);
}

namespace {

// The attribute format of a channel's component format: {type, normalised}.
struct AttributeFormat {
    GLenum type;
    GLboolean normalized;
};
// Indexed by the channel's format number, so the rows have to stay in the order of the
// kVertexFormat constants. Normalised byte formats reach the shader as 0 to 1 or -1 to 1.
constexpr AttributeFormat kAttributeFormats[kVertexFormatCount] = {
    {GL_FLOAT, GL_FALSE},          // kVertexFormatFloat32
    {GL_HALF_FLOAT, GL_FALSE},     // kVertexFormatFloat16
    {GL_UNSIGNED_BYTE, GL_TRUE},   // kVertexFormatUNorm8
    {GL_BYTE, GL_TRUE},            // kVertexFormatSNorm8
};

}  // namespace

// Records how each channel is laid out, but neither a buffer nor a stride: drawBuffers supplies
// those for each draw, so one declaration serves many meshes. A null layout gives a declaration
// without channels.
DeviceVertexDeclaration* GlDevice::createVertexDeclaration(const VertexLayout* layout) {
    GlDeclaration* declaration = declarations_.create();
    glCreateVertexArrays(1, &declaration->vertexArray);
    for (int32_t c = 0; layout != nullptr && c < kVertexChannelCount; ++c) {
        const ChannelInfo& channel = layout->channels[c];
        // A dimension of 0 marks a channel the layout does not have.
        if (channel.dimension == 0) continue;
        // The format indexes kAttributeFormats and the stream becomes a binding slot, so both are
        // checked before use. One bad channel is dropped and the others still work.
        if (channel.dimension > 4 || channel.format >= kVertexFormatCount ||
            channel.stream >= DrawStreamBindings::kMaxStreams) {
            StdString text = formatString(
                "A vertex layout gives channel %d %d components of format %d in stream %d; the channel is left out",
                c, channel.dimension, channel.format, channel.stream);
            reportOnce(text.c_str(), kReportError, 0);
            continue;
        }
        const AttributeFormat& format = kAttributeFormats[channel.format];
        glVertexArrayAttribFormat(declaration->vertexArray, GLuint(c), channel.dimension, format.type,
                                  format.normalized, channel.offset);
        // The channel number is the attribute location and the stream number is the binding slot.
        // drawBuffers attaches stream s to slot s to match.
        glVertexArrayAttribBinding(declaration->vertexArray, GLuint(c), channel.stream);
        declaration->channels |= channelBit(c);
        // Remembered so that drawBuffers can turn the channel off when a draw does not bind its
        // stream. Attributes are not enabled here; the first draw does that.
        declaration->streams[c] = channel.stream;
    }
    checkGlErrors("creating a vertex declaration");
    return declaration;
}

void GlDevice::bindVertexArray(uint32_t vertexArray) {
    // Skips the call when the array is already bound, which works only as long as every bind goes
    // through this function.
    if (vertexArray == boundVertexArray_) return;
    boundVertexArray_ = vertexArray;
    glBindVertexArray(vertexArray);
}

// Draws a list of ranges from one set of buffers: it enables the channels that can be read,
// attaches the streams and the index buffer, uploads the per-draw values once, then issues each
// range. A range that fails its check is reported and skipped while the rest are drawn.
void GlDevice::drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t streamCount,
                           const DrawRange* ranges, int32_t rangeCount, DeviceVertexDeclaration* declaration,
                           const uint32_t* channelMask) {
    if (ranges == nullptr || rangeCount <= 0) return;
    if (streamCount < 0 || streamCount > DrawStreamBindings::kMaxStreams || (streamCount > 0 && streams == nullptr)) {
        reportOnce("A buffer draw names more vertex streams than a draw binds", kReportError, 0);
        return;
    }
    GlDeclaration* own = static_cast<GlDeclaration*>(declaration);
    const GLuint vertexArray = own != nullptr ? own->vertexArray : vertexArray_;
    if (own != nullptr) {
        // A channel reads only from a stream this draw binds.
        uint32_t enabled = own->channels & (channelMask != nullptr ? *channelMask : kAllChannelsMask);
        for (int32_t c = 0; c < kVertexChannelCount; ++c) {
            const int32_t stream = own->streams[c];
            // An enabled attribute without a buffer behind it would have nothing valid to read.
            // Slots from streamCount up may still hold buffers of an earlier draw, so channels on
            // them are disabled too.
            if (stream >= streamCount || streams[stream].buffer == nullptr) enabled &= ~channelBit(c);
        }
        // Visits only the channels that differ from the last draw with this declaration; changed &
        // (changed - 1) drops the lowest set bit. With enabled 0b0111 and own->enabled 0b0101,
        // changed is 0b0010, so channel 1 alone is switched on.
        for (uint32_t changed = enabled ^ own->enabled; changed != 0; changed &= changed - 1) {
            const GLuint c = GLuint(std::countr_zero(changed));
            if (enabled & channelBit(int32_t(c))) {
                glEnableVertexArrayAttrib(vertexArray, c);
            } else {
                glDisableVertexArrayAttrib(vertexArray, c);
            }
        }
        own->enabled = enabled;
    }
    // The fewest vertices a stream holds: non-indexed ranges must stay inside.
    int64_t vertexLimit = INT64_MAX;
    for (int32_t s = 0; s < streamCount; ++s) {
        const GlBuffer* buffer = static_cast<const GlBuffer*>(streams[s].buffer);
        const GLsizei stride = streams[s].stride > 0 ? streams[s].stride : 0;
        glVertexArrayVertexBuffer(vertexArray, GLuint(s), buffer != nullptr ? buffer->name : 0, 0, stride);
        // Streams of 960 bytes at stride 32 and 480 bytes at stride 24 hold 30 and 20 vertices, so
        // the limit is 20. A stream without a stride feeds every vertex the same data and sets no
        // limit.
        if (buffer != nullptr && stride > 0 && buffer->bytes / stride < vertexLimit) vertexLimit = buffer->bytes / stride;
    }
    const GlBuffer* indices = static_cast<const GlBuffer*>(indexBuffer);
    glVertexArrayElementBuffer(vertexArray, indices != nullptr ? indices->name : 0);
    bindVertexArray(vertexArray);
    // Done once before the loop: all the ranges share the same matrices and instance data.
    prepareDraw();
    for (int32_t i = 0; i < rangeCount; ++i) {
        const DrawRange& range = ranges[i];
        const GLenum mode = topologyMode(range.topology);
        // An instanced range carries its instance count and first slot.
        const GLsizei instances = range.reserved[kRangeInstanceCount] > 0 ? GLsizei(range.reserved[kRangeInstanceCount]) : 0;
        const GLuint firstInstance = range.reserved[kRangeFirstInstance] > 0 ? GLuint(range.reserved[kRangeFirstInstance]) : 0;
        if (indices != nullptr) {
            if (range.indexCount <= 0) continue;
            // Indices are 16 bits wide, so the offset has to be even and each index takes 2 bytes:
            // 6 indices from byte 12 need a buffer of at least 24 bytes. The sum is made in 64
            // bits so that it cannot wrap.
            if (range.firstIndexByte < 0 || (range.firstIndexByte & 1) != 0 ||
                int64_t(range.firstIndexByte) + int64_t(range.indexCount) * 2 > indices->bytes) {
                reportOnce("A buffer draw reads indices past the end of its index buffer", kReportError, 0);
                continue;
            }
            // With an element buffer attached, GL takes this pointer argument as a byte offset
            // into that buffer.
            const void* first = reinterpret_cast<const void*>(intptr_t(range.firstIndexByte));
            // An instance count of 0 means an ordinary draw. The first instance slot is passed on
            // only in the instanced calls.
            if (instances > 0) {
                glDrawElementsInstancedBaseVertexBaseInstance(mode, range.indexCount, GL_UNSIGNED_SHORT, first,
                                                              instances, range.baseVertex, firstInstance);
            } else {
                glDrawElementsBaseVertex(mode, range.indexCount, GL_UNSIGNED_SHORT, first, range.baseVertex);
            }
        } else {
            if (range.vertexCount <= 0) continue;
            // Without streams vertexLimit stays at INT64_MAX, so a draw that fetches no vertex
            // data passes this test.
            if (range.firstVertex < 0 || int64_t(range.firstVertex) + range.vertexCount > vertexLimit) {
                reportOnce("A buffer draw reads vertices past the end of its vertex streams", kReportError, 0);
                continue;
            }
            if (instances > 0) {
                glDrawArraysInstancedBaseInstance(mode, range.firstVertex, range.vertexCount, instances,
                                                  firstInstance);
            } else {
                glDrawArrays(mode, range.firstVertex, range.vertexCount);
            }
        }
    }
}

// Gathers the current matrices in the order kGlBuiltinBlockSource declares them and uploads them
// in one write. The same array then goes to writeBuiltinProgramParameters, so both ways of
// reaching the matrices see the same values.
void GlDevice::writeBuiltinValues() {
    alignas(16) Matrix4x4 values[kGlBuiltinMatrixCount];
    const Matrix4x4* viewProjection = getViewProjectionMatrix();
    multiplyMatrix4x4(*viewProjection, *getWorldMatrix(), values[0]);
    values[1] = *getWorldMatrix();
    values[2] = *getViewMatrix();
    // The GPU projection is used here, not the one the caller set, so shaders get the matrix in
    // the form the device draws with.
    values[3] = *getGpuProjectionMatrix();
    values[4] = *viewProjection;
    values[5] = *getWorldViewMatrix();
    glNamedBufferSubData(builtinBuffer_, 0, sizeof(values), values);
    writeBuiltinProgramParameters(values);
}

// Every draw path calls this right before its draw calls, after binding the vertex array, so
// matrix and instance changes made since the last draw take effect.
void GlDevice::prepareDraw() {
    writeBuiltinValues();
    writeInstanceArrays();
}

void GlDevice::drawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
    if (vertexCount <= 0) return;
    bindVertexArray(vertexArray_);
    prepareDraw();
    // An instance count below 1 still draws once, whereas a vertex count of 0 or less draws
    // nothing.
    glDrawArraysInstanced(topologyMode(topology), 0, vertexCount, instanceCount < 1 ? 1 : instanceCount);
}

void GlDevice::drawProceduralIndirect(int32_t topology, BufferId arguments, int32_t offset) {
    GlGpuBuffer* buffer = findGpuBuffer(arguments);
    // The draw reads four 32-bit values from the buffer: vertex count, instance count, first
    // vertex and first instance. That makes 16 bytes, so offset 32 needs a buffer of at least 48
    // bytes.
    if (buffer == nullptr || offset < 0 || int64_t(offset) + 16 > buffer->bytes) {
        reportOnce("An indirect draw names no argument buffer large enough", kReportError, 0);
        return;
    }
    bindVertexArray(vertexArray_);
    prepareDraw();
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer->name);
    // While a buffer is bound to GL_DRAW_INDIRECT_BUFFER, the pointer argument is a byte offset
    // into it.
    glDrawArraysIndirect(topologyMode(topology), reinterpret_cast<const void*>(intptr_t(offset)));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
}

// --- Frames and read-back -------------------------------------------------------------

void GlDevice::beginFrame() { insideFrame_ = true; }

void GlDevice::endFrame() {
    insideFrame_ = false;
    checkGlErrors("rendering a frame");
}

// With a window attached to a headless device, the back buffer is read into memory and handed to
// the platform to show. The buffers are swapped in either case.
void GlDevice::present() {
    GraphicsDevice::present();
    if (presentWindow_ != nullptr) {
        // The window shows the back buffer through the CPU: a window's context
        // cannot share this context's objects.
        const size_t bytes = size_t(backWidth_) * size_t(backHeight_) * 4;
        // The array only grows, so after a window shrinks the larger one is reused. A 1280 x 720
        // back buffer takes 3,686,400 bytes.
        if (size_t(presentPixels_.size()) < bytes) presentPixels_.resize(int32_t(bytes));
        // Only the read binding changes, so the framebuffer being drawn to stays bound.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer_);
        glReadPixels(0, 0, backWidth_, backHeight_, GL_RGBA, GL_UNSIGNED_BYTE, presentPixels_.data());
        if (!platform::showPixelsOnWindow(presentWindow_, presentPixels_.data(), backWidth_, backHeight_)) {
            reportOnce("The back buffer cannot be shown on its window", kReportError, 0);
        }
        // Comes after the pixels are shown, because resizing gives the renderbuffers new storage
        // and would lose the frame.
        fitBackBufferToWindow();  // a window resized since shows the next frame at its size
    }
    platform::swapGlBuffers(context_);
}

// Hands the queued commands to the GPU without waiting, while finishRendering blocks until they
// are done.
void GlDevice::flush() { glFlush(); }

void GlDevice::finishRendering() { glFinish(); }

// Copies a rectangle of the current target into an image in memory and returns false, writing
// nothing, if the format or the rectangle does not fit. GL delivers the bottom row first and
// nothing is flipped here.
bool GlDevice::readPixels(const DeviceImage& destination, int32_t sourceX, int32_t sourceY, int32_t width,
                          int32_t height, int32_t destinationX, int32_t destinationY) {
    GLenum type = GL_UNSIGNED_BYTE;
    GLenum layout = GL_RGBA;
    int32_t pixelBytes = 4;
    // Each case sets how GL writes a pixel and how many bytes it takes. Formats 4 and 5 keep the
    // defaults of four bytes; 5 and 6 are rearranged after the read.
    switch (destination.format) {
        case 3: layout = GL_RGB; pixelBytes = 3; break;
        case 4: case 5: break;
        case 6: type = GL_FLOAT; pixelBytes = 16; break;
        case 17: type = GL_HALF_FLOAT; pixelBytes = 8; break;
        case 20: type = GL_FLOAT; pixelBytes = 16; break;
        default: return false;
    }
    // The row length is given to GL in pixels, so rowBytes has to be a whole number of them: with
    // 3-byte pixels 300 bytes make 100 pixels, while 304 is refused. The sums are made in 64 bits
    // so that a large position cannot wrap around.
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
    // Put back to 0 because present() and readBackForScreenshot read tightly packed rows and do
    // not set it themselves.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    checkGlErrors("reading pixels from the target");
    if (destination.format == 5 || destination.format == 6) {
        // Read as red, green, blue, alpha; stored alpha first.
        const int32_t lane = pixelBytes / 4;
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* pixel = first + int64_t{y} * destination.rowBytes;
            for (int32_t x = 0; x < width; ++x, pixel += pixelBytes) {
                uint8_t alpha[4];
                std::memcpy(alpha, pixel + 3 * lane, size_t(lane));
                // Source and destination overlap, so this has to be memmove. Alpha is saved
                // beforehand because the shift overwrites it.
                std::memmove(pixel + lane, pixel, size_t(3 * lane));
                std::memcpy(pixel, alpha, size_t(lane));
            }
        }
    }
    return true;
}

// Reads the current target as packed four-byte pixels, so rgba has to hold width * height * 4
// bytes.
bool GlDevice::readBackForScreenshot(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* rgba) {
    if (rgba == nullptr || width <= 0 || height <= 0) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, currentFramebuffer_);
    // The driver builds its pixel-transfer state at the first read and keeps it
    // with its own: those bytes are the driver's, not the engine's.
    const int64_t before = readBackBefore_ ? 0 : GlobalAllocator::instance().totalUsedBytes();
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (!readBackBefore_) {
        addGlDriverBytes(int64_t(GlobalAllocator::instance().totalUsedBytes()) - before);
        readBackBefore_ = true;
    }
    checkGlErrors("reading the target back");
    return true;
}

}  // namespace engine
