#pragma once
// Loaded shared libraries.
//
// Threads: any. The failure text of a load is the calling thread's own.

#include <cstddef>

namespace platform {

// Loads the shared library at `path` (UTF-8), resolving every symbol it needs
// now, so a library with an unresolved symbol fails here rather than at its
// first call. Its own symbols stay private to it. Loading a library that is
// already loaded returns the same handle and raises the system's count of
// loads. Null on failure, with the system's reason in `errorText` (cut to
// `errorCapacity` bytes, always terminated; either may be null/0).
void* loadLibrary(const char* path, char* errorText, size_t errorCapacity);

// Gives back one load; the library leaves memory with its last load. Null is accepted.
void releaseLibrary(void* library);

// The address of the symbol `name` exported by the loaded library `library`;
// null when it exports none (or either argument is null).
void* findSymbol(void* library, const char* name);

}  // namespace platform
