#pragma once
// The application layer's per-frame work: the hooks installRuntimeHooks puts
// into the frame table, the frame pacing, and the render-and-present loop over
// the displays. Other modules install their own slots in their own start-up.
//
// Threads: the main thread (start-up and the frame).

#include <cstdint>

namespace engine {

// Target rates above kMaximumPacedFrameRate are paced at kCappedPacedFrameRate.
constexpr double kMaximumPacedFrameRate = 1000.0;
constexpr float kCappedPacedFrameRate = 1000.0f;
// The refresh rate assumed when the display reports none.
constexpr int32_t kDefaultRefreshRate = 60;
// Temporary render targets unused for more frames than this are destroyed.
constexpr int32_t kRenderTargetIdleFrames = 15;

// Stores the application layer's hooks into their slots; called once at start-up.
void installRuntimeHooks();

// Slot 0: the frame-rate wait, the cameras' pre-frame pass, then the time keeper's update.
void paceFrame();
// Seconds the frames have spent in paceFrame's wait for their target rate
// since the process started (main thread).
double framePacingWaitSeconds();
// The rate paceFrame hands the time keeper (-1: no wait); false when the
// device waits for vertical sync itself and the engine must not.
bool choosePacedFrameRate(float* outRate);
// How many vertical blanks the current device can wait for by itself.
int32_t getDeviceVSyncLimit();
// With the flag set a device of renderer kind 2 counts as waiting for none.
void setKind2VSyncOverride(bool enabled);

// Renders every active display's cameras and overlays, then presents. False,
// with a report, when the device does not become ready; without a display
// manager the result is true.
bool renderAndPresentDisplays(int32_t ignored, bool present);
// The overlays of one display, once per eye.
void renderStereoOverlays(int32_t displayIndex);
// Presents; with finish also ends the display pass and rebinds the display target.
void presentFrame(bool finish);
// Before the first frame, after the scene loads: the first frame's rendering
// done once into the back buffer, not presented, so that what the first draws
// would otherwise build (the programs and the driver's code for each draw
// state, the render targets and shadow maps taken from the pools, the pending
// texture uploads) is built during loading. The frame's time does not move and
// no script runs; the first frame draws the whole back buffer again. Nothing
// happens without a ready device, with rendering off or in batch mode. True
// when the cameras were rendered.
bool warmUpFirstFrame();
// True once the device is ready (after recovering it when needed); false,
// reported, when it cannot be recovered, and false without a device.
bool waitForDeviceReady();

// Slots 65 and 80: each module hook pair in order, those that are set.
void runOptionalFrameHookPair();
void runSecondOptionalFrameHookPair();
// The display's module hooks when set; the after-cameras result is 0 without one.
int32_t callAfterCamerasHook(int32_t displayIndex);
void callOverlayHook(int32_t displayIndex);

}  // namespace engine
