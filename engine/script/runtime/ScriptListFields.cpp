/*
 * Finds where a list object keeps its item array, size and version by asking the runtime for the
 * fields of its class, then of each parent, and comparing names. The result holds byte offsets,
 * and they mean something only when all three were found.
 */
#include "script/runtime/ScriptListFields.h"

#include <cstring>

#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

ScriptListFields scriptListFieldsOf(ScriptObject* list) {
    ScriptListFields fields;
    if (list == nullptr) return fields;
    // Separate flags are needed because an offset of 0 is also the default. They also make the
    // first match win, so a derived class's field hides a parent's of the same name.
    bool items = false;
    bool size = false;
    bool version = false;
    for (ScriptClass* scriptClass = getScriptObjectClass(list); scriptClass != nullptr;
         scriptClass = getScriptClassParent(scriptClass)) {
        void* iterator = nullptr;
        while (ScriptField* field = scriptApi().classNextField(scriptClass, &iterator)) {
            const char* name = getScriptFieldName(field);
            if (!items && std::strcmp(name, "_items") == 0) {
                fields.items = getScriptFieldOffset(field);
                fields.elementClass = getScriptTypeElementClass(getScriptFieldType(field));
                items = true;
            } else if (!size && std::strcmp(name, "_size") == 0) {
                fields.size = getScriptFieldOffset(field);
                size = true;
            } else if (!version && std::strcmp(name, "_version") == 0) {
                fields.version = getScriptFieldOffset(field);
                version = true;
            }
        }
        if (items && size && version) break;
    }
    fields.found = items && size && version;
    return fields;
}

}  // namespace engine
