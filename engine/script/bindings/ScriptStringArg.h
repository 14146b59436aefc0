#pragma once
// A script string argument of an internal call: the one word the runtime
// passes (null allowed), with its length and units read in place and its
// UTF-8 copy for the engine. The copy ends at the first NUL: text after an
// embedded NUL never reaches the engine. A null string gives the empty text.
//
// Threads: the thread of the internal call. Memory: engine strings under kMemString.

#include <cstdint>

#include "core/containers/EngineString.h"
#include "platform/ScriptRuntimeApi.h"

namespace engine {

class ScriptStringArg {
public:
    explicit ScriptStringArg(ScriptString* string) : string_(string) {}

    bool isNull() const { return string_ == nullptr; }
    // UTF-16 units; 0 for null.
    int32_t length() const;
    // The first unit; null for null.
    const uint16_t* chars() const;
    ScriptString* rawString() const { return string_; }
    // The UTF-8 copy, cut at the first NUL.
    void toStdString(EngineString* out) const;
    EngineString asStdString() const;

private:
    ScriptString* string_;
};

}  // namespace engine
