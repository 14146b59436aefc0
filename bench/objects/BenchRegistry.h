#pragma once
// The one object registry of the objects benchmark binary: created on first
// use with the engine's classes, the classes other benchmarks add through
// addClassRegistrationFunction, and the registry benchmark's own.

namespace engine::bench {

void ensureBenchRegistry();

}  // namespace engine::bench
