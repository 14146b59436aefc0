#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

void* findSymbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

}  // namespace platform
