// Writes the player's sample data folder.
//   sampledata FOLDER [--entities N] [--grid N] [--gi] [--data-version TEXT] [--spinner-off]
//   [--multiplayer PORT]
// --entities N: a scene of N entities (a root, parents of nine children each);
// --grid N: the sample scene with N x N more cubes on the ground;
// --gi: the GI sample scene and its GI data folder;
// --data-version: the build configuration's data version (older ones are refused
// by the player, which is what its tests check);
// --spinner-off: the cube's script component stored disabled;
// --multiplayer PORT: the two-player sample on 127.0.0.1:PORT.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sampledata/SampleData.h"

constexpr const char kUsage[] =
    "usage: %s FOLDER [--entities N] [--grid N] [--gi] [--data-version TEXT] [--spinner-off] [--multiplayer PORT]\n";

namespace {

// The whole text as a number from low to high; otherwise false, with a line
// naming the option.
bool readNumber(const char* option, const char* text, const char* what, long low, long high, int32_t* out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || end == text || value < low || value > high) {
        std::fprintf(stderr, "%s wants a %s from %ld to %ld, not '%s'\n", option, what, low, high, text);
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    engine::tools::SampleDataOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--entities") == 0 && hasValue) {
            if (!readNumber(argv[i], argv[i + 1], "count", 0, 10000000, &options.entities)) return 2;
            ++i;
        } else if (std::strcmp(argv[i], "--grid") == 0 && hasValue) {
            if (!readNumber(argv[i], argv[i + 1], "count", 0, 1000, &options.grid)) return 2;
            ++i;
        } else if (std::strcmp(argv[i], "--multiplayer") == 0 && hasValue) {
            if (!readNumber(argv[i], argv[i + 1], "port", 1, 65535, &options.multiplayerPort)) return 2;
            ++i;
        } else if (std::strcmp(argv[i], "--gi") == 0) {
            options.gi = true;
        } else if (std::strcmp(argv[i], "--spinner-off") == 0) {
            options.spinnerEnabled = false;
        } else if (std::strcmp(argv[i], "--data-version") == 0 && hasValue) {
            options.dataVersion = argv[++i];
        } else if (argv[i][0] != '-' && options.folder.empty()) {
            options.folder = argv[i];
        } else {
            std::fprintf(stderr, kUsage, argv[0]);
            return 2;
        }
    }
    if (options.folder.empty()) {
        std::fprintf(stderr, kUsage, argv[0]);
        return 2;
    }
    engine::tools::startSampleDataClasses();
    const bool written = engine::tools::writeSampleData(options);
    engine::tools::stopSampleDataClasses();
    return written ? 0 : 1;
}
