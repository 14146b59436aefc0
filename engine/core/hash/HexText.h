#pragma once
// Hexadecimal text of bytes: two lower-case digits per byte, high nibble first,
// in byte order. The hashes' text forms and the colour texts are built on it.
// Pure functions, callable from any thread, no reports.

#include <cstddef>

#include "core/memory/LabelAllocator.h"

namespace engine {

// No terminator written.
void bytesToHex(const void* bytes, size_t count, char* out);
StdString bytesToHexString(const void* bytes, size_t count);
// Reads 2 * byteCount digits (either case). False when one of them is not a
// hexadecimal digit; `out` is then partly written.
bool hexToBytes(const char* hexText, size_t byteCount, void* out);

}  // namespace engine
