#include <gtest/gtest.h>

#include "ScriptTestRuntime.h"
#include "core/sync/Mutex.h"
#include "script/runtime/ScriptExceptions.h"

namespace engine::test {
namespace {

// Raises one of the raise family by number with the script's message; the
// calls return straight after the raise, as every internal call does.
void raiseByNumber(int32_t which, ScriptString* message) {
    ScriptInternalCallScope scope;
    const EngineString text = convertScriptStringToUtf8(message);
    switch (which) {
        case 0: raiseNullReferenceError(); return;
        case 1: raiseNullReferenceErrorFormatted("%s", text.c_str()); return;
        case 2: raiseScriptIndexOutOfRangeError("%s", text.c_str()); return;
        case 3: raiseScriptInvalidArgumentError("%s", text.c_str()); return;
        case 4: raiseScriptInvalidOperationError("%s", text.c_str()); return;
        case 5: raiseScriptLookupError("%s", text.c_str()); return;
        case 6: raiseEngineScriptError("%s", text.c_str()); return;
        case 7: raiseScriptArgumentNullError(text.c_str()); return;
        case 8: raiseScriptErrorUnless(nullptr); return;
        case 9: raiseScriptErrorFormatted("System", "FormatException", "%s", text.c_str()); return;
        default: return;
    }
}

void raiseUnderLock() {
    ScriptInternalCallScope scope;
    MutexLock lock(&raiseTestMutex());
    // An engine string on the stack: its destructor must run before the script sees the exception.
    EngineString owned("a message long enough to live on the heap, not inline");
    raiseScriptInvalidOperationError("raised while holding the lock: %s", owned.c_str());
}

}  // namespace

Mutex& raiseTestMutex() {
    static Mutex mutex;
    return mutex;
}

void registerTestInternalCalls() {
    monoApi().addInternalCall("ScriptTests.Internal::Raise", reinterpret_cast<const void*>(&raiseByNumber));
    monoApi().addInternalCall("ScriptTests.Internal::RaiseUnderLock", reinterpret_cast<const void*>(&raiseUnderLock));
}

}  // namespace engine::test
