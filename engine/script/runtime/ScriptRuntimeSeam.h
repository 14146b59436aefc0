#pragma once
// What the runtime's wrappers and the script error services take from the
// script manager and the engine-script glue: whether a manager is up, the
// engine assembly's image, its exception class, the script-side methods that
// extract an exception's details and process a stack trace, and the binding
// of a new wrapper to its engine object. The manager fills it once the engine
// assembly is loaded (tests fill it from their own engine assembly); until
// then every entry is empty and the services fall back as their headers say.
//
// Threads: filled on the main thread before scripts run; read from the
// threads that run script calls.

namespace engine {

class ScriptImage;
class ScriptClass;
class ScriptMethod;
class ScriptObject;
class ReflectedObject;

struct ScriptRuntimeSeam {
    bool managerPresent = false;
    // The engine assembly (its exception class lives in the engine namespace).
    ScriptImage* engineImage = nullptr;
    ScriptClass* engineExceptionClass = nullptr;
    // static void (Exception, out string message, out string stackTrace)
    ScriptMethod* exceptionDetailsMethod = nullptr;
    // static string (string rawTrace, int mode)
    ScriptMethod* stackTraceMethod = nullptr;
    // Stores the engine object in the new wrapper; null: nothing is stored.
    void (*bindWrapperToNative)(ScriptObject* wrapper, ReflectedObject* engineObject) = nullptr;
};

ScriptRuntimeSeam& scriptRuntimeSeam();

}  // namespace engine
