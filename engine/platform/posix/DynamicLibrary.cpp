/*
 * Opens shared libraries, looks up their symbols and closes them through the dl functions, copying
 * the loader's error text into the caller's buffer on failure.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace platform {

void* loadLibrary(const char* path, char* errorText, size_t errorCapacity) {
    if (errorText != nullptr && errorCapacity > 0) errorText[0] = 0;
    if (path == nullptr) return nullptr;
    dlerror();  // drop a failure left over from an earlier call on this thread
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from resolving references in libraries loaded later.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && errorText != nullptr && errorCapacity > 0) {
        const char* reason = dlerror();
        if (reason == nullptr) reason = "the system gave no reason";
        const size_t length = std::min(std::strlen(reason), errorCapacity - 1);
        std::memcpy(errorText, reason, length);
        errorText[length] = 0;
    }
    return library;
}

void releaseLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

void* findSymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

}  // namespace platform
