#pragma once
// The managed runtime's entry-point table as the script runtime holds it. The
// host installs a filled table before the script runtime starts (the player
// and the tests fill it from platform/mono) and keeps it alive until the
// runtime has been shut down; every wrapper calls through it.
//
// Threads: installed on the main thread before any thread uses the runtime;
// read from any attached thread without a lock.

#include "platform/ScriptRuntimeApi.h"

namespace engine {

// The installed table; callers only use it after installation.
const ScriptRuntimeApi& scriptApi();
// Null until a table is installed.
const ScriptRuntimeApi* installedScriptApi();
// The table must outlive the runtime; null takes it out again.
void installScriptApi(const ScriptRuntimeApi* api);

}  // namespace engine
