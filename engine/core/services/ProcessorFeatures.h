#pragma once
// The instruction-set extensions of the processor, for code that has several
// implementations and picks one by testing a byte.
//
// Threads: filled once during static initialisation, before main and before any
// other engine thread exists; read-only afterwards, so any thread may read it.

#include <cstdint>

namespace engine {

// Each byte is 0 or 1.
struct ProcessorFeatures {
    uint8_t detected;  // 1 once the record has been filled
    uint8_t sse2;
    uint8_t sse3;
    uint8_t ssse3;
    uint8_t sse41;
    uint8_t sse42;
    uint8_t avx;  // supported by the processor and its state saved by the operating system
    uint8_t avx2;
    uint8_t avx512f;
    uint8_t f16c;
    uint8_t fma;
};
static_assert(sizeof(ProcessorFeatures) == 11, "ProcessorFeatures is eleven bytes");

// The identification words the decision is made from.
struct ProcessorIdWords {
    uint32_t highestStandardLeaf;  // EAX of leaf 0
    uint32_t leaf1Ecx;             // 0 when the highest leaf is below 1
    uint32_t leaf1Edx;
    uint32_t leaf7Ebx;   // leaf 7 sub-leaf 0; only read when the highest leaf is above 6
    uint64_t xcr0;       // extended control register 0; only read when OSXSAVE is set
};

// The features the words describe (pure; no instruction is executed).
ProcessorFeatures decodeProcessorFeatures(const ProcessorIdWords& words);

// Reads the words from the processor, touching no leaf or register that the
// processor does not offer.
ProcessorIdWords readProcessorIdWords();

// The process-wide record.
const ProcessorFeatures& processorFeatures();

// Holds the process in a blocking notice once, when the environment variable
// ENGINE_PAUSE_AT_STARTUP is set, so that a debugger can be attached during
// start-up. Called at the start of the data-folder phase and of the script
// runtime's initialisation; main thread only.
void pauseOnceIfEnvironmentFlag();

// The name of that variable.
constexpr const char* kStartupPauseVariable = "ENGINE_PAUSE_AT_STARTUP";

// The function that shows the notice; null restores the platform's. For tests.
using BlockingNoticeFunction = void (*)(const char* caption, const char* text);
void setBlockingNoticeFunction(BlockingNoticeFunction function);

}  // namespace engine
