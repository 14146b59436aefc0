// The UTF-8 to UTF-16 converters against a decoder written here from the table
// of well-formed byte sequences: the strict converter (and WideText, which uses
// it) must accept exactly the well-formed texts and produce the same units; the
// lenient one must agree on well-formed texts and, on any other, differ only
// in where it puts its replacement characters.
//
// Input: the text bytes; zero bytes included (WideText sees the text up to the first).

#include <string>
#include <vector>

#include "core/text/Utf16Path.h"
#include "core/text/WideText.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::SeedBytes;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at `at`, or 0 (Unicode's table of well-formed byte sequences).
size_t wellFormedLength(const uint8_t* bytes, size_t size, size_t at) {
    struct Row {
        uint8_t leadLow, leadHigh, secondLow, secondHigh, length;
    };
    static const Row kRows[] = {
        {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
        {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
        {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    const uint8_t lead = bytes[at];
    for (const Row& row : kRows) {
        if (lead < row.leadLow || lead > row.leadHigh) continue;
        if (row.length == 1) return 1;
        if (size - at < row.length) return 0;
        if (bytes[at + 1] < row.secondLow || bytes[at + 1] > row.secondHigh) return 0;
        for (size_t i = 2; i < row.length; ++i) {
            if (bytes[at + i] < 0x80 || bytes[at + i] > 0xBF) return 0;
        }
        return row.length;
    }
    return 0;
}

void appendUtf16(uint32_t codePoint, std::u16string& out) {
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
    } else {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
    }
}

// The well-formed code points in UTF-16, skipping every byte that starts none; *valid when none was skipped.
std::u16string referenceDecode(const uint8_t* bytes, size_t size, bool* valid) {
    std::u16string out;
    *valid = true;
    for (size_t at = 0; at < size;) {
        const size_t length = wellFormedLength(bytes, size, at);
        if (length == 0) {
            *valid = false;
            ++at;
            continue;
        }
        static const uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        uint32_t codePoint = bytes[at] & kLeadMask[length];
        for (size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (bytes[at + i] & 0x3F);
        appendUtf16(codePoint, out);
        at += length;
    }
    return out;
}

std::u16string withoutReplacements(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c != kReplacement) out += c;
    }
    return out;
}

}  // namespace

void writeFuzzSeeds() {
    const char* texts[] = {
        "plain ascii/path/file.txt",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE",  // two-, three- and four-byte forms
        "\xEF\xBF\xBD literal replacement",
        "\xC0\x80 overlong, \xED\xA0\x80 surrogate, \xF4\x90\x80\x80 too large, \xE2\x82 cut",
    };
    int index = 0;
    for (const char* text : texts) {
        SeedBytes().bytes(text).save(("text-" + std::to_string(index++)).c_str());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool valid = false;
    const std::u16string expected = referenceDecode(data, size, &valid);

    // Exactly `length` units of room: never more are needed.
    std::vector<uint16_t> units(size);
    uint32_t written = 12345;
    const bool converted =
        convertUtf8ToUtf16(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), units.data(), &written);
    ENGINE_FUZZ_CHECK(converted == valid);
    if (converted) {
        ENGINE_FUZZ_CHECK(std::u16string(units.begin(), units.begin() + written) == expected);
    } else {
        ENGINE_FUZZ_CHECK(written == 0);
    }

    StdU16String lenient;
    utf8ToWide(reinterpret_cast<const char*>(data), size, lenient);
    ENGINE_FUZZ_CHECK(lenient.size() <= size);
    if (valid) {
        ENGINE_FUZZ_CHECK(std::u16string_view(lenient.data(), lenient.size()) == expected);
    } else {
        ENGINE_FUZZ_CHECK(lenient.find(kReplacement) != StdU16String::npos);
        ENGINE_FUZZ_CHECK(withoutReplacements({lenient.data(), lenient.size()}) == withoutReplacements(expected));
    }

    // The zero-terminated forms see the text up to its first zero byte.
    const std::string terminated(reinterpret_cast<const char*>(data), size);
    bool prefixValid = false;
    const std::u16string prefix =
        referenceDecode(data, std::char_traits<char>::length(terminated.c_str()), &prefixValid);
    WideText wide;
    wide.fromUtf8(terminated.c_str(), kMemString);
    const std::u16string_view wideText(reinterpret_cast<const char16_t*>(wide.characters()), wide.length());
    ENGINE_FUZZ_CHECK(wideText == (prefixValid ? prefix : std::u16string()));

    StdU16String path;
    utf8ToWidePath(terminated.c_str(), path);
    StdU16String prefixLenient;
    utf8ToWide(terminated.c_str(), std::char_traits<char>::length(terminated.c_str()), prefixLenient);
    for (char16_t& c : prefixLenient) c = c == u'/' ? u'\\' : c;
    ENGINE_FUZZ_CHECK(path == prefixLenient);
    return 0;
}
