/*
 * libFuzzer calls the start-up hook here before the first input, and in seed mode the hook sets
 * the shared folder that addSeed builds its paths from, then ends the process.
 */
#include "support/FuzzSeeds.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log/Log.h"

namespace engine::fuzz {
namespace {

constexpr const char* kSeedOption = "--write-seeds=";

std::string& seedFolder() {
    static std::string folder;
    return folder;
}

bool swallowLine(int32_t, const char*, va_list) { return false; }

}  // namespace

void addSeed(const char* name, const void* bytes, size_t size) {
    std::string path = seedFolder() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    // Buffered bytes may reach the disk only at fclose, so its result counts as a write failure
    // too.
    if (!file || std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
        std::exit(1);
    }
}

void failCheck(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    // abort raises SIGABRT, which libFuzzer reports as a crash, saving the current input.
    std::abort();
}

}  // namespace engine::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    using namespace engine::fuzz;
    for (int i = 1; i < *argc; ++i) {
        std::string_view argument((*argv)[i]);
        // substr clamps to the argument's length, so a shorter argument just fails to match.
        if (argument.substr(0, std::strlen(kSeedOption)) != kSeedOption) continue;
        seedFolder() = std::string(argument.substr(std::strlen(kSeedOption)));
        writeFuzzSeeds();
        std::exit(0);
    }
    engine::setPrintHook(&swallowLine);
    return 0;
}
