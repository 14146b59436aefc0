#pragma once
// The shader runtime's process-wide state as start-up, the frame and the
// shut-down drive it: the ready mark, the global shader pass context, the
// current-shader state, the queue of shaders to re-create, the time values of
// the built-in parameters and the fallback shader.
//
// Threads: the main thread. Memory: the pass context and the fallback shader
// are allocated with kMemShaderRuntime and freed by their release calls.

#include <cstdint>

namespace engine {

class Shader;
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
// Rebuilds the shaders queued for re-creation; with none queued, nothing.
void recreateAllShaderPrograms();

// Writes the five time vectors of the built-in values into the calling
// thread's device (nothing without one). A negative time takes the time
// keeper's level time (0 without a time keeper).
void setBuiltinTimeValues(float time);

// Created on first use; released by releaseFallbackShader, after which the
// next request creates it again.
Shader* getFallbackShader();
void releaseFallbackShader();

}  // namespace engine
