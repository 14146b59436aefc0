/*
 * Fills the slots of the frame table with the steps of a running frame and implements the larger
 * ones: pacing, rendering the displays, presenting and warming up. Most hooks are thin guards that
 * look up their manager, check whether the game is playing, rendering is enabled or batch mode is
 * on, and pass the call on. A displayed frame spans several hooks: renderDisplaysHook draws and
 * presents but leaves the device's frame open, and endDisplayPassHook closes it after the late
 * calls and the screenshot. The current device, the active display and the bound render target are
 * shared state, which the drawing functions put back before they return.
 */
#include "shell/FrameHooks.h"

#include <algorithm>

#include "app/display/DisplayManager.h"
#include "app/frame/Frame.h"
#include "app/frame/FrameHookTable.h"
#include "app/input/InputAxisManager.h"
#include "app/input/InputEventQueue.h"
#include "app/input/InputFeed.h"
#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "app/time/TimeKeeper.h"
#include "capture/Screenshot.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/services/CommandLine.h"
#include "core/services/HighResolutionClock.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "core/threads/MessageChannel.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/SkinnedMeshUpdate.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "loading/DeferredCallQueue.h"
#include "loading/GeneratedMaterialManager.h"
#include "loading/PreloadQueue.h"
#include "loading/RenderTargetPool.h"
#include "objects/entities/ManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/entities/ComponentUpdateList.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "render/CameraManager.h"
#include "render/PreRenderUpdates.h"
#include "script/runtime/ScriptClassCache.h"
#include "shell/SoftwareCursor.h"
#include "shell/WindowState.h"

