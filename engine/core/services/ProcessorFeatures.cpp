/*
 * Turns raw CPUID and XGETBV results into a record of 0 or 1 bytes, and can hold the process once
 * in a notice at start-up. Reading the processor and decoding the words are separate steps, so the
 * decoder can be run on made-up words. The two are joined in processorFeatures, whose static
 * record is built on the first call and shared afterwards.
 */
#include "core/services/ProcessorFeatures.h"

#include <atomic>

#include "platform/Cpu.h"
#include "platform/Environment.h"

namespace engine {
namespace {

constexpr uint8_t bit(uint64_t word, unsigned index) { return static_cast<uint8_t>((word >> index) & 1u); }

constexpr unsigned kEcxOsxsave = 27;
constexpr unsigned kEcxAvx = 28;
constexpr uint64_t kXcr0SseAndAvxState = 0x6;  // bits 1 (SSE) and 2 (AVX)

std::atomic<BlockingNoticeFunction> gNoticeFunction{nullptr};
bool gPauseDone = false;

// Fills the record before main, so that code run later never sees it empty.
[[maybe_unused]] const ProcessorFeatures& gFilledAtStartup = processorFeatures();

}  // namespace

// Starts from an all-zero record, so a feature whose leaf is not offered stays 0.
ProcessorFeatures decodeProcessorFeatures(const ProcessorIdWords& words) {
    ProcessorFeatures features{};
    uint32_t ecx = words.highestStandardLeaf >= 1 ? words.leaf1Ecx : 0;
    uint32_t edx = words.highestStandardLeaf >= 1 ? words.leaf1Edx : 0;
    features.sse2 = bit(edx, 26);
    features.sse3 = bit(ecx, 0);
    features.ssse3 = bit(ecx, 9);
    features.sse41 = bit(ecx, 19);
    features.sse42 = bit(ecx, 20);
    features.fma = bit(ecx, 12);
    features.f16c = bit(ecx, 29);
    // Both state bits must be set: XCR0 0x7 passes (0x7 & 0x6 = 0x6), while 0x3 leaves 0x2 and
    // fails, which keeps avx, avx2 and avx512f at 0.
    bool osSavesAvxState = bit(ecx, kEcxOsxsave) && (words.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    if (bit(ecx, kEcxAvx) && osSavesAvxState) {
        features.avx = 1;
        if (words.highestStandardLeaf > 6) {
            features.avx2 = bit(words.leaf7Ebx, 5);
            features.avx512f = bit(words.leaf7Ebx, 16);
        }
    }
    features.detected = 1;
    return features;
}

ProcessorIdWords readProcessorIdWords() {
    ProcessorIdWords words{};
    words.highestStandardLeaf = platform::cpuid(0).eax;
    if (words.highestStandardLeaf >= 1) {
        platform::CpuidResult leaf1 = platform::cpuid(1);
        words.leaf1Ecx = leaf1.ecx;
        words.leaf1Edx = leaf1.edx;
    }
    // Processors answer a leaf above their highest with unrelated data, so leaf 7 is guarded and
    // its word otherwise stays 0.
    if (words.highestStandardLeaf > 6) words.leaf7Ebx = platform::cpuid(7, 0).ebx;
    // XGETBV faults unless the operating system has enabled it.
    if (bit(words.leaf1Ecx, kEcxOsxsave)) words.xcr0 = platform::readExtendedControlRegister(0);
    return words;
}

const ProcessorFeatures& processorFeatures() {
    static const ProcessorFeatures features = decodeProcessorFeatures(readProcessorIdWords());
    return features;
}

void setBlockingNoticeFunction(BlockingNoticeFunction function) {
    gNoticeFunction.store(function, std::memory_order_release);
}

void pauseOnceIfEnvironmentFlag() {
    // An unset variable does not mark the pause as done, so a later call looks again.
    if (gPauseDone || !platform::getEnvironment(kStartupPauseVariable)) return;
    BlockingNoticeFunction show = gNoticeFunction.load(std::memory_order_acquire);
    if (!show) show = &platform::showBlockingNotice;
    show("Start-up paused", "Start-up is paused so that a debugger can be attached. Close this notice to continue.");
    gPauseDone = true;
}

}  // namespace engine
