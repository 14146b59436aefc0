#pragma once
// The gameplay binding tests' process: the script components' test process
// (entities with script components, the update lists and scheduled calls,
// Fixtures.Record) with every binding module registered when the runtime is
// set up, the report flags and instance ids of log entries, and calls of the
// fixture scripts' static methods.

#include <cstdint>
#include <string>
#include <vector>

#include "ComponentTestSupport.h"

namespace engine::test {

struct LoggedEntry {
    std::string text;
    uint32_t typeFlags;
    int32_t instanceId;
};

// Records every report's flags and instance id while alive (the console stays quiet).
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    std::vector<LoggedEntry> entries() const;
    // The entries whose text holds the fragment.
    std::vector<LoggedEntry> matching(const char* fragment) const;
};

// Fixtures.<className>.<methodName>(arguments) of the game assembly; its
// string result ("" for none), or "exception <class>: <message>" when it threw.
std::string callFixture(const char* className, const char* methodName, std::vector<void*> arguments = {});
ScriptObject* wrapperOf(ReflectedObject* object);
ScriptObject* boxedInt(int32_t value);

}  // namespace engine::test
