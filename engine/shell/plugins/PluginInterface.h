#pragma once
// What a native plug-in sees of the engine: the names and types of the entry
// points it may export, the interface table its load entry receives, and the
// engine's graphics interface. Plug-ins include this header on its own; it
// depends on nothing else of the engine, and its layouts are the plug-in
// interface (never reorder a member).
//
// A plug-in is a shared object in the data folder's plug-in folder. Every
// entry point is optional; a missing one is simply not called. The engine
// calls them on the main thread or the script runtime's thread:
// - the device-event entry with (native device, renderer kind, event type) when
//   the plug-in is registered while a device exists (event 0, the device was
//   initialised) and for every device event sent afterwards;
// - the render-event entry with an event id, bracketed on the real device;
// - the indexed entry with a value, returning a value;
// - the load entry once, when the plug-in is registered, with the interface table;
// - the channel entry once, right after that, with the engine's message channel
//   (null when there is none);
// - the unload entry is looked up but never called: plug-ins stay loaded for
//   the life of the process.

#include <cstdint>

namespace engine {

// A 128-bit interface id, passed as four 32-bit words. Ids are ordered by the
// little-endian 64-bit halves words[0..1] and then words[2..3].
struct PluginInterfaceId {
    uint32_t words[4];
};

// The table a plug-in's load entry receives. Both functions may be called from
// any thread. getInterface gives null for an id nobody registered;
// registerInterface keeps the first pointer registered under an id.
struct PluginInterfaceTable {
    void* (*getInterface)(PluginInterfaceId id);
    void (*registerInterface)(PluginInterfaceId id, void* interface);

    // Engine side: the one table handed to every plug-in.
    static PluginInterfaceTable& get();
};

// The device-event callbacks of the graphics interface receive the event type,
// widened to a pointer-sized word.
using PluginDeviceEventCallback = void (*)(uintptr_t eventType);

// The engine's graphics interface, registered under kEngineGraphicsInterfaceId.
struct EngineGraphicsInterface {
    // The renderer kind recorded with the last device-initialised event.
    int32_t (*getRecordedDeviceType)();
    void (*addDeviceEventCallback)(PluginDeviceEventCallback callback);
    void (*removeDeviceEventCallback)(PluginDeviceEventCallback callback);
};

constexpr PluginInterfaceId kEngineGraphicsInterfaceId = {{0x3e5f7a21u, 0x9c04d6b8u, 0x51a2e7c3u, 0xd48b0f96u}};

// Device event 0: the device was initialised (the renderer kind is recorded).
constexpr int32_t kPluginDeviceEventInitialize = 0;

using PluginDeviceEventEntry = void (*)(void* nativeDevice, int32_t deviceType, int32_t eventType);
using PluginRenderEventEntry = void (*)(int32_t eventId);
using PluginIndexedEntry = int32_t (*)(int32_t value);
using PluginLoadEntry = void (*)(PluginInterfaceTable* table);
using PluginUnloadEntry = void (*)();
// The argument is the engine's MessageChannel.
using PluginChannelEntry = void (*)(void* messageChannel);

// The exported names, in the order the engine looks them up.
constexpr const char kPluginDeviceEventEntryName[] = "EnginePluginDeviceEvent";
constexpr const char kPluginRenderEventEntryName[] = "EnginePluginRenderEvent";
constexpr const char kPluginIndexedEntryName[] = "EnginePluginIndexedCall";
constexpr const char kPluginLoadEntryName[] = "EnginePluginLoad";
constexpr const char kPluginUnloadEntryName[] = "EnginePluginUnload";
constexpr const char kPluginChannelEntryName[] = "EnginePluginSetMessageChannel";

}  // namespace engine
