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
// Keeps the texture (by instance id) and the hotspot for the software
// cursor, then hands them to the installed call (nothing without one).
void setDefaultCursor(ReflectedObject* texture, float hotspotX, float hotspotY);

// What setDefaultCursor last received: the texture while it is alive (null
// before any call, for none, or once it is destroyed) and its hotspot, in
// pixels from the image's top-left corner. Main thread.
ReflectedObject* getSoftwareCursorTexture();
void getSoftwareCursorHotspot(float out[2]);

}  // namespace engine
