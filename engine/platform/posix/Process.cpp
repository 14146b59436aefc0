#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace platform {

bool runProgram(const char* const* arguments, char* output, size_t capacity, int* exitCode) {
    if (capacity > 0) output[0] = '\0';
    if (arguments == nullptr || arguments[0] == nullptr) return false;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    pid_t child = 0;
    const int started = posix_spawn(&child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (started != 0) {
        close(pipeEnds[0]);
        return false;
    }
    // Read to the end even past the buffer, so the program never blocks on a full pipe.
    size_t length = 0;
    char discard[4096];
    for (;;) {
        const bool room = length + 1 < capacity;
        char* into = room ? output + length : discard;
        const size_t space = room ? capacity - 1 - length : sizeof(discard);
        const ssize_t got = read(pipeEnds[0], into, space);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (room) length += static_cast<size_t>(got);
    }
    close(pipeEnds[0]);
    if (capacity > 0) output[length] = '\0';
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return false;
    if (exitCode != nullptr) {
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    return true;
}

}  // namespace platform
