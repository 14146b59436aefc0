#pragma once
// Version texts of the form major.minor.patch, a release letter and a build
// number ("5.6.1f1"). The release letters a, b, f, p and x (either case) give the
// release types 0 to 4; a text that ends before the letter counts as type 2 (f).
// An unexpected character is reported as an error and parsing keeps what was
// read before it. Plain value type; no shared state.

#include <cstdint>

namespace engine {

struct VersionNumber {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t releaseType = 0;  // 0 to 4
    int32_t build = 0;

    VersionNumber() = default;
    VersionNumber(int32_t majorPart, int32_t minorPart, int32_t patchPart, int32_t release, int32_t buildPart)
        : major(majorPart), minor(minorPart), patch(patchPart), releaseType(release), build(buildPart) {}
    explicit VersionNumber(const char* text) { parse(text); }

    // Resets all five fields and reads them from the text (null reads as empty).
    void parse(const char* text);
    // Field by field in order; the first that differs decides.
    bool isLessThan(const VersionNumber& other) const;

    bool operator==(const VersionNumber& other) const = default;
};
static_assert(sizeof(VersionNumber) == 20, "five 32-bit fields");

}  // namespace engine
