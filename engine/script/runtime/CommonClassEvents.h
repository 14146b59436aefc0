#pragma once
// The listeners of the script manager's common classes: one list called after
// the classes are cached (after each assembly load), one after they are
// cleared (before each unload). At most 64 listeners each; a listener is added
// once, however often it is asked for.
//
// Threads: the main thread.

namespace engine {

using CommonClassListener = void (*)();
constexpr int kCommonClassListenerLimit = 64;

// False when a list is full (reported); a listener already listed is not added again.
bool addCommonClassListeners(CommonClassListener built, CommonClassListener cleared);
void fireCommonClassesBuilt();
void fireCommonClassesCleared();
int commonClassBuiltListenerCount();

}  // namespace engine
