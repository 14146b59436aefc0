#pragma once
// Random bytes from the operating system, for identifiers that must not repeat
// across processes (GUIDs, unique folder names). Callable from any thread.

#include <cstddef>

namespace platform {

// Fills `size` bytes. Returns false (buffer contents unspecified) when the system
// source could not deliver them.
bool fillRandomBytes(void* buffer, size_t size);

}  // namespace platform
