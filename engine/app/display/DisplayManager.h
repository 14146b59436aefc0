#pragma once
// The display and window manager as the application layer uses it: one object
// made by the texture library and implemented by platform code. Until one is
// installed getDisplayManager gives null and callers skip what needs it.
// Installing it also installs it as the DisplaySizeAccess of the layers below,
// whose width and height are the manager's getWidth and getHeight.
//
// Threads: installed on the main thread at start-up and shut-down; its
// operations are called on the main thread. The slot does not own the manager.

#include <cstdint>
#include <vector>

#include "app/display/DisplaySizeAccess.h"

namespace engine {

// A display mode; the refresh rate is 0 when the display reports none.
struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// The view inside the window in full-screen mode.
struct ViewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    // left <= x < left + width and top <= y < top + height, without overflow.
    bool contains(int32_t x, int32_t y) const {
        return x >= left && int64_t(x) - left < width && y >= top && int64_t(y) - top < height;
    }
};

class DisplayManager : public DisplaySizeAccess {
public:
    virtual ~DisplayManager() = default;

    // True when the display changed since the last question (mode, window, device).
    virtual bool hasPendingChange() = 0;
    // The last argument is the refresh rate; 0 lets the display choose.
    virtual bool setScreenMode(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) = 0;
    // A mode change that keeps the pending request; the base sets the screen mode.
    virtual void changeMode(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) {
        setScreenMode(width, height, fullScreen, refreshRate);
    }
    virtual int32_t selectDisplay(int32_t displayIndex) = 0;
    virtual DisplayMode getCurrentMode() const = 0;
    virtual bool isCursorVisible() const = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void setCursorLocked(bool locked) = 0;
    virtual bool hasFocus() const = 0;
    virtual void setMouseInsideWindow(bool inside) = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    // The quality levels changed anti-aliasing or vertical sync.
    virtual void onPresentationSettingsChanged() = 0;
    virtual bool isFullScreenMode() const = 0;
    virtual bool isStereoEnabled() const = 0;

    // What setFourthFlag asks of the concrete display: whether the flag takes
    // effect now, a state that holds it back when 1, and the update it makes.
    virtual bool fourthFlagApplies() const { return false; }
    virtual int32_t fourthFlagState() const { return 0; }
    virtual void updateFourthFlag(bool) {}
    // Told (with false) when the application loses the focus.
    virtual void onFocusLost(bool) {}
    // The base answers an all-zero mode; the concrete display gives it a meaning.
    virtual DisplayMode getModeFor(int32_t, int32_t) const { return DisplayMode{0, 0, 0}; }
    // The cursor lock mode: 0 free, any other value locked (kept as given);
    // setting it locks or frees the cursor through setCursorLocked.
    virtual int32_t getCursorLockMode() const { return cursorLockMode_; }
    virtual void setCursorLockMode(int32_t mode) {
        cursorLockMode_ = mode;
        setCursorLocked(mode != 0);
    }
    // The modes the display offers; the base knows only the current one.
    // The two further arguments are for displays that filter (0 and 0: all).
    virtual void listDisplayModes(std::vector<DisplayMode>& out, int32_t, int32_t) const {
        out.clear();
        out.push_back(getCurrentMode());
    }

    // DisplaySizeAccess: the same as getWidth and getHeight.
    int32_t displayWidth() const final { return getWidth(); }
    int32_t displayHeight() const final { return getHeight(); }

    // Pending mode requests: -1 is nothing pending. Where a value is -1 the
    // current one stands in (width, height, full screen, the mode's refresh rate).
    void requestResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate);
    void setRequestedFullScreen(bool fullScreen) { requestedFullScreen_ = fullScreen ? 1 : 0; }
    int32_t getRequestedRefreshRate() const;
    int32_t requestedWidth() const { return requestedWidth_; }
    int32_t requestedHeight() const { return requestedHeight_; }
    int32_t requestedFullScreen() const { return requestedFullScreen_; }
    // changeMode with the pending-or-current values; the request stays.
    void applyRequestedMode();
    // False with nothing pending; otherwise sets the mode and clears the request.
    bool applyPendingMode();
    // Nothing when the display is already in that state.
    void setFullScreen(bool fullScreen);
    DisplayMode getScreenSize() const { return DisplayMode{getWidth(), getHeight(), 0}; }
    void getModeInto(DisplayMode& out) const { out = getCurrentMode(); }

    // The focus flag; losing the focus tells the display.
    void setHasFocus(bool focus);
    bool focusFlag() const { return flags_[2] != 0; }
    void setStateBits(int32_t bits, bool on) { stateBits_ = on ? (stateBits_ | bits) : (stateBits_ & ~bits); }
    int32_t stateBits() const { return stateBits_; }
    void setAuxValue(int32_t value) { auxValue_ = value; }
    int32_t auxValue() const { return auxValue_; }
    // Stores the fourth flag, then updates the display (true only when the flag
    // applies and the state is not 1); the first flag keeps its value.
    void setFourthFlag(bool flag);
    bool getFourthFlag() const { return flags_[3] != 0; }
    bool getFifthFlag() const { return flags_[4] != 0; }
    bool getFirstFlag() const { return flags_[0] != 0; }
    void setFirstFlag(bool flag) { flags_[0] = flag ? 1 : 0; }
    // The first four flags as bits 0..3: the first flag, the second, the focus
    // flag and the fourth. Setting bits sets or clears each flag they name,
    // the focus and the fourth flag through their own setters.
    int32_t flagBits() const;
    void setFlagBit(int32_t bits, bool on);

    // The texture standing for the back buffer and the material that draws it,
    // made and owned by the texture library (opaque here; null until first use).
    void* screenTexture = nullptr;
    void* blitMaterial = nullptr;
    // The screen texture's instance id, to find it alive at shut-down.
    int32_t screenTextureId = 0;

    // The platform window (opaque here) and the full-screen view inside it.
    void* windowHandle = nullptr;
    ViewRect viewRect;

private:
    int32_t requestedWidth_ = -1;
    int32_t requestedHeight_ = -1;
    int32_t requestedFullScreen_ = -1;
    int32_t requestedRefreshRate_ = -1;
    uint8_t flags_[5] = {1, 1, 1, 0, 0};
    int32_t stateBits_ = 0;
    int32_t auxValue_ = 1;
    int32_t cursorLockMode_ = 0;
};

// The index of the mode nearest (width, height) by the sum of the side
// differences, the first on ties, its sides in the outs (0 before the search);
// -1 for an empty list.
int32_t findClosestDisplayMode(const DisplayMode* modes, int32_t count, int32_t width, int32_t height,
                               int32_t* outWidth, int32_t* outHeight);

DisplayManager* getDisplayManager();
// Null uninstalls (the size access too, when it is this manager's).
void setDisplayManager(DisplayManager* manager);

}  // namespace engine
