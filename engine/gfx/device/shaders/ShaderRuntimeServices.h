#pragma once
// What the shader runtime asks of the code that owns shader assets and of the
// render loop, handed in as one table of functions: finding shaders by name,
// the fallback shader's runtime data, the support queues and grab passes.
// Shaders are known here by their ProgramSource (the asset implements it).
// An empty entry (or no table) answers "not found" / does nothing.
//
// Threads: installed on the main thread before shaders are built; the queue
// entries are called from any thread that draws, the others on the main thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class GrabCache;
class ProgramSource;
class ShaderRuntime;
struct ShaderPassContext;

struct ShaderRuntimeServices {
    // The shader of that name among the references and the name registry (its
    // runtime data built first): true when found, with its runtime data (null
    // when it has none). A found shader may be appended to the references.
    bool (*findShader)(const char* name, DynamicArray<ObjectReference>* references, ShaderRuntime** runtimeOut);
    // The runtime data of the built-in fallback shader, or null.
    ShaderRuntime* (*fallbackRuntime)();
    // Called when a pass's programs failed on the device (recheck) or when a
    // pass has nothing to draw with (fallback).
    void (*queueShaderRecheck)(const ProgramSource* shader);
    void (*queueShaderFallback)(const ProgramSource* shader);
    // A grab pass applied without a cache grabs at once; with one it binds the
    // cached texture. The texture goes into the context's properties under the name id.
    void (*grabNow)(PropertyNameId nameId, ShaderPassContext& context);
    void (*applyCachedGrab)(PropertyNameId nameId, ShaderPassContext& context, GrabCache* cache);
};

// The table is copied; null clears it.
void setShaderRuntimeServices(const ShaderRuntimeServices* services);
const ShaderRuntimeServices& shaderRuntimeServices();

}  // namespace engine
