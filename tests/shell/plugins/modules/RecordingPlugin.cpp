// A test plug-in that exports every entry point and records each call. Its
// load entry looks up the engine's graphics interface, adds a device-event
// callback through it, tries to take the graphics interface's id and
// registers an interface of its own. It links a library kept beside it.

#include "RecordingPluginState.h"

extern "C" int pluginHelperValue();

namespace {

engine::test::RecordingPluginState gState;

void recordCallbackEvent(uintptr_t event) {
    gState.callbackEvents[gState.callbackEventCount++ % engine::test::kRecordCapacity] = event;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) engine::test::RecordingPluginState* RecordingPluginState() { return &gState; }

__attribute__((visibility("default"))) void EnginePluginLoad(engine::PluginInterfaceTable* table) {
    ++gState.loadCalls;
    gState.table = table;
    gState.helperValue = pluginHelperValue();
    gState.graphicsInterfaceAtLoad = table->getInterface(engine::kEngineGraphicsInterfaceId);
    table->registerInterface(engine::kEngineGraphicsInterfaceId, &gState);
    gState.graphicsInterfaceAfterOwnRegistration = table->getInterface(engine::kEngineGraphicsInterfaceId);
    table->registerInterface(engine::test::kRecordingPluginInterfaceId, &gState);
    gState.ownInterfaceAfterRegistration = table->getInterface(engine::test::kRecordingPluginInterfaceId);
    if (auto* graphics = static_cast<engine::EngineGraphicsInterface*>(gState.graphicsInterfaceAtLoad)) {
        gState.deviceTypeAtLoad = graphics->getRecordedDeviceType();
        graphics->addDeviceEventCallback(&recordCallbackEvent);
    }
}

__attribute__((visibility("default"))) void EnginePluginUnload() { gState.loadCalls = -1000; }

__attribute__((visibility("default"))) void EnginePluginSetMessageChannel(void* channel) {
    ++gState.channelCalls;
    gState.channel = channel;
}

__attribute__((visibility("default"))) void EnginePluginDeviceEvent(void* device, int32_t type, int32_t event) {
    gState.deviceEvents[gState.deviceEventCount++ % engine::test::kRecordCapacity] = {device, type, event};
}

__attribute__((visibility("default"))) void EnginePluginRenderEvent(int32_t eventId) {
    gState.renderEvents[gState.renderEventCount++ % engine::test::kRecordCapacity] = eventId;
}

__attribute__((visibility("default"))) int32_t EnginePluginIndexedCall(int32_t value) {
    ++gState.indexedCalls;
    return value * 2 + 1;
}

}  // extern "C"
