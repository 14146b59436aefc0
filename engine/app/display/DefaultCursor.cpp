/*
 * Passes the default cursor from the settings to whichever window code has installed a call, and
 * keeps a copy for drawing the cursor in software. The two installed function pointers are atomic,
 * while the kept texture and hotspot are plain main-thread state.
 */
#include "app/display/DefaultCursor.h"

#include <atomic>

#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {
namespace {

constinit std::atomic<DefaultCursorCall> cursorCall{nullptr};
constinit std::atomic<DevicePresenceQuery> presenceQuery{nullptr};

// The software cursor's: main thread only.
InstanceId cursorTextureId = 0;
float cursorHotspot[2] = {0.0f, 0.0f};

}  // namespace

void setDefaultCursorCall(DefaultCursorCall call) { cursorCall.store(call, std::memory_order_release); }

void setDevicePresenceQuery(DevicePresenceQuery query) { presenceQuery.store(query, std::memory_order_release); }

bool isGraphicsDevicePresent() {
    DevicePresenceQuery query = presenceQuery.load(std::memory_order_acquire);
    return query != nullptr && query();
}

void setDefaultCursor(ReflectedObject* texture, float hotspotX, float hotspotY) {
    // Keeping the id instead of the pointer lets getSoftwareCursorTexture give null once the
    // texture is destroyed; 0 marks no texture.
    cursorTextureId = texture != nullptr ? texture->getInstanceId() : 0;
    cursorHotspot[0] = hotspotX;
    cursorHotspot[1] = hotspotY;
    // Loaded once, so the pointer tested is the one called. The kept state is already updated when
    // the call runs.
    DefaultCursorCall call = cursorCall.load(std::memory_order_acquire);
    if (call != nullptr) call(texture, hotspotX, hotspotY);
}

ReflectedObject* getSoftwareCursorTexture() {
    return cursorTextureId != 0 ? resolveInstanceId(cursorTextureId) : nullptr;
}

void getSoftwareCursorHotspot(float out[2]) {
    out[0] = cursorHotspot[0];
    out[1] = cursorHotspot[1];
}

}  // namespace engine
