/*
 * Tracks whether the mouse is over the engine's window and decides when the device's display
 * target is bound again. Both update hooks rebind through rebindDisplayTarget, which clears the
 * presented flag, so updateWindowState waits for another present before it rebinds again. A
 * display change sets the pending flag, which the hook after a present uses up. No lock guards the
 * flags or the query pointer, so calls must stay on one thread.
 */
#include "shell/WindowState.h"

#include "app/display/DisplayManager.h"
#include "app/frame/Frame.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "platform/Window.h"

namespace engine {
namespace {

constexpr WindowQueries kPlatformQueries = {
    &platform::getCursorScreenPosition, &platform::findWindowAtScreenPoint, &platform::screenToClient,
    &platform::isWindowUsable,          &platform::getDisplayCount,         &platform::isDisplayActive,
};

// Borrowed, so a table installed here must live until another one replaces it.
const WindowQueries* windowQueries = &kPlatformQueries;
bool presentedFlag = false;
bool displayChangeFlag = false;

bool isCursorInside(DisplayManager& manager) {
    const WindowQueries& queries = getWindowQueries();
    int32_t screenX = 0;
    int32_t screenY = 0;
    if (!queries.getCursorScreenPosition(&screenX, &screenY)) return false;
    void* window = queries.findWindowAtScreenPoint(screenX, screenY);
    if (window == nullptr || window != manager.windowHandle) return false;
    int32_t x = 0;
    int32_t y = 0;
    if (!queries.screenToClient(window, screenX, screenY, &x, &y)) return false;
    // Full screen tests the view rectangle rather than the window's size. In a window the right
    // and bottom edges lie outside: a width of 800 accepts x from 0 to 799.
    if (manager.isFullScreenMode()) return manager.viewRect.contains(x, y);
    return x >= 0 && x < manager.getWidth() && y >= 0 && y < manager.getHeight();
}

// Without a device this gives 0, the state in which updateWindowState may rebind.
int32_t currentFrameState() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    return device != nullptr ? device->getDeviceStatus() : 0;
}

}  // namespace

const WindowQueries& getWindowQueries() { return *windowQueries; }
void setWindowQueries(const WindowQueries* queries) { windowQueries = queries != nullptr ? queries : &kPlatformQueries; }

bool presentedSinceRebind() { return presentedFlag; }
void setPresentedSinceRebind(bool value) { presentedFlag = value; }
bool displayChangePending() { return displayChangeFlag; }
void setDisplayChangePending(bool value) { displayChangeFlag = value; }

void updateMouseOverWindow() {
    DisplayManager* manager = getDisplayManager();
    if (manager == nullptr) return;
    manager->setMouseInsideWindow(isCursorInside(*manager));
}

void rebindDisplayTarget() {
    // Stays null when there is no manager or the device does not use a present material; the null
    // is still passed on, replacing the target set before.
    void* target = nullptr;
    DisplayManager* manager = getDisplayManager();
    if (manager != nullptr && getGpuCaps()->usesPresentMaterial) target = getDisplayRenderTarget(manager);
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        device->resetOutputBinding(0);
        device->setDisplayTarget(target);
    }
    presentedFlag = false;
}

void rebindIfWindowUsable() {
    DisplayManager* manager = getDisplayManager();
    if (manager == nullptr || !getWindowQueries().isWindowUsable(manager->windowHandle)) return;
    const OptionalModuleHooks& hooks = getOptionalModuleHooks();
    if (hooks.deviceRebindBracketHook != nullptr) hooks.deviceRebindBracketHook(true);
    rebindDisplayTarget();
    if (hooks.deviceRebindBracketHook != nullptr) hooks.deviceRebindBracketHook(false);
}

void updateWindowState() {
    if (currentFrameState() != 0 || !presentedFlag) return;
    rebindIfWindowUsable();
}

void updateWindowStateAfterPresent(int32_t frameState) {
    if (frameState == 0) {
        if (displayChangeFlag) rebindIfWindowUsable();
    } else if (frameState == 1) {
        rebindIfWindowUsable();
    }
    displayChangeFlag = false;
}

// Clearing the presented flag holds updateWindowState back until something is presented again; the
// pending flag then makes the hook after that present rebind.
void checkDisplayChange() {
    DisplayManager* manager = getDisplayManager();
    if (manager == nullptr || !manager->hasPendingChange()) return;
    presentedFlag = false;
    displayChangeFlag = true;
}

}  // namespace engine
