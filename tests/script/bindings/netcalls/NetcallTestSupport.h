#pragma once
// A script object of an engine-assembly class whose engine object is the
// given pointer: the wrappers the tests hand to the fixture scripts.

#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine::test {

inline ScriptObject* engineWrapperOver(const char* space, const char* className, void* native) {
    ScriptClass* scriptClass =
        getScriptClassFromNameRaw(getScriptManager()->commonClasses().engineImage, space, className);
    if (scriptClass == nullptr) return nullptr;
    ScriptObject* wrapper = newScriptObject(scriptClass);
    setScriptWrapperEngineObject(wrapper, native);
    return wrapper;
}

}  // namespace engine::test
