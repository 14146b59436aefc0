// The application layer's UTF-8 / UTF-16 codec on arbitrary bytes, read both as
// UTF-8 and as UTF-16 units: conversions stay inside their ranges, a strict
// decode that succeeds agrees with the lenient one and encodes back to the same
// bytes, the lenient encoder always finishes with room for four bytes a unit,
// and its output decodes strictly to what it encoded.
//
// Input: the bytes; as UTF-16, consecutive pairs of bytes in little-endian order.

#include <string>
#include <vector>

#include "core/text/UtfConversion.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::SeedBytes;

namespace {

std::vector<uint16_t> decode(const uint8_t* data, size_t size, bool lenient, UtfConversionResult* result,
                             size_t* consumed) {
    std::vector<uint16_t> units(size + 1, 0x5A5A);
    const uint8_t* source = data;
    uint16_t* out = units.data();
    *result = decodeUtf8ToUtf16(&source, data + size, &out, lenient);
    ENGINE_FUZZ_CHECK(source >= data && source <= data + size);
    ENGINE_FUZZ_CHECK(out >= units.data() && out <= units.data() + size);
    ENGINE_FUZZ_CHECK(units[size] == 0x5A5A);
    *consumed = static_cast<size_t>(source - data);
    units.resize(static_cast<size_t>(out - units.data()));
    return units;
}

std::vector<uint8_t> encode(const std::vector<uint16_t>& units, size_t capacity, bool lenient,
                            UtfConversionResult* result) {
    std::vector<uint8_t> bytes(capacity + 1, 0xA5);
    const uint16_t* source = units.data();
    uint8_t* out = bytes.data();
    *result = encodeUtf16ToUtf8(&source, units.data() + units.size(), &out, bytes.data() + capacity, lenient);
    ENGINE_FUZZ_CHECK(out >= bytes.data() && out <= bytes.data() + capacity);
    ENGINE_FUZZ_CHECK(bytes[capacity] == 0xA5);
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    return bytes;
}

}  // namespace

void writeFuzzSeeds() {
    const char* texts[] = {
        "plain ascii",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "\xED\xA0\x80 surrogate, \xF4\x90\x80\x80 too large, \xC0\xAF overlong, cut \xE2\x82",
        "\x3D\xD8\x00\xDE\x3D\xD8 a pair and a lone high surrogate as units",
    };
    int index = 0;
    for (const char* text : texts) {
        SeedBytes().bytes(text).save(("text-" + std::to_string(index++)).c_str());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UtfConversionResult strictResult;
    UtfConversionResult lenientResult;
    size_t strictConsumed;
    size_t lenientConsumed;
    const std::vector<uint16_t> strict = decode(data, size, false, &strictResult, &strictConsumed);
    const std::vector<uint16_t> lenient = decode(data, size, true, &lenientResult, &lenientConsumed);
    ENGINE_FUZZ_CHECK(strictConsumed <= lenientConsumed);
    if (strictResult != kUtfSourceIllegal) {
        ENGINE_FUZZ_CHECK(lenientResult == strictResult && lenient == strict);
        UtfConversionResult back;
        const std::vector<uint8_t> bytes = encode(strict, strict.size() * 4, false, &back);
        ENGINE_FUZZ_CHECK(back == kUtfConversionOk);
        ENGINE_FUZZ_CHECK(bytes == std::vector<uint8_t>(data, data + strictConsumed));
    }

    std::vector<uint16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    UtfConversionResult encoded;
    const std::vector<uint8_t> bytes = encode(units, units.size() * 4, true, &encoded);
    ENGINE_FUZZ_CHECK(encoded == kUtfConversionOk);
    UtfConversionResult decoded;
    size_t consumed;
    decode(bytes.data(), bytes.size(), false, &decoded, &consumed);
    ENGINE_FUZZ_CHECK(decoded == kUtfConversionOk && consumed == bytes.size());

    // A short target stops cleanly before a character that does not fit.
    const size_t capacity = size > 0 ? data[0] % (units.size() * 4 + 1) : 0;
    encode(units, capacity, true, &encoded);
    ENGINE_FUZZ_CHECK(encoded == kUtfConversionOk || encoded == kUtfTargetFull);
    return 0;
}
