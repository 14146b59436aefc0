#pragma once
// The built-in constant string block: the engine's common texts (type names,
// field names, the root field name) back to back, each followed by its zero
// byte, in one contiguous constant array. Stored schema data names these texts
// by their offset in the block, so writer and reader must share it; the list
// itself is in BuiltinStrings.inc.
//
// Header-only with no engine dependencies, so tools that write fixtures include
// it as well. Within one program the block has a single address (an inline
// variable), which lets callers tell built-in texts by pointer range.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

enum class BuiltinString : uint32_t {
#define ENGINE_BUILTIN_STRING(identifier, text) identifier,
#include "core/text/BuiltinStrings.inc"
#undef ENGINE_BUILTIN_STRING
};

inline constexpr size_t kBuiltinStringCount = 0
#define ENGINE_BUILTIN_STRING(identifier, text) +1
#include "core/text/BuiltinStrings.inc"
#undef ENGINE_BUILTIN_STRING
    ;

// Every text with its own zero byte; the literal's final terminator is not part of the block.
inline constexpr char kBuiltinStringBlock[] =
#define ENGINE_BUILTIN_STRING(identifier, text) text "\0"
#include "core/text/BuiltinStrings.inc"
#undef ENGINE_BUILTIN_STRING
    ;
inline constexpr size_t kBuiltinStringBlockSize = sizeof(kBuiltinStringBlock) - 1;

inline constexpr std::array<uint32_t, kBuiltinStringCount> kBuiltinStringOffsets = [] {
    std::array<uint32_t, kBuiltinStringCount> offsets{};
    uint32_t at = 0;
    for (size_t i = 0; i < kBuiltinStringCount; ++i) {
        offsets[i] = at;
        while (kBuiltinStringBlock[at] != 0) ++at;
        ++at;
    }
    return offsets;
}();

// A text with an embedded zero byte would shift every later offset.
static_assert(kBuiltinStringOffsets[kBuiltinStringCount - 1] +
                      std::string_view(kBuiltinStringBlock + kBuiltinStringOffsets[kBuiltinStringCount - 1]).size() +
                      1 ==
                  kBuiltinStringBlockSize,
              "a built-in string contains a zero byte");

constexpr uint32_t builtinStringOffset(BuiltinString id) { return kBuiltinStringOffsets[static_cast<size_t>(id)]; }
constexpr const char* builtinStringText(BuiltinString id) { return kBuiltinStringBlock + builtinStringOffset(id); }

inline const char* builtinStringBlockBegin() { return kBuiltinStringBlock; }
inline const char* builtinStringBlockEnd() { return kBuiltinStringBlock + kBuiltinStringBlockSize; }

// True when the pointer lies inside the block.
inline bool isBuiltinString(const void* pointer) {
    const auto p = reinterpret_cast<uintptr_t>(pointer);
    return p >= reinterpret_cast<uintptr_t>(builtinStringBlockBegin()) &&
           p < reinterpret_cast<uintptr_t>(builtinStringBlockEnd());
}

// The offset of a text in the block, or -1 when it is not built in. A linear
// scan for tools; the engine looks texts up through its hash table
// (InternedString::findBuiltin).
constexpr int32_t findBuiltinStringOffset(std::string_view text) {
    for (uint32_t offset : kBuiltinStringOffsets) {
        if (std::string_view(kBuiltinStringBlock + offset) == text) return static_cast<int32_t>(offset);
    }
    return -1;
}

}  // namespace engine
