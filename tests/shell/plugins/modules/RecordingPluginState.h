#pragma once
// What the recording test plug-in notes of the engine's calls; the test reads
// it through the plug-in's exported kRecordingPluginStateName function.

#include <cstdint>

#include "shell/plugins/PluginInterface.h"

namespace engine::test {

constexpr int32_t kRecordCapacity = 64;
constexpr const char kRecordingPluginStateName[] = "RecordingPluginState";
// The interface the recording plug-in registers: its own state.
constexpr PluginInterfaceId kRecordingPluginInterfaceId = {{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}};

struct RecordedDeviceEvent {
    void* device;
    int32_t type;
    int32_t event;
};

// Each record list keeps the last kRecordCapacity entries: entry i at i % kRecordCapacity.
struct RecordingPluginState {
    int32_t loadCalls;
    PluginInterfaceTable* table;
    // getInterface(kEngineGraphicsInterfaceId) in the load entry, before and
    // after the plug-in tried to register itself under that id.
    void* graphicsInterfaceAtLoad;
    void* graphicsInterfaceAfterOwnRegistration;
    // getInterface(kRecordingPluginInterfaceId) right after registering it.
    void* ownInterfaceAfterRegistration;
    int32_t deviceTypeAtLoad;  // through the graphics interface
    int32_t helperValue;       // from the library beside it
    int32_t channelCalls;
    void* channel;
    int32_t deviceEventCount;
    RecordedDeviceEvent deviceEvents[kRecordCapacity];
    int32_t callbackEventCount;  // through the graphics interface's device-event callback
    uintptr_t callbackEvents[kRecordCapacity];
    int32_t renderEventCount;
    int32_t renderEvents[kRecordCapacity];
    int32_t indexedCalls;
};

using RecordingPluginStateFunction = RecordingPluginState* (*)();

}  // namespace engine::test
