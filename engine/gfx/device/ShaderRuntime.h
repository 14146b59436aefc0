#pragma once
// The shader runtime's process-wide state as start-up, the frame and the
// shut-down drive it: the ready mark, the global shader pass context, the
// current-shader state and the time values of the built-in parameters. The
// shader assets (shaders/ShaderAsset.h) hold the fallback shader and the
// support queues the frame processes.
//
// Threads: the main thread. Memory: the pass context is allocated with
// kMemShaderRuntime and freed by its release call.

#include <cstdint>

namespace engine {

struct ShaderPassContext;

// Once, after the graphics device exists; a second call does nothing.
void markShaderRuntimeReady();
bool isShaderRuntimeReady();

// Creates the global pass context; its strict-variants flag comes from the
// application settings' pass-context byte (clear without settings). A second
// creation reports and keeps the first.
void createShaderPassContext();
void destroyShaderPassContext();
// Null when none exists.
ShaderPassContext* getShaderPassContext();

// Forgets the current shader and pass.
void clearActiveShaderState();

// Writes the five time vectors of the built-in values into the calling
// thread's device (nothing without one). A negative time takes the time
// keeper's level time (0 without a time keeper).
void setBuiltinTimeValues(float time);

}  // namespace engine
