#pragma once
// Running another program and collecting what it prints, for tools, tests and
// benchmarks that drive the player as a separate process; the quit signals a
// program such as the player answers.

#include <cstddef>

namespace platform {

// Runs `arguments[0]` (a path; the search path is not used) with the
// null-terminated argument list as given: no shell sees them, so nothing in
// them is interpreted. Standard input is empty; standard output and standard
// error both go into `output` (cut to capacity - 1 characters, always
// terminated when capacity > 0). Waits for the program to end. The exit code
// is 128 + the signal number when a signal ended it. False when it could not
// be started or waited for.
bool runProgram(const char* const* arguments, char* output, size_t capacity, int* exitCode);

// A program started by startProgram and not yet finished.
struct StartedProgram {
    int processId = -1;
    int outputDescriptor = -1;  // the read end of its standard output and error
};

// Starts a program as runProgram does, without waiting for it.
bool startProgram(const char* const* arguments, StartedProgram* program);
// Reads the program's output into `output` (from `*length` on, cut to
// capacity - 1, always terminated) until it holds `text`: false when the
// program closed its output first.
bool readOutputUntil(StartedProgram* program, const char* text, char* output, size_t capacity, size_t* length);
// Sends the program the interrupt (SIGINT) or the termination (SIGTERM) request.
enum class QuitSignal { interrupt, terminate };
bool sendQuitSignal(const StartedProgram& program, QuitSignal signal);
// Reads the rest of the output after `*length`, then waits for the program;
// the exit code as runProgram gives it.
bool finishProgram(StartedProgram* program, char* output, size_t capacity, size_t* length, int* exitCode);

// Makes SIGINT and SIGTERM only set a flag that quitSignalReceived reads, so
// that the program shuts down in its own order. Once, early, on the main thread.
void watchQuitSignals();
// Writes one line naming the abort signal to the standard error stream when
// the process aborts (then the abort goes on as before).
void logAbortSignals();
bool quitSignalReceived();
// The system's number of the last quit signal received, 0 before any: a shell
// expects a program that a signal stopped to exit with 128 + this number.
int quitSignalNumber();

// The crash tests: a segmentation fault raised on the calling thread, so the
// installed crash handling runs; and the abnormal end (abort) of the process.
void raiseAccessViolation();
[[noreturn]] void endProcessAbnormally();

}  // namespace platform
