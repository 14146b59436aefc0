// Texts decoded from a message's bit stream.
//
// Input: byte 0 gives the reader's limit (1 to 4096 in steps), the rest is the stream.
//
// Checks: a decoded text fits the limit, is terminated, and encodes back to
// bits that decode to the same text.
//
// Seeds: texts the encoder writes (empty, ordinary, every byte value, the limit).

#include <string>
#include <vector>

#include "net/peer/BitStream.h"
#include "net/peer/StringCompressor.h"
#include "support/FuzzSeeds.h"

using namespace engine;

#define FUZZ_CHECK(condition) \
    if (!(condition)) engine::fuzz::failCheck(#condition, __FILE__, __LINE__)

namespace {

void addTextSeed(const char* name, const std::string& text) {
    net::BitStream stream;
    net::StringCompressor::Instance()->EncodeString(text, 4096, &stream, 0);
    std::string seed(1, '\xff');
    seed.append(reinterpret_cast<const char*>(stream.GetData()), stream.GetNumberOfBytesUsed());
    engine::fuzz::addSeed(name, seed);
}

}  // namespace

void writeFuzzSeeds() {
    addTextSeed("empty", "");
    addTextSeed("ordinary", "Player 7 joined the game.");
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
    addTextSeed("every-byte", every);
    addTextSeed("long", std::string(4095, 'e'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t limit = 1u + static_cast<uint32_t>(data[0]) * 16u;
    net::BitStream stream(data + 1, static_cast<uint32_t>(size - 1), false);
    std::vector<char> buffer(limit);
    uint32_t length = 0;
    if (!net::StringCompressor::Instance()->DecodeString(buffer.data(), limit, &stream, 0, &length)) return 0;
    FUZZ_CHECK(length < limit && buffer[length] == '\0');
    const std::string text(buffer.data(), length);
    net::BitStream again;
    FUZZ_CHECK(net::StringCompressor::Instance()->EncodeString(text, limit, &again, 0) == static_cast<int32_t>(length));
    std::vector<char> second(limit);
    uint32_t secondLength = 0;
    FUZZ_CHECK(net::StringCompressor::Instance()->DecodeString(second.data(), limit, &again, 0, &secondLength));
    FUZZ_CHECK(std::string(second.data(), secondLength) == text);
    return 0;
}
