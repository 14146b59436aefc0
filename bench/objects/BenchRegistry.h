#pragma once
// The one object registry of the objects benchmark binary: created on first
// use with the engine's classes, the classes other benchmarks add through
// addClassRegistrationFunction, and the registry benchmark's own.

namespace engine::bench {

void ensureBenchRegistry();
// The registry plus the message registry, the class start-up hooks and the
// entity benchmark's handler; others add handlers and rebuild the bits.
void ensureEntityWorld();

}  // namespace engine::bench
