// VersionNumber::parse on arbitrary text: whatever it keeps, printed in the
// version form and parsed again, gives the same fields; the order it defines is
// a strict weak order.
//
// Input: two zero-separated texts.

#include <string>

#include "core/text/Format.h"
#include "core/text/VersionNumber.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

// Indexed by releaseType, so 0 to 4 are the only values with a letter: {5, 6, 1, 2, 1} prints as
// "5.6.1f1". Index 5 would be the string's terminator.
constexpr char kReleaseLetters[] = "abfpx";

// The range checks must come before the formatting, because releaseType indexes the letter table
// directly.
StdString printVersion(const VersionNumber& version) {
    ENGINE_FUZZ_CHECK(version.releaseType >= 0 && version.releaseType <= 4);
    ENGINE_FUZZ_CHECK(version.major >= 0 && version.minor >= 0 && version.patch >= 0 && version.build >= 0);
    return formatString("%d.%d.%d%c%d", version.major, version.minor, version.patch,
                        kReleaseLetters[version.releaseType], version.build);
}

// Compares two parsed values, never the text itself, so input that parses only in part still has
// to survive the second parse unchanged.
void checkRoundTrip(const std::string& text) {
    VersionNumber version(text.c_str());
    const StdString printed = printVersion(version);
    VersionNumber again(printed.c_str());
    ENGINE_FUZZ_CHECK(again == version);
}

}  // namespace

void writeFuzzSeeds() {
    const VersionNumber versions[] = {{5, 6, 1, 2, 1}, {2021, 3, 14, 0, 7}, {1, 0, 0, 4, 0}, {0, 0, 0, 3, 12}};
    const std::string names[] = {"release", "alpha", "experimental", "patch"};
    for (int i = 0; i < 4; ++i) {
        StdString text = printVersion(versions[i]);
        // The modulo pairs the last version with the first, so each of the four appears once on
        // either side.
        StdString next = printVersion(versions[(i + 1) % 4]);
        SeedBytes().text(text.c_str()).text(next.c_str()).save(names[i].c_str());
    }
    // 2147483647 is the largest 32-bit signed value and 2147483648 is one past it.
    SeedBytes().text("2147483647.1").text("2147483648.0.0").save("overflow");
    SeedBytes().text("1.2").text("1.2.3F4 trailing").save("partial");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string first(input.takeText());
    const std::string second(input.takeText());
    checkRoundTrip(first);
    checkRoundTrip(second);
    const VersionNumber a(first.c_str()), b(second.c_str());
    ENGINE_FUZZ_CHECK(!(a.isLessThan(b) && b.isLessThan(a)));
    // Two versions that are unordered both ways must be equal, which ties isLessThan to the same
    // fields as operator==.
    ENGINE_FUZZ_CHECK(a.isLessThan(b) || b.isLessThan(a) || a == b);
    ENGINE_FUZZ_CHECK(!a.isLessThan(a));
    return 0;
}
