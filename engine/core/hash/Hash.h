#pragma once
// The engine's own string hashes. Both treat text bytes as signed: bytes of 0x80
// and above are sign-extended to 32 bits before they are mixed in, so the values
// differ from the textbook forms for such texts. Stored tables depend on that.
// Pure functions, callable from any thread; a null text hashes like the empty text.

#include <cstdint>

namespace engine {

// FNV-1a over the bytes, then a final avalanche; used for input axis and button names.
uint32_t hashStringFnv1aMixed(const char* text);

// The ELF (PJW) hash; the bucket hash of the built-in string table.
uint32_t elfHashString(const char* text);

}  // namespace engine
