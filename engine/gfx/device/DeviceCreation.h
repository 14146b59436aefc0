#pragma once
// Creating and destroying the main graphics device at start-up and shut-down,
// from the graphics command-line options and the build configuration's list of
// renderer kinds, and the calls through which the frame drives the device.
//
// Threads: the main thread, during start-up, shut-down and the frame.

#include <cstdint>

namespace engine {

class GraphicsDevice;

// Device creation flags.
constexpr uint32_t kDeviceFlagThreaded = 0x1;
constexpr uint32_t kDeviceFlagCreationOption = 0x2;
constexpr uint32_t kDeviceFlagKindSpecific = 0x4;
constexpr uint32_t kDeviceFlagNoMainDevice = 0x20;  // not the main device; the start-up steps are skipped

// A requested kind above kMaxRendererKind means automatic choice.
constexpr int32_t kRendererKindAutomatic = 0x7FFFFFFF;
constexpr int32_t kThreadingModeNotGiven = -1;

// The graphics command-line options (texts ours; their effects fixed).
namespace graphics_options {
constexpr const char* kSingleThreaded = "gfx-single-threaded";      // threading mode 0
constexpr const char* kRenderJobs = "gfx-render-jobs";              // threading mode 2
constexpr const char* kRenderThread = "gfx-render-thread";          // threading mode 1
constexpr const char* kKind1 = "gfx-kind1";
constexpr const char* kKind17Versions[8] = {"gfx-kind17-v5",  "gfx-kind17-v6",  "gfx-kind17-v7",
                                            "gfx-kind17-v8",  "gfx-kind17-v9",  "gfx-kind17-v10",
                                            "gfx-kind17-v11", "gfx-kind17"};
constexpr int32_t kKind17SubVersions[8] = {5, 6, 7, 8, 9, 10, 11, 12};
constexpr const char* kKind8 = "gfx-kind8";
constexpr const char* kKind11Versions[4] = {"gfx-kind11-v2", "gfx-kind11-v3", "gfx-kind11-v4", "gfx-kind11"};
constexpr int32_t kKind11SubVersions[4] = {2, 3, 4, 4};
constexpr const char* kKind2 = "gfx-kind2";
constexpr const char* kKind18 = "gfx-kind18";
constexpr const char* kCreationFlag = "gfx-creation-flag";
constexpr const char* kKind21 = "gfx-kind21";
constexpr const char* kNumericValue = "gfx-value";
constexpr const char* kAllowUnlistedKind = "gfx-allow-unlisted";
constexpr const char* kForceJobFenceFlag = "gfx-job-fence-flag";
}  // namespace graphics_options

// Reads the options into the process-wide slots below, from their defaults.
void parseGraphicsCommandLine();
int32_t getRequestedRendererKind();
int32_t getRendererSubVersion();
int32_t getDeviceThreadingMode();
bool getCreationFlagOption();
// The numeric option's value, kept in two places that back ends read (0 when absent).
int32_t getGraphicsNumericOption();
int32_t getGraphicsNumericOptionCopy();
// An integer kept for the back ends; the engine itself does not read it.
void setBackendIntegerValue(int32_t value);
int32_t getBackendIntegerValue();

// The back end's entry points. Null restores the built-in ones
// (createBackendDevice, shutdownBackend); tests install a fake.
struct GraphicsBackendEntries {
    GraphicsDevice* (*create)(int32_t kind, uint32_t flags);
    void (*shutdown)(GraphicsDevice* mainDevice);
};
void setGraphicsBackendEntries(const GraphicsBackendEntries* entries);

// Creation steps that belong to the texture layer above this library, which
// installs them. Missing hooks are skipped.
struct DeviceCreationHooks {
    void (*createTextureIdTable)();
    void (*destroyTextureIdTable)();
    void (*bindBackBuffer)();
};
void setDeviceCreationHooks(const DeviceCreationHooks* hooks);

// When set, a process without graphics output (-headless) gets the null
// device whatever the build's renderer list and the command line ask for. The
// player sets it; without it -headless changes only the threading choice.
void setNullDeviceWithoutGraphicsOutput(bool enabled);

// Creates the device; with kDeviceFlagNoMainDevice it is not made the main
// device and the start-up steps after creation are skipped. Null when no
// device could be made (reported).
GraphicsDevice* initializeGraphicsDevice(uint32_t flags);
// Automatic selection: the build list in order, then kind 2, then kind 1.
GraphicsDevice* createDeviceFromBuildList(uint32_t flags);
// Hands the main device to the back end's shutdown (even when there is none),
// then destroys it, releases the capability texts, the device-object map and
// the texture-id table.
void destroyMainGraphicsDevice();

// The device layer's instancing switch: a copy of GpuCaps::supportsInstancing,
// taken by a capability-change callback that creation registers.
bool isInstancingEnabled();
// Adds (once) or removes the callback on the hub's capability-change list that
// copies GpuCaps::supportsInstancing into the switch. Device creation enables
// the updates and the main device's destruction disables them.
void enableInstancingFlagUpdates();
void disableInstancingFlagUpdates();

// The frame's calls into the current device.
void runDeviceFrameStart();
void deviceFrameHook();  // the frame table's device slot
void runDevicePresent();
void runDeviceFrameEnd();
// The dynamic-geometry frame counter, advanced by the device hook; while none is
// installed the device layer counts the frames itself.
using FrameAdvanceFunction = int32_t (*)();
void setFrameAdvanceFunction(FrameAdvanceFunction function);

}  // namespace engine
