#pragma once
// Script lists of plain values (floats, vectors, colours, matrices) read and
// filled by the binding modules: the list's own item array and count.

#include <cstdint>

namespace engine {

class ScriptArray;
class ScriptObject;

// The list's item array and the number of items in use, cut to what the
// array holds. False (null and 0) for an object that is not a list.
bool readScriptValueList(ScriptObject* list, ScriptArray** items, int32_t* count);

// The list holds `count` values of `elementSize` bytes copied from `values`:
// an item array shorter than the count is replaced by one of the list's own
// element class, the size becomes the count and the version rises. False,
// with the list unchanged, for an object that is not a list.
bool fillScriptValueList(ScriptObject* list, int32_t elementSize, const void* values, int32_t count);

}  // namespace engine
