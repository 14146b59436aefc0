#include "app/display/DefaultCursor.h"

#include <atomic>

namespace engine {
namespace {

constinit std::atomic<DefaultCursorCall> cursorCall{nullptr};
constinit std::atomic<DevicePresenceQuery> presenceQuery{nullptr};

}  // namespace

void setDefaultCursorCall(DefaultCursorCall call) { cursorCall.store(call, std::memory_order_release); }

void setDevicePresenceQuery(DevicePresenceQuery query) { presenceQuery.store(query, std::memory_order_release); }

bool isGraphicsDevicePresent() {
    DevicePresenceQuery query = presenceQuery.load(std::memory_order_acquire);
    return query != nullptr && query();
}

void setDefaultCursor(ReflectedObject* texture, float hotspotX, float hotspotY) {
    DefaultCursorCall call = cursorCall.load(std::memory_order_acquire);
    if (call != nullptr) call(texture, hotspotX, hotspotY);
}

}  // namespace engine
