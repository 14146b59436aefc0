/*
 * Holds the installed display manager and the platform-independent half of its behaviour: pending
 * mode requests, flags and the search for a nearest mode. Requests are only stored until one of
 * the apply methods merges them with the current mode and passes the result to the virtual mode
 * setters. The flag setters likewise end in virtual notifications that the concrete display may
 * override.
 */
#include "app/display/DisplayManager.h"

#include <atomic>
#include <cstdlib>

namespace engine {
namespace {

constinit std::atomic<DisplayManager*> displayManager{nullptr};

}  // namespace

DisplayManager* getDisplayManager() { return displayManager.load(std::memory_order_acquire); }

void setDisplayManager(DisplayManager* manager) {
    // The exchange yields the manager being replaced, so uninstalling withdraws the size access
    // only when it is still that manager's; one installed by somebody else stays.
    DisplayManager* previous = displayManager.exchange(manager, std::memory_order_acq_rel);
    if (manager != nullptr) {
        setDisplaySizeAccess(manager);
    } else if (previous != nullptr && getDisplaySizeAccess() == previous) {
        setDisplaySizeAccess(nullptr);
    }
}

void DisplayManager::requestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) {
    requestedWidth_ = width;
    requestedHeight_ = height;
    requestedFullScreen_ = fullScreen ? 1 : 0;
    requestedRefreshRate_ = refreshRate;
}

// Only -1 falls back to the current mode. A requested 0 is passed on as 0, which lets the display
// choose.
int32_t DisplayManager::getRequestedRefreshRate() const {
    return requestedRefreshRate_ != -1 ? requestedRefreshRate_ : getCurrentMode().refreshRate;
}

// With only a width of 1280 pending on a 1920x1080 window, this asks for 1280x1080 and keeps the
// other current values. The request remains, so a second call asks again.
void DisplayManager::applyRequestedMode() {
    changeMode(requestedWidth_ != -1 ? requestedWidth_ : getWidth(),
               requestedHeight_ != -1 ? requestedHeight_ : getHeight(),
               requestedFullScreen_ != -1 ? requestedFullScreen_ != 0 : isFullScreenMode(), getRequestedRefreshRate());
}

bool DisplayManager::applyPendingMode() {
    if (requestedWidth_ == -1 && requestedHeight_ == -1 && requestedFullScreen_ == -1 && requestedRefreshRate_ == -1)
        return false;
    // All four values are settled before the request is cleared, since getRequestedRefreshRate
    // reads the pending field too.
    const int32_t width = requestedWidth_ != -1 ? requestedWidth_ : getWidth();
    const int32_t height = requestedHeight_ != -1 ? requestedHeight_ : getHeight();
    const bool fullScreen = requestedFullScreen_ != -1 ? requestedFullScreen_ != 0 : isFullScreenMode();
    const int32_t refreshRate = getRequestedRefreshRate();
    // Cleared before the mode is set, so a request made from inside setScreenMode is not wiped
    // afterwards. The request is gone even if setScreenMode returns false, as its result is not
    // passed on.
    requestedWidth_ = -1;
    requestedHeight_ = -1;
    requestedFullScreen_ = -1;
    requestedRefreshRate_ = -1;
    setScreenMode(width, height, fullScreen, refreshRate);
    return true;
}

void DisplayManager::setFullScreen(bool fullScreen) {
    // Compares with the display's actual state; a pending request is neither used nor cleared
    // here.
    if (isFullScreenMode() == fullScreen) return;
    setScreenMode(getWidth(), getHeight(), fullScreen, getCurrentMode().refreshRate);
}

void DisplayManager::setHasFocus(bool focus) {
    // Stored before the notification, so onFocusLost already sees the flag down. It is told on
    // each call with false, even when the focus was already lost.
    flags_[2] = focus ? 1 : 0;
    if (!focus) onFocusLost(false);
}

int32_t DisplayManager::flagBits() const {
    int32_t bits = 0;
    // The initial flags 1, 1, 1, 0 give 1 + 2 + 4 = 7. The fifth flag is left out.
    for (int32_t i = 0; i < 4; ++i) bits |= flags_[i] != 0 ? 1 << i : 0;
    return bits;
}

void DisplayManager::setFlagBit(int32_t bits, bool on) {
    // Several bits may be named at once: 5 changes the first flag and the focus flag. Bits above 8
    // are ignored.
    if (bits & 1) flags_[0] = on ? 1 : 0;
    if (bits & 2) flags_[1] = on ? 1 : 0;
    if (bits & 4) setHasFocus(on);
    if (bits & 8) setFourthFlag(on);
}

void DisplayManager::setFourthFlag(bool flag) {
    // Saved and put back because updateFourthFlag is virtual and an override may change the first
    // flag through setFirstFlag.
    const uint8_t first = flags_[0];
    flags_[3] = flag ? 1 : 0;
    updateFourthFlag(fourthFlagApplies() && fourthFlagState() != 1);
    flags_[0] = first;
}

int32_t findClosestDisplayMode(const DisplayMode* modes, int32_t count, int32_t width, int32_t height,
                               int32_t* outWidth, int32_t* outHeight) {
    *outWidth = 0;
    *outHeight = 0;
    if (modes == nullptr || count <= 0) return -1;
    int32_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < count; ++i) {
        // For 1900x1000, a 1280x720 mode is 620 + 280 = 900 away and a 1920x1080 mode 20 + 80 =
        // 100, so the second wins. Widening to 64 bits keeps the differences from overflowing.
        const int64_t distance = std::llabs(int64_t{modes[i].width} - width) + std::llabs(int64_t{modes[i].height} - height);
        // Strictly less, so the earlier of two equally near modes is kept.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    *outWidth = modes[best].width;
    *outHeight = modes[best].height;
    return best;
}

}  // namespace engine
