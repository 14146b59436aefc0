#include "platform/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <new>

#include "platform/ForeignCode.h"

namespace platform {

struct GlContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;
};

namespace {

// Initialises the display; the libraries the driver loads meanwhile are
// recorded as foreign code, so that what they allocate is not counted as ours.
EGLBoolean initializeDisplay(EGLDisplay display, EGLint* major, EGLint* minor) {
    const int32_t loaded = loadedObjectCount();
    const EGLBoolean initialized = eglInitialize(display, major, minor);
    addForeignCodeLoadedSince(loaded);
    return initialized;
}

void writeError(char* error, int32_t errorSize, const char* text, long code) {
    if (error != nullptr && errorSize > 0) std::snprintf(error, size_t(errorSize), "%s (0x%lx)", text, code);
}

}  // namespace

namespace {

EGLDisplay surfacelessDisplay() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) == nullptr || getPlatformDisplay == nullptr) {
        return EGL_NO_DISPLAY;
    }
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

namespace {

constexpr const char* kWarmUpVertex =
    "#version 450\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 3) in vec2 texcoord;\n"
    "layout(location = 4) uniform mat4 transform;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec4 tint;\n"
    "layout(location = 1) out vec2 uv;\n"
    "void main() { tint = colour; uv = texcoord; gl_Position = transform * position; }\n";

constexpr const char* kWarmUpFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 tint;\n"
    "layout(location = 1) in vec2 uv;\n"
    "layout(binding = 0) uniform sampler2D image;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = texture(image, uv) * tint; }\n";

// One blended, textured triangle from a vertex buffer into a small
// framebuffer, read back: the driver's code generator builds the state it
// keeps for the process's life at its first shader variant, and this makes
// that happen now.
void drawWarmUpTriangle() {
    const float vertices[3][8] = {{-1, -1, 0, 1, 1, 1, 0, 0}, {3, -1, 0, 1, 1, 1, 2, 0}, {-1, 3, 0, 1, 1, 1, 0, 2}};
    const uint8_t texels[4] = {255, 255, 255, 255};
    const uint16_t indices[3] = {0, 1, 2};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLuint texture = 0, renderbuffers[2] = {}, framebuffer = 0, buffers[2] = {}, vertexArray = 0, pipeline = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(texture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glCreateRenderbuffers(2, renderbuffers);
    glNamedRenderbufferStorage(renderbuffers[0], GL_RGBA8, 4, 4);
    glNamedRenderbufferStorage(renderbuffers[1], GL_DEPTH24_STENCIL8, 4, 4);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    glCreateBuffers(2, buffers);
    glNamedBufferData(buffers[0], sizeof(vertices), vertices, GL_STATIC_DRAW);
    glNamedBufferData(buffers[1], sizeof(indices), indices, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vertexArray);
    glVertexArrayVertexBuffer(vertexArray, 0, buffers[0], 0, sizeof(vertices[0]));
    glVertexArrayElementBuffer(vertexArray, buffers[1]);
    const GLuint sizes[3][3] = {{0, 2, 0}, {2, 4, 2}, {3, 2, 6}};
    for (const GLuint* attribute : sizes) {
        glEnableVertexArrayAttrib(vertexArray, attribute[0]);
        glVertexArrayAttribFormat(vertexArray, attribute[0], GLint(attribute[1]), GL_FLOAT, GL_FALSE,
                                  attribute[2] * sizeof(float));
        glVertexArrayAttribBinding(vertexArray, attribute[0], 0);
    }
    const GLuint vertex = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &kWarmUpVertex);
    const GLuint fragment = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &kWarmUpFragment);
    glProgramUniformMatrix4fv(vertex, 4, 1, GL_FALSE, identity);
    glCreateProgramPipelines(1, &pipeline);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragment);
    glBindProgramPipeline(pipeline);
    glBindVertexArray(vertexArray);
    glBindTextureUnit(0, texture);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, 4, 4);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    uint8_t pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glFinish();
    glBindProgramPipeline(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteProgram(vertex);
    glDeleteProgram(fragment);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(2, buffers);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, renderbuffers);
    glDeleteTextures(1, &texture);
}

}  // namespace

bool preloadGlDriver() {
    EGLDisplay display = surfacelessDisplay();
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !initializeDisplay(display, &major, &minor)) return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    if (eglBindAPI(EGL_OPENGL_API)) context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return true;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        drawWarmUpTriangle();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    return true;
}

