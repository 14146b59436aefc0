/*
 * Keeps the process's pointer to the runtime's function table; scriptApi dereferences it, so
 * installing comes first.
 */
#include "script/runtime/ScriptApi.h"

namespace engine {

namespace {

const ScriptRuntimeApi* processApi = nullptr;

}  // namespace

const ScriptRuntimeApi& scriptApi() { return *processApi; }

const ScriptRuntimeApi* installedScriptApi() { return processApi; }

void installScriptApi(const ScriptRuntimeApi* api) { processApi = api; }

}  // namespace engine
