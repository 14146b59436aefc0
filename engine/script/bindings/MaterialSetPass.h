#pragma once
// What the last successful material set-pass call of a script left for
// immediate drawing: the pass state it returned and the material's shader.
// Both start empty; a refused call leaves them as they were.
//
// Threads: the main thread (the script's).

#include <cstdint>

#include "objects/model/InstanceId.h"

namespace engine {

struct ScriptSetPassResult {
    const uint32_t* passState = nullptr;
    InstanceId shader = 0;
};

const ScriptSetPassResult& lastScriptSetPassResult();
void clearScriptSetPassResult();

}  // namespace engine
