/*
 * Logs and ignores general shell requests, but hands addresses to xdg-open as a child process.
 */
#include "platform/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <thread>

extern char** environ;

namespace platform {

int shellOpen(const char* path, const char* verb) {
    std::fprintf(stderr, "Shell request to %s '%s' ignored: this platform opens nothing through the shell\n",
                 verb ? verb : "open", path ? path : "");
    std::fflush(stderr);
    return 0;
}

bool startAddressOpener(const char* address) {
    if (address == nullptr) return false;
    char opener[] = "xdg-open";
    char* arguments[] = {opener, const_cast<char*>(address), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end-of-file instead of sharing this process's standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    // True from this function means the opener was started, not that it managed to open the
    // address.
    const int started = posix_spawnp(&child, opener, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    // Somebody must wait for the child or it stays a zombie; a detached thread does so without
    // blocking the caller.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform
