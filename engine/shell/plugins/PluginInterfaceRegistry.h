#pragma once
// The registry of interfaces that plug-ins and the engine share, keyed by
// 128-bit ids (PluginInterface.h), and the engine's graphics interface.
//
// The registry is created at process start-up, before the first plug-in can be
// registered, and destroyed at the final release; without it lookups give null
// and registrations do nothing. While it exists it is also the message channel's
// registrar (core/threads/MessageChannel.h).
//
// Threads: lookups and registrations from any thread. Registrations take a
// lock; lookups take none (a registration publishes each entry complete).
// Creation and destruction on the main thread while no plug-in runs.
// Memory: the registry and its tables under kMemTags.

#include <cstdint>

#include "shell/plugins/PluginInterface.h"

namespace engine {

// The id's little-endian halves, the order of the registry.
struct PluginInterfaceKey {
    uint64_t first;
    uint64_t second;
};
PluginInterfaceKey pluginInterfaceKey(PluginInterfaceId id);
PluginInterfaceKey pluginInterfaceKeyFromBytes(const uint8_t* bytes);

// Creates the registry (true when it exists afterwards), installs the table's
// two functions and the message channel's registrar.
bool createPluginInterfaceRegistry();
// Frees every entry and the registry, and takes the registrar back.
void destroyPluginInterfaceRegistry();

// The first pointer registered under the id; a later registration of the same
// id is ignored. Nothing happens without a registry.
void registerPluginInterface(PluginInterfaceId id, void* interface);
void registerPluginInterfaceByKey(PluginInterfaceKey key, void* interface);
// Null for an unknown id or without a registry.
void* findPluginInterface(PluginInterfaceId id);
void* findPluginInterfaceByKey(PluginInterfaceKey key);

// The registered keys in registry order, for diagnostics: false past the last.
int32_t getPluginInterfaceCount();
bool getPluginInterfaceKeyAt(int32_t index, PluginInterfaceKey* out);

// Registers the engine's graphics interface under kEngineGraphicsInterfaceId.
void registerEngineGraphicsInterface();
const EngineGraphicsInterface& getEngineGraphicsInterface();

// The renderer kind that the last device-initialised event carried (0 before any).
int32_t getRecordedDeviceType();
void setRecordedDeviceType(int32_t type);

}  // namespace engine
