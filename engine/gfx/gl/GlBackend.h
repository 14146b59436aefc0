#pragma once
// Renderer kind 2, the OpenGL 4.5 core back end. The shell installs it into
// the device layer's per-kind entries before the device is created; without
// EGL or a 4.5 core context its factory gives null (one log line) and
// selection moves on to the next kind.
//
// Threads: the main thread, at start-up and shut-down.

#include <cstdint>

namespace engine {

class GraphicsDevice;

constexpr int32_t kGlRendererKind = 2;

// Fills renderer kind 2's row of the device layer's entries.
void installGlBackend();

// The counts of OpenGL objects a kind-2 device holds.
struct GlLiveCounts {
    int32_t buffers;
    int32_t textures;
    int32_t surfaces;
    int32_t framebuffers;
    int32_t programs;
    int32_t computePrograms;
    int32_t computeConstantBuffers;
    int32_t gpuBuffers;
    int32_t vertexArrays;  // one per vertex declaration, kept until the device goes
    int32_t total() const {
        return buffers + textures + surfaces + framebuffers + programs + computePrograms + computeConstantBuffers +
               gpuBuffers + vertexArrays;
    }
};

// The kind-2 device, or null with one log line naming the reason.
GraphicsDevice* createGlDevice(uint32_t flags);
// Opens a kind-2 device on an SDL window (platform::openGlWindow); its default
// framebuffer is the back buffer.
GraphicsDevice* createGlDeviceForWindow(void* window, uint32_t flags);

// The OpenGL driver allocates through the process's global new while it loads
// and starts (its compiler's static state) and keeps those blocks until the
// process ends: the bytes that creating and destroying contexts left allocated.
// Leak counts subtract them; they are not the engine's.
int64_t getGlDriverRetainedBytes();
void addGlDriverBytes(int64_t bytes);
// Compiles and deletes one small program of each of two stages on the current
// context, so that the compiler's lasting state is made while the context is
// (and counted with the driver's start-up bytes).
void warmUpGlslCompiler();

}  // namespace engine
