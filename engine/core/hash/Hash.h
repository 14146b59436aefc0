#pragma once
// The engine's own string hashes. The first two treat text bytes as signed: bytes
// of 0x80 and above are sign-extended to 32 bits before they are mixed in, so the
// values differ from the textbook forms for such texts. Stored tables depend on that.
// Pure functions, callable from any thread; a null text hashes like the empty text.

#include <cstdint>

namespace engine {

// FNV-1a over the bytes, then a final avalanche; used for input axis and button names.
uint32_t hashStringFnv1aMixed(const char* text);

// The ELF (PJW) hash; the bucket hash of the built-in string table.
uint32_t elfHashString(const char* text);

// The engine's 32-bit name hash: the standard CRC-32 of the text's bytes (so the
// tools that write data can compute it with any CRC-32). Property names stored
// as hashes keep its low 28 bits; blend-shape channel names and bone paths in
// mesh data are stored with it whole. Stored data depends on it: never change it.
uint32_t hashString32(const char* text);
// The name hash under the name the mesh and animation code use: the same function.
inline uint32_t computeNameHash(const char* text) { return hashString32(text); }

}  // namespace engine
