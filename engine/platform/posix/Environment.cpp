#include "platform/Environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

const char* getEnvironment(const char* name) { return std::getenv(name); }

bool setEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool unsetEnvironment(const char* name) { return unsetenv(name) == 0; }

std::string userConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.config";
    return {};
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && folder[0] ? folder : "/tmp";
}

void showBlockingNotice(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    if (!isatty(STDIN_FILENO)) return;
    std::fprintf(stderr, "Press Enter to continue.\n");
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

}  // namespace platform
