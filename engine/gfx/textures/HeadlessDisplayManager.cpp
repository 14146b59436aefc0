/*
 * Owns the one display manager of the process: createDisplayManager allocates it and installs it
 * with setDisplayManager, and destroyDisplayManager undoes both in reverse. The cursor lock
 * request is kept beside the manager, not in it, so it can be stored and read while no manager
 * exists. A new screen mode goes to the graphics device, when there is one, before the manager
 * records it.
 */
#include "gfx/textures/HeadlessDisplayManager.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/ScreenTexture.h"

namespace engine {

namespace {

HeadlessDisplayManager* processManager = nullptr;
bool cursorLockRequest = false;

}  // namespace

bool HeadlessDisplayManager::setScreenMode(int32_t width, int32_t height, bool fullScreen, int32_t) {
    if (width <= 0 || height <= 0) {
        reportError("A screen mode needs a positive width and height", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // The frame is drawn into the device's back buffer at the display's size:
    // the two change together, or neither does.
    if (GraphicsDevice* device = getRealGraphicsDevice()) {
        if (!device->setBackBufferSize(width, height)) return false;
    }
    width_ = width;
    height_ = height;
    fullScreen_ = fullScreen;
    return true;
}

int32_t HeadlessDisplayManager::selectDisplay(int32_t displayIndex) {
    if (displayIndex != 0) {
        reportError("A headless display manager has only display 0", 0, __FILE__, __LINE__, kReportError, 0);
    }
    return 0;
}

void createDisplayManager() {
    if (processManager != nullptr) {
        reportError("The display manager exists already; the second creation is ignored", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    // Memory and construction are separate steps, so destroyDisplayManager has to call the
    // destructor itself and free under the same label.
    void* memory = memAllocate(sizeof(HeadlessDisplayManager), alignof(HeadlessDisplayManager), kMemManagers, 0,
                               ENGINE_MEM_SITE);
    processManager = new (memory) HeadlessDisplayManager();
    setDisplayManager(processManager);
}

void destroyDisplayManager() {
    if (processManager == nullptr) return;
    // The slot is cleared only if it still holds this manager; another one installed since then
    // stays.
    if (getDisplayManager() == processManager) setDisplayManager(nullptr);
    // This takes the manager by reference, so it has to run before the destructor.
    releaseScreenBlit(*processManager);
    processManager->~HeadlessDisplayManager();
    memFree(processManager, kMemManagers);
    processManager = nullptr;
    cursorLockRequest = false;
}

void* getDisplayRenderTarget(DisplayManager*) { return nullptr; }

void setCursorLockRequest(DisplayManager* manager, bool lock) {
    cursorLockRequest = lock;
    // A request to lock is only stored; the manager is not told.
    if (!lock && manager != nullptr) manager->setCursorLocked(false);
}

bool getCursorLockRequest() { return cursorLockRequest; }

}  // namespace engine
