/*
 * Allocates a script object of a cached class and writes an engine pointer into it.
 */
#include "script/bindings/ScriptOperationObjects.h"

#include <cstring>

#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

ScriptObject* newScriptRecordObject(int32_t cacheIndex, void* record) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* scriptClass = cache != nullptr ? cache->classAt(cacheIndex) : nullptr;
    if (scriptClass == nullptr) return nullptr;
    ScriptObject* object = newScriptObject(scriptClass);
    if (object == nullptr) return nullptr;
    // This copies the pointer itself, not the record it points to, so the record must outlive the
    // script object's use of it.
    std::memcpy(reinterpret_cast<char*>(object) + kScriptWrapperNativeOffset, &record, sizeof record);
    return object;
}

}  // namespace engine
