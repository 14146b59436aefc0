// A plug-in whose render-event entry counts the events it receives.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<int32_t> gRenderEvents{0};
}

extern "C" __attribute__((visibility("default"))) void EnginePluginRenderEvent(int32_t eventId) {
    gRenderEvents.fetch_add(eventId, std::memory_order_relaxed);
}
