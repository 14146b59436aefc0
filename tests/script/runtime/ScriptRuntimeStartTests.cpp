// What the managed runtime's start leaves in the process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ScriptTestRuntime.h"

namespace engine::test {
namespace {

// The test environment started the runtime with nothing chosen in the
// environment: the collector suspends threads by signal, so no thread keeps a
// cooperative state that a nested wait inside the runtime could trip over.
TEST(ScriptRuntimeStartTest, TheRuntimeSuspendsThreadsBySignalWhenTheEnvironmentChoosesNothing) {
    const char* policy = std::getenv("MONO_THREADS_SUSPEND");
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(std::string(policy), "preemptive");
}

}  // namespace
}  // namespace engine::test