namespace engine {
namespace {

// Main thread only: the frames' time spent waiting for their target rate.
double gPacingWaitSeconds = 0;

// When on, getDeviceVSyncLimit answers 0 for renderer kind 2, so a positive vertical-sync count is
// paced by waiting instead of by the device.
bool gKind2VSyncOverride = false;

// The scheduled-call phases the frame runs.
constexpr uint32_t kCallsBeforeFixedSteps = 0x4;
// The masks are separate bits, so one call to runScheduledCalls could name several phases; each
// hook here passes a single one.
constexpr uint32_t kCallsPerFixedStep = 0x1;
constexpr uint32_t kCallsAfterUpdate = 0x2;
constexpr uint32_t kCallsAfterRendering = 0x20;

void emptyHook() {}

void runScheduledCalls(uint32_t mask) {
    if (ScheduledCallManager* manager = getScheduledCallManager()) manager->runDueCalls(mask);
}

void runUpdateList(ComponentUpdateList* list) {
    if (list != nullptr) list->runPass();
}

void callIfSet(void (*hook)()) {
    if (hook != nullptr) hook();
}

// The overlays of one display (or eye) with sRGB writes off, and on the first display the
// software cursor over them.
void drawDisplayOverlays(GraphicsDevice& device, int32_t displayIndex) {
    // The previous setting is read and restored rather than assumed, because the cameras of the
    // next display or the second eye draw with the same device. The cursor comes after the overlay
    // hook so that it lies on top, and only display 0 has one.
    const bool srgbWrite = device.getSrgbWrite();
    device.setSrgbWrite(false);
    callOverlayHook(displayIndex);
    if (displayIndex == 0) drawSoftwareCursor();
    device.setSrgbWrite(srgbWrite);
}

// Each active display's cameras; with overlays also the after-cameras hook and
// the overlays (once per eye on a stereo display).
void renderActiveDisplays(GraphicsDevice& device, CameraManager* cameras, bool overlays) {
    DisplayManager* manager = getDisplayManager();
    const WindowQueries& queries = getWindowQueries();
    const int32_t displayCount = queries.getDisplayCount();
    for (int32_t display = 0; display < displayCount; ++display) {
        // Inactive displays are skipped but keep their index, so with displays 0 and 2 active the
        // hooks receive 0 and 2. Both the display manager and the device have to be told of the
        // change before the cameras draw.
        if (!queries.isDisplayActive(display)) continue;
        if (manager != nullptr) manager->selectDisplay(display);
        device.setActiveDisplay(display);
        if (cameras != nullptr) cameras->renderCamerasForDisplay(display, nullptr);
        if (!overlays) continue;
        callAfterCamerasHook(display);
        // In stereo, renderStereoOverlays draws the overlays for both eyes itself, so the single
        // pass below must be skipped or they would be drawn once more.
        if (manager != nullptr && manager->isStereoEnabled()) {
            renderStereoOverlays(display);
            continue;
        }
        drawDisplayOverlays(device, display);
    }
}

// --- The hooks, in slot order --------------------------------------------------

void applyUploadSettingsHook() { applyAsyncUploadSettings(getTextureUploadQueue()); }

// Runs on the main thread what other code has put off until the next frame; the workers of the
// same queue are started in initializeEngineManagers.
void runDeferredCallsHook() { getDeferredCallQueue()->runPending(); }

void updateMouseHook() {
    if (!isBatchMode()) updateMouseOverWindow();
}

void updateWindowStateHook() {
    if (!isBatchMode()) updateWindowState();
}

void integrateLoadedDataHook() { getPreloadQueue()->integrateWithinBudget(); }

// The drawables the last frame saw and this one has not yet are told they went out of view.
void endRendererVisibilityHook() {
    if (isRenderingEnabled()) getRendererRegistry()->endFrameVisibility();
}

void releaseRenderTargetsHook() {
    if (RenderTargetPool* pool = getRenderTargetPool()) pool->releaseUnused(kRenderTargetIdleFrames);
    callIfSet(getOptionalModuleHooks().afterRenderTargetReleaseHook);
}

void updateInputHook() {
    if (!isPlayingThisFrame()) return;
    if (InputAxisManager* input = getInputAxisManager()) input->update();
}

void runCallsBeforeFixedStepsHook() { runScheduledCalls(kCallsBeforeFixedSteps); }

void pollMessageChannelHook() {
    if (MessageChannel* channel = getMessageChannel()) channel->poll();
}

void runFixedStepListHook() {
    if (isPlayingThisFrame()) runUpdateList(getFixedStepUpdateList());
}

void runCallsPerFixedStepHook() {
    if (isPlayingThisFrame()) runScheduledCalls(kCallsPerFixedStep);
}

// Notes whether a reset was already triggered by the middle of the frame.
// resetInputAfterTriggerHook reads the note at the end, so the two slots have to stay in this
// order.
void sampleInputResetHook() {
    InputAxisManager* input = getInputAxisManager();
    setInputResetAtMidFrame(input != nullptr && input->isInputResetTriggered());
}

void callFrameScriptMethodHook() {
    // Each condition ends the hook quietly: the call is optional, switched by a flag of the build
    // configuration, and a script class cache without the method is a normal case.
    if (!isPlayingThisFrame()) return;
    BuildConfiguration* configuration = getBuildConfigurationManager();
    if (configuration == nullptr || !configuration->flags().frameScriptCallOn) return;
    ScriptClassCache* cache = getScriptClassCache();
    ScriptRuntimeServices* runtime = getScriptRuntimeServices();
    if (cache == nullptr || runtime == nullptr) return;
    const ScriptMethodRef frameMethod = cache->methodAt(kScriptCacheFrameMethod);
    if (frameMethod.empty()) return;
    runtime->invokeScriptMethodWithInteger(frameMethod.method, 1);
}

void runFrameListHook() { runUpdateList(getFrameUpdateList()); }

void runCallsAfterUpdateHook() { runScheduledCalls(kCallsAfterUpdate); }

// The network managers' frame step, between the frame list and the late list.
void updateGlobalManagerWhilePlaying(int32_t slot) {
    // The cast below relies on the lookup asking for an object of GlobalManagerBase's class; a
    // null answer, such as for an empty slot, means there is nothing to update.
    if (!isPlayingThisFrame()) return;
    if (ReflectedObject* manager = getGlobalManagerOfClass(slot, *GlobalManagerBase::staticDescriptor())) {
        static_cast<GlobalManagerBase*>(manager)->update();
    }
}

void updateSessionManagerHook() { updateGlobalManagerWhilePlaying(kNetSessionManagerSlot); }

void updateHostDirectoryHook() { updateGlobalManagerWhilePlaying(kHostDirectoryClientSlot); }

void runLateFrameListHook() { runUpdateList(getLateFrameUpdateList()); }

void lateFrameModuleHook() { callIfSet(getOptionalModuleHooks().lateFrameHook); }

void updateGeneratedMaterialsHook() {
    if (GeneratedMaterialManager* manager = getGeneratedMaterialManager()) manager->update(false);
}

void updateSkinnedMeshesHook() {
    if (!isRenderingEnabled()) return;
    // A device in an invalid state is left alone here. Recovery happens in waitForDeviceReady when
    // the displays are rendered, and this update is simply missed for the frame.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr && device->isValidState()) updateDeformableRenderers(true, nullptr);
}

void runMainThreadJobStepHook() { runMainThreadJobsStep(); }

// Passes false so that presentFrame does not end the device's frame: the scheduled calls after
// rendering and the screenshot still follow, and endDisplayPassHook ends it. In batch mode
// renderAllCamerasHook takes this step's place; the two conditions exclude each other.
void renderDisplaysHook() {
    if (isRenderingEnabled() && !isBatchMode()) renderAndPresentDisplays(0, false);
}

void renderAllCamerasHook() {
    if (!isRenderingEnabled() || !isBatchMode()) return;
    if (CameraManager* cameras = getCameraManager()) cameras->endFrameWithoutRendering();
}

void runCallsAfterRenderingHook() {
    if (!isRenderingEnabled()) return;
    runScheduledCalls(kCallsAfterRendering);
    callIfSet(getOptionalModuleHooks().afterScheduledCallsHook);
}

void captureScreenshotHook() {
    if (isRenderingEnabled()) captureScreenshotIfPending();
}

void endDisplayPassHook() {
    if (!isRenderingEnabled() || isBatchMode()) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // Read before endFrame and handed on afterwards, so the window code judges the state in which
    // the frame was presented, not the one that endFrame leaves behind.
    const int32_t frameState = device->getDeviceStatus();
    device->endFrame();
    updateWindowStateAfterPresent(frameState);
}

void runRendererDeferredUpdatesHook() { getRendererRegistry()->runDeferredUpdates(); }

// The slot is read at the moment of the call, so a hook put there after installRuntimeHooks is
// found too. An empty slot does nothing.
void callRenderedOnlySlotHook() {
    if (!isRenderingEnabled()) return;
    callIfSet(getFrameHookTable().slotAt(kRenderedOnlySlot));
}

void endInputFrameHook() {
    if (InputAxisManager* input = getInputAxisManager()) input->endFrame();
}

void clearInputEventsHook() { clearInputEventQueue(getInputEventQueue()); }

void resetInputAfterTriggerHook() {
    InputAxisManager* input = getInputAxisManager();
    // A reset triggered after the middle of the frame is carried out now. One that was already on
    // at the sample is left for others to handle, so input is not reset here in that frame.
    if (input != nullptr && input->isInputResetTriggered() && !wasInputResetAtMidFrame()) input->resetInputState();
}

void allocatorMaintenanceHook() { GlobalAllocator::instance().frameMaintenance(false); }

// The device's frame end, then the frame-end list (the camera manager's handler among them).
void endFrameHook() {
    runDeviceFrameEnd();
    getCallbackHub().frameEnded().invokeAllWithoutArgs();
}

struct SlotHook {
    int32_t slot;
    FrameHook hook;
};

// The slot number places each step in the frame, so changing a number moves the step.
// runCallsAfterUpdateHook stands in two slots on purpose, once after the frame list and once after
// the late list, so calls that became due in between still run in the same frame. The empty hook
// fills slots that have no work here.
constexpr SlotHook kRuntimeHooks[] = {
    {0, &paceFrame},
    {1, &applyUploadSettingsHook},
    {7, &emptyHook},
    {11, &runDeferredCallsHook},
    {12, &updateMouseHook},
    {14, &emptyHook},
    {15, &updateWindowStateHook},
    {16, &runDeviceFrameStart},
    {17, &runInputFeed},
    {18, &integrateLoadedDataHook},
    {19, &endRendererVisibilityHook},
    {20, &releaseRenderTargetsHook},
    {23, &updateInputHook},
    {26, &runCallsBeforeFixedStepsHook},
    {29, &pollMessageChannelHook},
    {32, &emptyHook},
    {35, &runFixedStepListHook},
    {42, &runCallsPerFixedStepHook},
    {45, &sampleInputResetHook},
    {47, &callFrameScriptMethodHook},
    {50, &runFrameListHook},
    {52, &runCallsAfterUpdateHook},
    {57, &updateSessionManagerHook},
    {58, &updateHostDirectoryHook},
    {62, &runLateFrameListHook},
    {63, &lateFrameModuleHook},
    {65, &runOptionalFrameHookPair},
    {68, &runCallsAfterUpdateHook},
    {72, &updateGeneratedMaterialsHook},
    {73, &runPreRenderUpdates},
    {75, &updateSkinnedMeshesHook},
    {79, &runMainThreadJobStepHook},
    {80, &runSecondOptionalFrameHookPair},
    {81, &renderDisplaysHook},
    {82, &renderAllCamerasHook},
    {83, &runCallsAfterRenderingHook},
    {84, &captureScreenshotHook},
    {85, &endDisplayPassHook},
    {86, &runRendererDeferredUpdatesHook},
    {88, &checkDisplayChange},
    {89, &endInputFrameHook},
    {90, &clearInputEventsHook},
    {91, &processShaderSupportQueues},
    {92, &resetInputAfterTriggerHook},
    {95, &allocatorMaintenanceHook},
    {97, &endFrameHook},
    {kRenderedSlotCaller, &callRenderedOnlySlotHook},
};

}  // namespace

// Called from initializeEngine before a device exists, which is possible because the hooks look up
// their device and managers when they run. Slots that the table does not name are left as they
// are.
void installRuntimeHooks() {
    FrameHookTable& table = getFrameHookTable();
    for (const SlotHook& entry : kRuntimeHooks) table.setSlot(entry.slot, entry.hook);
    // The device's frame hook advances the same dynamic-geometry frame counter as presenting.
    setFrameAdvanceFunction(&beginGeometryBufferFrame);
}

void setKind2VSyncOverride(bool enabled) { gKind2VSyncOverride = enabled; }

// The highest vertical-sync count the device is trusted to keep by itself; choosePacedFrameRate
// waits in software for anything above it. Kind 1 honours counts above 1 only in full screen: with
// a device maximum of 4 it answers 4 there and 1 in a window. Without a device the kind is 0 and
// the plain maximum is returned.
int32_t getDeviceVSyncLimit() {
    const int32_t limit = getGpuCaps()->maxVSyncCount;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    const int32_t kind = device != nullptr ? device->rendererKind() : 0;
    if (kind == 2) return gKind2VSyncOverride ? 0 : limit;
    if (kind != 1) return limit;
    DisplayManager* manager = getDisplayManager();
    if (manager != nullptr && manager->isFullScreenMode()) return limit;
    return std::min(limit, 1);
}

// False means that the device's vertical sync paces the frame and outRate is left untouched. True
// means that the caller has to wait, at the rate written.
bool choosePacedFrameRate(float* outRate) {
    QualityLevelManager* quality = getQualityLevelManager();
    const int32_t vSyncCount = quality != nullptr ? quality->vSyncCount() : 0;
    if (vSyncCount != 0 && vSyncCount <= getDeviceVSyncLimit()) return false;
    float rate = 0;
    // The count is above what the device can keep, so its rate is imitated: at 60 Hz a count of 2
    // gives 30 frames per second. A refresh rate of 0 or less is replaced by the default before
    // the division.
    if (vSyncCount > 0) {
        DisplayManager* manager = getDisplayManager();
        int32_t refresh = manager != nullptr ? manager->getCurrentMode().refreshRate : 0;
        if (refresh <= 0) refresh = kDefaultRefreshRate;
        rate = static_cast<float>(static_cast<double>(refresh) / vSyncCount);
    } else {
        rate = static_cast<float>(getTargetFrameRate());
    }
    // Zero and negative targets all become -1, so the time keeper sees a single value for them.
    // Rates above the maximum are replaced by the capped rate, not by the maximum itself.
    if (rate <= 0) {
        rate = -1.0f;
    } else if (static_cast<double>(rate) > kMaximumPacedFrameRate) {
        rate = kCappedPacedFrameRate;
    }
    *outRate = rate;
    return true;
}

double framePacingWaitSeconds() { return gPacingWaitSeconds; }

void paceFrame() {
    // Pacing is skipped only if the interface refuses both the normal way and the fallback. The
    // return then also skips the time keeper's update and the motion-vector step below.
    if (FramePacingHookInterface* pacing = getFramePacingHookInterface()) {
        if (!pacing->allowsPacing() && !pacing->allowsPacingFallback()) return;
    }
    TimeKeeper* keeper = getTimeKeeper();
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    if (stereo == nullptr || !stereo->pacesItself()) {
        float rate = 0;
        if (choosePacedFrameRate(&rate) && keeper != nullptr) {
            // Measured around the wait and added to a running total, so framePacingWaitSeconds can
            // tell idle time from work. A stereo display that paces itself adds nothing.
            const double start = getRealTimeSeconds();
            keeper->waitForTargetFrameRate(rate);
            gPacingWaitSeconds += getRealTimeSeconds() - start;
        }
    }
    CameraManager* cameras = getCameraManager();
    // The matrices of the frame just finished are stored before the time moves on and objects are
    // changed; motion vectors compare them with the new ones. The pass is left out when no camera
    // asks for it.
    if (cameras != nullptr && cameras->anyCameraWantsMotionVectors()) {
        getRendererRegistry()->preFramePass();
        cameras->storePreviousMatrices();
    }
    if (keeper != nullptr) keeper->update();
}

// Callers may use the current device without a null check after a true answer. Each successful
// recovery step is followed by a new test of the state, so several steps can be needed; the first
// refused one is reported and ends the wait. A missing device gives false without a report.
bool waitForDeviceReady() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    while (!device->isValidState()) {
        if (device->handleInvalidState()) continue;
        reportError("The graphics device is not ready and could not be recovered; the displays are not rendered", 0,
                    __FILE__, __LINE__, kReportMessage, 0);
        return false;
    }
    return true;
}

