/*
 * Reads and changes environment variables, derives the user's folders from them, and shows a
 * notice on the terminal. The folder functions share one text writer that cuts to the buffer but
 * returns the full length, so a result equal to or above the capacity means the path was cut.
 */
#include "platform/Environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

const char* getEnvironment(const char* name) { return std::getenv(name); }

bool setEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool unsetEnvironment(const char* name) { return unsetenv(name) == 0; }

namespace {

// Writes a, then b, into the buffer as far as it goes; returns the full length.
size_t writeText(char* buffer, size_t capacity, const char* a, const char* b = "") {
    const size_t lengthA = std::strlen(a);
    const size_t length = lengthA + std::strlen(b);
    if (capacity > 0) {
        // The test at + 1 < capacity reserves the last byte for the terminator: "/tmp" with
        // capacity 4 stores "/tm" and returns 4. Capacity 0 writes nothing and just measures.
        size_t at = 0;
        for (const char* p = a; *p && at + 1 < capacity; ++p) buffer[at++] = *p;
        for (const char* p = b; *p && at + 1 < capacity; ++p) buffer[at++] = *p;
        buffer[at] = '\0';
    }
    return length;
}

// The variable when it holds an absolute path (relative values are ignored, as
// the user-folder convention asks), else $HOME followed by the fallback.
size_t userFolder(char* buffer, size_t capacity, const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return writeText(buffer, capacity, value);
    const char* home = std::getenv("HOME");
    if (home && home[0]) return writeText(buffer, capacity, home, fallbackBelowHome);
    // With neither variable usable the result is an empty string and length 0, which callers can
    // take as no folder.
    return writeText(buffer, capacity, "");
}

}  // namespace

size_t userConfigFolder(char* buffer, size_t capacity) {
    return userFolder(buffer, capacity, "XDG_CONFIG_HOME", "/.config");
}

size_t userDataFolder(char* buffer, size_t capacity) {
    return userFolder(buffer, capacity, "XDG_DATA_HOME", "/.local/share");
}

size_t userCacheFolder(char* buffer, size_t capacity) {
    return userFolder(buffer, capacity, "XDG_CACHE_HOME", "/.cache");
}

size_t temporaryFolder(char* buffer, size_t capacity) {
    const char* folder = std::getenv("TMPDIR");
    return writeText(buffer, capacity, folder && folder[0] ? folder : "/tmp");
}

void showBlockingNotice(const char* caption, const char* text) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    // Without a terminal on standard input nobody can press Enter, so a service or piped run goes
    // on instead of blocking.
    if (!isatty(STDIN_FILENO)) return;
    std::fprintf(stderr, "Press Enter to continue.\n");
    // An int, not a char, so that EOF stays distinct from every character value.
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}

}  // namespace platform
