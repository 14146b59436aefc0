// formatString beside snprintf into a stack buffer: the cost of the engine's
// string result on top of the C runtime's formatting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/text/Format.h"

namespace {

// Built on the first call and kept for the life of the process, so the c_str() pointers taken from
// it stay valid. Callers fetch it before their timed loop.
const std::string& longText() {
    static const std::string text(2000, 'L');
    return text;
}

void formatStringInt(benchmark::State& state) {
    // Counting up gives each iteration a different number to format, in the same sequence as the
    // peer.
    int value = 0;
    for (auto _ : state) {
        // The string is created and destroyed inside the iteration, so its whole lifetime is
        // timed.
        engine::StdString text = engine::formatString("frame %d", ++value);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(formatStringInt);

void snprintfInt(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) {
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), "frame %d", ++value);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(snprintfInt);

void formatStringMixed(benchmark::State& state) {
    float value = 0.25f;
    for (auto _ : state) {
        // The first pass yields "mesh at 0.250: 42".
        engine::StdString text = engine::formatString("%s at %.3f: %d", "mesh", double(value), 42);
        benchmark::DoNotOptimize(text.data());
        value += 1.0f;
    }
}
BENCHMARK(formatStringMixed);

void snprintfMixed(benchmark::State& state) {
    float value = 0.25f;
    for (auto _ : state) {
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), "%s at %.3f: %d", "mesh", double(value), 42);
        benchmark::DoNotOptimize(buffer);
        value += 1.0f;
    }
}
BENCHMARK(snprintfMixed);

void formatStringLong(benchmark::State& state) {
    const char* text = longText().c_str();
    for (auto _ : state) {
        // The result has 2004 characters: the 2000 of the text, three for the brackets and space,
        // one for the digit.
        engine::StdString result = engine::formatString("[%s] %d", text, 7);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(formatStringLong);

void snprintfLong(benchmark::State& state) {
    const char* text = longText().c_str();
    for (auto _ : state) {
        // Room for those 2004 characters and the terminator, so snprintf does not truncate and
        // both sides format the full text.
        char buffer[4096];
        std::snprintf(buffer, sizeof(buffer), "[%s] %d", text, 7);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(snprintfLong);

}  // namespace
