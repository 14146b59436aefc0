#pragma once
// Small questions the application layer answers for scripts and loaders: the
// platform code, the pause listener's flag, the short names of an enumeration,
// a symbol of a loaded library, and the fixed pause of polling loops.
//
// Threads: main thread (getPlatformCode keeps one process-wide value);
// findLibrarySymbol and sleepFixedInterval on any thread.

#include <cstdint>

namespace engine {

constexpr int32_t kEnumValueNameCount = 40;

// -1 until the first call, which makes it 2 for the rest of the process.
int32_t getPlatformCode();
// The installed pause listener's flag; false without a listener.
bool queryPauseListenerFlag();
// A fixed code of at most three characters for 0..39, "" for any other value.
const char* enumValueName(int32_t value);
// The name of no particular value (at most 15 characters).
const char* defaultEnumName();
// The exported symbol `name` of a loaded library; null for a null handle or an unknown name.
void* findLibrarySymbol(void* library, const char* name);
// Sleeps the calling thread for the short interval that polling loops wait between passes.
void sleepFixedInterval();

}  // namespace engine
