#pragma once
// The converters for primitive fields stored as another number type, and for
// class references stored as class ids. registerFieldConverters adds all of
// them to the process's converter registry (the object-file manager's
// creation calls it; clearFieldConverters undoes it).
//
// Numbers follow the rules of the integer types: a wider signed value is
// sign-extended, a wider unsigned one zero-extended, a narrower one keeps its
// low bytes, a bool is 1 for any non-zero value; float and double convert into
// each other, and signed 32-bit values into the nearest float. Nothing starts
// from an unsigned 64-bit value.

#include <cstdint>

namespace engine {

struct ClassDescriptor;

// The type name of a field that holds a class descriptor pointer in memory.
inline constexpr const char* kClassReferenceTypeName = "ClassReference";

// 75 number pairs and 4 class-id pairs.
void registerFieldConverters();
constexpr int32_t kFieldConverterRegistrations = 79;

}  // namespace engine
