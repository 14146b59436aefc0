// Reads arbitrary bytes as a script component's stored form (the toggleable component's fields, its script asset
// reference and own name), natively, byte-swapped or through the converting read at an older stored version, then
// writes the object again. Whatever the bytes, the read must end without a crash, an out-of-bounds access or an
// allocation the bytes could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the streams of a default object and of a filled one.

#include <cstdint>

#include "script/runtime/ScriptObjectReadFuzzing.h"
#include "script/runtime/ScriptComponent.h"

using namespace engine;

void writeFuzzSeeds() {
    ScriptComponent* empty = fuzz::newFuzzObject<ScriptComponent>();
    fuzz::addStreamSeeds("empty-script-component", 0, empty);
    destroyObjectIgnoringFiles(empty);
    ScriptComponent* filled = fuzz::newFuzzObject<ScriptComponent>();
    filled->setName("Standalone helper");
    filled->scriptReference() = ObjectReference{77};
    fuzz::addStreamSeeds("script-component", 0, filled);
    fuzz::addStreamSeeds("script-component-converted", 1, filled);
    destroyObjectIgnoringFiles(filled);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::readScriptObjectBySelector<ScriptComponent>(data, size);
}
