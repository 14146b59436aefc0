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

namespace script_api_detail {
// Read on every call into the runtime: one load, no call.
inline const ScriptRuntimeApi* processApi = nullptr;
}  // namespace script_api_detail

// The installed table; callers only use it after installation.
inline const ScriptRuntimeApi& scriptApi() { return *script_api_detail::processApi; }
// Null until a table is installed.
inline const ScriptRuntimeApi* installedScriptApi() { return script_api_detail::processApi; }
// The table must outlive the runtime; null takes it out again.
inline void installScriptApi(const ScriptRuntimeApi* api) { script_api_detail::processApi = api; }

}  // namespace engine
