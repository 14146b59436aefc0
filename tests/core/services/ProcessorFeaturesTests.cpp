/*
 * Checks how processor identification words become feature flags, first with made-up words and
 * then against what the kernel reports for the machine running the test. The made-up words reach
 * combinations that the test machine may not have, such as a processor with AVX under a system
 * that does not save its state. A separate test covers the start-up pause, which an environment
 * variable switches on and which happens at most once per process.
 */
#include "core/services/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/Environment.h"

namespace {

using engine::ProcessorFeatures;
using engine::ProcessorIdWords;

constexpr uint32_t bit(unsigned index) { return 1u << index; }

// Leaf 1 words of a processor with everything up to AVX, FMA and F16C.
constexpr uint32_t kAllEcx = bit(0) | bit(9) | bit(12) | bit(19) | bit(20) | bit(27) | bit(28) | bit(29);
constexpr uint32_t kAllEdx = bit(26);
// Bit 5 stands for AVX2 and bit 16 for AVX-512F in the leaf 7 word.
constexpr uint32_t kLeaf7Avx2And512 = bit(5) | bit(16);

// Turns the flags into one text, so that a failed comparison shows which flag differs. The int
// casts make the values print as digits, where a uint8_t would print as a character.
std::string describe(const ProcessorFeatures& f) {
    std::ostringstream out;
    out << int(f.detected) << " sse2=" << int(f.sse2) << " sse3=" << int(f.sse3) << " ssse3=" << int(f.ssse3)
        << " sse41=" << int(f.sse41) << " sse42=" << int(f.sse42) << " avx=" << int(f.avx) << " avx2=" << int(f.avx2)
        << " avx512f=" << int(f.avx512f) << " f16c=" << int(f.f16c) << " fma=" << int(f.fma);
    return out.str();
}

TEST(ProcessorFeatures, DecodesTheIdentificationWords) {
    struct Case {
        const char* what;
        ProcessorIdWords words;
        ProcessorFeatures expected;
    };
    // The words are the highest leaf, the two leaf 1 words, the leaf 7 word and the state mask
    // enabled by the OS. AVX needs its own bit, OSXSAVE (bit 27) and both mask bits 1 and 2: 0x7
    // has both, 0x3 lacks bit 2 and 0x5 lacks bit 1. AVX2 and AVX-512F go off together with AVX,
    // but F16C and FMA follow their own bits alone. A word from a leaf above the highest one is
    // ignored, even if it is filled in.
    const Case cases[] = {
        {"everything, OS saves AVX state", {13, kAllEcx, kAllEdx, kLeaf7Avx2And512, 0x7},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"AVX reported but its state not enabled by the OS", {13, kAllEcx, kAllEdx, kLeaf7Avx2And512, 0x3},
         {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1}},
        {"AVX state enabled but only SSE state saved", {13, kAllEcx, kAllEdx, kLeaf7Avx2And512, 0x5},
         {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1}},
        {"AVX without OSXSAVE", {13, kAllEcx & ~bit(27), kAllEdx, kLeaf7Avx2And512, 0x7},
         {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1}},
        {"highest leaf 6 leaves AVX2 and AVX-512 off", {6, kAllEcx, kAllEdx, kLeaf7Avx2And512, 0x7},
         {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1}},
        {"highest leaf 7 reads leaf 7", {7, kAllEcx, kAllEdx, bit(5), 0x7}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1}},
        {"highest leaf 0: no feature words", {0, kAllEcx, kAllEdx, kLeaf7Avx2And512, 0x7},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"SSE2 only", {1, 0, kAllEdx, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"single bits", {1, bit(9) | bit(20), 0, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ProcessorFeatures decoded = engine::decodeProcessorFeatures(c.words);
        EXPECT_EQ(describe(decoded), describe(c.expected)) << c.what;
    }
}

// The flag names the kernel lists for this processor, empty when unknown.
std::set<std::string> cpuinfoFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests for a prefix. The first matching line is enough, so the
        // flags are those of the first processor listed.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    return {};
}

TEST(ProcessorFeatures, AgreesWithTheKernelsView) {
    std::set<std::string> flags = cpuinfoFlags();
    // An empty set means the kernel lists no such line, as on processors that are not x86, and
    // there is nothing to compare with.
    if (flags.empty()) GTEST_SKIP() << "no x86 flags in /proc/cpuinfo";
    const ProcessorFeatures& f = engine::processorFeatures();
    EXPECT_EQ(f.detected, 1);
    struct Pair {
        const char* flag;
        uint8_t value;
    };
    // The kernel lists SSE3 under the name pni.
    const Pair pairs[] = {{"sse2", f.sse2},   {"pni", f.sse3},   {"ssse3", f.ssse3},     {"sse4_1", f.sse41},
                          {"sse4_2", f.sse42}, {"avx", f.avx},    {"avx2", f.avx2},       {"avx512f", f.avx512f},
                          {"f16c", f.f16c},   {"fma", f.fma}};
    for (const Pair& p : pairs) EXPECT_EQ(p.value, flags.count(p.flag) ? 1 : 0) << p.flag;
}

struct NoticeLog {
    // The count is static because the notice function is a plain function without an object. It
    // carries over between runs, so the test sets it to zero first.
    static inline int shown = 0;
    static void show(const char*, const char* text) {
        ++shown;
        EXPECT_NE(text, nullptr);
    }
};

TEST(StartupPause, ShowsTheNoticeOnceAndOnlyWhenTheVariableIsSet) {
    // The pause happens once per process: a second run of this test sees none.
    static int runs = 0;
    const bool firstRun = runs++ == 0;
    NoticeLog::shown = 0;
    engine::setBlockingNoticeFunction(&NoticeLog::show);
    platform::unsetEnvironment(engine::kStartupPauseVariable);
    // A call while the variable is unset shows nothing, and it does not use up the single pause
    // either: the notice still appears below.
    engine::pauseOnceIfEnvironmentFlag();
    EXPECT_EQ(NoticeLog::shown, 0);

    platform::setEnvironment(engine::kStartupPauseVariable, "1");
    engine::pauseOnceIfEnvironmentFlag();
    // The second call, with the variable still set, must not show the notice again.
    engine::pauseOnceIfEnvironmentFlag();
    EXPECT_EQ(NoticeLog::shown, firstRun ? 1 : 0);

    platform::unsetEnvironment(engine::kStartupPauseVariable);
    // The variable and the notice function are process-wide, so both are put back for the tests
    // that follow.
    engine::setBlockingNoticeFunction(nullptr);
}

}  // namespace
