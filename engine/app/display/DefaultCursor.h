#pragma once
// The default cursor as the application settings hand it on: the window code
// installs the call that shows a texture as the system cursor, and the
// graphics library installs its answer to whether a device exists. Headless,
// neither is installed: there is no device and setting the cursor does nothing.
//
// Threads: installed on the main thread at start-up and shut-down; called on
// the main thread.

namespace engine {

class ReflectedObject;

// The texture is null when the settings name none (the system's own cursor).
using DefaultCursorCall = void (*)(ReflectedObject* texture, float hotspotX, float hotspotY);
using DevicePresenceQuery = bool (*)();

void setDefaultCursorCall(DefaultCursorCall call);
void setDevicePresenceQuery(DevicePresenceQuery query);

// False while no query is installed.
bool isGraphicsDevicePresent();
// Nothing while no call is installed.
void setDefaultCursor(ReflectedObject* texture, float hotspotX, float hotspotY);

}  // namespace engine
