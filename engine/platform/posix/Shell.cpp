#include "platform/Shell.h"

#include <cstdio>

namespace platform {

int shellOpen(const char* path, const char* verb) {
    std::fprintf(stderr, "Shell request to %s '%s' ignored: this platform opens nothing through the shell\n",
                 verb ? verb : "open", path ? path : "");
    std::fflush(stderr);
    return 0;
}

}  // namespace platform
