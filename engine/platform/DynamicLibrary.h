#pragma once
// Loaded shared libraries.

namespace platform {

// The address of the symbol `name` exported by the loaded library `library`;
// null when it exports none (or either argument is null).
void* findSymbol(void* library, const char* name);

}  // namespace platform
