#pragma once
// Engine objects and cached classes as the binding modules take them from
// script arguments: the engine object of a wrapper when it is of the class,
// and a class of the class-handle cache.
//
// Threads: the thread of the internal call.

#include "objects/model/ReflectedObject.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

// Null for a null wrapper, one whose engine object is gone, or an object of another class.
template <typename Object>
Object* scriptArgumentObject(ScriptObject* wrapper) {
    ReflectedObject* object = scriptWrapperEngineObject(wrapper);
    if (object == nullptr || !object->isDerivedFrom(*Object::staticDescriptor())) return nullptr;
    return static_cast<Object*>(object);
}

// Null while the cache is not built or the word holds no class.
inline ScriptClass* cachedScriptClass(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}

}  // namespace engine
