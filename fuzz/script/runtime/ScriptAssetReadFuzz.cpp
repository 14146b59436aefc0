// Reads arbitrary bytes as a script asset's stored form (its name, execution order, identifier, class, namespace and
// assembly names and flag), natively, byte-swapped or through the converting read at an older stored version, then
// writes the object again. Whatever the bytes, the read must end without a crash, an out-of-bounds access or an
// allocation the bytes could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the streams of a default object and of a filled one.

#include <cstdint>

#include "script/runtime/ScriptObjectReadFuzzing.h"
#include "script/runtime/ScriptAsset.h"

using namespace engine;

void writeFuzzSeeds() {
    ScriptAsset* empty = fuzz::newFuzzObject<ScriptAsset>();
    fuzz::addStreamSeeds("empty-script-asset", 0, empty);
    destroyObjectIgnoringFiles(empty);
    ScriptAsset* filled = fuzz::newFuzzObject<ScriptAsset>();
    filled->setName("Mover");
    filled->setup("", "Mover", "Game.Movement", "Game.dll", 1);
    filled->setExecutionOrder(-20);
    Identifier16 identifier;
    for (uint8_t i = 0; i < 16; ++i)
        identifier.bytes[i] = uint8_t(i * 17);
    filled->setIdentifier(identifier);
    fuzz::addStreamSeeds("script-asset", 0, filled);
    fuzz::addStreamSeeds("script-asset-version-1", 1, filled);
    destroyObjectIgnoringFiles(filled);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::readScriptObjectBySelector<ScriptAsset>(data, size);
}
