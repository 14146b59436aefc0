#pragma once
// The Mono runtime behind the engine's managed-runtime table. The only code
// of the engine that includes Mono's headers; only the script runtime links it.
//
// Threads: fill the table once, on the thread that will start the runtime.

namespace engine {
struct ScriptRuntimeApi;
}

namespace platform {

// Fills every entry of the table with its Mono counterpart.
void fillMonoScriptRuntimeApi(engine::ScriptRuntimeApi* api);

}  // namespace platform
