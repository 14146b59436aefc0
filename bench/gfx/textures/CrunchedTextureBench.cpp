// Crunched-texture decoding beside memcpy of the same DXT output bytes, the
// bound no decoder passes: every crunched fixture the engine decodes in one
// loop, and the largest (a 128 x 128 DXT1 cube of 8 levels, 6 x 10 936 bytes
// of blocks) on its own. Bytes per second count the decoded blocks.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/internal/CrunchStream.h"

namespace {

using namespace engine;

struct Stream {
    std::vector<uint8_t> bytes;
    crunch::StreamHeader header;
    std::vector<uint8_t> decoded;  // what the decoder gives, the memcpy's source
};

uint8_t* decodeWhole(const Stream& stream, uint32_t* size) {
    *size = static_cast<uint32_t>(stream.bytes.size());
    int32_t format = 0;
    return decodeCrunchedTexture(stream.bytes.data(), size, &format, static_cast<int32_t>(stream.header.levels),
                                 static_cast<int32_t>(stream.header.width), static_cast<int32_t>(stream.header.height),
                                 static_cast<int32_t>(stream.header.faces), kMemTexture);
}

// The fixtures the engine decodes (DXT1 and DXT5 streams), `only` alone when given.
std::vector<Stream> loadStreams(const char* only) {
    std::vector<Stream> streams;
    for (const auto& entry : std::filesystem::directory_iterator(ENGINE_CRUNCH_FIXTURE_DIR)) {
        if (entry.path().extension() != ".crn") continue;
        if (only != nullptr && entry.path().filename() != only) continue;
        Stream stream;
        std::ifstream file(entry.path(), std::ios::binary);
        stream.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        StdString why;
        if (!crunch::readStreamHeader(stream.bytes.data(), static_cast<uint32_t>(stream.bytes.size()), &stream.header,
                                      &why) ||
            (stream.header.format != crunch::kStreamDxt1 && stream.header.format != crunch::kStreamDxt5)) {
            continue;
        }
        uint32_t size = 0;
        uint8_t* decoded = decodeWhole(stream, &size);
        if (decoded == nullptr) continue;
        stream.decoded.assign(decoded, decoded + size);
        memFree(decoded, kMemTexture);
        streams.push_back(std::move(stream));
    }
    return streams;
}

int64_t outputBytes(const std::vector<Stream>& streams) {
    int64_t bytes = 0;
    for (const Stream& stream : streams)
        bytes += static_cast<int64_t>(stream.decoded.size());
    return bytes;
}

void decodeStreams(benchmark::State& state, const char* only) {
    const std::vector<Stream> streams = loadStreams(only);
    if (streams.empty()) return state.SkipWithError("no crunched fixtures");
    for (auto _ : state) {
        for (const Stream& stream : streams) {
            uint32_t size = 0;
            uint8_t* decoded = decodeWhole(stream, &size);
            benchmark::DoNotOptimize(decoded);
            memFree(decoded, kMemTexture);
        }
    }
    state.SetBytesProcessed(state.iterations() * outputBytes(streams));
}

// The same output bytes copied into a buffer allocated and freed as the
// decoder's is.
void copyStreams(benchmark::State& state, const char* only) {
    const std::vector<Stream> streams = loadStreams(only);
    if (streams.empty()) return state.SkipWithError("no crunched fixtures");
    for (auto _ : state) {
        for (const Stream& stream : streams) {
            auto* copy = static_cast<uint8_t*>(memAllocate(stream.decoded.size(), 16, kMemTexture, 0, ENGINE_MEM_SITE));
            std::memcpy(copy, stream.decoded.data(), stream.decoded.size());
            benchmark::DoNotOptimize(copy);
            benchmark::ClobberMemory();
            memFree(copy, kMemTexture);
        }
    }
    state.SetBytesProcessed(state.iterations() * outputBytes(streams));
}

void BM_CrunchDecodeAllFixtures(benchmark::State& state) { decodeStreams(state, nullptr); }
void BM_MemcpyAllFixtures(benchmark::State& state) { copyStreams(state, nullptr); }
void BM_CrunchDecodeCube128(benchmark::State& state) { decodeStreams(state, "cube128_dxt1_q128.crn"); }
void BM_MemcpyCube128(benchmark::State& state) { copyStreams(state, "cube128_dxt1_q128.crn"); }

BENCHMARK(BM_CrunchDecodeAllFixtures);
BENCHMARK(BM_MemcpyAllFixtures);
BENCHMARK(BM_CrunchDecodeCube128);
BENCHMARK(BM_MemcpyCube128);

}  // namespace
