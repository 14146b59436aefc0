#pragma once
// The stored-field benchmarks' process set-up (the shared script set-up, in a
// folder of their own) and their page source.

#include "objects/serialize/MemoryPageSource.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/StringPairAsset.h"
#include "support/ScriptBenchRuntime.h"

namespace engine::bench {

inline ScriptManager* startFieldsBenchRuntime(const char* engineAssembly, const char* gameAssembly) {
    return startScriptBenchRuntime(
               {.folderPrefix = "engine-fields-bench-", .engineAssembly = engineAssembly, .gameAssembly = gameAssembly})
        .manager;
}

// One page over the whole stream, as a loaded file's bytes are mapped.
struct WholeSource {
    explicit WholeSource(const DynamicArray<uint8_t>& bytes)
        : page(bytes.data()), source(&page, uint32_t(bytes.size()), uint32_t(bytes.size())) {}
    const uint8_t* page;
    MemoryPageSource source;
};

}  // namespace engine::bench
