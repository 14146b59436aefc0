/*
 * Keeps two process-wide callback lists and fires each on request; listeners arrive in pairs, one
 * function for each list.
 */
#include "script/runtime/CommonClassEvents.h"

namespace engine {

namespace {

// Constant-initialized, so a listener added during another file's static initialization finds a
// usable list.
constinit CallbackList builtList;
constinit CallbackList clearedList;

void addOnce(CallbackList& list, CommonClassListener listener) {
    if (listener == nullptr || list.isRegisteredWithoutUserData(listener)) return;
    list.add(listener);
}

}  // namespace

void addCommonClassListeners(CommonClassListener built, CommonClassListener cleared) {
    addOnce(builtList, built);
    addOnce(clearedList, cleared);
}

void fireCommonClassesBuilt() { builtList.invokeAllWithoutArgs(); }
void fireCommonClassesCleared() { clearedList.invokeAllWithoutArgs(); }

CallbackList& commonClassesBuiltList() { return builtList; }
CallbackList& commonClassesClearedList() { return clearedList; }

}  // namespace engine
