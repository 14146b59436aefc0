/*
 * Creates OpenGL devices, either headless or on a window, and keeps a running count of the memory
 * the driver retains. Both factories follow the same path: create a context, warm up the shader
 * compiler, record the growth in allocated bytes, then choose a size and build the device.
 * installGlBackend offers the headless factory to the device layer.
 */
#include "gfx/gl/GlBackend.h"

#include <new>

#include "app/display/DisplayManager.h"
#include "core/log/Log.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/gl/GlDevice.h"
#include "platform/GlContext.h"

namespace engine {
namespace {

constexpr int32_t kDefaultWidth = 640;
constexpr int32_t kDefaultHeight = 480;

GraphicsDevice* makeDevice(platform::GlContext* context, uint32_t flags, int32_t width, int32_t height) {
    void* memory = memAllocate(sizeof(GlDevice), alignof(GlDevice), kMemDeviceObjects, 0, ENGINE_MEM_SITE);
    GlDevice* device = new (memory) GlDevice(context, flags, width, height);
    logMessagef("OpenGL device (renderer kind %d): %s\n", kGlRendererKind, getGpuCaps()->deviceName.c_str());
    return device;
}

// Signed, because a caller of addGlDriverBytes may also pass a negative difference.
int64_t driverBytes = 0;

constexpr RendererKindEntries kGlEntries = {&createGlDevice, nullptr, &createGlProgram};

}  // namespace

void addGlDriverBytes(int64_t bytes) { driverBytes += bytes; }
int64_t getGlDriverRetainedBytes() { return driverBytes; }

void installGlBackend() { setRendererKindEntries(kGlRendererKind, &kGlEntries); }

GraphicsDevice* createGlDevice(uint32_t flags) {
    // There is no render thread: kDeviceFlagThreaded is ignored.
    char error[256] = "";
    // The interval covers context creation and the compiler warm-up but ends before the device is
    // built, so the engine's own device memory is not counted. A rise from 10,000 to 250,000 bytes
    // adds 240,000. A failed attempt is counted too, since the sum is taken before the null check.
    const int64_t before = GlobalAllocator::instance().totalUsedBytes();
    platform::GlContext* context = platform::createHeadlessGlContext(error, sizeof(error));
    if (context != nullptr) warmUpGlslCompiler();
    addGlDriverBytes(int64_t(GlobalAllocator::instance().totalUsedBytes()) - before);
    if (context == nullptr) {
        logMessagef("No OpenGL device: %s\n", error);
        return nullptr;
    }
    int32_t width = kDefaultWidth;
    int32_t height = kDefaultHeight;
    // Both display dimensions must be positive; otherwise the two defaults stay together, never
    // one of each.
    if (const DisplayManager* display = getDisplayManager(); display != nullptr && display->getWidth() > 0 &&
                                                              display->getHeight() > 0) {
        width = display->getWidth();
        height = display->getHeight();
    }
    return makeDevice(context, flags, width, height);
}

GraphicsDevice* createGlDeviceForWindow(void* window, uint32_t flags) {
    char error[256] = "";
    const int64_t before = GlobalAllocator::instance().totalUsedBytes();
    platform::GlContext* context = platform::createWindowGlContext(window, error, sizeof(error));
    if (context != nullptr) warmUpGlslCompiler();
    addGlDriverBytes(int64_t(GlobalAllocator::instance().totalUsedBytes()) - before);
    if (context == nullptr) {
        logMessagef("No OpenGL device on the window: %s\n", error);
        return nullptr;
    }
    int32_t width = 0;
    int32_t height = 0;
    // The back buffer is the window's own framebuffer, so its size comes from the context and not
    // from the display manager.
    platform::getGlDrawableSize(context, &width, &height);
    return makeDevice(context, flags, width, height);
}

}  // namespace engine
