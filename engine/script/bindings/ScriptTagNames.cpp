/*
 * Turns a tag name from a script into its numeric id through the tag manager, raising when there
 * is no such tag.
 */
#include "script/bindings/ScriptTagNames.h"

#include "objects/entities/TagLayerManager.h"
#include "objects/model/GlobalManagerTable.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptExceptions.h"

namespace engine {

TagLayerManager* scriptTagLayerManager() {
    ReflectedObject* manager = getTagLayerManager();
    // The global is held as a base object, so its class is verified before the cast.
    if (manager == nullptr || !manager->isDerivedFrom(*TagLayerManager::staticDescriptor())) return nullptr;
    return static_cast<TagLayerManager*>(manager);
}

int32_t tagIdFromScriptName(ScriptString* name) {
    const ScriptStringArg text(name);
    if (text.isNull()) {
        raiseNullReferenceErrorFormatted("The tag name is null");
        return -1;
    }
    const EngineString converted = text.asStdString();
    TagLayerManager* manager = scriptTagLayerManager();
    // A missing manager takes the same way as an unknown name: id -1, then the "not defined"
    // error. Callers must test for a negative id.
    const int32_t id = manager != nullptr ? manager->tagIdForName(converted) : -1;
    if (id < 0) {
        raiseEngineScriptError("Tag: %s is not defined.", converted.c_str());
        return -1;
    }
    return id;
}

}  // namespace engine
