#pragma once
// The texts an object file and the runtime must agree on, shared by the
// runtime's reader and manager and by the test writer in tools/: producer and
// build texts, the built-in resource file names, the field that holds a
// script component's script in old files, and the companion-file suffixes.

#include <cstdint>

namespace engine {

// A producer text without a line break must equal this one.
constexpr const char kLegacyProducerText[] = "1.0.0b1";
static_assert(sizeof(kLegacyProducerText) == 8, "the legacy producer text has 7 characters");
// A producer text with a line break must carry this after its first line break.
constexpr const char kRuntimeBuildText[] = "engine-runtime 1.0 (build 1)";

// The two built-in resource files of the data folder, as references and the
// object-file manager name them (start-up aliases them to the real files).
constexpr int32_t kBuiltinResourceFileCount = 2;
constexpr const char* kBuiltinResourceFileNames[kBuiltinResourceFileCount] = {
    "library/engine_builtins.objects",
    "engine extras.objects",
};
// The file whose script components become the built-in script class (the first name).
constexpr const char* kBuiltinResourceFileName = kBuiltinResourceFileNames[0];
// External-file identifier of the built-in resource file, word by word.
constexpr uint32_t kBuiltinResourceIdentifier[4] = {0, 0, 14, 0};
// The path id of the built-in script that old script components name.
constexpr int64_t kBuiltinScriptPathId = 12000;

// In files older than version 11 a script component's script reference is found
// by this field name in its stored schema tree.
constexpr const char kScriptFieldName[] = "scriptAsset";

// Companion files beside an object file: path, separator, suffix. The first two
// are read whole when the file opens; the third is looked up and never loaded.
constexpr char kCompanionSeparator = '.';
constexpr int32_t kCompanionCount = 3;
constexpr const char* kCompanionSuffixes[kCompanionCount] = {"data", "media", "extra"};

}  // namespace engine
