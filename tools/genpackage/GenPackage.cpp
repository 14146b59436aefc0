// genpackage OUTPUT "GENERATOR DESCRIPTION"...
// Writes a generator package of the given generators (see PackageWriter.h
// for the description syntax); with --sample, the tests' sample package.

#include <cstdio>
#include <string>
#include <vector>

#include "genpackage/PackageWriter.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: genpackage OUTPUT (--sample | \"NAME FORMULA [input:...] [output:...]\"...)\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (std::string(argv[2]) == "--sample") {
        bytes = genpackage::samplePackage();
    } else {
        std::vector<std::string> descriptions(argv + 2, argv + argc);
        std::string error;
        if (!genpackage::buildPackage(descriptions, &bytes, &error)) {
            std::fprintf(stderr, "genpackage: %s\n", error.c_str());
            return 1;
        }
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "genpackage: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