// Offscreen cameras come first, so the cameras of the displays can use their results; then the
// default target is bound again. The frame is begun only if it is not open yet. The answer is
// whether display 0 could be selected again, and true without a display manager.
bool renderAndPresentDisplays(int32_t /*ignored*/, bool present) {
    if (!waitForDeviceReady()) return false;
    GraphicsDevice& device = *getCurrentGraphicsDevice();
    CameraManager* cameras = getCameraManager();
    if (cameras != nullptr) cameras->renderOffscreenCameras();
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    if (!device.insideFrame()) device.beginFrame();
    renderActiveDisplays(device, cameras, true);
    presentFrame(present);
    DisplayManager* manager = getDisplayManager();
    return manager == nullptr || manager->selectDisplay(0) != 0;
}

// Draws once without overlays and without presenting, so the cost of first use falls before the
// first visible frame. The return value tells whether there was a camera manager to draw with.
bool warmUpFirstFrame() {
    if (!isRenderingEnabled() || isBatchMode() || getCurrentGraphicsDevice() == nullptr) return false;
    if (!waitForDeviceReady()) return false;
    GraphicsDevice& device = *getCurrentGraphicsDevice();
    device.processTextureUploads();
    runPreRenderUpdates();
    CameraManager* cameras = getCameraManager();
    if (cameras != nullptr) cameras->renderOffscreenCameras();
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    // Remembered so that a frame is closed here only if it was opened here; a frame that the
    // caller had open stays open.
    const bool wasInsideFrame = device.insideFrame();
    if (!wasInsideFrame) device.beginFrame();
    renderActiveDisplays(device, cameras, false);
    // The draws' work is done here rather than during the first frame; the
    // dynamic geometry written stays until the first frame's advance.
    device.finishGeometryJobs();
    device.finishRendering();
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    if (!wasInsideFrame) device.endFrame();
    if (DisplayManager* manager = getDisplayManager()) manager->selectDisplay(0);
    return cameras != nullptr;
}

