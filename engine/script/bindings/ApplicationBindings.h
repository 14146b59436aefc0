#pragma once
// The parts of the application module that hold logic of their own, for the
// module itself and its tests: the log forwarding hook, the address check and
// opener, the set of methods called on a target, and the crash test.
//
// Threads: main thread, except forwardLogMessageToScripts (any thread; it
// calls scripts only on the main thread).

#include <cstdint>

#include "platform/ScriptRuntimeApi.h"

namespace engine {

// The log-entry callback that hands each main-thread message to the script
// handler of the class-handle cache with (message, trace, type, flag). A
// message the handler logs itself is not forwarded again.
void forwardLogMessageToScripts(const char* message, const char* stackText, int32_t type, bool isMainThread);

// http://, https://, mailto: and file:// addresses (any letter case) with
// something after the scheme; nothing else is handed to the desktop.
bool isOpenableAddress(const char* address);
// Refused or failed openings are reported; true when the opener started.
bool openAddressForScript(const char* address);
// Starts the desktop's opener with the address as its one argument.
using AddressOpener = bool (*)(const char* address);
// Tests replace the opener; null puts the platform's back.
void setAddressOpener(AddressOpener opener);

// Calls each method of the array that the live handle names (a long[] of
// method handles, each a method of the target's class or its bases) on the
// target with the arguments of the object array; every method must take as
// many arguments as the array holds, each of its parameter's type. Anything
// else raises invalid-argument before any call. An exception of a call is
// logged and the next method runs. A null target does nothing.
void invokeMethodsOnTarget(ScriptObject* target, uint32_t methodsHandle, ScriptArray* arguments);

// 0: an access violation; 1: one error report; 2: the abnormal end of the
// process; any other kind: nothing.
void forceCrash(int32_t kind);

}  // namespace engine
