// A test plug-in copied under several names: each copy is a module of its
// own. It counts its load-entry and device-event calls, and hands the message
// channel it is given to the test program (which exports the function).
#include <atomic>
#include <cstdint>

#include "shell/plugins/PluginInterface.h"

extern "C" void enginePluginTestsNoteChannel(void* channel);

namespace {
std::atomic<int32_t> gLoadCalls{0};
std::atomic<int32_t> gDeviceEvents{0};
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t CountingPluginLoadCalls() { return gLoadCalls.load(); }
__attribute__((visibility("default"))) int32_t CountingPluginDeviceEvents() { return gDeviceEvents.load(); }

__attribute__((visibility("default"))) void EnginePluginLoad(engine::PluginInterfaceTable*) { ++gLoadCalls; }

__attribute__((visibility("default"))) void EnginePluginDeviceEvent(void*, int32_t, int32_t) { ++gDeviceEvents; }

__attribute__((visibility("default"))) void EnginePluginSetMessageChannel(void* channel) {
    enginePluginTestsNoteChannel(channel);
}

}  // extern "C"
