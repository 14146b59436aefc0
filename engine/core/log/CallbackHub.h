#pragma once
// The engine-wide event lists. One record for the whole process, constant-
// initialised (it is usable before any dynamic initialiser runs, from any
// static initialiser) and never destroyed.
//
// Subsystems subscribe in their initialisation and unsubscribe in their shut-down;
// the code that owns an event fires its list. The argument count noted for a list
// is what its invocation passes; user data, when present, comes first. Lists
// without a named accessor have no user in the core and keep their place.
//
// Threads: as CallbackList. The log-entry list is fired by the reporter on
// whichever thread reports, so its callbacks must be safe on several threads at once.

#include <cstdint>

#include "core/threads/CallbackList.h"

namespace engine {

// Arguments of the log-entry list: message, stack text, severity, fired on the main thread.
using LogEntryCallback = void (*)(const char* message, const char* stackText, int32_t severity, bool isMainThread);
using LogEntryCallbackWithUserData = void (*)(void* userData, const char* message, const char* stackText,
                                              int32_t severity, bool isMainThread);

class CallbackHub {
public:
    static constexpr uint32_t kListCount = 51;
    static constexpr uint32_t kRendererListFirst = 36;
    static constexpr uint32_t kRendererListCount = 10;

    // Every list starts empty.
    constexpr CallbackHub() = default;
    CallbackHub(const CallbackHub&) = delete;
    CallbackHub& operator=(const CallbackHub&) = delete;

    // index < kListCount.
    CallbackList& list(uint32_t index) { return lists_[index]; }

    CallbackList& scriptManagerEvents() { return lists_[1]; }          // no arguments
    CallbackList& sceneSetup() { return lists_[2]; }                   // not fired in the core
    CallbackList& asyncLoadFirst() { return lists_[5]; }               // three arguments
    CallbackList& asyncLoadSecond() { return lists_[6]; }              // three arguments
    CallbackList& unreferencedObjectsCollected() { return lists_[7]; } // one argument
    CallbackList& sceneLoadStep() { return lists_[8]; }                // no arguments
    CallbackList& firstPhaseFinished() { return lists_[10]; }          // no arguments
    CallbackList& deviceCreated() { return lists_[11]; }               // no arguments
    CallbackList& engineInitialized() { return lists_[12]; }           // no arguments
    CallbackList& settingsLoaded() { return lists_[13]; }              // no arguments
    CallbackList& gpuCapabilitiesReady() { return lists_[14]; }        // no arguments
    CallbackList& destroyingSceneObjects() { return lists_[15]; }      // no arguments
    CallbackList& frameEnded() { return lists_[17]; }                  // no arguments, after the device's frame end
    CallbackList& applicationStateChanged() { return lists_[24]; }     // one argument
    CallbackList& quitRequested() { return lists_[26]; }               // no arguments
    CallbackList& secondPhaseSetup() { return lists_[31]; }            // not fired in the core
    CallbackList& beforeFirstSceneLoad() { return lists_[32]; }        // no arguments
    CallbackList& cameraRender() { return lists_[33]; }                // one argument
    CallbackList& cameraImmediateRender() { return lists_[34]; }       // one argument
    CallbackList& cullingSetup() { return lists_[35]; }                // two arguments
    // The array of ten renderer lists (36 to 45); index < kRendererListCount.
    CallbackList& rendererList(uint32_t index) { return lists_[kRendererListFirst + index]; }
    CallbackList& logEntry() { return lists_[46]; }                    // four arguments, see LogEntryCallback
    CallbackList& sceneEvents() { return lists_[47]; }                 // two arguments
    CallbackList& lightEvents() { return lists_[48]; }                 // five arguments
    CallbackList& lightProbesChanged() { return lists_[49]; }          // no arguments
    CallbackList& pluginEvents() { return lists_[50]; }                // one argument

private:
    CallbackList lists_[kListCount];
};

CallbackHub& getCallbackHub();

}  // namespace engine
