/*
 * Drives one frame by calling the hook table's slots in a hand-written order, with the fixed-step
 * block repeated as long as the time keeper grants steps. The frame flags and the optional module
 * hooks are kept beside it as main-thread state for the hooks to read.
 */
#include "app/frame/Frame.h"

#include "app/time/TimeKeeper.h"
#include "core/log/Report.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine {
namespace {

// Main-thread state; plain bytes, read by the hooks of the running frame.
bool frameRunning = false;
bool playingThisFrame = false;
bool renderingEnabled = true;
bool inputResetAtMidFrame = false;
int32_t targetFrameRate = -1;
constinit OptionalModuleHooks moduleHooks;

inline void callSlot(const FrameHookTable& table, int32_t index) {
    // The slot is read once, so the hook tested is the one called even if the slot changes in
    // between.
    if (FrameHook hook = table.slotAt(index)) hook();
}

// Both ends are included.
inline void callSlots(const FrameHookTable& table, int32_t first, int32_t last) {
    for (int32_t index = first; index <= last; ++index) callSlot(table, index);
}

// Asked again before each pass of the block, so a frame may run it several times or not at all.
// Without a time keeper the block is skipped.
bool fixedStepDue() {
    TimeKeeper* keeper = getTimeKeeper();
    return keeper != nullptr && keeper->stepFixedTime();
}

}  // namespace

void runFrame() {
    if (frameRunning) {
        reportError("runFrame was called while a frame runs; the nested frame is skipped", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    frameRunning = true;
    // Copied once, so hooks early and late in the frame see the same answer even if the global
    // flag changes midway.
    playingThisFrame = getGlobalModeFlag() != 0;

    const FrameHookTable& table = getFrameHookTable();
    callSlot(table, 0);
    callSlot(table, 1);
    callSlot(table, 3);
    // Slot 3 runs ahead of slot 2 on purpose; merging these calls into one range would swap them.
    callSlot(table, 2);
    callSlots(table, 4, 31);
    while (fixedStepDue()) callSlots(table, kFirstFixedStepSlot, kLastFixedStepSlot);
    callSlots(table, 43, 63);
    // 67 and 68 go before 64 to 66, so this stretch cannot be folded into the ranges around it
    // either.
    callSlot(table, 67);
    callSlot(table, 68);
    callSlot(table, 64);
    callSlot(table, 65);
    callSlot(table, 66);
    callSlots(table, 69, 86);
    // Slot 98 takes the place of 87, which its own hook calls. The last range therefore stops at
    // 97, or 98 would run twice.
    callSlot(table, kRenderedSlotCaller);
    callSlots(table, 88, 97);

    frameRunning = false;
}

bool isFrameRunning() { return frameRunning; }
bool isPlayingThisFrame() { return playingThisFrame; }
bool isRenderingEnabled() { return renderingEnabled; }
void setRenderingEnabled(bool enabled) { renderingEnabled = enabled; }
int32_t getTargetFrameRate() { return targetFrameRate; }
void setTargetFrameRate(int32_t rate) { targetFrameRate = rate; }
void setTargetFrameRateForward(int32_t rate) { setTargetFrameRate(rate); }
bool wasInputResetAtMidFrame() { return inputResetAtMidFrame; }
void setInputResetAtMidFrame(bool value) { inputResetAtMidFrame = value; }

OptionalModuleHooks& getOptionalModuleHooks() { return moduleHooks; }

}  // namespace engine
