#pragma once
// Running another program and collecting what it prints, for tools, tests and
// benchmarks that drive the player as a separate process.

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

}  // namespace platform
