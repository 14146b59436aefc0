// Writes the player's sample data folder.
//   sampledata FOLDER [--entities N] [--grid N] [--gi] [--data-version TEXT] [--spinner-off]
// --entities N: a scene of N entities (a root, parents of nine children each);
// --grid N: the sample scene with N x N more cubes on the ground;
// --gi: the GI sample scene and its GI data folder;
// --data-version: the build configuration's data version (older ones are refused
// by the player, which is what its tests check);
// --spinner-off: the cube's script component stored disabled.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sampledata/SampleData.h"

constexpr const char kUsage[] =
    "usage: %s FOLDER [--entities N] [--grid N] [--gi] [--data-version TEXT] [--spinner-off]\n";

int main(int argc, char** argv) {
    engine::tools::SampleDataOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--entities") == 0 && hasValue) {
            char* end = nullptr;
            const long count = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || count < 0 || count > 10000000) {
                std::fprintf(stderr, "--entities wants a count from 0 to 10000000, not '%s'\n", argv[i]);
                return 2;
            }
            options.entities = static_cast<int32_t>(count);
        } else if (std::strcmp(argv[i], "--grid") == 0 && hasValue) {
            char* end = nullptr;
            const long count = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || count < 0 || count > 1000) {
                std::fprintf(stderr, "--grid wants a count from 0 to 1000, not '%s'\n", argv[i]);
                return 2;
            }
            options.grid = static_cast<int32_t>(count);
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
