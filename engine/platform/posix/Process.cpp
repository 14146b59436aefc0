/*
 * Runs child programs with their output captured through a pipe, and handles signals for this
 * process. startProgram fills a StartedProgram, readOutputUntil and sendQuitSignal work on it
 * while it runs, and finishProgram drains the pipe, collects the exit code and clears the handle;
 * runProgram does it all in one call. Separately, a handler records quit signals in an atomic flag
 * that the program polls.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

// The latest quit signal, 0 while none has come. Nothing resets it.
std::atomic<int> gQuitSignal{0};

// Uses write because stdio may not be called in a signal handler. When abort() raised the signal,
// the process still ends after this returns.
void onAbortSignal(int) {
    static const char text[] = "The process received the abort signal\n";
    (void)!write(2, text, sizeof text - 1);
}

void onQuitSignal(int signal) { gQuitSignal.store(signal, std::memory_order_relaxed); }

// The first argument must be the program's path, as posix_spawn does not search PATH.
bool spawnWithOutputPipe(const char* const* arguments, pid_t* child, int* readEnd) {
    if (arguments == nullptr || arguments[0] == nullptr) return false;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps outputs 1 and 2
    // while both original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    const int started = posix_spawn(child, arguments[0], &actions, nullptr, const_cast<char* const*>(arguments),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or reading would never reach the end of the output.
    close(pipeEnds[1]);
    if (started != 0) {
        close(pipeEnds[0]);
        return false;
    }
    *readEnd = pipeEnds[0];
    return true;
}

// One read into the buffer (or past it, so the program never blocks on a full
// pipe); false at the end of the output.
bool readSome(int descriptor, char* output, size_t capacity, size_t* length) {
    char discard[4096];
    for (;;) {
        // One byte is kept for the terminator: a capacity of 10 stores at most 9 bytes, and later
        // output is read and discarded.
        const bool room = *length + 1 < capacity;
        char* into = room ? output + *length : discard;
        const size_t space = room ? capacity - 1 - *length : sizeof(discard);
        const ssize_t got = read(descriptor, into, space);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (room) *length += static_cast<size_t>(got);
        if (capacity > 0) output[*length] = '\0';
        return true;
    }
}

// A normal exit gives the program's own code; death by signal gives 128 plus its number, so
// SIGTERM (15) gives 143.
bool waitForExit(pid_t child, int* exitCode) {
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

}  // namespace

// True means the program ran and was waited for, not that it succeeded; that is in `exitCode`.
bool runProgram(const char* const* arguments, char* output, size_t capacity, int* exitCode) {
    StartedProgram program;
    if (capacity > 0) output[0] = '\0';
    if (!startProgram(arguments, &program)) return false;
    size_t length = 0;
    return finishProgram(&program, output, capacity, &length, exitCode);
}

bool startProgram(const char* const* arguments, StartedProgram* program) {
    pid_t child = 0;
    int readEnd = -1;
    if (!spawnWithOutputPipe(arguments, &child, &readEnd)) return false;
    program->processId = static_cast<int>(child);
    program->outputDescriptor = readEnd;
    return true;
}

// Searches all the output gathered so far after each read, so a text split over two reads is still
// found. False means the output ended first, or that the text came after the buffer was full.
bool readOutputUntil(StartedProgram* program, const char* text, char* output, size_t capacity, size_t* length) {
    if (capacity > 0) output[*length < capacity ? *length : capacity - 1] = '\0';
    for (;;) {
        if (capacity > 0 && std::strstr(output, text) != nullptr) return true;
        if (!readSome(program->outputDescriptor, output, capacity, length)) return false;
    }
}

bool sendQuitSignal(const StartedProgram& program, QuitSignal signal) {
    // kill treats 0 and negative ids as groups of processes, so a finished program's -1 must not
    // reach it.
    if (program.processId <= 0) return false;
    return kill(static_cast<pid_t>(program.processId), signal == QuitSignal::interrupt ? SIGINT : SIGTERM) == 0;
}

bool finishProgram(StartedProgram* program, char* output, size_t capacity, size_t* length, int* exitCode) {
    if (program->outputDescriptor >= 0) {
        // Drains before waiting: a child blocked on a full pipe would never exit, and the wait
        // would never end.
        while (readSome(program->outputDescriptor, output, capacity, length)) {
        }
        close(program->outputDescriptor);
        program->outputDescriptor = -1;
    }
    if (capacity > 0) output[*length < capacity ? *length : capacity - 1] = '\0';
    const bool waited = program->processId > 0 && waitForExit(static_cast<pid_t>(program->processId), exitCode);
    // The id may be reused by the system once the child is collected, so it is forgotten here.
    program->processId = -1;
    return waited;
}

void watchQuitSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Blocking calls go on after the handler: the program looks at the flag in its own time.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool quitSignalReceived() { return gQuitSignal.load(std::memory_order_relaxed) != 0; }

int quitSignalNumber() { return gQuitSignal.load(std::memory_order_relaxed); }

// Replaces only the abort handler; quit signals are watched separately.
void logAbortSignals() { std::signal(SIGABRT, &onAbortSignal); }

void raiseAccessViolation() { std::raise(SIGSEGV); }

void endProcessAbnormally() { std::abort(); }

}  // namespace platform
