/*
 * Turns the graphics command line into a device, runs that device's part of the frame and takes it
 * down again. parseGraphicsCommandLine fills one shared options record that
 * initializeGraphicsDevice reads, so the parse, the back-end entries and the creation hooks must
 * come before it. A requested kind is tried first and the build list after it; the result goes
 * into the main slot before the start-up steps run. The frame functions work on the calling
 * thread's current device and do nothing when it has none.
 */
#include "gfx/device/DeviceCreation.h"

#include "app/frame/FrameHookTable.h"
#include "app/settings/SettingsAccess.h"
#include "core/log/CallbackHub.h"
#include "core/log/Log.h"
#include "core/memory/Memory.h"
#include "core/services/CommandLine.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"
#include "gfx/device/DeviceObjectMap.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/device/null/NullDevice.h"
#include "platform/Thread.h"

namespace engine {
namespace {

struct GraphicsOptions {
    int32_t requestedKind = kRendererKindAutomatic;
    int32_t subVersion = 0;
    // Not given (-1) and an explicit 0 stay distinct, because threadingFlags adds one more flag
    // for 0.
    int32_t threadingMode = kThreadingModeNotGiven;
    bool creationFlag = false;
    int32_t numericValue = 0;
    int32_t numericValueCopy = 0;
};

GraphicsOptions options;
int32_t backendInteger = 0;
bool instancingEnabled = false;
FrameAdvanceFunction frameAdvance = nullptr;
int32_t ownFrameCounter = 0;

constexpr GraphicsBackendEntries kBuiltinBackend = {&createBackendDevice, &shutdownBackend};
// Not null at any time: setGraphicsBackendEntries swaps null for the built-in entries, so callers
// use it unchecked.
const GraphicsBackendEntries* backend = &kBuiltinBackend;
const DeviceCreationHooks* creationHooks = nullptr;
bool nullDeviceWithoutGraphicsOutput = false;

constexpr int32_t kFirstFallbackKind = 2;
constexpr int32_t kSecondFallbackKind = 1;

// Kinds created with kDeviceFlagKindSpecific, and every code outside 1..21.
bool kindTakesSpecificFlag(int32_t kind) {
    switch (kind) {
        case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 15: case 18: case 19:
            return true;
        default:
            return kind < 1 || kind > kMaxRendererKind;
    }
}

bool buildListContains(int32_t kind) {
    const BuildConfigurationAccess* configuration = getBuildConfigurationAccess();
    if (configuration == nullptr) return false;
    const int32_t* kinds = configuration->graphicsDeviceKinds();
    for (int32_t i = 0; i < configuration->graphicsDeviceKindCount(); ++i) {
        if (kinds[i] == kind) return true;
    }
    return false;
}

// Kind 4 passes whatever the list holds, and kind 18 also passes on the strength of kind 2. With a
// list of {2, 11}, kinds 2, 4, 11 and 18 are accepted and 17 is refused.
bool buildListAccepts(int32_t kind) {
    return kind == 4 || buildListContains(kind) || (kind == 18 && buildListContains(2));
}

// Maps the threading mode to creation flags. With several processors and graphics output, not
// given yields 0x1, mode 0 yields 0x1 | 0x4, mode 1 yields 0x1 and mode 2 yields 0. With one
// processor or no output, not given yields 0 and mode 0 only 0x4, while mode 1 still yields 0x1.
uint32_t threadingFlags() {
    uint32_t flags = 0;
    const int32_t mode = options.threadingMode;
    const bool unsetOrZero = mode == 0 || mode == kThreadingModeNotGiven;
    if (mode == 1 || (unsetOrZero && platform::processorCount() > 1 && hasGraphicsOutput())) {
        flags |= kDeviceFlagThreaded;
    }
    if (mode == 0) flags |= kDeviceFlagKindSpecific;
    return flags;
}

// The flags are a by-value copy, so the bit added for one kind does not carry over to the next
// candidate in createDeviceFromBuildList.
GraphicsDevice* createKind(int32_t kind, uint32_t flags) {
    if (kindTakesSpecificFlag(kind)) flags |= kDeviceFlagKindSpecific;
    return backend->create(kind, flags);
}

void copyInstancingSwitch() { instancingEnabled = getGpuCaps()->supportsInstancing; }

void requestKind(int32_t kind, int32_t subVersion) {
    options.requestedKind = kind;
    // Zero means the option names no subversion, and the stored one is then left alone.
    if (subVersion != 0) options.subVersion = subVersion;
}

}  // namespace

void parseGraphicsCommandLine() {
    namespace o = graphics_options;
    // Starting from the defaults makes a repeated parse independent of the one before it.
    options = GraphicsOptions();
    // The chain gives a fixed precedence when several threading options are present: 0 first, then
    // 2, then 1.
    if (hasCommandLineFlag(o::kSingleThreaded)) {
        options.threadingMode = 0;
    } else if (hasCommandLineFlag(o::kRenderJobs)) {
        options.threadingMode = 2;
    } else if (hasCommandLineFlag(o::kRenderThread)) {
        options.threadingMode = 1;
    }
    // The kind options are tested in a fixed order and each match overwrites the last, so their
    // order on the command line is irrelevant: kind 1 together with kind 21 requests 21.
    if (hasCommandLineFlag(o::kKind1)) requestKind(1, 0);
    for (int32_t i = 0; i < 8; ++i) {
        if (hasCommandLineFlag(o::kKind17Versions[i])) {
            requestKind(17, o::kKind17SubVersions[i]);
            // The first match in table order wins here: v5 and v9 together give subversion 5.
            break;
        }
    }
    if (hasCommandLineFlag(o::kKind8)) requestKind(8, 1);
    for (int32_t i = 0; i < 4; ++i) {
        // Without a break the last match wins, the reverse of the kind 17 loop: v2 and v3 together
        // give subversion 3.
        if (hasCommandLineFlag(o::kKind11Versions[i])) requestKind(11, o::kKind11SubVersions[i]);
    }
    if (hasCommandLineFlag(o::kKind2)) requestKind(2, 0);
    if (hasCommandLineFlag(o::kKind18)) requestKind(18, 0);
    if (hasCommandLineFlag(o::kCreationFlag)) options.creationFlag = true;
    if (hasCommandLineFlag(o::kKind21)) requestKind(21, 0);
    if (hasCommandLineFlag(o::kNumericValue)) {
        options.numericValue = stringToInt(commandLineValue(o::kNumericValue));
        options.numericValueCopy = options.numericValue;
    }
}

int32_t getRequestedRendererKind() { return options.requestedKind; }
int32_t getRendererSubVersion() { return options.subVersion; }
int32_t getDeviceThreadingMode() { return options.threadingMode; }
bool getCreationFlagOption() { return options.creationFlag; }
int32_t getGraphicsNumericOption() { return options.numericValue; }
int32_t getGraphicsNumericOptionCopy() { return options.numericValueCopy; }
void setBackendIntegerValue(int32_t value) { backendInteger = value; }
int32_t getBackendIntegerValue() { return backendInteger; }

// Only the pointer is kept, so the entries must outlive their use, up to the shutdown call in
// destroyMainGraphicsDevice.
void setGraphicsBackendEntries(const GraphicsBackendEntries* entries) {
    backend = entries != nullptr ? entries : &kBuiltinBackend;
}

// Kept by pointer as well; the record must stay valid until the main device has been destroyed,
// which reads it again.
void setDeviceCreationHooks(const DeviceCreationHooks* hooks) { creationHooks = hooks; }

void setNullDeviceWithoutGraphicsOutput(bool enabled) { nullDeviceWithoutGraphicsOutput = enabled; }

bool isInstancingEnabled() { return instancingEnabled; }

void enableInstancingFlagUpdates() {
    CallbackList& capabilityChange = getCallbackHub().gpuCapabilitiesReady();
    // The check keeps the callback in the list once, however many devices are created.
    if (!capabilityChange.isRegisteredWithoutUserData(&copyInstancingSwitch)) capabilityChange.add(&copyInstancingSwitch);
}

void disableInstancingFlagUpdates() { getCallbackHub().gpuCapabilitiesReady().remove(&copyInstancingSwitch); }

GraphicsDevice* createDeviceFromBuildList(uint32_t flags) {
    if (const BuildConfigurationAccess* configuration = getBuildConfigurationAccess()) {
        const int32_t* kinds = configuration->graphicsDeviceKinds();
        for (int32_t i = 0; i < configuration->graphicsDeviceKindCount(); ++i) {
            // A kind that yields null is passed over, so the first one the back end can create
            // decides.
            if (GraphicsDevice* device = createKind(kinds[i], flags)) return device;
        }
    }
    if (GraphicsDevice* device = createKind(kFirstFallbackKind, flags)) return device;
    if (GraphicsDevice* device = createKind(kSecondFallbackKind, flags)) return device;
    reportError("No graphics device could be created; the game cannot start.", 0, __FILE__, __LINE__,
                kReportFatal, 0);
    return nullptr;
}

GraphicsDevice* initializeGraphicsDevice(uint32_t flags) {
    if (hasCommandLineFlag(graphics_options::kForceJobFenceFlag)) {
        if (ApplicationSettingsAccess* settings = getApplicationSettingsAccess()) settings->setDeviceJobFenceFlag(true);
    }
    // These callbacks run before the back end is asked for a device, so they cannot count on
    // finding the new one in the main slot.
    if ((flags & kDeviceFlagNoMainDevice) == 0) getCallbackHub().deviceCreated().invokeAllWithoutArgs();

    flags |= threadingFlags();
    if (options.creationFlag) flags |= kDeviceFlagCreationOption;

    GraphicsDevice* device = nullptr;
    const int32_t kind = options.requestedKind;
    // Tested before the requested kind, which is why it overrides the command line. A failure here
    // is fatal and does not go on to the build list.
    if (nullDeviceWithoutGraphicsOutput && !hasGraphicsOutput()) {
        logMessagef("Requested graphics renderer: %s (no graphics output)\n", getRendererKindName(kNullRendererKind));
        device = createKind(kNullRendererKind, flags);
        if (device == nullptr) {
            reportError("The null graphics device could not be created", 0, __FILE__, __LINE__, kReportFatal, 0);
            return nullptr;
        }
    } else if (kind <= kMaxRendererKind) {
        logMessagef("Requested graphics renderer: %s\n", getRendererKindName(kind));
        if (!buildListAccepts(kind)) {
            StdString text = formatString("The requested graphics renderer %s (%d) is not part of this build",
                                          getRendererKindName(kind), kind);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
            // The error is reported either way; the option only lets the attempt continue instead
            // of returning null.
            if (!hasCommandLineFlag(graphics_options::kAllowUnlistedKind)) return nullptr;
        }
        if (kindTakesSpecificFlag(kind)) flags |= kDeviceFlagKindSpecific;
        device = backend->create(kind, flags);
    }
    // Reached with null in two cases: the automatic kind, which lies above kMaxRendererKind and
    // skips the branches above, or a requested kind the back end could not create.
    if (device == nullptr) device = createDeviceFromBuildList(flags);
    if (device == nullptr) return nullptr;

    // This also makes it the calling thread's current device, which the frame functions look up.
    if ((flags & kDeviceFlagNoMainDevice) == 0) setMainGraphicsDevice(device);
    // Registered before the derived flags are updated, so a run of the capability list from that
    // step on reaches the switch.
    enableInstancingFlagUpdates();
    getGpuCaps()->updateDerivedFlags();
    if (flags & kDeviceFlagNoMainDevice) return device;

    createDeviceObjectMap();
    if (creationHooks != nullptr && creationHooks->createTextureIdTable != nullptr) creationHooks->createTextureIdTable();
    if (creationHooks != nullptr && creationHooks->bindBackBuffer != nullptr) creationHooks->bindBackBuffer();
    // Installed last, so the frame table cannot call the hook through this slot before the steps
    // above are done.
    getFrameHookTable().setSlot(FrameHookTable::kSlotGraphicsDevice, &deviceFrameHook);
    return device;
}

void destroyMainGraphicsDevice() {
    GraphicsDevice* device = getMainGraphicsDevice();
    // The back end gets the device while it is still intact, ahead of its destructor.
    backend->shutdown(device);
    // The main slot is emptied below, so a repeated call gets no further than the back end's
    // shutdown.
    if (device == nullptr) return;
    // The calling thread's slot would otherwise point at the freed device.
    if (getCurrentGraphicsDevice() == device) setCurrentGraphicsDevice(nullptr);
    // The argument 0 leaves the memory alone; memFree releases it next, under the device label.
    device->deletingDestructor(0);
    memFree(device, kMemDeviceObjects);
    clearMainGraphicsDevice();
    releaseGpuCapsTexts();
    destroyDeviceObjectMap();
    if (creationHooks != nullptr && creationHooks->destroyTextureIdTable != nullptr) {
        creationHooks->destroyTextureIdTable();
    }
    disableInstancingFlagUpdates();
}

void setFrameAdvanceFunction(FrameAdvanceFunction function) { frameAdvance = function; }

namespace {
// The own counter is incremented before it is returned, so its first frame is 1. It stands still
// while a function is installed and resumes from its old value afterwards: after 5 own frames, the
// next own one is 6.
int32_t advanceFrame() { return frameAdvance != nullptr ? frameAdvance() : ++ownFrameCounter; }
}  // namespace

void runDeviceFrameStart() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // Status 0 takes its step at the start of the frame; runDeviceFrameEnd does the same for
    // status 1.
    if (device->getDeviceStatus() == 0) device->runStatusFrameStep();
    // Background-loaded textures reach the device within the frame's upload slice.
    device->processTextureUploads();
}

// Flushes and advances the frame for devices that do not present after rendering. runDevicePresent
// makes the opposite test, so a device whose answer stays the same is advanced by just one of the
// two.
void deviceFrameHook() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || device->presentsAfterRendering()) return;
    device->flush();
    device->advanceFrame(advanceFrame());
}

void runDevicePresent() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // Comes before the test below because geometry jobs have to be finished for both sorts of
    // device, including those that deviceFrameHook advances.
    device->finishGeometryJobs();
    if (!device->presentsAfterRendering()) return;
    // Flushes only when work is waiting, whereas deviceFrameHook flushes unconditionally.
    if (device->hasUnflushedWork()) device->flush();
    device->advanceFrame(advanceFrame());
}

void runDeviceFrameEnd() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr && device->getDeviceStatus() == 1) device->runStatusFrameStep();
}

}  // namespace engine
