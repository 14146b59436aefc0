#pragma once
// The frame-table hooks the application layer owns.

namespace engine {

// Stores this layer's hooks into their slots of the frame table.
void installRuntimeHooks();

}  // namespace engine
