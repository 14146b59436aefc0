/*
 * Reads and fills a script list by copying its fields in and out at the byte offsets that
 * scriptListFieldsOf reports. Both functions look the offsets up first and give up when they are
 * not found. The reader hands out the list's own item array, not a copy, and the filler writes
 * into that array when it is long enough.
 */
#include "script/bindings/ScriptValueLists.h"

#include <cstring>

#include "script/runtime/ScriptListFields.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

bool readScriptValueList(ScriptObject* list, ScriptArray** items, int32_t* count) {
    *items = nullptr;
    *count = 0;
    const ScriptListFields fields = scriptListFieldsOf(list);
    if (!fields.found) return false;
    const char* base = reinterpret_cast<const char*>(list);
    ScriptArray* array = nullptr;
    int32_t size = 0;
    std::memcpy(&array, base + fields.items, sizeof array);
    std::memcpy(&size, base + fields.size, sizeof size);
    // With an array of 4, a size field of 9 gives a count of 4 and a size of -1 gives 0.
    const int32_t capacity = array != nullptr ? getScriptArrayLengthApi(array) : 0;
    *items = array;
    *count = size < 0 ? 0 : (size > capacity ? capacity : size);
    return true;
}

bool fillScriptValueList(ScriptObject* list, int32_t elementSize, const void* values, int32_t count) {
    const ScriptListFields fields = scriptListFieldsOf(list);
    if (!fields.found || elementSize <= 0) return false;
    if (count < 0 || values == nullptr) count = 0;
    char* base = reinterpret_cast<char*>(list);
    ScriptArray* items = nullptr;
    std::memcpy(&items, base + fields.items, sizeof items);
    if (items == nullptr || getScriptArrayLengthApi(items) < count) {
        items = newScriptArray(fields.elementClass, elementSize, count);
        // Leaves before the size and version are written, so a failed allocation keeps the list as
        // it was.
        if (items == nullptr) return false;
        scriptStoreRef(base + fields.items, reinterpret_cast<ScriptObject*>(items));
    }
    if (count > 0)
        std::memcpy(getScriptArrayElementAddress(items, 0, elementSize), values, size_t(count) * size_t(elementSize));
    int32_t version = 0;
    std::memcpy(&version, base + fields.version, sizeof version);
    version += 1;
    std::memcpy(base + fields.size, &count, sizeof count);
    std::memcpy(base + fields.version, &version, sizeof version);
    return true;
}

}  // namespace engine