// The first eye is drawn with the present eye as it stands, the second after switching to 1. Going
// back to 0 at the end is what makes that true for the next display and the next frame.
void renderStereoOverlays(int32_t displayIndex) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    for (int32_t eye = 0; eye < 2; ++eye) {
        if (eye == 1) device->setPresentEye(1);
        drawDisplayOverlays(*device, displayIndex);
    }
    device->setPresentEye(0);
}

void presentFrame(bool finish) {
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        device->present();
        // On such a device the frame counter of the dynamic geometry moves on here, after waiting
        // work was flushed, so the buffers just used are not taken for the new frame too early.
        if (device->presentsAfterRendering()) {
            if (device->hasUnflushedWork()) device->flush();
            device->advanceFrame(beginGeometryBufferFrame());
        }
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    }
    setPresentedSinceRebind(true);
    // The displays' hook stops here and leaves the device's frame open; a caller that passes true
    // gets it closed and the display's target bound again. The device is looked up afresh for
    // this.
    if (!finish) return;
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->endFrame();
    rebindDisplayTarget();
}

void runOptionalFrameHookPair() {
    const OptionalModuleHooks& hooks = getOptionalModuleHooks();
    callIfSet(hooks.preRenderHookA);
    callIfSet(hooks.preRenderHookB);
}

void runSecondOptionalFrameHookPair() {
    const OptionalModuleHooks& hooks = getOptionalModuleHooks();
    callIfSet(hooks.preRenderHookC);
    callIfSet(hooks.preRenderHookD);
}

int32_t callAfterCamerasHook(int32_t displayIndex) {
    // Without a hook the answer is 0, the same as from a hook that returns 0, so callers cannot
    // tell the two apart.
    auto hook = getOptionalModuleHooks().afterCamerasHook;
    return hook != nullptr ? hook(displayIndex) : 0;
}

void callOverlayHook(int32_t displayIndex) {
    if (auto hook = getOptionalModuleHooks().overlayHook) hook(displayIndex);
}

}  // namespace engine
