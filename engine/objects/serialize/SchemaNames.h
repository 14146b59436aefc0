#pragma once
// The built-in names the schema and converting-read transfers use: field and
// type names of arrays, containers, references and primitives. All are texts
// of the built-in string block, so trees name them by offset and the reader
// compares them by pointer.

#include <cstdint>
#include <type_traits>

#include "core/text/BuiltinStrings.h"

namespace engine {

inline constexpr const char* kSchemaRootName = builtinStringText(BuiltinString::Root);
inline constexpr const char* kSchemaArrayName = builtinStringText(BuiltinString::Array);
inline constexpr const char* kSchemaCountName = builtinStringText(BuiltinString::Size);
inline constexpr const char* kSchemaElementName = builtinStringText(BuiltinString::Data);
inline constexpr const char* kSchemaFirstName = builtinStringText(BuiltinString::First);
inline constexpr const char* kSchemaSecondName = builtinStringText(BuiltinString::Second);
inline constexpr const char* kSchemaFileIdName = builtinStringText(BuiltinString::FileIndex);
inline constexpr const char* kSchemaPathIdName = builtinStringText(BuiltinString::PathId);
inline constexpr const char* kSchemaNameField = builtinStringText(BuiltinString::Name);

inline constexpr const char* kSchemaVectorType = builtinStringText(BuiltinString::Vector);
inline constexpr const char* kSchemaStringType = builtinStringText(BuiltinString::String);
inline constexpr const char* kSchemaCharType = builtinStringText(BuiltinString::Char);
inline constexpr const char* kSchemaPairType = builtinStringText(BuiltinString::Pair);
inline constexpr const char* kSchemaMapType = builtinStringText(BuiltinString::Map);
inline constexpr const char* kSchemaReferenceType = builtinStringText(BuiltinString::ObjectReference);

// The parts of records whose names are not built in: a matrix's elements in
// the stream's row order (e<row><column>) and an identifier's four words.
inline constexpr const char* kMatrixElementNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                                        "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
inline constexpr const char* kHashWordNames[4] = {"word0", "word1", "word2", "word3"};

// The type name of a primitive field.
template <typename T>
constexpr const char* primitiveSchemaType() {
    if constexpr (std::is_same_v<T, bool>) {
        return builtinStringText(BuiltinString::Bool);
    } else if constexpr (std::is_same_v<T, char>) {
        return builtinStringText(BuiltinString::Char);
    } else if constexpr (std::is_same_v<T, float>) {
        return builtinStringText(BuiltinString::Float);
    } else if constexpr (std::is_same_v<T, double>) {
        return builtinStringText(BuiltinString::Double);
    } else if constexpr (std::is_signed_v<T>) {
        static_assert(std::is_integral_v<T>, "a primitive is a number");
        if constexpr (sizeof(T) == 1) return builtinStringText(BuiltinString::Int8);
        if constexpr (sizeof(T) == 2) return builtinStringText(BuiltinString::Int16);
        if constexpr (sizeof(T) == 4) return builtinStringText(BuiltinString::Int32);
        if constexpr (sizeof(T) == 8) return builtinStringText(BuiltinString::Int64);
    } else {
        static_assert(std::is_integral_v<T>, "a primitive is a number");
        if constexpr (sizeof(T) == 1) return builtinStringText(BuiltinString::UInt8);
        if constexpr (sizeof(T) == 2) return builtinStringText(BuiltinString::UInt16);
        if constexpr (sizeof(T) == 4) return builtinStringText(BuiltinString::UInt32);
        if constexpr (sizeof(T) == 8) return builtinStringText(BuiltinString::UInt64);
    }
}

}  // namespace engine
