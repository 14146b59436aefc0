#pragma once
// The script log: the log types scripts write with and the report mode each
// one takes.

#include <cstdint>

namespace engine {

constexpr int32_t kScriptLogError = 0;
constexpr int32_t kScriptLogAssert = 1;
constexpr int32_t kScriptLogWarning = 2;
constexpr int32_t kScriptLogMessage = 3;
constexpr int32_t kScriptLogException = 4;
// The mode of assertions and of every type outside 0..4.
constexpr uint32_t kScriptLogOtherMode = 0x200000;
// The mode of plain script log lines: message severity, message console level.
constexpr uint32_t kScriptLogMessageMode = 0x400;

// The report mode of a script log type (without the no-stack-extraction bit).
uint32_t scriptLogTypeMode(int32_t logType);

void registerDebugBindings();

}  // namespace engine
