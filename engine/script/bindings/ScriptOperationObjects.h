#pragma once
// Script objects that stand for engine operations and plain engine records:
// a new object of a class of the class-handle cache whose first field holds
// the engine pointer. The object takes over the caller's reference to an
// operation; nothing is counted here.
//
// Threads: the thread of the internal call.

#include <cstdint>

#include "platform/ScriptRuntimeApi.h"

namespace engine {

// Null when the class is missing from the cache (its lookup has reported that).
ScriptObject* newScriptRecordObject(int32_t cacheIndex, void* record);

}  // namespace engine
