// The two hex text readers: hexToHash128 on unterminated buffers and on
// lengths that run past a terminator, and hexToBytes, both against a reference
// decoder written here.
//
// Input: a 16-bit extra length (added to the length handed over when the text
// holds a terminator), then the text bytes.

#include <cstring>
#include <vector>

#include "core/hash/Hash128.h"
#include "core/text/StringUtils.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

int referenceNibble(unsigned char c) {
    static const char kDigits[] = "0123456789abcdef";
    const unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    const char* found = lower != 0 ? std::strchr(kDigits, lower) : nullptr;
    return found ? static_cast<int>(found - kDigits) : -1;
}

// Decodes `count` bytes from `text` (of `available` readable bytes); false at the first non-digit.
bool referenceDecode(const char* text, size_t available, size_t count, uint8_t* out) {
    for (size_t i = 0; i < 2 * count; ++i) {
        const int nibble = i < available ? referenceNibble(static_cast<unsigned char>(text[i])) : -1;
        if (nibble < 0) return false;
        out[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? nibble << 4 : out[i / 2] | nibble);
    }
    return true;
}

}  // namespace

void writeFuzzSeeds() {
    Hash128 hash;
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(i * 17 + 3);
    SeedBytes().u16(0).bytes(hash128ToHexString(hash).c_str()).save("hash");
    const uint32_t words[4] = {0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u};
    SeedBytes().u16(0).bytes(guidToString(words).c_str()).save("guid");
    SeedBytes().u16(40).text(hash128ToHexString(hash).substr(0, 10).c_str()).save("short-terminated");
    char hex[12];
    const uint8_t bytes[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x7F};
    bytesToHex(bytes, sizeof bytes, hex);
    SeedBytes().u16(0).bytes(std::string_view(hex, sizeof hex)).save("bytes");
    SeedBytes().u16(3).text("12345g7890").save("not-hex");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint16_t extra = input.takeU16();
    const std::string_view bytes = input.rest();
    // Exactly the given bytes, no terminator after them.
    std::vector<char> text(bytes.begin(), bytes.end());
    const char* begin = text.empty() ? "" : text.data();
    const bool terminated = std::memchr(begin, 0, text.size()) != nullptr;
    const size_t length = text.size() + (terminated ? extra : 0);
    const size_t available = terminated ? std::strlen(begin) : text.size();

    const Hash128 hash = hexToHash128(begin, length);
    Hash128 expected;
    const size_t count = length / 2 < 16 ? length / 2 : 16;
    if (!referenceDecode(begin, available, count, expected.bytes)) expected.clear();
    ENGINE_FUZZ_CHECK(hash == expected);
    if (count == 16 && !expected.isZero()) {
        const StdString printed = hash128ToHexString(hash);
        ENGINE_FUZZ_CHECK(hexToHash128(printed) == hash);
    }

    // hexToBytes may read 2 * byteCount digits; give it only as many as the text holds before its end.
    const size_t byteCount = (terminated ? length : text.size()) / 2;
    std::vector<uint8_t> out(byteCount), reference(byteCount);
    const bool decoded = hexToBytes(begin, byteCount, out.data());
    ENGINE_FUZZ_CHECK(decoded == referenceDecode(begin, available, byteCount, reference.data()));
    if (decoded) ENGINE_FUZZ_CHECK(out == reference);
    return 0;
}
