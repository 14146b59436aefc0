#pragma once
// One frame of the engine: runFrame calls the frame table's slots in the
// frame's fixed order, skipping empty ones, and repeats the fixed-step block
// while the time keeper has a step due. The frame does no work and no
// allocation of its own; an empty slot costs one test.
//
// Beside it: the frame's flags, read by the hooks, and the optional module
// hooks that some of the installed hooks forward to.
//
// Threads: runFrame, the flags and the module hooks belong to the main thread.
// The flags and hooks may change between frames, not during one.

#include <cstdint>

#include "app/frame/FrameHookTable.h"

namespace engine {

// Calling order: 0, 1, 3, 2, 4..31; 32..42 once per due fixed step; 43..63;
// 67, 68, 64, 65, 66; 69..86; 98; 88..97. Slot 87 is not called by the frame:
// the hook in slot 98 calls it. A call while a frame runs (from inside a hook)
// is reported and calls no slot.
void runFrame();

// First and last slot of the block repeated per fixed step.
constexpr int32_t kFirstFixedStepSlot = 32;
constexpr int32_t kLastFixedStepSlot = 42;
// The slot only the hook in kRenderedSlotCaller calls.
constexpr int32_t kRenderedOnlySlot = 87;
constexpr int32_t kRenderedSlotCaller = 98;

bool isFrameRunning();
// The object model's global play flag, copied at the start of each frame.
bool isPlayingThisFrame();
// Rendering work of the frame runs only while set (initially set).
bool isRenderingEnabled();
void setRenderingEnabled(bool enabled);
// Frames per second the pacing aims at when the quality level asks for no
// vertical sync; 0 or below means no limit (initially -1).
int32_t getTargetFrameRate();
void setTargetFrameRate(int32_t rate);
// The second entry point scripts reach; the same as setTargetFrameRate.
void setTargetFrameRateForward(int32_t rate);
// The input manager's reset trigger as the middle of the frame sampled it.
bool wasInputResetAtMidFrame();
void setInputResetAtMidFrame(bool value);

// Optional functions that modules outside the application layer install; the
// hooks call each only when it is set.
struct OptionalModuleHooks {
    FrameHook preRenderHookA = nullptr;  // slot 65, then B
    FrameHook preRenderHookB = nullptr;
    FrameHook preRenderHookC = nullptr;  // slot 80, then D
    FrameHook preRenderHookD = nullptr;
    FrameHook lateFrameHook = nullptr;   // slot 63
    int32_t (*afterCamerasHook)(int32_t displayIndex) = nullptr;  // after a display's cameras
    void (*overlayHook)(int32_t displayIndex) = nullptr;          // inside a display's overlay bracket
    FrameHook afterScheduledCallsHook = nullptr;       // slot 83
    FrameHook afterRenderTargetReleaseHook = nullptr;  // slot 20
    void (*deviceRebindBracketHook)(bool before) = nullptr;  // around a display-target rebind
};

// The process's hooks; all empty at start.
OptionalModuleHooks& getOptionalModuleHooks();

}  // namespace engine
