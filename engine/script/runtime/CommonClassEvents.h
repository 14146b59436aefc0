#pragma once
// The two event lists that follow the script manager's common class cache:
// the built list fires when the manager caches its common classes after an
// assembly load, the cleared list when it clears them before an unload. Caches
// of script class handles register a rebuild and a free here, so they never
// hold handles of an unloaded domain.
//
// Threads: main thread only. Each list holds at most CallbackList::kCapacity
// entries; a listener pair that is already registered is not added again.

#include "core/threads/CallbackList.h"

namespace engine {

using CommonClassListener = void (*)();

// Adds the pair (either may be null); a function already on its list is kept
// once. A full list is reported and the function is not added.
void addCommonClassListeners(CommonClassListener built, CommonClassListener cleared);
// The script manager's cacheCommonScriptClasses and clearCommonScriptClasses call these.
void fireCommonClassesBuilt();
void fireCommonClassesCleared();

// The lists themselves (tests and diagnostics).
CallbackList& commonClassesBuiltList();
CallbackList& commonClassesClearedList();

}  // namespace engine