GlContext* createHeadlessGlContext(char* error, int32_t errorSize) {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (extensions == nullptr || getPlatformDisplay == nullptr) {
        writeError(error, errorSize, "EGL has no platform displays", eglGetError());
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !initializeDisplay(display, &major, &minor)) {
        writeError(error, errorSize, "the surfaceless EGL display could not be initialised", eglGetError());
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    if (eglBindAPI(EGL_OPENGL_API)) context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        writeError(error, errorSize, "no OpenGL 4.5 core context", eglGetError());
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        eglTerminate(display);
        return nullptr;
    }
    GlContext* result = new (std::nothrow) GlContext();
    if (result == nullptr) {
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        eglTerminate(display);
        return nullptr;
    }
    result->display = display;
    result->eglContext = context;
    return result;
}

GlContext* createWindowGlContext(void* window, char* error, int32_t errorSize) {
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
    if (sdlWindow == nullptr) {
        writeError(error, errorSize, "no window", 0);
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    const int32_t loaded = loadedObjectCount();
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    addForeignCodeLoadedSince(loaded);
    if (context == nullptr) {
        writeError(error, errorSize, SDL_GetError(), 0);
        return nullptr;
    }
    GlContext* result = new (std::nothrow) GlContext();
    if (result == nullptr) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    result->window = sdlWindow;
    result->sdlContext = context;
    return result;
}

void destroyGlContext(GlContext* context) {
    if (context == nullptr) return;
    if (context->sdlContext != nullptr) {
        SDL_GL_MakeCurrent(context->window, nullptr);
        SDL_GL_DeleteContext(context->sdlContext);
    }
    if (context->display != EGL_NO_DISPLAY) {
        eglMakeCurrent(context->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(context->display, context->eglContext);
        eglTerminate(context->display);
        eglReleaseThread();
    }
    delete context;
}

bool isHeadlessGlContext(const GlContext* context) { return context != nullptr && context->window == nullptr; }

void swapGlBuffers(GlContext* context) {
    if (context != nullptr && context->window != nullptr) SDL_GL_SwapWindow(context->window);
}

void getGlDrawableSize(GlContext* context, int32_t* width, int32_t* height) {
    int w = 0;
    int h = 0;
    if (context != nullptr && context->window != nullptr) SDL_GL_GetDrawableSize(context->window, &w, &h);
    *width = w;
    *height = h;
}

namespace {

SDL_Window* openSdlWindow(int32_t width, int32_t height, uint32_t flags, char* error, int32_t errorSize) {
    SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                          flags | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        writeError(error, errorSize, SDL_GetError(), 0);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return window;
}

}  // namespace

void* openGlWindow(int32_t width, int32_t height, char* error, int32_t errorSize) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        writeError(error, errorSize, SDL_GetError(), 0);
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return openSdlWindow(width, height, SDL_WINDOW_OPENGL, error, errorSize);
}

void* openWindow(int32_t width, int32_t height, char* error, int32_t errorSize) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        writeError(error, errorSize, SDL_GetError(), 0);
        return nullptr;
    }
    return openSdlWindow(width, height, 0, error, errorSize);
}

void getWindowSize(void* window, int32_t* width, int32_t* height) {
    int w = 0;
    int h = 0;
    if (window != nullptr) SDL_GetWindowSize(static_cast<SDL_Window*>(window), &w, &h);
    *width = w;
    *height = h;
}

bool showPixelsOnWindow(void* window, const uint8_t* rgba, int32_t width, int32_t height) {
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
    SDL_Surface* surface = sdlWindow != nullptr && rgba != nullptr ? SDL_GetWindowSurface(sdlWindow) : nullptr;
    if (surface == nullptr || width <= 0 || height <= 0) return false;
    const int32_t rows = height < surface->h ? height : surface->h;
    const int32_t columns = width < surface->w ? width : surface->w;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    bool converted = true;
    // The window's rows run from the top: its row y is the picture's row height - 1 - y.
    for (int32_t y = 0; y < rows && converted; ++y) {
        const uint8_t* from = rgba + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* to = static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
        converted = SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGBA32, from, width * 4, surface->format->format,
                                      to, surface->pitch) == 0;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return converted && SDL_UpdateWindowSurface(sdlWindow) == 0;
}

void closeGlWindow(void* window) {
    if (window == nullptr) return;
    SDL_DestroyWindow(static_cast<SDL_Window*>(window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

const char* currentVideoDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr ? driver : "";
}

}  // namespace platform
