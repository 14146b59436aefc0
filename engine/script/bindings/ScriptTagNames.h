#pragma once
// Tag names as scripts pass them, checked the way every binding checks them.
//
// Main thread, inside an internal call.

#include <cstdint>

#include "platform/ScriptRuntimeApi.h"

namespace engine {

class TagLayerManager;

// Null without a tag and layer manager.
TagLayerManager* scriptTagLayerManager();
// The tag id of the name. A null string raises the null-reference exception
// with a message, a name no tag has raises the engine's exception naming it;
// -1 after a raise.
int32_t tagIdFromScriptName(ScriptString* name);

}  // namespace engine
