#pragma once
// The process's converters for fields stored with another type than the one a
// transfer asks for, keyed by the pair (stored type name, wanted type name)
// ordered byte-wise, first by the stored name. Keys are pointers to constant
// texts and are not copied: they must outlive the registry's entries.
//
// Threads: converters are registered at start-up (the object-file manager's
// creation) and cleared at shut-down, before and after the loading thread
// reads; look-ups in between take no lock.

#include <cstddef>
#include <cstdint>

namespace engine {

class ConvertingReader;

// Reads the stored value at the reader's current field through its typed reads
// and stores it, converted, at `field`. Transfers do not look at the result.
using FieldConverter = bool (*)(void* field, ConvertingReader& reader);

// Inserts or replaces.
void registerFieldConverter(const char* storedType, const char* wantedType, FieldConverter converter);
// Null when no converter is registered for the pair.
FieldConverter findFieldConverter(const char* storedType, const char* wantedType);
size_t fieldConverterCount();
// Removes every entry and frees the registry's storage.
void clearFieldConverters();

}  // namespace engine
