// The application layer's UTF-8 <-> UTF-16 codec beside ICU's converters on the
// same 64 KB of mixed text (ASCII, two-, three- and four-byte characters).

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "core/text/UtfConversion.h"

namespace {

// Measures UTF-8 to UTF-16 decoding and the reverse, each once through the engine and once through
// ICU. Both directions start from one static string, built on first use: the decode benchmarks
// read it directly, and the encode benchmarks read its UTF-16 form, which the engine's own decoder
// produces before timing starts. Buffers are sized outside the timed loops, so a pass covers the
// conversion alone. All four report throughput in UTF-8 bytes, which keeps their figures
// comparable.
const std::string& mixedText() {
    static const std::string text = [] {
        const char* pieces[] = {"plain words and spaces ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x82\xAC\xE6\x97\xA5 ",
                                "\xF0\x9F\x98\x80 "};
        std::string built;
        // Only whole pieces are appended, so no character is cut at the end. One round of four is
        // 23 + 6 + 7 + 5 = 41 bytes; 1,598 rounds and one more ASCII piece stop the loop at 65,541
        // bytes.
        for (int i = 0; built.size() < 64 * 1024; ++i) built += pieces[i % 4 == 0 ? 0 : i % 4];
        return built;
    }();
    return text;
}

std::vector<uint16_t> mixedUnits() {
    const std::string& text = mixedText();
    // One unit per byte is enough: one to three bytes give one unit, and four bytes give a
    // surrogate pair.
    std::vector<uint16_t> units(text.size());
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
    uint16_t* out = units.data();
    engine::decodeUtf8ToUtf16(&source, source + text.size(), &out, false);
    // The decoder has moved out past the last unit written, so the distance from the start is the
    // unit count.
    units.resize(static_cast<size_t>(out - units.data()));
    return units;
}

void BM_DecodeUtf8_Ours(benchmark::State& state) {
    const std::string& text = mixedText();
    std::vector<uint16_t> units(text.size());
    for (auto _ : state) {
        // Both cursors are set again in each pass because the call advances them through their
        // addresses.
        const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
        uint16_t* out = units.data();
        benchmark::DoNotOptimize(engine::decodeUtf8ToUtf16(&source, source + text.size(), &out, false));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeUtf8_Ours);

void BM_DecodeUtf8_Icu(benchmark::State& state) {
    const std::string& text = mixedText();
    std::vector<UChar> units(text.size());
    for (auto _ : state) {
        int32_t length = 0;
        // ICU functions return at once when status already holds a failure, so each pass starts
        // with a fresh one.
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), int32_t(units.size()), &length, text.data(), int32_t(text.size()), &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeUtf8_Icu);

void BM_EncodeUtf16_Ours(benchmark::State& state) {
    const std::vector<uint16_t> units = mixedUnits();
    // A UTF-16 unit never needs more than three UTF-8 bytes, so four per unit leaves room to
    // spare.
    std::vector<uint8_t> bytes(units.size() * 4);
    for (auto _ : state) {
        const uint16_t* source = units.data();
        uint8_t* out = bytes.data();
        benchmark::DoNotOptimize(
            engine::encodeUtf16ToUtf8(&source, source + units.size(), &out, bytes.data() + bytes.size(), false));
        benchmark::DoNotOptimize(out);
    }
    // Counts the UTF-8 side, here the output, and not the bytes of the UTF-16 input.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mixedText().size()));
}
BENCHMARK(BM_EncodeUtf16_Ours);

void BM_EncodeUtf16_Icu(benchmark::State& state) {
    const std::vector<uint16_t> units = mixedUnits();
    std::vector<char> bytes(units.size() * 4);
    for (auto _ : state) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(bytes.data(), int32_t(bytes.size()), &length, reinterpret_cast<const UChar*>(units.data()),
                    int32_t(units.size()), &status);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(mixedText().size()));
}
BENCHMARK(BM_EncodeUtf16_Icu);

}  // namespace
