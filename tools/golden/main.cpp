// Re-records golden images: copies <output>/<name>.actual.png, written by a
// failing golden test, over tests/golden/<name>.png. Run by hand only, after
// looking at the new image; the change is reviewed like code.
//
//   regolden <build>/tests/golden-output <repository>/tests/golden name...

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: regolden <golden-output folder> <tests/golden folder> name...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string from = std::string(argv[1]) + "/" + argv[i] + ".actual.png";
        const std::string to = std::string(argv[2]) + "/" + argv[i] + ".png";
        FILE* in = std::fopen(from.c_str(), "rb");
        if (in == nullptr) {
            std::fprintf(stderr, "'%s' is missing: run the golden test first\n", from.c_str());
            ++failures;
            continue;
        }
        FILE* out = std::fopen(to.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "'%s' cannot be written\n", to.c_str());
            std::fclose(in);
            ++failures;
            continue;
        }
        char buffer[65536];
        size_t got = 0;
        bool ok = true;
        while ((got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) ok = ok && std::fwrite(buffer, 1, got, out) == got;
        std::fclose(in);
        ok = std::fclose(out) == 0 && ok;
        std::printf("%s %s\n", ok ? "recorded" : "FAILED", to.c_str());
        if (!ok) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
