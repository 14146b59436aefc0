// The decimal readers against reference readers written here from their
// contracts: stringToInt and parseLong (leading white space, a sign, digits,
// saturating at 32 bits), parseFloat ([+|-]digits[.digits], its value and the
// characters it consumed) and isNumericText (both overloads).
//
// Input: the text; the C-text readers see it up to its first zero byte, the
// string overload of isNumericText sees all of it.

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/text/StringUtils.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int32_t referenceInt(const char* text) {
    while (isWhiteSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // enough to saturate either way
    }
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The characters [+|-]digits[.digits] takes from the front of the text.
int32_t referenceFloatLength(const char* text) {
    const char* cursor = text;
    if (*cursor == '+' || *cursor == '-') ++cursor;
    while (isDigit(*cursor)) ++cursor;
    if (*cursor == '.') {
        ++cursor;
        while (isDigit(*cursor)) ++cursor;
    }
    return static_cast<int32_t>(cursor - text);
}

bool referenceNumeric(std::string_view text) {
    if (text.empty()) return false;
    size_t digits = 0, separators = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.' || c == ',') {
            ++separators;
        } else if (!((c == '+' || c == '-') && i == 0)) {
            return false;
        }
    }
    return digits > 0 && separators <= 1;
}

void checkFloat(const char* text) {
    int32_t consumed = -1;
    const float value = parseFloat(text, &consumed);
    ENGINE_FUZZ_CHECK(consumed == referenceFloatLength(text));
    ENGINE_FUZZ_CHECK(parseFloat(text, nullptr) == value || (std::isnan(value)));
    // The C library reads the same characters (without an exponent) to the
    // nearest float; the engine's digit loop may land a few units away.
    const std::string taken(text, static_cast<size_t>(consumed));
    const bool hasDigit = taken.find_first_of("0123456789") != std::string::npos;
    const float expected = hasDigit ? std::strtof(taken.c_str(), nullptr) : 0.0f;
    ENGINE_FUZZ_CHECK(!std::isnan(value));
    if (std::isinf(expected) || std::isinf(value)) {
        // Past the float range both saturate, though the engine's double sum may overflow a little later.
        ENGINE_FUZZ_CHECK(std::signbit(expected) == std::signbit(value) &&
                          std::fabs(value) >= 3.0e38f && std::fabs(expected) >= 3.0e38f);
        return;
    }
    const float tolerance = std::fabs(expected) * 4e-7f + 1e-44f;
    ENGINE_FUZZ_CHECK(std::fabs(value - expected) <= tolerance);
}

}  // namespace

void writeFuzzSeeds() {
    const char* texts[] = {"42", "  -17", "+2147483647", "-2147483648", "99999999999", "\t12abc",
                           "3.25", "-0.5x", "+.5", "1,5", "12.", "-", "340282350000000000000000000000000000000.5"};
    int index = 0;
    for (const char* text : texts) SeedBytes().bytes(text).save(("number-" + std::to_string(index++)).c_str());
    // Formatted by the engine's own hex writer: digits and letters side by side.
    SeedBytes().bytes(bytesToHexString("\x12\x9a", 2).c_str()).save("hex-digits");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string whole(input.rest());
    const char* text = whole.c_str();
    ENGINE_FUZZ_CHECK(stringToInt(text) == referenceInt(text));
    ENGINE_FUZZ_CHECK(parseLong(text) == referenceInt(text));
    checkFloat(text);
    ENGINE_FUZZ_CHECK(isNumericText(text) == referenceNumeric(text));
    const StdString owned(whole.data(), whole.size());
    ENGINE_FUZZ_CHECK(isNumericText(owned) == referenceNumeric(whole));
    return 0;
}
