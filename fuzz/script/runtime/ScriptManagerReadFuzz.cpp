// Reads arbitrary bytes as a script manager's stored form (its script asset
// references, then its assembly names), natively, byte-swapped or through the
// converting read at an older stored version, then writes the manager again.
// Whatever the bytes, the read must end without a crash, an out-of-bounds
// access or an allocation the bytes could not pay for.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-3, when not 0, the
// stored version of a converting read), then the stream.
// Seeds: the streams of an empty manager and of one with names and references.

#include <cstdint>

#include "script/runtime/ScriptObjectReadFuzzing.h"
#include "script/runtime/ScriptManager.h"

using namespace engine;

void writeFuzzSeeds() {
    ScriptManager* empty = fuzz::newFuzzObject<ScriptManager>();
    fuzz::addStreamSeeds("empty-script-manager", 0, empty);
    destroyObjectIgnoringFiles(empty);
    ScriptManager* filled = fuzz::newFuzzObject<ScriptManager>();
    filled->assemblyNames().push_back(StdString(kEngineAssemblyName));
    filled->assemblyNames().push_back(StdString());
    filled->assemblyNames().push_back(StdString("Game.dll"));
    filled->scriptAssets().push_back(ObjectReference{42});
    filled->scriptAssets().push_back(ObjectReference{0});
    fuzz::addStreamSeeds("script-manager-with-names", 0, filled);
    fuzz::addStreamSeeds("script-manager-with-names-converted", 1, filled);
    destroyObjectIgnoringFiles(filled);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::readScriptObjectBySelector<ScriptManager>(data, size);
}
