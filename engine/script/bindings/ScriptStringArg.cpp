/*
 * Reads a script string in place or copies it to UTF-8, with null handled before the runtime is
 * asked for length or units.
 */
#include "script/bindings/ScriptStringArg.h"

#include <cstring>

#include "script/runtime/ScriptWrappers.h"

namespace engine {

int32_t ScriptStringArg::length() const { return string_ != nullptr ? getScriptStringLength(string_) : 0; }

const uint16_t* ScriptStringArg::chars() const {
    return string_ != nullptr ? getScriptStringChars(string_) : nullptr;
}

void ScriptStringArg::toStdString(EngineString* out) const { *out = asStdString(); }

EngineString ScriptStringArg::asStdString() const {
    EngineString whole = convertScriptStringToUtf8(string_);
    const size_t untilNul = std::strlen(whole.c_str());
    // For "ab", NUL, "cd" the size is 5 but strlen gives 2, so only "ab" is returned.
    if (untilNul == whole.size()) return whole;
    return EngineString(whole.c_str(), untilNul);
}

}  // namespace engine
