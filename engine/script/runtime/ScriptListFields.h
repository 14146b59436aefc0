#pragma once
// A script list's fields as the runtime lays them out: its item array, the
// number of items in use and the version its enumerators check, found by the
// field names of the list's class (or a parent's).

#include <cstdint>

namespace engine {

class ScriptClass;
class ScriptObject;

struct ScriptListFields {
    uint32_t items = 0;
    uint32_t size = 0;
    uint32_t version = 0;
    // The element class of the item array's type.
    ScriptClass* elementClass = nullptr;
    bool found = false;
};

// `found` is false for an object that lacks any of the three fields.
ScriptListFields scriptListFieldsOf(ScriptObject* list);

}  // namespace engine
