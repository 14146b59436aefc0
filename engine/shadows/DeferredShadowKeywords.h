#pragma once
// The deferred paths' shadow keywords from this library: installs the slot of
// render/paths/DeferredLights.h so that a shadowed light of a deferred path
// selects its shadow variant, soft shadows only where the device, the build
// and the quality level allow them.
//
// Threads: install on the main thread at start-up.

namespace engine {

void installDeferredShadowKeywords();

}  // namespace engine
