#pragma once
// The process command line and the flags derived from it.
//
// Options are a dash and a name, matched without regard to ASCII case; the
// values of an option are the arguments after it up to the next one that
// starts with a dash. Only the first occurrence of an option counts.
// Argument 0 (the program path) takes part in every search.
//
// Options read here:
//   -batch                 batch mode: no window handling and no presentation
//   -headless              no graphics output
//   -scriptflag, -sflag    the flag handed to scripts (isSecondCommandLineFlag)
//   -stacktrace <mode>     stack traces for every log severity; the mode is
//                          matched exactly: "none", "script" or "native"
//   -password, -authtoken  their values are masked in logCommandLine
//
// Threads: setCommandLine runs once on the main thread during start-up,
// before other threads query; afterwards every query is read-only. The
// argument texts stay owned by the caller and must live as long as the process.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

// Stores the arguments, derives the flags and applies the stack-trace option.
void setCommandLine(int32_t argc, const char* const* argv);

bool hasCommandLineFlag(const char* name);
// The values of the first occurrence of -name; pointers into the argument vector.
DynamicArray<const char*> commandLineValues(const char* name);
// The first value, or an empty text.
const char* commandLineValue(const char* name);

bool isBatchMode();
void setBatchMode(bool enabled);
bool isSecondCommandLineFlag();
// False in batch mode and with -headless.
bool hasGraphicsOutput();

// One log line per argument; values of secret-bearing options are masked.
void logCommandLine();

}  // namespace engine
