#pragma once
// Native plug-ins: shared objects in the data folder's plug-in folder that
// script code calls into and that take part in rendering. Loading, the check
// of a failed library's architecture, the entry points, the list of loaded
// plug-ins and the device and render events sent to them.
//
// Threads: loading and registration from the main thread and the script
// runtime's thread at once. The name-to-path map is guarded by its own lock;
// the plug-in list by another (the duplicate test and the append are one step),
// and entries are written once before the count that publishes them, so the
// senders read the count and the next entry at every step without a lock.
// Plug-ins' entry points are called with no lock held.
//
// Plug-ins stay loaded for the life of the process; the final release only
// forgets the list (releaseNativePluginList).

#include <cstdint>

#include <string>

#include "core/memory/LabelAllocator.h"
#include "shell/DataFolder.h"
#include "shell/plugins/PluginInterface.h"

namespace engine {

// The data folder's folder of plug-ins: its folder of native libraries.
constexpr const char* kPluginFolderName = kDataSubfolderName;
static_assert(std::char_traits<char>::length(kPluginFolderName) == 4, "the plug-in folder has a four-character name");

// A plug-in's entry points, null where it exports none.
struct PluginEntryPoints {
    PluginDeviceEventEntry pluginDeviceEventEntry = nullptr;
    PluginRenderEventEntry pluginRenderEventEntry = nullptr;
    PluginIndexedEntry pluginIndexedEntry = nullptr;
    PluginLoadEntry pluginLoadEntry = nullptr;
    PluginUnloadEntry pluginUnloadEntry = nullptr;
};

struct NativePlugin {
    void* module = nullptr;
    PluginEntryPoints entries;
};

// The resolved path of the plug-in `name` (see buildPluginPath and
// resolveBarePluginName), remembered per name. When that path is not the name
// itself the library is loaded (every call: the system counts the loads) and,
// the first time, registered. `outModule`, when given, receives the module, or
// null when nothing was loaded. A failed load is reported once.
StdString findOrLoadNativePlugin(const char* name, void** outModule);
// Null on failure, with one report: the file's architecture when it is not the
// engine's, else the path and the system's reason.
void* loadNativePlugin(const char* path);
// <data folder>/<plug-in folder>/<name>.so when that is a file (not a folder),
// else the name.
StdString buildPluginPath(const char* name);
// The processor's subfolder of the plug-in folder, used when present.
constexpr const char* kPluginProcessorFolderName = sizeof(void*) == 8 ? "x86_64" : "x86";
// The data folder joined with the plug-in folder name, and with the processor's
// subfolder when the plug-in folder holds one; empty without a data folder.
StdString getNativePluginFolder();
// A bare name not found in the plug-in folder: this platform searches nowhere
// else and gives the name back, so it is never loaded.
StdString resolveBarePluginName(const char* name);

// Looks the five entry points up and registers the module.
void resolvePluginEntryPoints(void* module);
// Appends the module unless it is listed; then, outside the list's lock, calls
// its load entry (under a DeviceThreadGuard, with the interface table; then
// invalidates the device state of renderer kinds 8, 11 and 17), its channel
// entry with the message channel, and, when a device exists, its device-event
// entry with the device's handle and kind and event 0.
void registerNativePlugin(void* module, const PluginEntryPoints& entries);

// For each name of the build configuration's preload list, in order: load it,
// then send the device event (null, 4, 0). Nothing without a build configuration.
void loadPreloadPluginsFromList();

// Event 0 records `type` as the device type. Then the hub's plug-in event list
// gets the event, then every plug-in's device-event entry, in list order
// (plug-ins registered meanwhile included).
void sendPluginDeviceEvent(void* nativeDevice, int32_t type, int32_t event);
// With a device: every plug-in's render-event entry between beginPluginEvent
// and endPluginEvent on the real device.
void sendPluginRenderEvent(int32_t eventId);
int32_t getNativePluginCount();
// The plug-in at `index` in load order; a null module when out of range.
NativePlugin getNativePlugin(int32_t index);
// 0 for an index out of range or a plug-in without the entry.
int32_t callPluginIndexedEntry(int32_t index, int32_t value);

// The name-to-path map, label kMemInfrastructure.
bool createPluginPathMap();
bool ensurePluginPathMap();
void destroyPluginPathMap();
// Final release: empties the plug-in list (the modules stay loaded).
void releaseNativePluginList();

}  // namespace engine
