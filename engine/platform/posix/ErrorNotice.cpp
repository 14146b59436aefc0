#include "platform/ErrorNotice.h"

#include <cstdio>

namespace platform {

void showErrorNotice(const char* text) {
    if (text == nullptr) return;
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
}

}  // namespace platform
